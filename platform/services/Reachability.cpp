/*
 * Holds a network state set by its callers and tells two kinds of listeners about it. Handlers are
 * called directly on the caller's thread, and only while monitoring is on; scheduled targets get
 * their flags through the main queue, monitoring or not. setNetworkKind, setStatus and fireChange
 * run report() and then notifyTargets(), which work on copies made under the lock. A target has a
 * mutex of its own and releases it before calling its owner.
 */
#include "platform/services/Reachability.h"

#include <algorithm>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace svc {

Reachability& Reachability::shared() {
  // Never destroyed: targets keep a reference to their owner and call it from their destructor.
  static Reachability* r = new Reachability();
  return *r;
}

std::optional<int64_t> Reachability::statusBarDataNetworkType() const {
  std::lock_guard lk(mu_);
  return statusBarValue_;
}

void Reachability::setStatusBarDataNetworkType(std::optional<int64_t> value) {
  std::lock_guard lk(mu_);
  statusBarValue_ = value;
}

ReachabilityStatus Reachability::status() const {
  std::lock_guard lk(mu_);
  return status_;
}

bool Reachability::isReachable() const {
  std::lock_guard lk(mu_);
  return status_ == ReachabilityStatus::ViaWWAN || status_ == ReachabilityStatus::ViaWiFi;
}

void Reachability::setNetworkKind(int kind) {
  {
    std::lock_guard lk(mu_);
    switch (kind) {
      case kKindNone:
        statusBarValue_ = 0;
        status_ = ReachabilityStatus::NotReachable;
        break;
      case kKind2G:
        statusBarValue_ = 1;
        status_ = ReachabilityStatus::ViaWWAN;
        break;
      case kKind3G:
        statusBarValue_ = 2;
        status_ = ReachabilityStatus::ViaWWAN;
        break;
      case kKind4G:
        statusBarValue_ = 3;
        status_ = ReachabilityStatus::ViaWWAN;
        break;
      // A kind not listed above counts as Wi-Fi.
      default:
        statusBarValue_ = 5;
        status_ = ReachabilityStatus::ViaWiFi;
        break;
    }
  }
  report();
  // Going from 2G to 4G moves the status bar value from 1 to 3 but leaves the status at ViaWWAN.
  // Monitored handlers are called again all the same, while targets see equal flags and stay
  // quiet.
  notifyTargets(false);
}

void Reachability::setStatus(ReachabilityStatus status) {
  {
    std::lock_guard lk(mu_);
    // The status bar value is not adjusted to match; setNetworkKind() sets both together.
    status_ = status;
  }
  report();
  notifyTargets(false);
}

void Reachability::fireChange() {
  report();
  notifyTargets(true);
}

Reachability::HandlerId Reachability::addChangeHandler(Handler handler) {
  HandlerId id;
  bool monitoring;
  ReachabilityStatus status;
  {
    std::lock_guard lk(mu_);
    id = nextId_++;
    handlers_[id] = handler;
    monitoring = monitoring_;
    status = status_;
  }
  // A late handler learns the current status at once, before its id is returned, so it cannot yet
  // remove itself by id during this call.
  if (monitoring && handler)
    handler(status);
  return id;
}

void Reachability::removeChangeHandler(HandlerId id) {
  std::lock_guard lk(mu_);
  handlers_.erase(id);
}

void Reachability::startMonitoring() {
  {
    std::lock_guard lk(mu_);
    if (monitoring_)
      return;
    monitoring_ = true;
  }
  report();
}

void Reachability::stopMonitoring() {
  std::lock_guard lk(mu_);
  monitoring_ = false;
}

bool Reachability::isMonitoring() const {
  std::lock_guard lk(mu_);
  return monitoring_;
}

void Reachability::reset() {
  std::lock_guard lk(mu_);
  statusBarValue_ = 5;
  status_ = ReachabilityStatus::ViaWiFi;
  monitoring_ = false;
  // nextId_ is not set back, so an id from before the reset cannot remove a handler added after
  // it.
  handlers_.clear();
  scheduled_.clear();
}

void Reachability::report() {
  std::vector<Handler> handlers;
  ReachabilityStatus status;
  {
    std::lock_guard lk(mu_);
    if (!monitoring_)
      return;
    status = status_;
    // Copied so that handlers run with mu_ free and may add or remove handlers. One removed after
    // this point can still get this status.
    for (auto& [id, h] : handlers_)
      handlers.push_back(h);
  }
  for (auto& h : handlers)
    if (h)
      h(status);
}

std::optional<uint32_t> Reachability::networkFlags() const {
  std::lock_guard lk(mu_);
  switch (status_) {
    case ReachabilityStatus::NotReachable:
      return 0u;
    case ReachabilityStatus::ViaWWAN:
      return kReachabilityFlagReachable | kReachabilityFlagIsWWAN;
    case ReachabilityStatus::ViaWiFi:
      return kReachabilityFlagReachable;
    case ReachabilityStatus::Unknown:
      break;
  }
  // Unknown gives no flags at all, which differs from the 0 of NotReachable.
  return std::nullopt;
}

std::shared_ptr<ReachabilityTarget> Reachability::targetWithAddress(const ns::Data& address) {
  // The first byte must state the whole length and the second the family: 16 bytes that start with
  // 28 are refused. The size test comes first because both bytes are read.
  if (address.size() < 2 || static_cast<uint8_t>(address[0]) != address.size())
    return nullptr;
  const auto family = static_cast<uint8_t>(address[1]);
  const bool valid = (family == kAddressFamilyInet && address.size() >= kSocketAddressInetLength) ||
                     (family == kAddressFamilyInet6 && address.size() >= kSocketAddressInet6Length);
  if (!valid)
    return nullptr;
  return std::make_shared<ReachabilityTarget>(*this, std::string(), address);
}

std::shared_ptr<ReachabilityTarget> Reachability::targetWithName(const std::string& hostName) {
  if (hostName.empty())
    return nullptr;
  return std::make_shared<ReachabilityTarget>(*this, hostName, ns::Data());
}

void Reachability::notifyTargets(bool force) {
  std::vector<std::shared_ptr<ReachabilityTarget>> targets;
  {
    std::lock_guard lk(mu_);
    std::erase_if(scheduled_, [](const auto& w) { return w.expired(); });
    for (auto& w : scheduled_)
      if (auto t = w.lock())
        targets.push_back(std::move(t));
  }
  // Called after the lock is released, since networkChanged() can come back to networkFlags(), and
  // letting go of the last reference to a target runs removeScheduled(); both take mu_.
  for (auto& t : targets)
    t->networkChanged(force);
}

void Reachability::addScheduled(const std::shared_ptr<ReachabilityTarget>& target) {
  std::lock_guard lk(mu_);
  scheduled_.push_back(target);
}

void Reachability::removeScheduled(const ReachabilityTarget* target) {
  std::lock_guard lk(mu_);
  std::erase_if(scheduled_, [&](const auto& w) {
    auto t = w.lock();
    // When the target's destructor calls this, its weak pointer has already expired and can't be
    // matched by address, so expired entries go too.
    return !t || t.get() == target;
  });
}

ReachabilityTarget::ReachabilityTarget(Reachability& owner, std::string hostName, ns::Data address)
    : owner_(owner), hostName_(std::move(hostName)), address_(std::move(address)) {}

ReachabilityTarget::~ReachabilityTarget() {
  owner_.removeScheduled(this);
}

std::optional<uint32_t> ReachabilityTarget::flags() const {
  {
    std::lock_guard lk(mu_);
    // Fixed flags win over the network: after setFlags(0) the target reports 0 even on Wi-Fi.
    // setFlags(nullopt) makes it follow the owner again.
    if (fixedFlags_)
      return fixedFlags_;
  }
  return owner_.networkFlags();
}

void ReachabilityTarget::setFlags(std::optional<uint32_t> flags) {
  {
    std::lock_guard lk(mu_);
    fixedFlags_ = flags;
  }
  networkChanged(false);
}

bool ReachabilityTarget::setCallback(Callback callback) {
  std::lock_guard lk(mu_);
  callback_ = std::move(callback);
  return true;
}

bool ReachabilityTarget::scheduleWithMainRunLoop() {
  // Read before locking because flags() takes the same mutex. The value becomes the baseline, so
  // scheduling by itself triggers no callback.
  auto flagsNow = flags();
  {
    std::lock_guard lk(mu_);
    if (scheduled_)
      return true;
    scheduled_ = true;
    reportedFlags_ = flagsNow;
  }
  owner_.addScheduled(shared_from_this());
  return true;
}

bool ReachabilityTarget::unscheduleFromMainRunLoop() {
  {
    std::lock_guard lk(mu_);
    if (!scheduled_)
      return true;
    scheduled_ = false;
  }
  owner_.removeScheduled(this);
  return true;
}

bool ReachabilityTarget::isScheduled() const {
  std::lock_guard lk(mu_);
  return scheduled_;
}

void ReachabilityTarget::networkChanged(bool force) {
  auto flagsNow = flags();
  {
    std::lock_guard lk(mu_);
    // Optionals are compared, so a change from 0 to no flags still counts, although the callback
    // gets 0 both times. force skips the comparison but not the need to be scheduled.
    if (!scheduled_ || (!force && flagsNow == reportedFlags_))
      return;
    reportedFlags_ = flagsNow;
  }
  // The weak pointer keeps a queued answer from prolonging the target's life; if the target is
  // gone by then, nothing is called.
  dispatch::Queue::main().async([weak = weak_from_this(), flags = flagsNow.value_or(0)] {
    if (auto self = weak.lock())
      self->deliver(flags);
  });
}

void ReachabilityTarget::deliver(uint32_t flags) {
  Callback callback;
  {
    std::lock_guard lk(mu_);
    // Checked again because the target may have been unscheduled while the answer was queued. The
    // callback is also read only now, so one set in the meantime gets the answer.
    if (!scheduled_)
      return;
    callback = callback_;
  }
  if (callback)
    callback(flags);
}

}  // namespace svc
