#pragma once
// The device itself: how it is held, its system version and its vendor
// identifier. Tests and the runner set the orientation; camera code reads it
// on its capture thread, so it is atomic. The system version ("9.3" unless
// set) is the one value that the kit, the app and the IM client read.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace ui {

// Posted (no object) on the thread that changed the proximity state while
// the sensor is on.
inline constexpr const char* kDeviceProximityStateDidChangeNotification =
    "UIDeviceProximityStateDidChangeNotification";

class Device {
 public:
  enum class Orientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6
  };

  static constexpr const char* kDefaultSystemVersion = "9.3";

  static Device& current();

  Orientation orientation() const { return orientation_.load(); }
  void setOrientation(Orientation o) { orientation_.store(o); }

  // The system version text ("9.3"); nullopt sets the default back.
  std::string systemVersion() const;
  void setSystemVersion(std::optional<std::string> version);
  // Counts the changes of the system version (a set or a reset), so a reader
  // can keep what it made of the text until the count moves.
  uint64_t systemVersionChanges() const { return systemVersionChanges_.load(); }

  // The vendor identifier (identifierForVendor) as UUID text: made once per
  // process unless set; tests may set any text, "" included.
  std::string identifierForVendor() const;
  void setIdentifierForVendor(std::optional<std::string> identifier);

  // The proximity sensor: off until switched on. While it is on, the state
  // says whether something is close to the screen (tests set it); while it is
  // off the state reads false.
  bool proximityMonitoringEnabled() const { return proximityMonitoring_.load(); }
  void setProximityMonitoringEnabled(bool on);
  bool proximityState() const { return proximityMonitoring_.load() && proximityState_.load(); }
  // Something comes close to (or leaves) the screen; while the sensor is on a
  // change posts kDeviceProximityStateDidChangeNotification.
  void setProximityState(bool close);

  // Held upright again, with the default system version, a fresh vendor
  // identifier and the proximity sensor off.
  void reset();

 private:
  Device() = default;
  std::atomic<Orientation> orientation_{Orientation::Portrait};
  std::atomic<bool> proximityMonitoring_{false};
  std::atomic<bool> proximityState_{false};
  mutable std::mutex mu_;
  std::optional<std::string> systemVersion_;
  std::atomic<uint64_t> systemVersionChanges_{0};
  mutable std::optional<std::string> vendorIdentifier_;
};

}  // namespace ui
