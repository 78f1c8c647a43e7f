/*
 * Answers picture requests with a generated JPEG or an error. A request is checked on the caller's
 * thread, where the shared size and error are copied under gMu; a block on the serial capture
 * queue then draws, encodes and calls the handler. Changing the size or the error later does not
 * touch a request already queued. The output settings belong to one object and have their own
 * lock.
 */
#include "platform/av/StillImageOutput.h"

#include <algorithm>
#include <vector>

#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/Image.h"

namespace av {

namespace {

// Guards the three values below, which all outputs share.
std::mutex gMu;
int gWidth = StillImageOutput::kDefaultCaptureWidth;
int gHeight = StillImageOutput::kDefaultCaptureHeight;
std::optional<ns::Error> gError;

// The thread the camera delivers on.
dispatch::Queue& captureQueue() {
  // The pointer is never deleted, so the queue outlasts the destruction of statics at exit.
  static auto* queue = new std::shared_ptr<dispatch::Queue>(dispatch::Queue::serial("capture"));
  return **queue;
}

// A ramp: red grows to the right, green downwards, blue is constant. A zoom
// shows only the middle part of it.
ns::Data generateJpeg(int w, int h, double zoom) {
  // The cast comes first so that the whole product is computed in size_t, not int.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  uint8_t* p = px.data();
  for (int y = 0; y < h; ++y) {
    // The pixel centre's distance from the middle is divided by the zoom. At zoom 2, v runs from
    // about 0.25 to 0.75, so green goes from about 63 to 191 instead of 0 to 255.
    const double v = 0.5 + ((y + 0.5) / h - 0.5) / zoom;
    const auto g = static_cast<uint8_t>(std::clamp(v * 255, 0.0, 255.0));
    for (int x = 0; x < w; ++x, p += 4) {
      const double u = 0.5 + ((x + 0.5) / w - 0.5) / zoom;
      p[0] = static_cast<uint8_t>(std::clamp(u * 255, 0.0, 255.0));
      p[1] = g;
      p[2] = 128;
      p[3] = 255;
    }
  }
  auto image = ui::Image::withPixels(w, h, std::move(px));
  return image ? image->jpegData(0.9).value_or(ns::Data()) : ns::Data();
}

}  // namespace

ns::Value StillImageOutput::outputSettings() const {
  std::lock_guard<std::mutex> l(settingsMu_);
  return settings_;
}

void StillImageOutput::setOutputSettings(ns::Value settings) {
  std::lock_guard<std::mutex> l(settingsMu_);
  settings_ = std::move(settings);
}

void StillImageOutput::captureStillImageAsynchronouslyFromConnection(
    const std::shared_ptr<CaptureConnection>& connection,
    CompletionHandler handler) {
  if (!handler)
    return;
  std::optional<ns::Error> error;
  int w = 0, h = 0;
  {
    std::lock_guard<std::mutex> l(gMu);
    // The first error found is the one reported: a preset one, then a wrong connection, then a
    // stopped session.
    error = gError;
    w = gWidth;
    h = gHeight;
  }
  if (!error && (!connection || connection->output() != this || !connection->input()))
    error = ns::Error::withDescription(kCaptureErrorDomain, kCaptureErrorUnknown,
                                       "The connection does not belong to this output");
  if (!error && !isSessionRunning())
    error = ns::Error::withDescription(kCaptureErrorDomain, kCaptureErrorSessionNotRunning,
                                       "The capture session is not running");
  // Without a connection an error is already set, so the fallback of 1 is never drawn.
  const double zoom = connection ? connection->videoScaleAndCropFactor() : 1;
  // The capture is open until its handler has run (and passed its result on).
  const uint64_t work = dispatch::PendingWork::begin();
  // Errors take the queue too, so the handler gets either outcome on the same thread.
  captureQueue().async([handler = std::move(handler), error, w, h, zoom, work] {
    // Ends the pending work on the early return as well as at the end. It is declared before the
    // handler is called, so it closes only after the handler returns.
    struct Close {
      uint64_t id;
      ~Close() { dispatch::PendingWork::end(id); }
    } close{work};
    if (error) {
      handler(nullptr, error);
      return;
    }
    ns::Value exif = ns::Value::dict({{"PixelXDimension", static_cast<int64_t>(w)},
                                      {"PixelYDimension", static_cast<int64_t>(h)},
                                      {"DigitalZoomRatio", zoom}});
    handler(std::make_shared<SampleBuffer>(generateJpeg(w, h, zoom),
                                           ns::Value::dict({{kImagePropertyExifDictionary, exif}})),
            std::nullopt);
  });
}

std::optional<ns::Data> StillImageOutput::jpegStillImageNSDataRepresentation(
    const SampleBuffer* buffer) {
  if (!buffer)
    return std::nullopt;
  return buffer->data();
}

void StillImageOutput::setCapturedImageSize(int width, int height) {
  std::lock_guard<std::mutex> l(gMu);
  // At least 1, because the ramp divides by both sizes.
  gWidth = std::max(1, width);
  gHeight = std::max(1, height);
}

void StillImageOutput::setCaptureError(std::optional<ns::Error> error) {
  std::lock_guard<std::mutex> l(gMu);
  gError = std::move(error);
}

void StillImageOutput::resetCaptures() {
  std::lock_guard<std::mutex> l(gMu);
  gWidth = kDefaultCaptureWidth;
  gHeight = kDefaultCaptureHeight;
  gError.reset();
}

// Puts back process-wide settings only; a capture already queued keeps the size and error it
// copied.
void resetCamera() {
  CaptureDevice::resetDevices();
  CaptureDeviceInput::setCreationError(std::nullopt);
  CaptureSession::setRefusesInputs(false);
  StillImageOutput::resetCaptures();
}

}  // namespace av
