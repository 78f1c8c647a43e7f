#pragma once
// Watches whether the network can be reached, over a reachability target of
// the platform (the all-zero address for the internet connection, or a host
// name), and posts "QXNetworkReachabilityChangedNotification" (object: this
// reachability) on the main queue when the target's flags change, from
// startNotifier() until stopNotifier() or destruction. Queries read the
// target's flags; a reachability without a target, or flags that cannot be
// read, answer 0, false or not reachable.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Data.h"
#include "platform/foundation/Object.h"

namespace svc {
class ReachabilityTarget;
}

enum class QXNetworkStatus : uint32_t {
  NotReachable = 0,
  ReachableViaWWAN = 1,
  ReachableViaWiFi = 2,
};

inline constexpr const char* kQXNetworkReachabilityChangedNotification =
    "QXNetworkReachabilityChangedNotification";
// Keys naming what is watched (a host target's key is its host name).
inline constexpr const char* kQXInternetConnectionKey = "QXInternetConnection";
inline constexpr const char* kQXLocalWiFiConnectionKey = "QXLocalWiFiConnection";

class QXReachability : public ns::Object, public std::enable_shared_from_this<QXReachability> {
 public:
  // The all-zero address: IPv6 when the system version is 9.0 or later,
  // else IPv4; key "QXInternetConnection".
  static std::shared_ptr<QXReachability> reachabilityForInternetConnection();
  // Keyed by the host name; nullptr when no target can be made.
  static std::shared_ptr<QXReachability> reachabilityWithHostName(const std::string& hostName);
  // A socket address in the phone's layout, no key; nullptr when no target
  // can be made.
  static std::shared_ptr<QXReachability> reachabilityWithAddress(const ns::Data& address);
  // "a.b.c.d" of an IPv4 address held in network byte order.
  static std::string makeAddressKey(uint32_t address);

  // Takes ownership of the target (which may be null).
  explicit QXReachability(std::shared_ptr<svc::ReachabilityTarget> reachabilityRef);
  ~QXReachability() override;

  // True when the change callback is installed and scheduled on the main
  // run loop (and, without a target, at once). Needs shared ownership.
  bool startNotifier();
  void stopNotifier();

  // Read the flags (keeping them for timerFired()) and apply
  // networkStatusForFlags().
  QXNetworkStatus currentReachabilityStatus();
  bool isReachable();
  bool isReachableViaWWAN();
  bool isReachableViaWiFi();
  bool isConnectionRequired() const;
  bool connectionRequired() const { return isConnectionRequired(); }
  bool isConnectionOnDemand() const;
  bool isInterventionRequired() const;
  // The current flags; 0 when they cannot be read.
  uint32_t reachabilityFlags() const;
  // No reachable bit: not reachable. The local Wi-Fi key: Wi-Fi when the
  // is-direct bit is set, else not reachable. Otherwise, looking only at the
  // other bits: connection required with a transient connection is not
  // reachable; a transient connection, no bits, or connection required are
  // Wi-Fi; anything else is not reachable. No flags give the cellular
  // status: the cellular network reads as Wi-Fi.
  QXNetworkStatus networkStatusForFlags(uint32_t flags) const;
  // Reads the flags and posts the change notification when they differ from
  // those last read.
  void timerFired();

  std::string key() const;
  void setKey(const std::string& key);
  const std::shared_ptr<svc::ReachabilityTarget>& reachabilityRef() const { return reachabilityRef_; }

  std::string className() const override { return "QXReachability"; }
  // Equal when both keys are the same non-empty text.
  bool isEqual(const ns::Object& other) const override;

 private:
  // Reads the flags and keeps them.
  uint32_t readFlags();
  void postChanged();

  const std::shared_ptr<svc::ReachabilityTarget> reachabilityRef_;
  mutable std::mutex mu_;
  std::string key_;
  uint32_t flags_ = 0;
};
