#include "platform/services/Reachability.h"

#include <vector>

namespace svc {

Reachability& Reachability::shared() {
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
      default:
        statusBarValue_ = 5;
        status_ = ReachabilityStatus::ViaWiFi;
        break;
    }
  }
  report();
}

void Reachability::setStatus(ReachabilityStatus status) {
  {
    std::lock_guard lk(mu_);
    status_ = status;
  }
  report();
}

void Reachability::fireChange() {
  report();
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
  handlers_.clear();
}

void Reachability::report() {
  std::vector<Handler> handlers;
  ReachabilityStatus status;
  {
    std::lock_guard lk(mu_);
    if (!monitoring_)
      return;
    status = status_;
    for (auto& [id, h] : handlers_)
      handlers.push_back(h);
  }
  for (auto& h : handlers)
    if (h)
      h(status);
}

}  // namespace svc
