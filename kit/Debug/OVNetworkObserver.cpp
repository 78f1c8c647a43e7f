/*
 * Keeps a bounded list of finished transfers behind one mutex. setEnabled stores the choice and
 * attaches or detaches the recorder; isEnabled reads the stored choice and attaches nothing.
 */
#include "kit/Debug/OVNetworkObserver.h"

#include "platform/foundation/UserDefaults.h"

std::shared_ptr<OVNetworkObserver> OVNetworkObserver::shared() {
  static auto* s = new std::shared_ptr<OVNetworkObserver>(std::make_shared<OVNetworkObserver>());
  return *s;
}

void OVNetworkObserver::setEnabled(bool enabled) {
  ns::UserDefaults::standard()->setBool(enabled, kEnabledDefaultsKey);
  ov::setNetworkTransactionObserver(enabled ? shared_from_this() : nullptr);
}

bool OVNetworkObserver::isEnabled() {
  return ns::UserDefaults::standard()->boolForKey(kEnabledDefaultsKey);
}

std::vector<OVNetworkTransaction> OVNetworkObserver::transactions() const {
  std::lock_guard lk(mu_);
  return items_;
}

void OVNetworkObserver::clear() {
  std::lock_guard lk(mu_);
  items_.clear();
}

void OVNetworkObserver::networkTransactionDidFinish(const OVNetworkTransaction& t) {
  std::lock_guard lk(mu_);
  items_.push_back(t);
  // The 501st transfer pushes out the first, so the list stays oldest first within its capacity.
  if (items_.size() > kCapacity)
    items_.erase(items_.begin());
}
