#pragma once
// Capture devices: the phone's back and front cameras and its microphone,
// and the inputs a capture session takes from them. Whether the phone has a
// camera at all is one process-wide switch (the image picker's camera source
// reads it too); tests script the device list, refused configuration locks
// and failing inputs. Every configuration change a device applies is recorded
// in order. Devices are safe to use from any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/uikit/Geometry.h"

namespace av {

inline constexpr const char* kMediaTypeVideo = "vide";
inline constexpr const char* kMediaTypeAudio = "soun";

// Errors of the capture stand-ins.
inline constexpr const char* kCaptureErrorDomain = "AVFoundationErrorDomain";
inline constexpr int64_t kCaptureErrorUnknown = -11800;
inline constexpr int64_t kCaptureErrorSessionNotRunning = -11803;
inline constexpr int64_t kCaptureErrorDeviceNotConnected = -11814;
inline constexpr int64_t kCaptureErrorNotAuthorized = -11852;

enum class CaptureDevicePosition { Unspecified = 0, Back = 1, Front = 2 };
enum class TorchMode { Off = 0, On = 1, Auto = 2 };
enum class FocusMode { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class ExposureMode { Locked = 0, AutoExpose = 1, ContinuousAutoExposure = 2, Custom = 3 };

class CaptureDevice {
 public:
  // What the hardware offers.
  struct Traits {
    std::string uniqueID;
    std::string localizedName;
    CaptureDevicePosition position = CaptureDevicePosition::Unspecified;
    std::vector<std::string> mediaTypes;
    bool hasTorch = false;
    bool focusPointOfInterestSupported = false;
    std::vector<FocusMode> focusModes;
    bool exposurePointOfInterestSupported = false;
    std::vector<ExposureMode> exposureModes;
  };
  static Traits backCameraTraits();
  static Traits frontCameraTraits();
  static Traits microphoneTraits();

  explicit CaptureDevice(Traits traits);

  // --- the phone's devices ---
  // Every device; the cameras only while the phone has a camera.
  static std::vector<std::shared_ptr<CaptureDevice>> devices();
  static std::vector<std::shared_ptr<CaptureDevice>> devicesWithMediaType(const std::string& type);
  // The first device of the type (the back camera for video); null when none.
  static std::shared_ptr<CaptureDevice> defaultDeviceWithMediaType(const std::string& type);
  static bool isCameraAvailable();
  static void setCameraAvailable(bool available);
  // Tests: the device list.
  static void setDevices(std::vector<std::shared_ptr<CaptureDevice>> devices);
  // Fresh back camera, front camera and microphone; a camera is there.
  static void resetDevices();

  const std::string& uniqueID() const { return traits_.uniqueID; }
  const std::string& localizedName() const { return traits_.localizedName; }
  CaptureDevicePosition position() const { return traits_.position; }
  bool hasMediaType(const std::string& type) const;
  bool hasTorch() const { return traits_.hasTorch; }
  bool isTorchModeSupported(TorchMode m) const { return traits_.hasTorch || m == TorchMode::Off; }
  bool isFocusPointOfInterestSupported() const { return traits_.focusPointOfInterestSupported; }
  bool isFocusModeSupported(FocusMode m) const;
  bool isExposurePointOfInterestSupported() const {
    return traits_.exposurePointOfInterestSupported;
  }
  bool isExposureModeSupported(ExposureMode m) const;

  // --- configuration ---
  // False with `error` when a test made locking fail.
  bool lockForConfiguration(ns::Error* error);
  void unlockForConfiguration();
  bool isLockedForConfiguration() const;
  // Tests: locks fail with this error from now on (nullopt: they succeed).
  void setLockError(std::optional<ns::Error> error);

  // Each setter needs the lock and a value the device supports (points of
  // interest within 0...1); otherwise it changes nothing and answers false.
  bool setTorchMode(TorchMode m);
  bool setFocusMode(FocusMode m);
  bool setFocusPointOfInterest(ui::Point p);
  bool setExposureMode(ExposureMode m);
  bool setExposurePointOfInterest(ui::Point p);
  bool setSubjectAreaChangeMonitoringEnabled(bool enabled);
  TorchMode torchMode() const;
  FocusMode focusMode() const;
  ui::Point focusPointOfInterest() const;
  ExposureMode exposureMode() const;
  ui::Point exposurePointOfInterest() const;
  bool isSubjectAreaChangeMonitoringEnabled() const;
  // Every applied change in order, as "property=value": "torchMode=1",
  // "focusPointOfInterest=0.5,0.25", "subjectAreaChangeMonitoringEnabled=1".
  std::vector<std::string> configurationChanges() const;

 private:
  // Sets `field` when locked and allowed, recording the change.
  template <class T>
  bool change(T& field, T value, bool allowed, const std::string& record);
  template <class T>
  T read(const T& field) const;

  const Traits traits_;
  mutable std::mutex mu_;
  bool locked_ = false;
  std::optional<ns::Error> lockError_;
  TorchMode torch_ = TorchMode::Off;
  FocusMode focus_ = FocusMode::ContinuousAutoFocus;
  ui::Point focusPoint_{0.5, 0.5};
  ExposureMode exposure_ = ExposureMode::ContinuousAutoExposure;
  ui::Point exposurePoint_{0.5, 0.5};
  bool subjectArea_ = false;
  std::vector<std::string> changes_;
};

// What a session receives from a device, one port per media type.
struct CaptureInputPort {
  std::string mediaType;
};

class CaptureDeviceInput {
 public:
  // Null with `error` when there is no device, the camera may not be used
  // (access restricted or denied) or a test made creation fail.
  static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(
      const std::shared_ptr<CaptureDevice>& device,
      ns::Error* error);
  // Tests: creation fails with this error from now on (nullopt: it works).
  static void setCreationError(std::optional<ns::Error> error);

  explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device);
  const std::shared_ptr<CaptureDevice>& device() const { return device_; }
  const std::vector<CaptureInputPort>& ports() const { return ports_; }

 private:
  std::shared_ptr<CaptureDevice> device_;
  std::vector<CaptureInputPort> ports_;
};

}  // namespace av
