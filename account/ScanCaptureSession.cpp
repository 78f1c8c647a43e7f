#include "account/ScanCaptureSession.h"

#include <algorithm>
#include <atomic>

#include "platform/dispatch/Queue.h"

namespace {

std::atomic<bool> gCameraAvailable{true};
std::mutex gRunningMu;
std::weak_ptr<ScanCaptureSession> gRunning;

}  // namespace

std::shared_ptr<ScanCaptureSession> ScanCaptureSession::createWithDefaultCamera(
    std::string* error) {
  if (!gCameraAvailable) {
    if (error) *error = "Cannot use the camera: access was not granted";
    return nullptr;
  }
  return std::make_shared<ScanCaptureSession>();
}

void ScanCaptureSession::setCameraAvailable(bool available) { gCameraAvailable = available; }
bool ScanCaptureSession::cameraAvailable() { return gCameraAvailable; }

std::shared_ptr<ScanCaptureSession> ScanCaptureSession::running() {
  std::lock_guard lock(gRunningMu);
  auto s = gRunning.lock();
  return s && s->isRunning() ? s : nullptr;
}

void ScanCaptureSession::setMetadataObjectsDelegate(Delegate delegate,
                                                    std::shared_ptr<dispatch::Queue> queue) {
  std::lock_guard lock(mu_);
  delegate_ = std::move(delegate);
  queue_ = std::move(queue);
}

void ScanCaptureSession::setMetadataObjectTypes(std::vector<std::string> types) {
  std::lock_guard lock(mu_);
  types_ = std::move(types);
}

void ScanCaptureSession::setRectOfInterest(const ui::Rect& r) {
  std::lock_guard lock(mu_);
  rect_ = r;
}

ui::Rect ScanCaptureSession::rectOfInterest() const {
  std::lock_guard lock(mu_);
  return rect_;
}

void ScanCaptureSession::startRunning() {
  {
    std::lock_guard lock(mu_);
    running_ = true;
  }
  std::lock_guard lock(gRunningMu);
  gRunning = weak_from_this();
}

void ScanCaptureSession::stopRunning() {
  std::lock_guard lock(mu_);
  running_ = false;
}

bool ScanCaptureSession::isRunning() const {
  std::lock_guard lock(mu_);
  return running_;
}

void ScanCaptureSession::feed(std::vector<MetadataObject> objects) {
  Delegate delegate;
  std::shared_ptr<dispatch::Queue> queue;
  {
    std::lock_guard lock(mu_);
    if (!running_ || !delegate_ || !queue_) return;
    std::erase_if(objects, [this](const MetadataObject& o) {
      return std::find(types_.begin(), types_.end(), o.type) == types_.end();
    });
    if (objects.empty()) return;
    delegate = delegate_;
    queue = queue_;
  }
  queue->async([delegate, objects = std::move(objects)] { delegate(objects); });
}
