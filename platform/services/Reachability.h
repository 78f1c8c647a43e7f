#pragma once
// Reachability and the status bar's data-network item, as one scriptable
// stand-in. The phone shows the network kind in its status bar as a raw
// "dataNetworkType" value (0 none, 1 2G, 2 3G, 3 4G, 5 Wi-Fi; the item may be
// missing altogether); the reachability monitor reports changes of the
// reachability status. Tests set either and fire change reports.
//
// Handlers run on the thread that caused the report (startMonitoring() or a
// setter), outside the object's lock, so they may call back into it.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace svc {

enum class ReachabilityStatus { Unknown = -1, NotReachable = 0, ViaWWAN = 1, ViaWiFi = 2 };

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

  // Tests: back to Wi-Fi shown and reachable, not monitoring, no handlers.
  void reset();

 private:
  void report();

  mutable std::mutex mu_;
  std::optional<int64_t> statusBarValue_ = 5;
  ReachabilityStatus status_ = ReachabilityStatus::ViaWiFi;
  bool monitoring_ = false;
  HandlerId nextId_ = 1;
  std::map<HandlerId, Handler> handlers_;
};

}  // namespace svc
