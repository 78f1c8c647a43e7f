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
  size_t n = static_cast<size_t>(b.w) * b.h * 4;
  if (image.pixels().size() == n)
    b.px = image.pixels();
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
  return image.scaledToPixelSize(static_cast<int>(std::lround(size.width)),
                                 static_cast<int>(std::lround(size.height)));
}

std::shared_ptr<ui::Image> OriginImage(const ui::Image& image, ui::Size size) {
  return imageWithScaleImage(image, size);
}

std::shared_ptr<ui::Image> imageWithName(const std::string& name) {
  return ui::Image::named(name);
}

std::shared_ptr<ui::Image> rotate(const ui::Image& image, int64_t degrees) {
  int64_t a = ((degrees % 360) + 360) % 360;
  if (a != 0 && a != 90 && a != 180 && a != 270)
    return make(0, 0, {});
  Bitmap b = bitmapOf(image);
  bool swap = a == 90 || a == 270;
  int w = swap ? b.h : b.w, h = swap ? b.w : b.h;
  std::vector<uint8_t> out(b.px.size());
  for (int y = 0; y < b.h; ++y) {
    for (int x = 0; x < b.w; ++x) {
      int dx = x, dy = y;
      if (a == 90) {  // anticlockwise
        dx = y;
        dy = b.w - 1 - x;
      } else if (a == 180) {
        dx = b.w - 1 - x;
        dy = b.h - 1 - y;
      } else if (a == 270) {  // clockwise
        dx = b.h - 1 - y;
        dy = x;
      }
      std::copy_n(b.px.begin() + (static_cast<size_t>(y) * b.w + x) * 4, 4,
                  out.begin() + (static_cast<size_t>(dy) * w + dx) * 4);
    }
  }
  return make(w, h, std::move(out));
}

std::shared_ptr<ui::Image> rotateCW90(const ui::Image& image) {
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
