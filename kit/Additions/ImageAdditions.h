#pragma once
// Images made from colours, cropped, scaled, rotated and masked, and the
// named-font shorthand. Work is done on the RGBA pixels; an image without
// pixels (a named image with no file) counts as transparent pixels of its size.

#include <memory>
#include <string>

#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/Image.h"

namespace ov::image {

// A 1 x 1 pixel image (scale 1) filled with the colour.
std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color);
std::shared_ptr<ui::Image> createImageWithColor(const ui::Color& color);

// The pixels inside `rect` (pixel units, clipped to the image), scale 1;
// null when nothing of the image lies inside.
std::shared_ptr<ui::Image> imageAtRect(const ui::Image& image, const ui::Rect& rect);
// The image drawn into a bitmap of `size` (scale 1), nearest-pixel sampling.
std::shared_ptr<ui::Image> imageWithScaleImage(const ui::Image& image, ui::Size size);
std::shared_ptr<ui::Image> OriginImage(const ui::Image& image, ui::Size size);
std::shared_ptr<ui::Image> imageWithName(const std::string& name);

// Turned anticlockwise by the angle (modulo 360). Only right angles give a
// picture; any other angle gives an empty (0 x 0) image.
std::shared_ptr<ui::Image> rotate(const ui::Image& image, int64_t degrees);
std::shared_ptr<ui::Image> rotateCW90(const ui::Image& image);
std::shared_ptr<ui::Image> rotateCW180(const ui::Image& image);
std::shared_ptr<ui::Image> rotateCW270(const ui::Image& image);

// The image with alpha 0 wherever the mask's pixel is not pure black; null
// when the two pixel sizes differ.
std::shared_ptr<ui::Image> imageBlackToTransparent(const ui::Image& image, const ui::Image& mask);

ui::Font fontForFontName(const std::string& name, double size);

}  // namespace ov::image
