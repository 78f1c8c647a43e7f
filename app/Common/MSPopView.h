#pragma once
// The activity pop-up: the pop-up base with an optional picture across the
// top of the card, a tinted band behind the title and a close button.

#include <functional>
#include <memory>

#include "app/Common/OVPopBaseView.h"

namespace ui {
class Image;
class ImageView;
}  // namespace ui

class MSPopView : public OVPopBaseView {
 public:
  MSPopView();
  ~MSPopView() override;

  std::shared_ptr<ui::Image> image() const { return image_; }
  // The first picture creates the picture view in the card.
  void setImage(std::shared_ptr<ui::Image> image);
  std::shared_ptr<ui::ImageView> imageView() const { return imageView_; }
  std::shared_ptr<ui::View> titleBackground;
  // Built on first use.
  std::shared_ptr<ui::Button> closeButton();
  bool showCloseButton = false;
  std::function<void()> BlockCloseButtonClick;

  void adjustFrame() override;
  void closeButtonClick();

 private:
  std::shared_ptr<ui::Image> image_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::Button> closeButton_;
};
