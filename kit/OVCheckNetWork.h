#pragma once
// The device's network kind (0 none, 1 Wi-Fi, 2 3G, 3 2G, 4 4G) read from the
// status bar's data-network item, its names, and a monitor that posts
// "OVNetWorkChange" when the kind changes (checked 1.0 s after each
// reachability report, on the main queue).

#include <cstdint>
#include <optional>
#include <string>

namespace ov {
inline constexpr const char* kOVNetWorkChange = "OVNetWorkChange";
}

class OVCheckNetWork {
 public:
  static OVCheckNetWork& sharedCheckNetWork();

  // The kind shown now; 0 when the status bar has no data-network value.
  static int32_t dataNetworkTypeFromStatusBar();
  // Status-bar value to kind: 0 -> 0, 1 -> 3, 2 -> 2, 3 -> 4, anything else
  // (negative values too) -> 1; no value -> 0.
  static int32_t networkTypeFromStatusBarValue(std::optional<int64_t> value);
  // "noNetwork", "wifi", "3G", "2G", "4G"; "" for any other kind.
  static std::string networkStrFromType(int32_t type);

  static void startMonitoring();
  static void stopMonitoring();

  // The kind last seen by the monitor (main queue only).
  int32_t networkType() const { return networkType_; }
  void setNetworkType(int32_t type) { networkType_ = type; }

  // Tests: forget the last kind and detach from the reachability monitor.
  static void resetForTesting();

 private:
  OVCheckNetWork() = default;
  void checkNow();

  int32_t networkType_ = 0;
};
