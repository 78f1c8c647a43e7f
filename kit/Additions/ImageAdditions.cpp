/*
 * Most helpers here pass straight to ui::Image or ui::Font. Masking alone works on raw bytes:
 * bitmapOf copies both pictures into RGBA buffers, a loop clears alpha in the first, and make
 * wraps that buffer as a new image of scale 1. Scaling takes a shorter path for encoded pictures
 * and otherwise falls back to scaledToPixelSize. No state is kept between calls.
 */
#include "kit/Additions/ImageAdditions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ov::image {

namespace {

struct Bitmap {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
};

Bitmap bitmapOf(const ui::Image& image) {
  Bitmap b;
  b.w = image.bitmapWidth();
  b.h = image.bitmapHeight();
  // The cast comes first so that the whole product is computed in size_t.
  size_t n = static_cast<size_t>(b.w) * b.h * 4;
  const auto whole = image.wholePixels();
  // Missing pixels, or a buffer of another length, are replaced by n zero bytes, so later loops
  // can index px by w * h * 4.
  if (whole && whole->size() == n)
    b.px = *whole;
  else
    b.px.assign(n, 0);
  return b;
}

std::shared_ptr<ui::Image> make(int w, int h, std::vector<uint8_t> px) {
  if (w <= 0 || h <= 0)
    return std::make_shared<ui::Image>();  // an empty picture
  return ui::Image::withPixels(w, h, std::move(px), 1);
}

}  // namespace

std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color) {
  return ui::Image::withColor(color, {1, 1});
}

std::shared_ptr<ui::Image> createImageWithColor(const ui::Color& color) {
  return imageWithColor(color);
}

std::shared_ptr<ui::Image> imageAtRect(const ui::Image& image, const ui::Rect& rect) {
  return image.imageAtPixelRect(rect);
}

std::shared_ptr<ui::Image> imageWithScaleImage(const ui::Image& image, ui::Size size) {
  const int w = static_cast<int>(std::lround(size.width));
  const int h = static_cast<int>(std::lround(size.height));
  const int pw = image.pixelWidth(), ph = image.pixelHeight();
  // An encoded picture made smaller is decoded into the smallest box, aspect
  // kept, that covers the new size on both sides, not whole.
  if (image.isEncoded() && w > 0 && h > 0 && w <= pw && h <= ph && (w < pw || h < ph)) {
    // The larger ratio makes the box cover both sides. For 4000 x 3000 made 400 x 400 the ratios
    // are 0.1 and 0.1333, giving a box of 534 x 400. Subtracting 1e-9 keeps rounding noise from
    // lifting an exact 400 to 401.
    const double ratio = std::max(static_cast<double>(w) / pw, static_cast<double>(h) / ph);
    const int boxW = std::clamp(static_cast<int>(std::ceil(pw * ratio - 1e-9)), w, pw);
    const int boxH = std::clamp(static_cast<int>(std::ceil(ph * ratio - 1e-9)), h, ph);
    if (auto fitted = image.pixelsFitting(boxW, boxH); fitted.ok()) {
      const ui::Image::Bitmap& b = fitted.value();
      auto covered = ui::Image::withBitmap(b);
      if (covered && b.width == w && b.height == h)
        return covered;
      // The box keeps the old aspect, so a second step brings it to exactly w x h.
      if (covered)
        return covered->scaledToPixelSize(w, h);
    }
  }
  // Also reached when the fitted decode yields no image.
  return image.scaledToPixelSize(w, h);
}

std::shared_ptr<ui::Image> OriginImage(const ui::Image& image, ui::Size size) {
  return imageWithScaleImage(image, size);
}

std::shared_ptr<ui::Image> imageWithName(const std::string& name) {
  return ui::Image::named(name);
}

std::shared_ptr<ui::Image> rotate(const ui::Image& image, int64_t degrees) {
  return image.rotatedByRightAngle(degrees);
}

std::shared_ptr<ui::Image> rotateCW90(const ui::Image& image) {
  // rotate turns anticlockwise, so a quarter turn clockwise is 270 degrees.
  return rotate(image, 270);
}
std::shared_ptr<ui::Image> rotateCW180(const ui::Image& image) {
  return rotate(image, 180);
}
std::shared_ptr<ui::Image> rotateCW270(const ui::Image& image) {
  return rotate(image, 90);
}

std::shared_ptr<ui::Image> imageBlackToTransparent(const ui::Image& image, const ui::Image& mask) {
  Bitmap b = bitmapOf(image), m = bitmapOf(mask);
  if (b.w != m.w || b.h != m.h)
    return nullptr;
  // Equal sizes mean equal buffer lengths, so one index serves both. The mask's own alpha is not
  // consulted.
  for (size_t i = 0; i + 3 < b.px.size(); i += 4) {
    if (m.px[i] || m.px[i + 1] || m.px[i + 2])
      b.px[i + 3] = 0;
  }
  return make(b.w, b.h, std::move(b.px));
}

ui::Font fontForFontName(const std::string& name, double size) {
  return ui::Font::fontWithName(name, size);
}

}  // namespace ov::image
