#pragma once
// The list that fills the messages tab: under a first row carrying the
// class-group error bar, the not-joined row (the current child is in no
// class), the child's class groups, the server's extra tabs and the
// parent's organisation groups.
//
// Its pull-down refresh (begun when the list is built) empties the list and
// refills it through a chain of app API requests: the extra-tab counts, then
// for a parent with children the class groups, then the extra tabs, then for
// a signed-in parent the organisation groups. The IM login runs beside the
// chain (a signed-in parent only). The IM chat events keep the groups'
// unread counts and latest-message lines current. Taps go to the delegate.
//
// Everything runs on the main queue. Build with HomeGroupListView::create:
// the table, the refresh header and the chat manager hold the list weakly.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "im/client/QXChatManagerDelegate.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/View.h"

namespace ui {
class Button;
class Label;
class RefreshHeader;
}  // namespace ui
class ChildrenModel;
class QXChatManager;
class QXConversation;

class HomeGroupListViewDelegate {
 public:
  virtual ~HomeGroupListViewDelegate() = default;
  // A tap on a list row: its section, row and entry.
  virtual void groupListCellDidSelect(int64_t section, int64_t row, const ns::Value& groupDict) = 0;
};

class HomeGroupListView : public ui::View,
                          public ui::TableViewDataSource,
                          public ui::TableViewDelegate,
                          public QXChatManagerDelegate,
                          public ov::NotificationObserver {
 public:
  // App API paths (under "v1/").
  static constexpr const char* kExtTabLatestPath = "parent/qsv/ext_tab_latest.vpage";
  static constexpr const char* kClassGroupsPath = "parent/qsv/quillon_list.vpage";
  static constexpr const char* kExtTabsPath = "parent/qsv/ext_tab.vpage";
  static constexpr const char* kOrgGroupsPath = "parent/qsv/chatgroup/list.vpage";

  // User defaults.
  static constexpr const char* kExtTabLatestKey = "KEXT_TAB_LATEST";
  static constexpr const char* kExtTabMessageCountKey = "extTabMessageCount_%ld";
  static constexpr const char* kExtTabMessageShowKey = "extTabMessageShow_%ld";
  static constexpr const char* kExtTabListKey = "ext_tab_list";
  // "extTabMessageCount_<n>" and "extTabMessageShow_<n>" for message type n.
  static std::string extTabMessageCountKey(int64_t n);
  static std::string extTabMessageShowKey(int64_t n);

  // Entry keys.
  static constexpr const char* kGroupIdKey = "quil_lon_group_id";
  static constexpr const char* kGroupNameKey = "quil_lon_group_name";
  static constexpr const char* kGroupIconKey = "quil_lon_group_ico";
  static constexpr const char* kGroupExtInfoKey = "quil_lon_group_ext_info";
  static constexpr const char* kGroupExtInfoIsNewKey = "quil_lon_group_ext_info_is_new";
  static constexpr const char* kGroupOpenAvailableKey = "quil_lon_group_open_available";
  static constexpr const char* kGroupSendAvailableKey = "quil_lon_group_send_available";
  static constexpr const char* kGroupUnreadKey = "quil_lon_group_unread";
  static constexpr const char* kOrganizationGroupKey = "organizationGroup";
  static constexpr const char* kExtTabTypeKey = "ext_tab_type";
  static constexpr const char* kExtTabNameKey = "ext_tab_name";
  static constexpr const char* kExtTabIconKey = "ext_tab_icon";
  static constexpr const char* kExtTabExtInfoKey = "ext_tab_ext_info";
  static constexpr const char* kExtTabMessageTypeKey = "ext_tab_message_type";

  // Texts.
  static constexpr const char* kNotJoinedTitle = "未加入班级";
  static constexpr const char* kNotJoinedText = "%@未加入班级，\n请找老师申请加入吧";
  static constexpr const char* kNotJoinedImage = "chat_group_unable";
  static constexpr const char* kUnreadPrefix = "[有%ld条新消息]%@";
  static constexpr const char* kVoiceLine = "[语音]";
  static constexpr const char* kErrorText = "班群连接失败，请稍后重试";
  static constexpr const char* kRetryTitle = "重试";
  static constexpr const char* kLoadingText = "加载中";
  static constexpr const char* kAllUnreadLabel = "class_chat_all";

  static constexpr double kRowHeight = 75;
  static constexpr double kErrorBarHeight = 50;
  // The table is the list's height less the tab bar (44) and a margin (15).
  static constexpr double kTableHeightInset = 59;

  // Builds the list (see the file comment) with its refresh begun.
  static std::shared_ptr<HomeGroupListView> create(const ui::Rect& frame);
  explicit HomeGroupListView(const ui::Rect& frame);
  ~HomeGroupListView() override;

  // The row entries of section 1, in display order (an array of dictionaries).
  ns::Value dataArray = ns::Value::array();
  // The class groups of the last class-group reply; "未加入班级" before one.
  ns::Value chatGroupList = ns::Value::array({kNotJoinedTitle});
  std::shared_ptr<ui::TableView> myTableView;
  std::shared_ptr<ui::RefreshHeader> refreshHeader;
  // The error bar, its text and its retry button (built on first use).
  std::shared_ptr<ui::View> groupErrorView;
  std::shared_ptr<ui::Label> groupErrorLabel;
  std::shared_ptr<ui::Button> tryButton;
  std::shared_ptr<ChildrenModel> currentChildren;
  bool isJoinClass = false;
  bool isGrayLevelUser = false;
  // LocalGlobalUtils::checkLoginStatus at the last refresh.
  uint64_t loginStatus = 2;

  std::weak_ptr<HomeGroupListViewDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<HomeGroupListViewDelegate> d) { delegate_ = std::move(d); }

  // The pull-down refresh: empties the list and starts the chain and, for a
  // signed-in parent, the IM login.
  void headerRefreshing();
  // The conversation walk: every group entry whose conversation has a
  // latest-message line gets its unread count and (unless its server line
  // is new) that line; then the table reloads.
  void updateGroupList();
  // The sum of the conversations' unread counts; above 0 it is recorded.
  void haveNewMessageListClick();
  void showGroupErrorView();
  void hideGroupErrorView();
  // Starts an IM login run.
  void loadQuillonLogin();
  // The retry button: the "加载中" HUD on the list until the run ends.
  void tryQuillonLogin();

  // The second line of a group row for a conversation with `unread` unread
  // messages: "" when it has no latest message.
  static std::string latestMessageLine(const QXConversation& conversation, int64_t unread);

  // Table
  int64_t numberOfSectionsInTableView(ui::TableView&) override { return 2; }
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
      ui::TableView& table,
      const ui::IndexPath& ip) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                         const ui::IndexPath& ip) override;
  std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int64_t) override {
    return 0.1;
  }
  std::optional<double> tableViewHeightForFooterInSection(ui::TableView&, int64_t) override {
    return 0;
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;

  // Chat events
  void didUpdateConversationList(
      const std::vector<std::shared_ptr<QXConversation>>& aConversationList) override;
  void didReceiveMessages(const Messages& aMessages) override;

  void handleNotification(const ns::Notification& notification) override;

 private:
  std::shared_ptr<HomeGroupListView> self();
  // The chain, one request after another.
  void requestExtTabCounts();
  void requestClassGroups();
  void requestExtTabs();
  void requestOrgGroups();
  // A chain begun for a signed-in parent stops once the parent has signed
  // out: its later requests need the session that is gone, and their "900"
  // replies would sign out whoever signs in next.
  bool signedOutSinceRefresh() const;
  void endChain();
  void endRefreshing();
  // The table's height set to the list's less the inset, then reloaded.
  void relayoutTable();
  // Builds the error bar once (hidden).
  void buildErrorBar();
  // The row is the not-joined row.
  bool isNotJoinedRow(int64_t row) const;
  // The client's chat manager; null before the IM client is set up.
  static std::shared_ptr<QXChatManager> chatManager();

  std::weak_ptr<HomeGroupListViewDelegate> delegate_;
  // The chat manager the list registered with.
  std::weak_ptr<QXChatManager> registeredManager_;
};
