#pragma once
// Reachability and the status bar's data-network item, as one scriptable
// stand-in. The phone shows the network kind in its status bar as a raw
// "dataNetworkType" value (0 none, 1 2G, 2 3G, 3 4G, 5 Wi-Fi; the item may be
// missing altogether); the reachability monitor reports changes of the
// reachability status. Tests set either and fire change reports.
//
// Handlers run on the thread that caused the report (startMonitoring() or a
// setter), outside the object's lock, so they may call back into it.
//
// Reachability targets (a socket address or a host name) read the same
// network state as flags: not reachable gives 0, Wi-Fi the reachable bit,
// the cellular network the reachable and WWAN bits, an unknown status no
// flags at all. Tests may fix a target's flags. A target scheduled on the
// main run loop has its callback posted to the main queue, with the new
// flags, whenever they change (and on fireChange()).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"

namespace svc {

enum class ReachabilityStatus { Unknown = -1, NotReachable = 0, ViaWWAN = 1, ViaWiFi = 2 };

// Reachability flag bits as the phone reports them.
inline constexpr uint32_t kReachabilityFlagTransientConnection = 1u << 0;
inline constexpr uint32_t kReachabilityFlagReachable = 1u << 1;
inline constexpr uint32_t kReachabilityFlagConnectionRequired = 1u << 2;
inline constexpr uint32_t kReachabilityFlagConnectionOnTraffic = 1u << 3;
inline constexpr uint32_t kReachabilityFlagInterventionRequired = 1u << 4;
inline constexpr uint32_t kReachabilityFlagConnectionOnDemand = 1u << 5;
inline constexpr uint32_t kReachabilityFlagIsLocalAddress = 1u << 16;
inline constexpr uint32_t kReachabilityFlagIsDirect = 1u << 17;
inline constexpr uint32_t kReachabilityFlagIsWWAN = 1u << 18;

// Socket addresses in the phone's layout: a length byte, a family byte, then
// the rest of the structure (16 bytes in all for IPv4, 28 for IPv6).
inline constexpr uint8_t kAddressFamilyInet = 2;
inline constexpr uint8_t kAddressFamilyInet6 = 30;
inline constexpr uint8_t kSocketAddressInetLength = 16;
inline constexpr uint8_t kSocketAddressInet6Length = 28;

class Reachability;

// One watched address or host name (a network-reachability target).
class ReachabilityTarget : public std::enable_shared_from_this<ReachabilityTarget> {
 public:
  using Callback = std::function<void(uint32_t flags)>;

  ReachabilityTarget(Reachability& owner, std::string hostName, ns::Data address);
  ReachabilityTarget(const ReachabilityTarget&) = delete;
  ReachabilityTarget& operator=(const ReachabilityTarget&) = delete;
  ~ReachabilityTarget();

  // The host name ("" for an address target) and the address ("" for a host).
  const std::string& hostName() const { return hostName_; }
  const ns::Data& address() const { return address_; }

  // The current flags; nullopt when they cannot be read.
  std::optional<uint32_t> flags() const;
  // Tests: fixes this target's flags (nullopt follows the network again).
  void setFlags(std::optional<uint32_t> flags);

  // Installs (or, when empty, removes) the change callback.
  bool setCallback(Callback callback);
  // Change callbacks run on the main run loop from now on.
  bool scheduleWithMainRunLoop();
  bool unscheduleFromMainRunLoop();
  bool isScheduled() const;

 private:
  friend class Reachability;
  // Posts the callback when the flags differ from those last reported (or
  // always, when `force`).
  void networkChanged(bool force);
  // Runs the callback (on the main queue) with the flags of the change.
  void deliver(uint32_t flags);

  Reachability& owner_;
  const std::string hostName_;
  const ns::Data address_;
  mutable std::mutex mu_;
  std::optional<uint32_t> fixedFlags_;
  std::optional<uint32_t> reportedFlags_;
  Callback callback_;
  bool scheduled_ = false;
};

class Reachability {
 public:
  using Handler = std::function<void(ReachabilityStatus)>;
  using HandlerId = uint64_t;

  // Network kinds as the app names them.
  static constexpr int kKindNone = 0;
  static constexpr int kKindWiFi = 1;
  static constexpr int kKind3G = 2;
  static constexpr int kKind2G = 3;
  static constexpr int kKind4G = 4;

  static Reachability& shared();

  Reachability() = default;
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  // The status bar's raw data-network value; nullopt when the item is missing.
  std::optional<int64_t> statusBarDataNetworkType() const;
  // Changes the status bar only (no reachability report), as happens when the
  // bar lags behind the network.
  void setStatusBarDataNetworkType(std::optional<int64_t> value);

  ReachabilityStatus status() const;
  bool isReachable() const;

  // Sets the status bar to the raw value showing `kind` (0..4 as above) and
  // the matching reachability status, then reports once to the handlers
  // while monitoring.
  void setNetworkKind(int kind);
  // Sets the status and reports it while monitoring (even when unchanged).
  void setStatus(ReachabilityStatus status);
  // Reports the current status again while monitoring (a change the status
  // bar does not show).
  void fireChange();

  // Handlers are called once with the current status when monitoring starts
  // (or when added while monitoring) and on every report after that.
  HandlerId addChangeHandler(Handler handler);
  void removeChangeHandler(HandlerId id);
  void startMonitoring();
  void stopMonitoring();
  bool isMonitoring() const;

  // Targets for a socket address (phone layout, see above) or a host name;
  // nullptr when no target can be made (a malformed address, an empty name).
  std::shared_ptr<ReachabilityTarget> targetWithAddress(const ns::Data& address);
  std::shared_ptr<ReachabilityTarget> targetWithName(const std::string& hostName);
  // The flags the network state shows; nullopt while the status is unknown.
  std::optional<uint32_t> networkFlags() const;

  // Tests: back to Wi-Fi shown and reachable, not monitoring, no handlers,
  // no scheduled targets.
  void reset();

 private:
  friend class ReachabilityTarget;
  void report();
  // Tells the scheduled targets that the network state may have changed.
  void notifyTargets(bool force);
  void addScheduled(const std::shared_ptr<ReachabilityTarget>& target);
  void removeScheduled(const ReachabilityTarget* target);

  mutable std::mutex mu_;
  std::optional<int64_t> statusBarValue_ = 5;
  ReachabilityStatus status_ = ReachabilityStatus::ViaWiFi;
  bool monitoring_ = false;
  HandlerId nextId_ = 1;
  std::map<HandlerId, Handler> handlers_;
  std::vector<std::weak_ptr<ReachabilityTarget>> scheduled_;
};

}  // namespace svc
