#pragma once
// The messages tab: the class-group list under the navigation bar. It is
// the list's delegate and the delegate of the app's IM login runs: a
// successful login hides the list's error bar, a failed one shows it, and
// either removes the list's loading HUDs.

#include <cstdint>
#include <memory>
#include <string>

#include "app/TBaseViewController.h"
#include "chat/ChatLoginManage.h"
#include "chat/HomeGroupListView.h"
#include "platform/foundation/Value.h"

class HomeViewController : public TBaseViewController,
                           public HomeGroupListViewDelegate,
                           public ChatLoginManageDelegate {
 public:
  static constexpr const char* kTitle = "消息";
  // The list's frame: (0, kListTop, view width, view height - kListHeightInset).
  static constexpr double kListTop = 79;
  static constexpr double kListHeightInset = 59;

  std::shared_ptr<HomeGroupListView> groupListView;

  void viewDidLoad() override;
  // Brings the list up to date: the conversation walk for a signed-in
  // parent, a plain reload otherwise.
  void viewWillAppear(bool animated) override;

  void groupListCellDidSelect(int64_t section, int64_t row, const ns::Value& groupDict) override;

  void loginQuillonSuccess() override;
  void loginQuillonFailed() override;
};
