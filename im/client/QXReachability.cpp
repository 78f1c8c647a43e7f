/*
 * Turns a platform reachability target's flags into a network status and announces changes.
 * Changes arrive by two paths that both end in postChanged(): the target's callback, once
 * startNotifier() has scheduled it, and timerFired(), which compares fresh flags with those in
 * flags_. Status queries read the target each time and refresh flags_ too. The key is more than a
 * label: it selects the local Wi-Fi rule and decides equality.
 */
#include "im/client/QXReachability.h"

#include <cstdlib>
#include <cstring>

#include "platform/foundation/NotificationCenter.h"
#include "platform/services/Reachability.h"
#include "platform/uikit/Device.h"

namespace {

// The bits the status rule looks past: reachable (tested first), local
// address, direct, and the cellular bit, which plays no part (so the
// cellular network reads as Wi-Fi).
constexpr uint32_t kIgnoredBits =
    svc::kReachabilityFlagReachable | svc::kReachabilityFlagIsLocalAddress |
    svc::kReachabilityFlagIsDirect | svc::kReachabilityFlagIsWWAN;

// Follows the BSD socket address layout, with the length in byte 0 and the family in byte 1; port
// and address stay zero.
ns::Data zeroAddress(uint8_t length, uint8_t family) {
  ns::Data address(length, '\0');
  address[0] = static_cast<char>(length);
  address[1] = static_cast<char>(family);
  return address;
}

}  // namespace

std::shared_ptr<QXReachability> QXReachability::reachabilityForInternetConnection() {
  // strtof stops at the second dot, so "8.4.1" reads as 8.4 and takes IPv4, while "10.3.1" reads
  // as 10.3 and takes IPv6. Text without a number gives 0, hence IPv4.
  const float version = std::strtof(ui::Device::current().systemVersion().c_str(), nullptr);
  const ns::Data address =
      version >= 9.0f ? zeroAddress(svc::kSocketAddressInet6Length, svc::kAddressFamilyInet6)
                      : zeroAddress(svc::kSocketAddressInetLength, svc::kAddressFamilyInet);
  auto reachability = reachabilityWithAddress(address);
  if (reachability)
    reachability->setKey(kQXInternetConnectionKey);
  return reachability;
}

std::shared_ptr<QXReachability> QXReachability::reachabilityWithHostName(
    const std::string& hostName) {
  auto target = svc::Reachability::shared().targetWithName(hostName);
  if (!target)
    return nullptr;
  auto reachability = std::make_shared<QXReachability>(std::move(target));
  reachability->setKey(hostName);
  return reachability;
}

std::shared_ptr<QXReachability> QXReachability::reachabilityWithAddress(const ns::Data& address) {
  auto target = svc::Reachability::shared().targetWithAddress(address);
  if (!target)
    return nullptr;
  return std::make_shared<QXReachability>(std::move(target));
}

std::string QXReachability::makeAddressKey(uint32_t address) {
  unsigned char bytes[4];
  std::memcpy(bytes, &address, sizeof bytes);
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

QXReachability::QXReachability(std::shared_ptr<svc::ReachabilityTarget> reachabilityRef)
    : reachabilityRef_(std::move(reachabilityRef)) {}

QXReachability::~QXReachability() {
  stopNotifier();
  // The target is shared and may outlive this object, so the callback is taken out as well as
  // unscheduled.
  if (reachabilityRef_)
    reachabilityRef_->setCallback({});
}

bool QXReachability::startNotifier() {
  if (!reachabilityRef_)
    return true;
  // Makes a repeated start a restart, with the old scheduling removed first.
  stopNotifier();
  // The callback holds this object weakly: it posts nothing once it is gone.
  std::weak_ptr<QXReachability> weak = weak_from_this();
  // A strong pointer in the callback would form a cycle, since this object owns the target that
  // holds it, and the destructor would never run.
  if (!reachabilityRef_->setCallback([weak](uint32_t) {
        if (auto self = weak.lock())
          self->postChanged();
      }))
    return false;
  return reachabilityRef_->scheduleWithMainRunLoop();
}

void QXReachability::stopNotifier() {
  if (reachabilityRef_)
    reachabilityRef_->unscheduleFromMainRunLoop();
}

uint32_t QXReachability::reachabilityFlags() const {
  return reachabilityRef_ ? reachabilityRef_->flags().value_or(0) : 0;
}

uint32_t QXReachability::readFlags() {
  // The platform is asked before mu_ is taken, so a slow read does not block key() or setKey().
  const uint32_t flags = reachabilityFlags();
  std::lock_guard lk(mu_);
  flags_ = flags;
  return flags;
}

// Has a side effect: a change seen here is stored in flags_, so the next timerFired() finds no
// difference and posts nothing for it.
QXNetworkStatus QXReachability::currentReachabilityStatus() {
  return networkStatusForFlags(readFlags());
}

bool QXReachability::isReachable() {
  return currentReachabilityStatus() != QXNetworkStatus::NotReachable;
}

bool QXReachability::isReachableViaWWAN() {
  // networkStatusForFlags() has no branch that returns the cellular status, so this answers false
  // on a cellular network too.
  return currentReachabilityStatus() == QXNetworkStatus::ReachableViaWWAN;
}

bool QXReachability::isReachableViaWiFi() {
  return currentReachabilityStatus() == QXNetworkStatus::ReachableViaWiFi;
}

bool QXReachability::isConnectionRequired() const {
  return reachabilityFlags() & svc::kReachabilityFlagConnectionRequired;
}

bool QXReachability::isConnectionOnDemand() const {
  const uint32_t f = reachabilityFlags();
  // Needs both parts: a connection that must still be made, and traffic or demand as a way to
  // start it.
  return (f & svc::kReachabilityFlagConnectionRequired) &&
         (f & (svc::kReachabilityFlagConnectionOnTraffic | svc::kReachabilityFlagConnectionOnDemand));
}

bool QXReachability::isInterventionRequired() const {
  const uint32_t f = reachabilityFlags();
  return (f & svc::kReachabilityFlagConnectionRequired) &&
         (f & svc::kReachabilityFlagInterventionRequired);
}

QXNetworkStatus QXReachability::networkStatusForFlags(uint32_t flags) const {
  if (!(flags & svc::kReachabilityFlagReachable))
    return QXNetworkStatus::NotReachable;
  // key() locks mu_, so this method must not be called with mu_ held.
  if (key() == kQXLocalWiFiConnectionKey) {
    return (flags & svc::kReachabilityFlagIsDirect) ? QXNetworkStatus::ReachableViaWiFi
                                                    : QXNetworkStatus::NotReachable;
  }
  const uint32_t rest = flags & ~kIgnoredBits;
  // An exact match: one more bit beside these two falls through to the next test, which gives
  // Wi-Fi.
  if (rest == (svc::kReachabilityFlagConnectionRequired |
               svc::kReachabilityFlagTransientConnection))
    return QXNetworkStatus::NotReachable;
  // Reachable, cellular and transient leave just the transient bit, so Wi-Fi. Reachable with only
  // connection-on-traffic matches nothing here and ends as not reachable.
  if ((rest & svc::kReachabilityFlagTransientConnection) || rest == 0 ||
      (rest & svc::kReachabilityFlagConnectionRequired))
    return QXNetworkStatus::ReachableViaWiFi;
  return QXNetworkStatus::NotReachable;
}

void QXReachability::timerFired() {
  const uint32_t flags = reachabilityFlags();
  {
    // Comparing and storing under one lock lets only one of two simultaneous calls report the same
    // change. flags_ starts at 0, so a first non-zero reading counts as a change.
    std::lock_guard lk(mu_);
    if (flags == flags_)
      return;
    flags_ = flags;
  }
  // Posted after the lock is released, so an observer can query this object without blocking on
  // mu_.
  postChanged();
}

std::string QXReachability::key() const {
  std::lock_guard lk(mu_);
  return key_;
}

void QXReachability::setKey(const std::string& key) {
  std::lock_guard lk(mu_);
  key_ = key;
}

bool QXReachability::isEqual(const ns::Object& other) const {
  auto* o = dynamic_cast<const QXReachability*>(&other);
  if (!o)
    return false;
  // The two keys are copied one after the other, so the two mutexes are never held together and a
  // == b cannot deadlock with b == a.
  const std::string mine = key();
  return !mine.empty() && mine == o->key();
}

// shared_from_this() throws when no shared_ptr owns the object, so timerFired() needs shared
// ownership as well.
void QXReachability::postChanged() {
  ns::NotificationCenter::defaultCenter().post(kQXNetworkReachabilityChangedNotification,
                                               ns::Value(shared_from_this()));
}
