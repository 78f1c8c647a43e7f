/*
 * Keeps the device state of the process in one shared instance. Values that stand alone are
 * atomics, while the optional strings share a mutex and are returned by value, so no reference
 * outlives the lock.
 */
#include "platform/uikit/Device.h"

#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/UUID.h"

namespace ui {

// Never deleted, so it can still be used while the process exits.
Device& Device::current() {
  static Device* device = new Device();
  return *device;
}

std::string Device::systemVersion() const {
  std::lock_guard lk(mu_);
  return systemVersion_.value_or(kDefaultSystemVersion);
}

void Device::setSystemVersion(std::optional<std::string> version) {
  std::lock_guard lk(mu_);
  systemVersion_ = std::move(version);
  // Counted after the text is stored and under the same lock, so a reader who sees the new count
  // cannot then fetch the old text.
  systemVersionChanges_.fetch_add(1);
}

std::string Device::identifierForVendor() const {
  std::lock_guard lk(mu_);
  if (!vendorIdentifier_)
    vendorIdentifier_ = ns::UUID::uuidString();
  return *vendorIdentifier_;
}

void Device::setIdentifierForVendor(std::optional<std::string> identifier) {
  std::lock_guard lk(mu_);
  vendorIdentifier_ = std::move(identifier);
}

void Device::setProximityMonitoringEnabled(bool on) {
  proximityMonitoring_.store(on);
  if (!on)
    proximityState_.store(false);
}

void Device::setProximityState(bool close) {
  // The exchange stores and compares in one step, so two threads reporting the same change post
  // once.
  const bool was = proximityState_.exchange(close);
  if (was != close && proximityMonitoring_.load())
    ns::NotificationCenter::defaultCenter().post(kDeviceProximityStateDidChangeNotification);
}

void Device::reset() {
  orientation_.store(Orientation::Portrait);
  proximityMonitoring_.store(false);
  proximityState_.store(false);
  std::lock_guard lk(mu_);
  systemVersion_.reset();
  systemVersionChanges_.fetch_add(1);
  vendorIdentifier_.reset();
}

}  // namespace ui
