#include "platform/uikit/ImageView.h"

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
