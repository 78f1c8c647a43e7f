/*
 * Picks the normal or highlighted image and turns it into drawn_ during layout. setImage,
 * setHighlighted and setHidden record their state and request layout; layoutSubviews then calls
 * draw, which recomputes drawn_ and drawFailed_ from scratch. The first two also compare the
 * natural size before and after, so an equal-sized swap doesn't disturb the surrounding layout.
 */
#include "platform/uikit/ImageView.h"

#include "platform/uikit/Screen.h"

namespace ui {

ImageView::ImageView() {
  setUserInteractionEnabled(false);
}

ImageView::ImageView(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
}

ImageView::ImageView(std::shared_ptr<Image> image) : image_(std::move(image)) {
  setUserInteractionEnabled(false);
  if (image_)
    setFrame(Rect({0, 0}, image_->size()));
}

void ImageView::setImage(std::shared_ptr<Image> i) {
  // Must be read before image_ changes. While a highlighted image is showing, swapping one normal
  // image for another leaves this size equal, so nothing is invalidated.
  const std::optional<Size> before = naturalSize();
  image_ = std::move(i);
  setNeedsLayout();
  if (naturalSize() != before)
    invalidateIntrinsicContentSize();
}

void ImageView::setHighlighted(bool h) {
  if (h == highlighted_)
    return;
  const std::optional<Size> before = naturalSize();
  highlighted_ = h;
  setNeedsLayout();
  if (naturalSize() != before)
    invalidateIntrinsicContentSize();
}

std::optional<Size> ImageView::naturalSize() const {
  if (!image_)
    return std::nullopt;  // no picture: no natural size for the layout
  return sizeThatFits({});
}

std::shared_ptr<Image> ImageView::shownAtPictureSize(const std::shared_ptr<Image>& shown,
                                                     const Image& picture) {
  if (!shown || shown->isEncoded() || shown->size() == picture.size() ||
      picture.size().width <= 0 || picture.size().height <= 0)
    return shown;
  // Requests the pixel dimensions it already has, then relabels them: 200x100 pixels standing for
  // a 400x200 point picture become an image of 400x200 points.
  auto pixels = shown->pixelsFitting(shown->pixelWidth(), shown->pixelHeight());
  if (!pixels.ok())
    return shown;
  auto atSize = Image::withBitmap(pixels.value(), picture.size());
  return atSize ? atSize : shown;
}

void ImageView::setHidden(bool h) {
  View::setHidden(h);
  setNeedsLayout();
}

void ImageView::didMoveToWindow() {
  View::didMoveToWindow();
  // Entering a window waits for the layout pass to draw; leaving releases the pixels at once.
  if (window())
    setNeedsLayout();
  else
    drawn_.reset();
}

void ImageView::layoutSubviews() {
  View::layoutSubviews();
  draw();
}

void ImageView::draw() {
  auto image = currentImage();
  const Size box = bounds().size;
  drawFailed_ = false;
  if (!image || !window() || isHidden() || box.width <= 0 || box.height <= 0 ||
      (!image->isEncoded() && !image->hasPixels())) {
    drawn_.reset();
    return;
  }
  if (!image->isEncoded()) {
    drawn_ = image;  // pixels at hand are drawn as they are
    return;
  }
  auto shown = image->imageForDisplay(box, Screen::main().scale());
  // A refused decode leaves drawn_ null, so this flag is what separates it from a view that had
  // nothing to draw.
  drawFailed_ = !shown.ok();
  drawn_ = shown.valueOr(nullptr);
}

std::shared_ptr<Image> ImageView::currentImage() const {
  if (highlighted_ && highlightedImage_)
    return highlightedImage_;
  return image_;
}

Size ImageView::sizeThatFits(Size) const {
  auto i = currentImage();
  return i ? i->size() : Size{0, 0};
}

std::string ImageView::describeDetails() const {
  std::string s;
  if (auto i = currentImage())
    s += " image=" + i->describe();
  if (animating_)
    s += " animating(" + std::to_string(frames_.size()) + ")";
  return s;
}

}  // namespace ui
