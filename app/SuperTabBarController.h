#pragma once
// The app's tab bar. A second tap on the messages, news or child-performance
// tab asks that tab's screen to refresh; every tab tap is counted. Tabs are
// told apart by their item tags (0 messages, 1 news, 2 child performance,
// 3 personal centre), so dropping the news tab changes nothing here.

#include <cstdint>

#include "platform/uikit/TabBarController.h"

inline constexpr const char* kReFreshHomeNotification = "reFreshHome";
inline constexpr const char* kHaveNewMessageListClickNotification = "haveNewMessageListClick";
inline constexpr const char* kReFreshNewsListNotification = "reFreshNewsList";
inline constexpr const char* kRefreshIndexNotification = "refreshIndex";

class SuperTabBarController : public ui::TabBarController {
 public:
  // The tag of the tab item tapped last.
  int64_t prevTabSelectIndex = 0;

  void tabBarDidSelectItem(ui::TabBar& tabBar, ui::TabBarItem& item) override;
};
