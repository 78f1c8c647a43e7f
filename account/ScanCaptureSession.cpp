/*
 * Joins the default video camera to a metadata output through a capture session, and passes each
 * setting on to the object that owns it. The delegate, the wanted types and the detection
 * rectangle go to the output, while start, stop and the running state go to the session. A
 * process-wide weak reference remembers the session started last, so code that holds no pointer to
 * it can find it and feed codes in.
 */
#include "account/ScanCaptureSession.h"

#include <mutex>

#include "platform/av/CaptureDevice.h"

namespace {

std::mutex gRunningMu;
// Weak, so this record does not keep a dropped session alive. Read and write it under gRunningMu.
std::weak_ptr<ScanCaptureSession> gRunning;

}  // namespace

std::shared_ptr<ScanCaptureSession> ScanCaptureSession::createWithDefaultCamera(
    std::string* error) {
  auto fail = [error](const std::string& why) -> std::shared_ptr<ScanCaptureSession> {
    if (error)
      *error = "Cannot use the camera: " + why;
    return nullptr;
  };
  auto device = av::CaptureDevice::defaultDeviceWithMediaType(av::kMediaTypeVideo);
  if (!device)
    return fail("the device has none");
  ns::Error inputError;
  auto input = av::CaptureDeviceInput::deviceInputWithDevice(device, &inputError);
  if (!input)
    return fail(inputError.code == av::kCaptureErrorNotAuthorized
                    ? "access was not granted"
                    : inputError.localizedDescription());
  auto session = std::make_shared<av::CaptureSession>();
  if (!session->addInput(input))
    return fail("the session does not take its input");
  auto output = std::make_shared<av::MetadataOutput>();
  session->addOutput(output);
  return std::make_shared<ScanCaptureSession>(std::move(session), std::move(output));
}

ScanCaptureSession::ScanCaptureSession(std::shared_ptr<av::CaptureSession> session,
                                       std::shared_ptr<av::MetadataOutput> output)
    : session_(std::move(session)), output_(std::move(output)) {}

std::shared_ptr<ScanCaptureSession> ScanCaptureSession::running() {
  std::lock_guard lock(gRunningMu);
  auto s = gRunning.lock();
  // stopRunning leaves the record in place, so a live pointer is not enough and the running state
  // has to be asked as well.
  return s && s->isRunning() ? s : nullptr;
}

void ScanCaptureSession::setMetadataObjectsDelegate(Delegate delegate,
                                                    std::shared_ptr<dispatch::Queue> queue) {
  output_->setMetadataObjectsDelegate(std::move(delegate), std::move(queue));
}

void ScanCaptureSession::setMetadataObjectTypes(std::vector<std::string> types) {
  output_->setMetadataObjectTypes(std::move(types));
}

void ScanCaptureSession::setRectOfInterest(const ui::Rect& r) {
  output_->setRectOfInterest(r);
}

ui::Rect ScanCaptureSession::rectOfInterest() const {
  return output_->rectOfInterest();
}

void ScanCaptureSession::startRunning() {
  session_->startRunning();
  std::lock_guard lock(gRunningMu);
  // Needs an object owned by a shared_ptr, as createWithDefaultCamera returns. Without such an
  // owner weak_from_this is empty and running() would not find the session.
  gRunning = weak_from_this();
}

void ScanCaptureSession::stopRunning() {
  session_->stopRunning();
}

bool ScanCaptureSession::isRunning() const {
  return session_->isRunning();
}

void ScanCaptureSession::feed(std::vector<MetadataObject> objects) {
  output_->deliver(std::move(objects));
}
