#pragma once
// The debug tools' network recorder: once enabled it receives every transfer
// the HTTP clients report (already masked, see kit/OVNetworkHook.h) and keeps
// the newest kCapacity of them for the network-history screen. Its on/off
// setting is kept in user defaults across launches. Thread-safe.

#include <memory>
#include <mutex>
#include <vector>

#include "kit/OVNetworkHook.h"

class OVNetworkObserver : public OVNetworkTransactionObserver,
                          public std::enable_shared_from_this<OVNetworkObserver> {
 public:
  static constexpr size_t kCapacity = 500;
  static constexpr const char* kEnabledDefaultsKey = "OVNetworkObserverEnabled";

  static std::shared_ptr<OVNetworkObserver> shared();

  // Installs (or removes) the recorder and stores the setting.
  void setEnabled(bool enabled);
  // The stored setting.
  static bool isEnabled();

  // Oldest first.
  std::vector<OVNetworkTransaction> transactions() const;
  void clear();

  void networkTransactionDidFinish(const OVNetworkTransaction& t) override;

 private:
  mutable std::mutex mu_;
  std::vector<OVNetworkTransaction> items_;
};
