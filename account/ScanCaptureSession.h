#pragma once
// The camera session of the QR login: the default video camera feeding a
// capture session with a metadata output. Nothing is filmed, so tests and
// the runner feed the codes the camera would have read. Start, stop and every
// change of the session happen on the main queue; detected codes go to the
// metadata delegate on the queue it was set with, and only while the session
// runs and the type is wanted.

#include <memory>
#include <string>
#include <vector>

#include "platform/av/CaptureSession.h"
#include "platform/av/MetadataOutput.h"
#include "platform/uikit/Geometry.h"

using av::kMetadataObjectTypeEAN13Code;
using av::kMetadataObjectTypeQRCode;
using MetadataObject = av::MetadataObject;

class ScanCaptureSession : public std::enable_shared_from_this<ScanCaptureSession> {
 public:
  using Delegate = av::MetadataOutput::Delegate;

  // A session on the default video camera; null when there is none, access
  // was denied or the session refuses the camera (then `error` says why).
  static std::shared_ptr<ScanCaptureSession> createWithDefaultCamera(std::string* error);
  // The session most recently started and still running (null when none).
  static std::shared_ptr<ScanCaptureSession> running();

  ScanCaptureSession(std::shared_ptr<av::CaptureSession> session,
                     std::shared_ptr<av::MetadataOutput> output);

  void setMetadataObjectsDelegate(Delegate delegate, std::shared_ptr<dispatch::Queue> queue);
  void setMetadataObjectTypes(std::vector<std::string> types);
  // Normalised, rotated rectangle of the picture the detector looks at.
  void setRectOfInterest(const ui::Rect& r);
  ui::Rect rectOfInterest() const;
  void startRunning();
  void stopRunning();
  bool isRunning() const;
  const std::shared_ptr<av::CaptureSession>& captureSession() const { return session_; }

  // Delivers what the camera "saw": objects whose type is not wanted are
  // dropped; nothing is delivered when the session is not running.
  void feed(std::vector<MetadataObject> objects);

 private:
  std::shared_ptr<av::CaptureSession> session_;
  std::shared_ptr<av::MetadataOutput> output_;
};
