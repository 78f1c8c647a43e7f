#pragma once
// The app's image helpers: tinting, aspect-fit sizes, cropping, resizing for
// a content mode, orientation transforms and rotation by any angle.
// createImageWithColor and imageWithScaleImage are the kit's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/Additions/ImageAdditions.h"
#include "platform/foundation/Error.h"
#include "platform/uikit/View.h"

namespace app::image {

using ov::image::createImageWithColor;
using ov::image::imageWithScaleImage;

enum class Orientation {
  Up,
  Down,
  Left,
  Right,
  UpMirrored,
  DownMirrored,
  LeftMirrored,
  RightMirrored
};
enum class InterpolationQuality { Default, None, Low, Medium, High };

// The receiver's shape (its alpha) filled with the colour.
std::shared_ptr<ui::Image> imageWithTintColor(const ui::Image& image, const ui::Color& color);
// The largest size of the image's aspect ratio inside `bounds` (it may be
// larger than the image).
ui::Size sizeThatFits(ui::Size image, ui::Size bounds);
ui::Size sizeThatFits(const ui::Image& image, ui::Size bounds);

std::shared_ptr<ui::Image> croppedImage(const ui::Image& image, const ui::Rect& rect);
// Aspect fit takes the smaller ratio of bounds to image, aspect fill the
// larger; the image is drawn at that size made integral (rounded outwards).
// Other modes are refused with "Unsupported content mode: <mode>".
ns::Result<std::shared_ptr<ui::Image>> resizedImageWithContentMode(const ui::Image& image,
                                                                   ui::ContentMode mode,
                                                                   ui::Size bounds,
                                                                   InterpolationQuality quality);
// Drawn into an integral bitmap of `size`, scale 1 (the images are upright).
std::shared_ptr<ui::Image> resizedImage(const ui::Image& image,
                                        ui::Size size,
                                        InterpolationQuality quality);
// The transform that turns a bitmap of `size` stored in `orientation` upright.
ui::AffineTransform transformForOrientation(Orientation orientation, ui::Size size);
// Turned anticlockwise by the angle onto a canvas that bounds the turned
// picture (nearest-pixel sampling, transparent corners).
std::shared_ptr<ui::Image> rotatedByDegrees(const ui::Image& image, double degrees);

}  // namespace app::image
