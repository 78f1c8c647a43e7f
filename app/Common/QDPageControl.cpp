/*
 * Replaces the images of a page control's dots whenever the page is set through this class.
 */
#include "app/Common/QDPageControl.h"

#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"

QDPageControl::QDPageControl() {
  loadImages();
}

QDPageControl::QDPageControl(const ui::Rect& frame) : ui::PageControl(frame) {
  loadImages();
}

void QDPageControl::loadImages() {
  activeImage_ = ui::Image::named("pagecontrolcircleselected.png");
  inactiveImage_ = ui::Image::named("pagecontrolcircleunselected.png");
}

void QDPageControl::setCurrentPage(int64_t page) {
  ui::PageControl::setCurrentPage(page);
  // Comes after the base call, because updateDots compares against the stored page.
  updateDots();
}

void QDPageControl::updateDots() {
  const auto& dots = subviews();
  for (size_t i = 0; i < dots.size(); ++i) {
    // Subviews of another kind are skipped but still counted in the index.
    if (auto dot = std::dynamic_pointer_cast<ui::ImageView>(dots[i]))
      dot->setImage(static_cast<int64_t>(i) == currentPage() ? activeImage_ : inactiveImage_);
  }
}
