/*
 * Computes image sizes and orientation transforms, and produces tinted, cropped, resized or
 * rotated pictures. Tinting and rotation work directly on four-byte pixels and start from a fully
 * transparent buffer, so whatever they do not write stays transparent. Cropping and resizing hand
 * the drawing to the kit once the rectangle or size is known.
 */
#include "app/Common/ImageCategory.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace app::image {

std::shared_ptr<ui::Image> imageWithTintColor(const ui::Image& image, const ui::Color& color) {
  int w = image.pixelWidth(), h = image.pixelHeight();
  // Every pixel is tinted: the whole picture, by name.
  const auto whole = image.wholePixels();
  static const std::vector<uint8_t> kNone;
  // Missing pixels become an empty source, so the loop does nothing and the result is transparent
  // at the same size.
  const auto& src = whole ? *whole : kNone;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
  // Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 128, and values above 1 give 255.
  auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
  for (size_t i = 0; i + 3 < px.size() && i + 3 < src.size(); i += 4) {
    px[i] = byte(color.red());
    px[i + 1] = byte(color.green());
    px[i + 2] = byte(color.blue());
    // The source alpha is scaled by the colour's: 128 with a colour alpha of 0.5 becomes 64. The
    // source's red, green and blue are dropped.
    px[i + 3] = static_cast<uint8_t>(std::lround(src[i + 3] * std::clamp(color.alpha(), 0.0, 1.0)));
  }
  if (w <= 0 || h <= 0)
    return std::make_shared<ui::Image>();
  return ui::Image::withPixels(w, h, std::move(px), image.scale());
}

ui::Size sizeThatFits(ui::Size image, ui::Size bounds) {
  if (image.width <= 0 || image.height <= 0)
    return {0, 0};
  // The smaller ratio keeps both sides inside: a 200 x 100 image in 100 x 80 has ratios 0.5 and
  // 0.8, giving 100 x 50.
  double r = std::min(bounds.width / image.width, bounds.height / image.height);
  return {image.width * r, image.height * r};
}

ui::Size sizeThatFits(const ui::Image& image, ui::Size bounds) {
  return sizeThatFits(image.size(), bounds);
}

std::shared_ptr<ui::Image> croppedImage(const ui::Image& image, const ui::Rect& rect) {
  return ov::image::imageAtRect(image, rect);
}

ns::Result<std::shared_ptr<ui::Image>> resizedImageWithContentMode(const ui::Image& image,
                                                                   ui::ContentMode mode,
                                                                   ui::Size bounds,
                                                                   InterpolationQuality quality) {
  ui::Size s = image.size();
  // An empty side yields ratio 0 instead of a division by zero. For 200 x 100 in 100 x 80, fit
  // uses 0.5 and fill uses 0.8, so fill gives 160 x 80 and exceeds the bounds in width.
  double h = s.width > 0 ? bounds.width / s.width : 0;
  double v = s.height > 0 ? bounds.height / s.height : 0;
  double ratio;
  if (mode == ui::ContentMode::ScaleAspectFit)
    ratio = std::min(h, v);
  else if (mode == ui::ContentMode::ScaleAspectFill)
    ratio = std::max(h, v);
  else
    return ns::Error::withDescription(
        "NSInvalidArgumentException", 0,
        "Unsupported content mode: " + std::to_string(static_cast<long>(mode)));
  return resizedImage(image, {s.width * ratio, s.height * ratio}, quality);
}

std::shared_ptr<ui::Image> resizedImage(const ui::Image& image,
                                        ui::Size size,
                                        InterpolationQuality) {
  // Integral: whole pixels, rounded outwards.
  ui::Size whole{std::ceil(size.width - 1e-9), std::ceil(size.height - 1e-9)};
  return ov::image::imageWithScaleImage(image, whole);
}

ui::AffineTransform transformForOrientation(Orientation o, ui::Size size) {
  double w = size.width, h = size.height;
  auto t = ui::AffineTransform::identity();
  // The turn is chosen first and shared by the plain and mirrored forms; the second switch adds
  // the flip for mirrored ones. Up needs neither and keeps the identity.
  switch (o) {
    case Orientation::Down:
    case Orientation::DownMirrored:
      t = t.translated(w, h).rotated(std::numbers::pi);
      break;
    case Orientation::Left:
    case Orientation::LeftMirrored:
      t = t.translated(w, 0).rotated(std::numbers::pi / 2);
      break;
    case Orientation::Right:
    case Orientation::RightMirrored:
      t = t.translated(0, h).rotated(-std::numbers::pi / 2);
      break;
    default:
      break;
  }
  switch (o) {
    case Orientation::UpMirrored:
    case Orientation::DownMirrored:
      t = t.translated(w, 0).scaled(-1, 1);
      break;
    // A quarter turn swaps the axes, so the shift that brings the flipped picture back into view
    // is the height here, not the width.
    case Orientation::LeftMirrored:
    case Orientation::RightMirrored:
      t = t.translated(h, 0).scaled(-1, 1);
      break;
    default:
      break;
  }
  return t;
}

std::shared_ptr<ui::Image> rotatedByDegrees(const ui::Image& image, double degrees) {
  double rad = degrees * std::numbers::pi / 180;
  double c = std::cos(rad), s = std::sin(rad);
  // Snap tiny rounding errors so right angles give exact canvases.
  if (std::abs(c) < 1e-12)
    c = 0;
  if (std::abs(s) < 1e-12)
    s = 0;
  int sw = image.pixelWidth(), sh = image.pixelHeight();
  // The bounding box of the turned picture: 100 x 50 at 90 degrees gives 50 x 100, and at 45
  // degrees about 106 x 106.
  double cw = std::abs(sw * c) + std::abs(sh * s);
  double ch = std::abs(sw * s) + std::abs(sh * c);
  int w = static_cast<int>(std::lround(cw)), h = static_cast<int>(std::lround(ch));
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
  const auto whole = image.wholePixels();
  static const std::vector<uint8_t> kNone;
  const auto& src = whole ? *whole : kNone;
  // The exact size match keeps every copy below within the source; otherwise the canvas stays
  // transparent.
  if (src.size() == static_cast<size_t>(sw) * sh * 4) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Destination pixel centre relative to the canvas centre, turned back
        // (anticlockwise on screen, where y points down).
        double dx = x + 0.5 - cw / 2, dy = y + 0.5 - ch / 2;
        // Walking the destination and looking back into the source leaves no holes. With 100 x 50
        // turned by 90 degrees, pixel (0, 0) has dx = -24.5 and dy = -49.5, so sx = 99.5 and sy =
        // 0.5: the source's top right corner lands at the top left.
        double sx = dx * c - dy * s + sw / 2.0;
        double sy = dx * s + dy * c + sh / 2.0;
        int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
        if (ix < 0 || iy < 0 || ix >= sw || iy >= sh)
          continue;
        std::copy_n(src.begin() + (static_cast<size_t>(iy) * sw + ix) * 4, 4,
                    px.begin() + (static_cast<size_t>(y) * w + x) * 4);
      }
    }
  }
  if (w <= 0 || h <= 0)
    return std::make_shared<ui::Image>();
  // The result has scale 1 whatever the source's scale, unlike the tinted image, which keeps it.
  return ui::Image::withPixels(w, h, std::move(px), 1);
}

}  // namespace app::image
