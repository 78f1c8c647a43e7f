#pragma once
// The live picture of a capture session, as a layer: it keeps its session,
// how the picture fills it and its orientation. Nothing is drawn.

#include <memory>
#include <string>

#include "platform/av/CaptureSession.h"
#include "platform/uikit/Layer.h"

namespace av {

inline constexpr const char* kLayerVideoGravityResize = "AVLayerVideoGravityResize";
inline constexpr const char* kLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline constexpr const char* kLayerVideoGravityResizeAspectFill =
    "AVLayerVideoGravityResizeAspectFill";

enum class CaptureVideoOrientation {
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeRight = 3,
  LandscapeLeft = 4
};

class VideoPreviewLayer : public ui::Layer {
 public:
  explicit VideoPreviewLayer(std::shared_ptr<CaptureSession> session)
      : session_(std::move(session)) {}

  const std::shared_ptr<CaptureSession>& session() const { return session_; }
  std::string videoGravity = kLayerVideoGravityResizeAspect;
  CaptureVideoOrientation orientation = CaptureVideoOrientation::Portrait;

 private:
  std::shared_ptr<CaptureSession> session_;
};

}  // namespace av
