/*
 * Keeps a crop rectangle in the bitmap's pixel coordinates, apart from the view's own points.
 * Setting and resizing pass through fitted(), which rounds and clamps; moving clamps the origin
 * alone, because the stored size already fits. The cropped picture is cut from the image on
 * request and not kept.
 */
#include "platform/uikit/CropView.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/TextMeasurer.h"

namespace ui {

CropView::CropView() = default;

CropView::CropView(const Rect& frame) : View(frame) {}

void CropView::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  crop_ = image_ ? Rect(0, 0, image_->bitmapWidth(), image_->bitmapHeight()) : Rect();
}

// In a 100x80 image Rect(-5, 10.4, 20, 5.2) has its edges rounded outwards to x -5..15 and y
// 10..16, and comes back as Rect(0, 10, 15, 6).
Rect CropView::fitted(Rect r) const {
  if (!image_)
    return {};
  const double w = image_->bitmapWidth(), h = image_->bitmapHeight();
  if (w < 1 || h < 1)
    return {};
  // Whole pixels, normalised, at least one pixel, inside the image.
  double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
  double x1 = std::ceil(r.maxX()), y1 = std::ceil(r.maxY());
  // This must come before the clamps, since std::clamp lets NaN through.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return Rect(0, 0, w, h);
  x0 = std::clamp(x0, 0.0, w - 1);
  y0 = std::clamp(y0, 0.0, h - 1);
  // x0 is at most w - 1, so the lower bound x0 + 1 never passes w, as std::clamp requires.
  x1 = std::clamp(x1, x0 + 1, w);
  y1 = std::clamp(y1, y0 + 1, h);
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

void CropView::setCropRect(const Rect& rect) {
  crop_ = fitted(rect);
}

void CropView::moveCropRectBy(double dx, double dy) {
  if (!image_ || !std::isfinite(dx) || !std::isfinite(dy))
    return;
  const double w = image_->bitmapWidth(), h = image_->bitmapHeight();
  const double x = std::clamp(std::round(crop_.x() + dx), 0.0, w - crop_.width());
  const double y = std::clamp(std::round(crop_.y() + dy), 0.0, h - crop_.height());
  crop_ = Rect(x, y, crop_.width(), crop_.height());
}

void CropView::resizeCropRectTo(Size size) {
  crop_ = fitted(Rect(crop_.origin, size));
}

std::shared_ptr<Image> CropView::croppedImage() const {
  return image_ ? image_->imageAtPixelRect(crop_) : nullptr;
}

Rect CropView::imageFrame() const {
  if (!image_ || image_->size().width <= 0 || image_->size().height <= 0)
    return {};
  const Rect b = bounds();
  const Size s = image_->size();
  // The smaller ratio keeps both sides inside: 200x100 in bounds of 100x100 gives k = 0.5 and the
  // frame (0,25,100,50).
  const double k = std::min(b.width() / s.width, b.height() / s.height);
  const double w = s.width * k, h = s.height * k;
  return Rect(b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h);
}

std::string CropView::describeDetails() const {
  if (!image_)
    return "";
  auto n = TextMeasurer::formatNumber;
  return " image=" + image_->describe() + " crop=(" + n(crop_.x()) + "," + n(crop_.y()) + "," +
         n(crop_.width()) + "," + n(crop_.height()) + ")";
}

}  // namespace ui
