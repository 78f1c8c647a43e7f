#pragma once
// The paged list of the parent's reminder notices ("REMINDER" notices of the
// app API), one section per notice, with the platform's pull-down (first
// page) and pull-up (next page) controls. Its host starts the first load with
// beginHeaderRefreshing() and hears taps on notices whose link is a legal
// text through its MessageViewDelegate.
//
// The notices of the last successful reply are kept in user defaults
// ("messages_list") with the id of the parent they belong to; a failed first
// page shows them only to that parent. After every successful load the time
// of the first notice listed goes to "lastMsgCreateTime", against which the
// app counts unread notices. A failed next page only tells the user: the list
// and the page number stay.

#include <cstdint>
#include <memory>
#include <vector>

#include "feed/MsgModelFrame.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/View.h"

namespace ui {
class RefreshHeader;
class RefreshFooter;
}  // namespace ui
class TErrorView;

class MessageViewDelegate {
 public:
  virtual ~MessageViewDelegate() = default;
  // A tap on a notice whose link is a legal text.
  virtual void didSelectForMsgFrame(const std::shared_ptr<MsgModelFrame>& /*frame*/) {}
};

class MessageView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  static constexpr const char* kPath = "parent/message/list.api";
  static constexpr const char* kPageSize = "10";
  static constexpr const char* kType = "REMINDER";
  static constexpr int32_t kUserSelectedChannelID = 100;
  // The empty band above the table.
  static constexpr double kTableTop = 54;
  static constexpr const char* kLoadingText = "加载中...";
  static constexpr const char* kEmptyText = "暂时没有新消息哦";
  static constexpr const char* kNoMoreText = "没有更多数据了。。";
  // User defaults: the last reply's notices (JSON text) and their parent.
  static constexpr const char* kMessagesListKey = "messages_list";
  static constexpr const char* kMessagesListUserKey = "messages_list_user_id";

  // Build with MessageView::create: the table and its pull controls hold the
  // view as their data source, delegate and target.
  static std::shared_ptr<MessageView> create(const ui::Rect& frame);
  explicit MessageView(const ui::Rect& frame);

  std::shared_ptr<ui::TableView> msgTableView;
  std::weak_ptr<MessageViewDelegate> msgListDelegate;
  void setMsgListDelegate(std::weak_ptr<MessageViewDelegate> d) { msgListDelegate = std::move(d); }
  std::shared_ptr<ui::RefreshHeader> refreshHeader;
  std::shared_ptr<ui::RefreshFooter> refreshFooter;
  // Every notice received and its row, in reply order.
  std::vector<std::shared_ptr<messageModel>> msgListArray;
  std::vector<std::shared_ptr<MsgModelFrame>> dataRectArry;
  // The next page to ask for, counted from 0.
  int32_t curIndex = 0;
  bool loading = false;

  // The pull-down: refreshing, then the first page loads.
  void beginHeaderRefreshing();
  void headAction();
  void footAction();
  // Loads the first page or the next one.
  void getData(bool first, int32_t type);
  // Merges a batch of notices (JSON objects).
  void analysisData(const ns::Value& list, bool first);
  // The row layouts of a batch, one per JSON object.
  static std::vector<std::shared_ptr<MsgModelFrame>> messageModelFromJsonArray(
      const ns::Value& list);
  // Records the time of the first notice listed.
  void showMsgList();
  // The error or empty view lying over the table; null when none.
  std::shared_ptr<TErrorView> errorView() const;

  int64_t numberOfSectionsInTableView(ui::TableView&) override;
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override { return 1; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath&) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                         const ui::IndexPath&) override;
  std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int64_t) override {
    return 15;
  }
  std::optional<double> tableViewHeightForFooterInSection(ui::TableView&, int64_t) override {
    return 0.1;
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;

 private:
  void replyArrived(const ns::Value& reply, bool first);
  void requestFailed(const std::string& message, bool first);
  void endRefreshing();
  void removePullControls(bool header, bool footer);
  // Lays `view` over the table; its retry loads the first page.
  void showOverTable(const std::shared_ptr<TErrorView>& view);
  // The stored notices when they belong to the parent signed in now; nil
  // otherwise.
  static ns::Value cachedMessagesOfCurrentParent();
};
