/*
 * Builds a camera pipeline of session, preview layer, device input and JPEG output, and turns each
 * shot into a processed picture for the caller's block. configureWithParentLayer has to run first,
 * because the later steps store their parts in shared members that takePicture and focusInPoint
 * then read. A capture goes from the video connection through JPEG data to processCapturedImage,
 * and ends in the block. A focus request goes from a view point to a device point, then onto the
 * serial queue. Blocks that run later hold copies of what they need, not the manager itself.
 */
#include "media/KXCaptureSessionManager.h"

#include "app/Common/ImageCategory.h"
#include "app/FrameLinks.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/StillImageOutput.h"
#include "platform/av/VideoPreviewLayer.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/View.h"

namespace {

// Console lines go out on the main queue, whichever thread logs them.
void log(std::string line) {
  // The block owns the text, because the caller's string may be gone by the time the main queue
  // runs it.
  dispatch::onMain([line = std::move(line)] { FrameLinks::console(line); });
}

std::string sizeText(ui::Size s) {
  return "{" + ui::TextMeasurer::formatNumber(s.width) + ", " +
         ui::TextMeasurer::formatNumber(s.height) + "}";
}

}  // namespace

// Both members are still null if the pipeline was never configured, hence the checks.
KXCaptureSessionManager::~KXCaptureSessionManager() {
  if (session_)
    session_->stopRunning();
  if (preview_ && previewLayer_)
    preview_->layer().removeSublayer(previewLayer_.get());
}

// The order matters: the parent is stored before the preview layer is added to it, and the session
// exists before the layer is built on it. The input and output steps use session_ without a null
// check, so they must stay after addSession.
void KXCaptureSessionManager::configureWithParentLayer(const std::shared_ptr<ui::View>& parent,
                                                       const ui::Rect& previewRect) {
  preview_ = parent;
  createQueue();
  addSession();
  addVideoPreviewLayerWithRect(previewRect);
  addVideoInputFrontCamera(false);
  addStillImageOutput();
}

void KXCaptureSessionManager::createQueue() {
  sessionQueue_ = dispatch::Queue::serial(kSessionQueueLabel);
}

void KXCaptureSessionManager::addSession() {
  session_ = std::make_shared<av::CaptureSession>();
  session_->setSessionPreset(av::kCaptureSessionPresetPhoto);
}

void KXCaptureSessionManager::addVideoPreviewLayerWithRect(const ui::Rect& rect) {
  previewLayer_ = std::make_shared<av::VideoPreviewLayer>(session_);
  // Resize stretches each axis on its own and crops nothing, which is why convertToPointOfInterest
  // can map a tap with one plain division per axis.
  previewLayer_->videoGravity = av::kLayerVideoGravityResize;
  previewLayer_->frame = rect;
  previewLayer_->orientation = av::CaptureVideoOrientation::Portrait;
  if (preview_)
    preview_->layer().addSublayer(previewLayer_);
}

// Keeps the last video device found for each side; a position other than Back counts as front. If
// no input can be made or added, inputDevice_ is left unset and focusWithMode does nothing.
void KXCaptureSessionManager::addVideoInputFrontCamera(bool front) {
  std::shared_ptr<av::CaptureDevice> backCamera;
  std::shared_ptr<av::CaptureDevice> frontCamera;
  for (const auto& device : av::CaptureDevice::devices()) {
    log("Device name: " + device->localizedName());
    if (!device->hasMediaType(av::kMediaTypeVideo))
      continue;
    if (device->position() == av::CaptureDevicePosition::Back) {
      log("Device position : back");
      backCamera = device;
    } else {
      log("Device position : front");
      frontCamera = device;
    }
  }
  ns::Error error;
  auto input =
      av::CaptureDeviceInput::deviceInputWithDevice(front ? frontCamera : backCamera, &error);
  if (!input)
    return;
  if (!session_->canAddInput(input)) {
    log(front ? "Couldn't add front facing video input" : "Couldn't add back facing video input");
    return;
  }
  session_->addInput(input);
  inputDevice_ = input;
}

void KXCaptureSessionManager::addStillImageOutput() {
  stillImageOutput_ = std::make_shared<av::StillImageOutput>();
  // The output must deliver JPEG, since takePicture reads the buffer with the JPEG representation
  // call.
  stillImageOutput_->setOutputSettings(
      ns::Value::dict({{av::kVideoCodecKey, av::kVideoCodecJPEG}}));
  session_->addOutput(stillImageOutput_);
}

// Gives the first connection with a video port, or null when there is no output or no such
// connection.
std::shared_ptr<av::CaptureConnection> KXCaptureSessionManager::findVideoConnection() const {
  if (!stillImageOutput_)
    return nullptr;
  for (const auto& connection : stillImageOutput_->connections()) {
    if (connection->hasPortWithMediaType(av::kMediaTypeVideo))
      return connection;
  }
  return nullptr;
}

double KXCaptureSessionManager::rotationForOrientation(ui::Device::Orientation orientation) {
  switch (orientation) {
    case ui::Device::Orientation::Portrait:
      return 0;
    case ui::Device::Orientation::PortraitUpsideDown:
      return 180;
    case ui::Device::Orientation::LandscapeLeft:
      return -90;
    case ui::Device::Orientation::LandscapeRight:
      return 90;
    default:
      return 0;
  }
}

std::shared_ptr<ui::Image> KXCaptureSessionManager::processCapturedImage(
    const std::shared_ptr<ui::Image>& image,
    double frameWidth) {
  if (!image)
    return nullptr;
  // For a frame width of 320 the side is 640. Aspect fill takes the larger ratio, so a 1200 by
  // 1600 picture is scaled by 640 / 1200 and its shorter side still covers the square.
  const double side = 2 * frameWidth;
  auto scaled = app::image::resizedImageWithContentMode(*image, ui::ContentMode::ScaleAspectFill,
                                                        ui::Size{side, side},
                                                        app::image::InterpolationQuality::High);
  // The result has two levels, an outer holder and the image pointer inside; both are checked
  // because the code below dereferences both.
  if (!scaled || !*scaled)
    return nullptr;
  const auto orientation = ui::Device::current().orientation();
  // Held upright the picture stays as it is; any other way it is drawn anew,
  // turned (by 0 degrees when the phone lies flat or is not known).
  if (orientation == ui::Device::Orientation::Portrait)
    return *scaled;
  return app::image::rotatedByDegrees(**scaled, rotationForOrientation(orientation));
}

// The block, if given, is called on each path: with null when there is no output, no buffer or no
// decodable image, otherwise with the picture. Without an output it runs at once on the calling
// thread.
void KXCaptureSessionManager::takePicture(PictureBlock block) {
  auto connection = findVideoConnection();
  if (connection)
    connection->setVideoScaleAndCropFactor(scaleNum);
  log("about to request a capture from: <AVCaptureStillImageOutput>");
  if (!stillImageOutput_) {
    if (block)
      block(nullptr);
    return;
  }
  // Read here, on the main queue: the picture is processed on the capture thread.
  const double frameWidth = ui::Screen::main().bounds().size.width;
  // The callback captures only the block and the width, and processCapturedImage is static, so the
  // manager may be destroyed before the picture arrives.
  stillImageOutput_->captureStillImageAsynchronouslyFromConnection(
      connection, [block = std::move(block), frameWidth](std::shared_ptr<av::SampleBuffer> buffer,
                                                         std::optional<ns::Error> error) {
        // A failed capture brings no buffer: the caller hears of it with no picture.
        if (!buffer) {
          log("capture failed: " + (error ? error->localizedDescription() : std::string()));
          if (block)
            block(nullptr);
          return;
        }
        const ns::Value& exif = buffer->attachment(av::kImagePropertyExifDictionary);
        log(exif.isNil() ? "no attachments" : "attachements: " + exif.description());
        auto data = av::StillImageOutput::jpegStillImageNSDataRepresentation(buffer.get());
        auto image = data ? ui::Image::withData(*data) : nullptr;
        if (image)
          log("originImage:" + sizeText(image->size()));
        if (block)
          block(processCapturedImage(image, frameWidth));
      });
}

// Device points are measured on the landscape sensor, so for a portrait preview the axes swap and
// one is reversed. In a 320 by 480 layer a tap at (80, 120) gives (120 / 480, 1 - 80 / 320) =
// (0.25, 0.75). An empty layer gives the centre, which avoids dividing by zero.
ui::Point KXCaptureSessionManager::convertToPointOfInterest(ui::Point viewPoint,
                                                            ui::Size layerSize) {
  if (layerSize.width <= 0 || layerSize.height <= 0)
    return ui::Point{0.5, 0.5};
  return ui::Point{viewPoint.y / layerSize.height, 1 - viewPoint.x / layerSize.width};
}

void KXCaptureSessionManager::focusInPoint(ui::Point point) {
  if (!previewLayer_)
    return;
  focusWithMode(av::FocusMode::AutoFocus, av::ExposureMode::ContinuousAutoExposure,
                convertToPointOfInterest(point, previewLayer_->frame.size), true);
}

void KXCaptureSessionManager::focusWithMode(av::FocusMode focusMode,
                                            av::ExposureMode exposureMode,
                                            ui::Point point,
                                            bool monitorSubjectAreaChange) {
  if (!sessionQueue_ || !inputDevice_)
    return;
  // The block holds the device rather than the manager. The serial queue keeps one request's lock
  // and unlock from interleaving with another's.
  sessionQueue_->async(
      [device = inputDevice_->device(), focusMode, exposureMode, point, monitorSubjectAreaChange] {
        ns::Error error;
        // Device settings may change only while this lock is held; if it can't be taken, the
        // request is logged and dropped.
        if (!device || !device->lockForConfiguration(&error)) {
          log(error.localizedDescription());
          return;
        }
        // An unsupported mode must not be set. Focus and exposure are tested separately, so a
        // camera with fixed focus can still expose for the tapped point.
        if (device->isFocusPointOfInterestSupported() && device->isFocusModeSupported(focusMode)) {
          device->setFocusMode(focusMode);
          device->setFocusPointOfInterest(point);
        }
        if (device->isExposurePointOfInterestSupported() &&
            device->isExposureModeSupported(exposureMode)) {
          device->setExposureMode(exposureMode);
          device->setExposurePointOfInterest(point);
        }
        device->setSubjectAreaChangeMonitoringEnabled(monitorSubjectAreaChange);
        // Nothing returns between the lock and this call, so each successful lock is released;
        // keep that when adding steps.
        device->unlockForConfiguration();
      });
}
