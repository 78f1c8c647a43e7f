#pragma once
// The metadata output: machine-readable codes the camera reads. Nothing is
// filmed, so tests and the runner script what the camera sees with deliver():
// the codes of the wanted types go to the delegate on the queue it was set
// with, and only while the output's session runs. The types one may ask for
// are the machine-readable ones, once the output takes video from an input.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/CaptureSession.h"
#include "platform/uikit/Geometry.h"

namespace dispatch {
class Queue;
}

namespace av {

inline constexpr const char* kMetadataObjectTypeQRCode = "org.iso.QRCode";
inline constexpr const char* kMetadataObjectTypeEAN13Code = "org.gs1.EAN-13";
inline constexpr const char* kMetadataObjectTypeEAN8Code = "org.gs1.EAN-8";
inline constexpr const char* kMetadataObjectTypeCode128Code = "org.iso.Code128";

struct MetadataObject {
  std::string type;
  // The decoded text (none when the code held no text).
  std::optional<std::string> stringValue;
};

class MetadataOutput : public CaptureOutput {
 public:
  using Delegate = std::function<void(const std::vector<MetadataObject>& objects)>;

  void setMetadataObjectsDelegate(Delegate delegate, std::shared_ptr<dispatch::Queue> queue);
  // Every code type while a video input feeds the output; none before.
  std::vector<std::string> availableMetadataObjectTypes() const;
  // Refuses (false, nothing changes) a list with a type not available.
  bool setMetadataObjectTypes(std::vector<std::string> types);
  std::vector<std::string> metadataObjectTypes() const;
  // Normalised, rotated rectangle of the picture the detector looks at.
  void setRectOfInterest(const ui::Rect& r);
  ui::Rect rectOfInterest() const;

  // The camera saw these codes.
  void deliver(std::vector<MetadataObject> objects);

 private:
  mutable std::mutex mu_;
  Delegate delegate_;
  std::shared_ptr<dispatch::Queue> queue_;
  std::vector<std::string> types_;
  ui::Rect rect_{0, 0, 1, 1};
};

}  // namespace av
