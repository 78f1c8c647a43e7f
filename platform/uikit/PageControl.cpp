/*
 * Keeps a page count and a current page, and mirrors them in a row of dots, one per page. Changing
 * the count rebuilds the dots, while changing the page just moves the highlight. The current page
 * stays within 0 to count - 1, or at 0 when there are no pages.
 */
#include "platform/uikit/PageControl.h"

#include <algorithm>

#include "platform/uikit/ImageView.h"

namespace ui {

PageControl::PageControl() = default;

PageControl::PageControl(const Rect& frame) : Control(frame) {}

void PageControl::setNumberOfPages(int64_t n) {
  pages_ = std::max<int64_t>(0, n);
  // Shrinking to 3 pages while on page 4 moves to page 2. The inner max keeps the upper bound from
  // being -1 with no pages, which clamp does not allow.
  current_ = std::clamp<int64_t>(current_, 0, std::max<int64_t>(0, pages_ - 1));
  rebuildDots();
}

void PageControl::setCurrentPage(int64_t p) {
  current_ = std::clamp<int64_t>(p, 0, std::max<int64_t>(0, pages_ - 1));
  // A subview's index is its page number, so the dots must come first and in order.
  for (size_t i = 0; i < subviews().size(); ++i) {
    if (auto dot = std::dynamic_pointer_cast<ImageView>(subviews()[i]))
      dot->setHighlighted(static_cast<int64_t>(i) == current_);
  }
}

Size PageControl::sizeForNumberOfPages(int64_t n) const {
  if (n <= 0)
    return {0, 0};
  // Three pages take 3 * 7 + 2 * 9 = 39 points.
  return {n * kDotSize + (n - 1) * kDotSpacing, 37};
}

void PageControl::rebuildDots() {
  removeAllSubviews();
  double w = sizeForNumberOfPages(pages_).width;
  double x = (frame().width() - w) / 2, y = (frame().height() - kDotSize) / 2;
  for (int64_t i = 0; i < pages_; ++i) {
    auto dot =
        std::make_shared<ImageView>(Rect(x + i * (kDotSize + kDotSpacing), y, kDotSize, kDotSize));
    dot->setHighlighted(i == current_);
    dot->setInternal(true);
    addSubview(dot);
  }
  setHidden(hidesForSinglePage && pages_ <= 1 ? true : isHidden());
}

void PageControl::endTracking(const Touch& touch) {
  const Point p = touch.locationInView(this);
  if (!bounds().contains(p))
    return;
  const int64_t before = current_;
  setCurrentPage(current_ + (p.x < bounds().midX() ? -1 : 1));
  // A tap on the right half at the last page is clamped and sends nothing.
  if (current_ != before)
    sendActionsForControlEvents(kControlEventValueChanged);
}

std::string PageControl::describeDetails() const {
  return " page=" + std::to_string(current_) + "/" + std::to_string(pages_);
}

}  // namespace ui
