#pragma once
// An image view: image, highlighted image and frame animations. It draws
// its image as the phone does: while it is in a window, visible and of some
// size, the layout pass decodes an encoded image into its bounds at the
// screen's scale (never larger than the picture), through the decoded-pixel
// cache; out of its window it lets those pixels go. An image of pixels is
// drawn as it is, with no decode.

#include <memory>
#include <optional>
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
  // Setting an image that changes the view's natural size lays out again
  // what depends on it (View::invalidateIntrinsicContentSize).
  virtual void setImage(std::shared_ptr<Image> i);
  // `shown`, the pixels of `picture` decoded for the size a view shows, as an
  // image of the picture's own size in points (a lower pixel density): set
  // into a view it gives the view the picture's natural size, as the
  // picture itself would, and is drawn as it is, with no decode. The pixels
  // are shared, not copied.
  static std::shared_ptr<Image> shownAtPictureSize(const std::shared_ptr<Image>& shown,
                                                   const Image& picture);
  std::shared_ptr<Image> highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<Image> i) { highlightedImage_ = std::move(i); }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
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

  // What the view drew of its current image at the last layout pass: its
  // pixels at the size shown, or null (not drawn, or a picture the decoders
  // refused, which drawFailed() tells).
  std::shared_ptr<Image> drawnImage() const { return drawn_; }
  bool drawFailed() const { return drawFailed_; }

  // The image's size (zero without an image).
  Size sizeThatFits(Size size) const override;
  std::string describeDetails() const override;
  void layoutSubviews() override;
  void setHidden(bool h) override;
  void didMoveToWindow() override;

 private:
  std::shared_ptr<Image> image_;
  std::shared_ptr<Image> highlightedImage_;
  bool highlighted_ = false;
  std::vector<std::shared_ptr<Image>> frames_;
  double animationDuration_ = 0;
  int64_t repeatCount_ = 0;
  bool animating_ = false;
  std::shared_ptr<Image> drawn_;
  bool drawFailed_ = false;
  void draw();
  // The size the layout gives the view by its image; none without an image.
  std::optional<Size> naturalSize() const;
};

}  // namespace ui
