#pragma once
// A page control whose dots are images: the current dot and the others.

#include <memory>

#include "platform/uikit/PageControl.h"

namespace ui {
class Image;
}

class QDPageControl : public ui::PageControl {
 public:
  QDPageControl();
  explicit QDPageControl(const ui::Rect& frame);

  // Sets the page, then gives each image-view dot its image.
  void setCurrentPage(int64_t page);
  void updateDots();

 private:
  void loadImages();
  std::shared_ptr<ui::Image> activeImage_;
  std::shared_ptr<ui::Image> inactiveImage_;
};
