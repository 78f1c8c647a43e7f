/*
 * Stores what one screen wants in the bar and reports each edit through changed(). Every setter
 * stores first and notifies second, because the bar's callback rebuilds at once by reading this
 * item back. The single-item accessors work on the same lists as the plural ones: the getter
 * returns the first entry and the setter replaces the whole list.
 */
#include "platform/uikit/NavigationItem.h"

namespace ui {

void NavigationItem::setTitle(const std::string& t) {
  title_ = t;
  changed();
}
void NavigationItem::setTitleView(std::shared_ptr<View> v) {
  titleView_ = std::move(v);
  changed();
}
std::shared_ptr<BarButtonItem> NavigationItem::leftBarButtonItem() const {
  return left_.empty() ? nullptr : left_.front();
}
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
  left_.clear();
  // Null leaves the list empty, which on the left side also lets the back button return.
  if (item)
    left_.push_back(std::move(item));
  changed();
}
void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items,
                                           bool) {
  // Null entries are kept; the bar skips them during layout.
  left_ = std::move(items);
  changed();
}
std::shared_ptr<BarButtonItem> NavigationItem::rightBarButtonItem() const {
  return right_.empty() ? nullptr : right_.front();
}
void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
  right_.clear();
  if (item)
    right_.push_back(std::move(item));
  changed();
}
void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items,
                                            bool) {
  right_ = std::move(items);
  changed();
}
void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  back_ = std::move(item);
  changed();
}
void NavigationItem::setHidesBackButton(bool h, bool) {
  hidesBack_ = h;
  changed();
}
void NavigationItem::setLeftItemsSupplementBackButton(bool s) {
  supplementBack_ = s;
  changed();
}

}  // namespace ui
