#pragma once
// The still-image output: asked for a picture through one of its
// connections, it answers on the capture thread (never the main thread) with
// a sample buffer holding a generated JPEG of the size tests set (a colour
// ramp, so orientation and zoom show in the pixels) and its EXIF attachment,
// or with an error and no buffer: when the session does not run, the
// connection is not its own, or a test made captures fail.

#include <functional>
#include <memory>
#include <optional>

#include "platform/av/CaptureSession.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

namespace av {

inline constexpr const char* kVideoCodecKey = "AVVideoCodecKey";
inline constexpr const char* kVideoCodecJPEG = "jpeg";
inline constexpr const char* kImagePropertyExifDictionary = "{Exif}";

// A captured frame: the encoded picture and its attachments.
class SampleBuffer {
 public:
  SampleBuffer(ns::Data jpeg, ns::Value attachments)
      : jpeg_(std::move(jpeg)), attachments_(std::move(attachments)) {}
  const ns::Data& data() const { return jpeg_; }
  // A dictionary: "{Exif}" holds the picture's EXIF values.
  const ns::Value& attachments() const { return attachments_; }
  ns::Value attachment(const std::string& key) const { return attachments_[key]; }

 private:
  ns::Data jpeg_;
  ns::Value attachments_;
};

class StillImageOutput : public CaptureOutput {
 public:
  using CompletionHandler =
      std::function<void(std::shared_ptr<SampleBuffer> buffer, std::optional<ns::Error> error)>;
  static constexpr int kDefaultCaptureWidth = 1000;
  static constexpr int kDefaultCaptureHeight = 2000;

  ns::Value outputSettings() const;
  void setOutputSettings(ns::Value settings);

  void captureStillImageAsynchronouslyFromConnection(
      const std::shared_ptr<CaptureConnection>& connection,
      CompletionHandler handler);
  // The JPEG bytes of a buffer; nullopt for none.
  static std::optional<ns::Data> jpegStillImageNSDataRepresentation(const SampleBuffer* buffer);

  // Tests: the pixel size of the pictures taken (default 1000 x 2000); captures
  // fail with `error` and no buffer while it is set; resetCaptures undoes both.
  static void setCapturedImageSize(int width, int height);
  static void setCaptureError(std::optional<ns::Error> error);
  static void resetCaptures();

 private:
  mutable std::mutex settingsMu_;
  ns::Value settings_;
};

// Every camera stand-in back to its start: the standard devices with a
// camera, inputs created and accepted, pictures of the default size.
void resetCamera();

}  // namespace av
