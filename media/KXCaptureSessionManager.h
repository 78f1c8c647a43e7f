#pragma once
// The camera screen's pipeline: a photo session with the back camera, a
// stretched live preview in the screen's view, a JPEG still-image output,
// the capture of one upright picture of a fixed size, and tap-to-focus with
// exposure at the tapped point.
//
// Threads: configuration and requests on the main queue; focus and exposure
// changes one at a time on the serial "session queue"; a taken picture is
// processed and handed over on the capture thread (never the main queue).

#include <functional>
#include <memory>

#include "platform/av/CaptureDevice.h"
#include "platform/uikit/Device.h"
#include "platform/uikit/Geometry.h"

namespace av {
class CaptureConnection;
class CaptureDeviceInput;
class CaptureSession;
class StillImageOutput;
class VideoPreviewLayer;
}  // namespace av
namespace dispatch {
class Queue;
}
namespace ui {
class Image;
class View;
}  // namespace ui

inline constexpr const char* kSessionQueueLabel = "session queue";

class KXCaptureSessionManager {
 public:
  // Gets the processed picture, or null when the capture delivered none.
  using PictureBlock = std::function<void(std::shared_ptr<ui::Image> image)>;

  KXCaptureSessionManager() = default;
  // Stops the session and takes the preview out of its view.
  ~KXCaptureSessionManager();
  KXCaptureSessionManager(const KXCaptureSessionManager&) = delete;
  KXCaptureSessionManager& operator=(const KXCaptureSessionManager&) = delete;

  // Builds the pipeline (not started: the screen starts `session`).
  void configureWithParentLayer(const std::shared_ptr<ui::View>& parent,
                                const ui::Rect& previewRect);
  // Takes one photo: scaled to fill (2W, 2W), W the application frame's
  // width, and turned upright for the device's orientation.
  void takePicture(PictureBlock block);
  // Focuses and exposes at a point in the coordinates of the preview view.
  void focusInPoint(ui::Point point);

  // The device point of interest of a view point for the stretched preview:
  // (y / height, 1 - x / width).
  static ui::Point convertToPointOfInterest(ui::Point viewPoint, ui::Size layerSize);
  // Degrees a picture is turned for the device orientation held.
  static double rotationForOrientation(ui::Device::Orientation orientation);
  // The captured picture filled into (2 x frameWidth) squared and turned for
  // the orientation held now; null for none.
  static std::shared_ptr<ui::Image> processCapturedImage(const std::shared_ptr<ui::Image>& image,
                                                         double frameWidth);

  const std::shared_ptr<ui::View>& preview() const { return preview_; }
  const std::shared_ptr<dispatch::Queue>& sessionQueue() const { return sessionQueue_; }
  const std::shared_ptr<av::CaptureSession>& session() const { return session_; }
  const std::shared_ptr<av::VideoPreviewLayer>& previewLayer() const { return previewLayer_; }
  const std::shared_ptr<av::CaptureDeviceInput>& inputDevice() const { return inputDevice_; }
  const std::shared_ptr<av::StillImageOutput>& stillImageOutput() const {
    return stillImageOutput_;
  }
  double scaleNum = 1.0;
  double preScaleNum = 1.0;

 private:
  void createQueue();
  void addSession();
  void addVideoPreviewLayerWithRect(const ui::Rect& rect);
  void addVideoInputFrontCamera(bool front);
  void addStillImageOutput();
  std::shared_ptr<av::CaptureConnection> findVideoConnection() const;
  void focusWithMode(av::FocusMode focusMode,
                     av::ExposureMode exposureMode,
                     ui::Point point,
                     bool monitorSubjectAreaChange);

  std::shared_ptr<ui::View> preview_;
  std::shared_ptr<dispatch::Queue> sessionQueue_;
  std::shared_ptr<av::CaptureSession> session_;
  std::shared_ptr<av::VideoPreviewLayer> previewLayer_;
  std::shared_ptr<av::CaptureDeviceInput> inputDevice_;
  std::shared_ptr<av::StillImageOutput> stillImageOutput_;
};
