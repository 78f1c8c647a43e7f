/*
 * Makes spacer and system items for bars, and runs an item's action on demand.
 */
#include "platform/uikit/BarButtonItem.h"

namespace ui {

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
  auto item = std::make_shared<BarButtonItem>();
  item->systemItem = SystemItem::FixedSpace;
  item->width = width;
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::system(SystemItem kind, Action action) {
  auto item = std::make_shared<BarButtonItem>();
  item->systemItem = kind;
  item->action = std::move(action);
  return item;
}

bool BarButtonItem::trigger() {
  // False tells the caller that nothing ran, because the item is disabled or has no action.
  if (!enabled || !action)
    return false;
  auto a = action;  // the action may replace itself
  a(*this);
  return true;
}

}  // namespace ui
