/*
 * Places the bar along the bottom edge of the main screen, finds items by tag and describes them
 * as text. Null items are tolerated throughout.
 */
#include "platform/uikit/TabBar.h"

#include "platform/uikit/Screen.h"
#include "platform/uikit/internal/Quote.h"

namespace ui {

TabBar::TabBar()
    : View(Rect(0,
                Screen::main().bounds().height() - kHeight,
                Screen::main().bounds().width(),
                kHeight)) {}

int64_t TabBar::indexOfItemWithTag(int64_t tag) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] && items_[i]->tag == tag)
      return static_cast<int64_t>(i);
  }
  return -1;
}

std::string TabBar::describeDetails() const {
  std::string s = " items=[";
  // The selection is held weakly; once that item is gone this is null and no title gets a star.
  auto sel = selected_.lock();
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i)
      s += ", ";
    s += internal::quote(items_[i] ? items_[i]->title : "");
    if (items_[i] && items_[i] == sel)
      s += "*";
    if (items_[i] && items_[i]->badgeValue)
      s += "(" + *items_[i]->badgeValue + ")";
  }
  return s + "]";
}

}  // namespace ui
