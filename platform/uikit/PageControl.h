#pragma once
// Page dots. The dots are image-view subviews, 7 points wide and 16 apart.
// A tap on the control turns one page: forward on the right half of its
// bounds, back on the left half, then ValueChanged when the page changed.

#include <optional>

#include "platform/uikit/Control.h"

namespace ui {

class PageControl : public Control {
 public:
  static constexpr double kDotSize = 7;
  static constexpr double kDotSpacing = 9;

  PageControl();
  explicit PageControl(const Rect& frame);

  int64_t numberOfPages() const { return pages_; }
  void setNumberOfPages(int64_t n);
  int64_t currentPage() const { return current_; }
  // Clamped to the pages.
  void setCurrentPage(int64_t p);
  bool hidesForSinglePage = false;
  std::optional<Color> pageIndicatorTintColor;
  std::optional<Color> currentPageIndicatorTintColor;

  Size sizeForNumberOfPages(int64_t n) const;
  std::string describeDetails() const override;

 protected:
  void endTracking(const Touch& touch) override;

 private:
  void rebuildDots();
  int64_t pages_ = 0;
  int64_t current_ = 0;
};

}  // namespace ui
