#pragma once
// Takes still pictures out of a movie asset: the frame at a time, turned
// upright by the video track's preferred transform when asked.

#include <memory>

#include "platform/av/URLAsset.h"
#include "platform/foundation/Error.h"

namespace ui {
class Image;
}

namespace av {

inline constexpr const char* kAssetImageErrorDomain = "AVFoundationErrorDomain";
// The asset has no frame at the time asked for.
inline constexpr int64_t kAssetImageErrorNoFrame = -11832;

class AssetImageGenerator {
 public:
  // Which part of the encoded picture is given (recorded only: the stand-in's
  // frames have no borders).
  enum class ApertureMode { CleanAperture, ProductionAperture, EncodedPixels };

  explicit AssetImageGenerator(std::shared_ptr<URLAsset> asset) : asset_(std::move(asset)) {}

  bool appliesPreferredTrackTransform() const { return appliesTransform_; }
  void setAppliesPreferredTrackTransform(bool v) { appliesTransform_ = v; }
  ApertureMode apertureMode() const { return apertureMode_; }
  void setApertureMode(ApertureMode mode) { apertureMode_ = mode; }

  // The frame at `requested` (scale 1), with `actual` set to the time it
  // was taken at; an error when the asset has no frame there.
  ns::Result<std::shared_ptr<ui::Image>> copyCGImageAtTime(Time requested,
                                                           Time* actual = nullptr) const;

 private:
  std::shared_ptr<URLAsset> asset_;
  bool appliesTransform_ = false;
  ApertureMode apertureMode_ = ApertureMode::CleanAperture;
};

}  // namespace av
