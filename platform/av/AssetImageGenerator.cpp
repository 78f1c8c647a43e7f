/*
 * Looks up the asset's stored frame for a time, rejects a missing or zero-sized one, and rotates
 * it by the track's angle, in whole right angles, when the transform is asked for.
 */
#include "platform/av/AssetImageGenerator.h"

#include <cmath>
#include <numbers>

#include "platform/uikit/Image.h"

namespace av {

ns::Result<std::shared_ptr<ui::Image>> AssetImageGenerator::copyCGImageAtTime(Time requested,
                                                                              Time* actual) const {
  auto frame = asset_ ? asset_->storedFrameAt(requested.seconds()) : nullptr;
  if (!frame || frame->bitmapWidth() <= 0 || frame->bitmapHeight() <= 0)
    return ns::Error::withDescription(kAssetImageErrorDomain, kAssetImageErrorNoFrame,
                                      "Cannot Decode");
  if (actual)
    *actual = requested;
  if (!appliesTransform_)
    return frame;
  // The transform turns by a right angle; on screen (y pointing down) a
  // positive angle turns clockwise.
  const double degrees = asset_->preferredTransform().angle() * 180 / std::numbers::pi;
  // Rounding absorbs floating-point error: pi/2 gives one quarter turn and so an argument of -90,
  // while a full circle gives 4 and leaves the frame as it is.
  const auto quarterTurns = static_cast<int64_t>(std::lround(degrees / 90));
  if (quarterTurns % 4 == 0)
    return frame;
  return frame->rotatedByRightAngle(-90 * quarterTurns);
}

}  // namespace av
