#pragma once
// The messages tab: the class-group list under the navigation bar. It is
// the list's delegate and routes its taps (a group row to the group chat,
// an extra-tab row to its screen), the delegate of the app's IM login runs
// and of the IM client (the list's error bar follows them), keeps the extra
// tabs' unread counters and is the screen the operation pop-ups show on.
// Its view takes touches only while fully on screen. Main thread.

#include <cstdint>
#include <memory>
#include <string>

#include "app/TBaseViewController.h"
#include "chat/ChatLoginManage.h"
#include "chat/HomeGroupListView.h"
#include "im/client/QXClientDelegate.h"
#include "platform/foundation/Value.h"

class HomeViewController : public TBaseViewController,
                           public HomeGroupListViewDelegate,
                           public ChatLoginManageDelegate,
                           public QXClientDelegate {
 public:
  // The navigation title; the tab item keeps its own "消息".
  static constexpr const char* kTitle = "Pellucina";
  static constexpr const char* kBackgroundColor = "eeeeee";
  static constexpr const char* kConnectingText = "群聊连接中，请稍后再试";
  static constexpr const char* kFeedbackTitle = "意见反馈";
  static constexpr const char* kFeedbackPath = "parentMobile/ucenter/feedback.vpage";
  // The list's frame: (0, kListTop, view width, view height - kListHeightInset).
  static constexpr double kListTop = 79;
  static constexpr double kListHeightInset = 59;

  ~HomeViewController() override;

  std::shared_ptr<HomeGroupListView> groupListView;
  // LocalGlobalUtils::checkLoginStatus at the last appearance.
  uint64_t loginStatus = 2;

  void viewDidLoad() override;
  // Brings the list up to date (the conversation walk for a signed-in
  // parent, a plain reload otherwise), then offers the pending pop-up.
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Section 1 only: a group row opens its chat (or tells why not), an
  // extra-tab row resets its counter and opens the screen of its kind.
  void groupListCellDidSelect(int64_t section, int64_t row, const ns::Value& groupDict) override;

  void loginQuillonSuccess() override;
  void loginQuillonFailed() override;
  void didLoginFromOtherDevice() override;
  void didRemovedFromServer() override;

  bool checkIsLoginQuillon() const;
  // The row's counter "extTabMessageCount_<ext_tab_message_type>" (0 when unset).
  int64_t getUnreadMsgNum(const ns::Value& dict) const;
  // Stores 0 there and flushes the user defaults.
  void clearUnreadMsgNum(const ns::Value& dict) const;
  void setupPopMsg();
  void showPopMsg();

 private:
  void openGroup(const ns::Value& dict);
  void openExtraTab(const ns::Value& dict);
  void pushScreen(const std::shared_ptr<ui::ViewController>& screen);
};
