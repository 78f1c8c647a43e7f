#pragma once
// The camera session of the QR login, as a scriptable source of metadata
// objects: no camera exists here, so tests and the runner feed the codes the
// camera would have read. Start, stop and every change of the session happen
// on the main queue; detected codes go to the metadata delegate on the queue
// it was set with, and only while the session runs and the type is wanted.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/Geometry.h"

namespace dispatch {
class Queue;
}

inline constexpr const char* kMetadataObjectTypeQRCode = "org.iso.QRCode";
inline constexpr const char* kMetadataObjectTypeEAN13Code = "org.gs1.EAN-13";

struct MetadataObject {
  std::string type;
  // The decoded text (none when the code held no text).
  std::optional<std::string> stringValue;
};

class ScanCaptureSession : public std::enable_shared_from_this<ScanCaptureSession> {
 public:
  using Delegate = std::function<void(const std::vector<MetadataObject>& objects)>;

  // A session on the default video camera; null when there is none or access
  // was denied (then `error` gets a description).
  static std::shared_ptr<ScanCaptureSession> createWithDefaultCamera(std::string* error);
  // Whether the default camera can be opened. Tests and the runner switch it.
  static void setCameraAvailable(bool available);
  static bool cameraAvailable();
  // The session most recently started and still running (null when none).
  static std::shared_ptr<ScanCaptureSession> running();

  void setMetadataObjectsDelegate(Delegate delegate, std::shared_ptr<dispatch::Queue> queue);
  void setMetadataObjectTypes(std::vector<std::string> types);
  // Normalised, rotated rectangle of the picture the detector looks at.
  void setRectOfInterest(const ui::Rect& r);
  ui::Rect rectOfInterest() const;
  void startRunning();
  void stopRunning();
  bool isRunning() const;

  // Delivers what the camera "saw": objects whose type is not wanted are
  // dropped; nothing is delivered when the session is not running.
  void feed(std::vector<MetadataObject> objects);

 private:
  mutable std::mutex mu_;
  Delegate delegate_;
  std::shared_ptr<dispatch::Queue> queue_;
  std::vector<std::string> types_;
  ui::Rect rect_{0, 0, 1, 1};
  bool running_ = false;
};
