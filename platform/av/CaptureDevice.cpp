/*
 * Models capture devices as fixed traits plus settings that change under a configuration lock. The
 * setters funnel into change(), which checks the lock and the support test, then logs and stores
 * under mu_; the state getters copy through read(). The device list is built on first use and
 * filtered by the camera switch on each query. A CaptureDeviceInput is made from a device after
 * presence, permission and a scripted error have been checked in that order.
 */
#include "platform/av/CaptureDevice.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/av/Authorization.h"
#include "platform/uikit/TextMeasurer.h"

namespace av {

namespace {

std::atomic<bool> gCameraAvailable{true};
std::mutex gDevicesMu;
std::vector<std::shared_ptr<CaptureDevice>> gDevices;
// Tells a list never filled from one deliberately set empty, which devices() must not replace with
// the standard devices.
bool gDevicesSet = false;
std::mutex gInputMu;
std::optional<ns::Error> gInputError;

// Makes new objects on each call, so settings, locks and logged changes do not carry over.
// Pointers handed out earlier still refer to the old devices.
std::vector<std::shared_ptr<CaptureDevice>> standardDevices() {
  return {std::make_shared<CaptureDevice>(CaptureDevice::backCameraTraits()),
          std::make_shared<CaptureDevice>(CaptureDevice::frontCameraTraits()),
          std::make_shared<CaptureDevice>(CaptureDevice::microphoneTraits())};
}

ns::Error captureError(int64_t code, const std::string& text) {
  return ns::Error::withDescription(kCaptureErrorDomain, code, text);
}

// Both ends count as inside. A NaN coordinate fails the comparisons and is refused.
bool inUnitRange(ui::Point p) {
  return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
}

std::string point(ui::Point p) {
  return ui::TextMeasurer::formatNumber(p.x) + "," + ui::TextMeasurer::formatNumber(p.y);
}

std::string number(int v) {
  return std::to_string(v);
}

}  // namespace

// The lock test, the log entry and the store share one hold of mu_, so an unlock on another thread
// cannot slip in between and the log keeps the order of the stores. Setting the value a field
// already has is logged as well.
template <class T>
bool CaptureDevice::change(T& field, T value, bool allowed, const std::string& record) {
  std::lock_guard<std::mutex> l(mu_);
  if (!locked_ || !allowed)
    return false;
  changes_.push_back(record);
  field = value;
  return true;
}

// Returns a copy made under mu_; a reference would let the caller read the field after the mutex
// is released.
template <class T>
T CaptureDevice::read(const T& field) const {
  std::lock_guard<std::mutex> l(mu_);
  return field;
}

CaptureDevice::Traits CaptureDevice::backCameraTraits() {
  Traits t;
  t.uniqueID = "com.orvanta.camera.back";
  t.localizedName = "Back Camera";
  t.position = CaptureDevicePosition::Back;
  t.mediaTypes = {kMediaTypeVideo};
  t.hasTorch = true;
  t.focusPointOfInterestSupported = true;
  t.focusModes = {FocusMode::Locked, FocusMode::AutoFocus, FocusMode::ContinuousAutoFocus};
  t.exposurePointOfInterestSupported = true;
  t.exposureModes = {ExposureMode::Locked, ExposureMode::AutoExpose,
                     ExposureMode::ContinuousAutoExposure, ExposureMode::Custom};
  return t;
}

CaptureDevice::Traits CaptureDevice::frontCameraTraits() {
  Traits t;
  t.uniqueID = "com.orvanta.camera.front";
  t.localizedName = "Front Camera";
  t.position = CaptureDevicePosition::Front;
  t.mediaTypes = {kMediaTypeVideo};
  // The only focus mode here, so AutoFocus and Locked are refused. Focus points are refused too,
  // as their support flag keeps its default of false.
  t.focusModes = {FocusMode::ContinuousAutoFocus};
  t.exposurePointOfInterestSupported = true;
  t.exposureModes = {ExposureMode::Locked, ExposureMode::AutoExpose,
                     ExposureMode::ContinuousAutoExposure};
  return t;
}

// With no torch and no focus or exposure support, a locked microphone accepts just TorchMode::Off
// and the subject area switch.
CaptureDevice::Traits CaptureDevice::microphoneTraits() {
  Traits t;
  t.uniqueID = "com.orvanta.microphone";
  t.localizedName = "iPhone Microphone";
  t.mediaTypes = {kMediaTypeAudio};
  return t;
}

CaptureDevice::CaptureDevice(Traits traits) : traits_(std::move(traits)) {}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devices() {
  std::vector<std::shared_ptr<CaptureDevice>> all;
  {
    std::lock_guard<std::mutex> l(gDevicesMu);
    if (!gDevicesSet) {
      gDevices = standardDevices();
      gDevicesSet = true;
    }
    all = gDevices;
  }
  // Filters the copy, not gDevices, so turning the camera back on brings back the same device
  // objects with their settings. A device that offers both video and audio is dropped as well.
  if (!gCameraAvailable)
    std::erase_if(all, [](const auto& d) { return d->hasMediaType(kMediaTypeVideo); });
  return all;
}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devicesWithMediaType(
    const std::string& type) {
  auto all = devices();
  std::erase_if(all, [&](const auto& d) { return !d->hasMediaType(type); });
  return all;
}

// A back-positioned device wins wherever it stands in the list; otherwise the first match is
// taken. The standard microphone has no position, so audio takes that second path.
std::shared_ptr<CaptureDevice> CaptureDevice::defaultDeviceWithMediaType(const std::string& type) {
  auto list = devicesWithMediaType(type);
  for (const auto& d : list)
    if (d->position() == CaptureDevicePosition::Back)
      return d;
  return list.empty() ? nullptr : list.front();
}

bool CaptureDevice::isCameraAvailable() {
  return gCameraAvailable;
}

void CaptureDevice::setCameraAvailable(bool available) {
  gCameraAvailable = available;
}

void CaptureDevice::setDevices(std::vector<std::shared_ptr<CaptureDevice>> devices) {
  std::lock_guard<std::mutex> l(gDevicesMu);
  gDevices = std::move(devices);
  gDevicesSet = true;
}

void CaptureDevice::resetDevices() {
  gCameraAvailable = true;
  {
    std::lock_guard<std::mutex> l(gDevicesMu);
    gDevices = standardDevices();
    gDevicesSet = true;
  }
  // A scripted input failure would otherwise outlive the reset and break inputs made from the
  // fresh devices.
  CaptureDeviceInput::setCreationError(std::nullopt);
}

bool CaptureDevice::hasMediaType(const std::string& type) const {
  return std::find(traits_.mediaTypes.begin(), traits_.mediaTypes.end(), type) !=
         traits_.mediaTypes.end();
}

bool CaptureDevice::isFocusModeSupported(FocusMode m) const {
  return std::find(traits_.focusModes.begin(), traits_.focusModes.end(), m) !=
         traits_.focusModes.end();
}

bool CaptureDevice::isExposureModeSupported(ExposureMode m) const {
  return std::find(traits_.exposureModes.begin(), traits_.exposureModes.end(), m) !=
         traits_.exposureModes.end();
}

// The lock is a flag with no owner or count: locking twice succeeds, and one unlock ends it for
// all holders. On success `error` is left untouched.
bool CaptureDevice::lockForConfiguration(ns::Error* error) {
  std::lock_guard<std::mutex> l(mu_);
  if (lockError_) {
    if (error)
      *error = *lockError_;
    return false;
  }
  locked_ = true;
  return true;
}

void CaptureDevice::unlockForConfiguration() {
  std::lock_guard<std::mutex> l(mu_);
  locked_ = false;
}

bool CaptureDevice::isLockedForConfiguration() const {
  return read(locked_);
}

// Affects later lock attempts only; a lock already held stays in force.
void CaptureDevice::setLockError(std::optional<ns::Error> error) {
  std::lock_guard<std::mutex> l(mu_);
  lockError_ = std::move(error);
}

bool CaptureDevice::setTorchMode(TorchMode m) {
  // On a locked back camera, On is stored and logged as "torchMode=1"; on the front camera it is
  // refused.
  return change(torch_, m, isTorchModeSupported(m), "torchMode=" + number(static_cast<int>(m)));
}

bool CaptureDevice::setFocusMode(FocusMode m) {
  return change(focus_, m, isFocusModeSupported(m), "focusMode=" + number(static_cast<int>(m)));
}

bool CaptureDevice::setFocusPointOfInterest(ui::Point p) {
  // The point (1.2, 0.5) is refused, not clamped to the edge.
  return change(focusPoint_, p, traits_.focusPointOfInterestSupported && inUnitRange(p),
                "focusPointOfInterest=" + point(p));
}

bool CaptureDevice::setExposureMode(ExposureMode m) {
  return change(exposure_, m, isExposureModeSupported(m),
                "exposureMode=" + number(static_cast<int>(m)));
}

bool CaptureDevice::setExposurePointOfInterest(ui::Point p) {
  return change(exposurePoint_, p, traits_.exposurePointOfInterestSupported && inUnitRange(p),
                "exposurePointOfInterest=" + point(p));
}

bool CaptureDevice::setSubjectAreaChangeMonitoringEnabled(bool enabled) {
  // No trait limits this switch, so holding the lock is the sole condition.
  return change(subjectArea_, enabled, true,
                "subjectAreaChangeMonitoringEnabled=" + number(enabled ? 1 : 0));
}

TorchMode CaptureDevice::torchMode() const {
  return read(torch_);
}

FocusMode CaptureDevice::focusMode() const {
  return read(focus_);
}

ui::Point CaptureDevice::focusPointOfInterest() const {
  return read(focusPoint_);
}

ExposureMode CaptureDevice::exposureMode() const {
  return read(exposure_);
}

ui::Point CaptureDevice::exposurePointOfInterest() const {
  return read(exposurePoint_);
}

bool CaptureDevice::isSubjectAreaChangeMonitoringEnabled() const {
  return read(subjectArea_);
}

std::vector<std::string> CaptureDevice::configurationChanges() const {
  return read(changes_);
}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(
    const std::shared_ptr<CaptureDevice>& device,
    ns::Error* error) {
  auto fail = [error](ns::Error e) -> std::shared_ptr<CaptureDeviceInput> {
    if (error)
      *error = std::move(e);
    return nullptr;
  };
  if (!device)
    return fail(captureError(kCaptureErrorDeviceNotConnected, "No capture device is connected"));
  // Video decides which permission applies: a device with both types is checked as a camera, and
  // one without video against the microphone permission.
  const bool video = device->hasMediaType(kMediaTypeVideo);
  if (video && !CaptureDevice::isCameraAvailable())
    return fail(captureError(kCaptureErrorDeviceNotConnected, "No capture device is connected"));
  // An undetermined status passes, so an input can be made before the user has been asked.
  if (!Authorization::allows(video ? Authorization::camera() : Authorization::microphone()))
    return fail(captureError(
        kCaptureErrorNotAuthorized,
        "The app is not allowed to use the " + std::string(video ? "camera" : "microphone")));
  {
    std::lock_guard<std::mutex> l(gInputMu);
    if (gInputError)
      return fail(*gInputError);
  }
  return std::make_shared<CaptureDeviceInput>(device);
}

void CaptureDeviceInput::setCreationError(std::optional<ns::Error> error) {
  std::lock_guard<std::mutex> l(gInputMu);
  gInputError = std::move(error);
}

// Ports come out video first, then audio, whatever order the traits list them in. A null device
// gives an input without ports.
CaptureDeviceInput::CaptureDeviceInput(std::shared_ptr<CaptureDevice> device)
    : device_(std::move(device)) {
  if (device_)
    for (const auto& type : {std::string(kMediaTypeVideo), std::string(kMediaTypeAudio)})
      if (device_->hasMediaType(type))
        ports_.push_back({type});
}

}  // namespace av
