#pragma once
// An image view: image, highlighted image and frame animations.

#include <memory>
#include <vector>

#include "platform/uikit/Image.h"
#include "platform/uikit/View.h"

namespace ui {

class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(const Rect& frame);
  explicit ImageView(std::shared_ptr<Image> image);

  std::shared_ptr<Image> image() const { return image_; }
  virtual void setImage(std::shared_ptr<Image> i) { image_ = std::move(i); }
  std::shared_ptr<Image> highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<Image> i) { highlightedImage_ = std::move(i); }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { highlighted_ = h; }
  // The image shown now (the highlighted one while highlighted, when set).
  std::shared_ptr<Image> currentImage() const;

  const std::vector<std::shared_ptr<Image>>& animationImages() const { return frames_; }
  void setAnimationImages(std::vector<std::shared_ptr<Image>> frames) {
    frames_ = std::move(frames);
  }
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double d) { animationDuration_ = d; }
  int64_t animationRepeatCount() const { return repeatCount_; }
  void setAnimationRepeatCount(int64_t n) { repeatCount_ = n; }
  void startAnimating() { animating_ = !frames_.empty(); }
  void stopAnimating() { animating_ = false; }
  bool isAnimating() const { return animating_; }

  // The image's size (zero without an image).
  Size sizeThatFits(Size size) const override;
  std::string describeDetails() const override;

 private:
  std::shared_ptr<Image> image_;
  std::shared_ptr<Image> highlightedImage_;
  bool highlighted_ = false;
  std::vector<std::shared_ptr<Image>> frames_;
  double animationDuration_ = 0;
  int64_t repeatCount_ = 0;
  bool animating_ = false;
};

}  // namespace ui
