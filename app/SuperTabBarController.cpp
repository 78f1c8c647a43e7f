/*
 * Turns tab taps into notifications and usage events, comparing the tapped item's tag with the one
 * kept from the previous tap.
 */
#include "app/SuperTabBarController.h"

#include "app/TVorClick.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/TabBarItem.h"

void SuperTabBarController::tabBarDidSelectItem(ui::TabBar&, ui::TabBarItem& item) {
  auto& center = ns::NotificationCenter::defaultCenter();
  const int64_t prev = prevTabSelectIndex;
  const int64_t tag = item.tag;
  // prevTabSelectIndex starts at 0, so a first tap on tag 0 already counts as a repeat and posts
  // kReFreshHomeNotification.
  if (prev == tag) {
    if (tag == 0) center.post(kReFreshHomeNotification);
    if (tag == 1) center.post(kReFreshNewsListNotification);
    if (tag == 2) center.post(kRefreshIndexNotification);
  }
  switch (tag) {
    case 0:
      TVorClick::event("communi", "class_tab_click");
      center.post(kHaveNewMessageListClickNotification);
      break;
    case 1:
      TVorClick::event("m_bir5xfA9", "o_j5mYWEf7");
      break;
    case 2:
      TVorClick::event("index", "baby_tab_click");
      break;
    case 3:
      TVorClick::event("index", "centre_tab_click");
      break;
    default:
      break;
  }
  // Stored for unknown tags too.
  prevTabSelectIndex = tag;
}
