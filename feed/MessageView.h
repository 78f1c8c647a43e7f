#pragma once
// The paged list of the parent's reminder notices ("REMINDER" notices of the
// app API), one section per notice. Its host starts the first load with
// beginHeaderRefreshing() (the pull-down) and hears taps on notices whose
// link is a legal text through its MessageViewDelegate.

#include <cstdint>
#include <memory>
#include <vector>

#include "feed/MsgModelFrame.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/View.h"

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

  // Build with MessageView::create: the table holds the view as its data
  // source and delegate.
  static std::shared_ptr<MessageView> create(const ui::Rect& frame);
  explicit MessageView(const ui::Rect& frame);

  std::shared_ptr<ui::TableView> msgTableView;
  std::weak_ptr<MessageViewDelegate> msgListDelegate;
  void setMsgListDelegate(std::weak_ptr<MessageViewDelegate> d) { msgListDelegate = std::move(d); }
  // Every notice received and its row, in reply order.
  std::vector<std::shared_ptr<messageModel>> msgListArray;
  std::vector<std::shared_ptr<MsgModelFrame>> dataRectArry;
  // The next page to ask for, counted from 0.
  int32_t curIndex = 0;
  bool headerRefreshing = false;
  bool loading = false;

  // The pull-down: refreshing, then the first page loads.
  void beginHeaderRefreshing();
  void headAction();
  void footAction();
  // Loads the first page or the next one.
  void getData(bool first, int32_t type);
  // Merges a batch of notices (JSON objects).
  void analysisData(const ns::Value& list, bool first);

  int64_t numberOfSectionsInTableView(ui::TableView&) override;
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override { return 1; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath&) override;
  std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int64_t) override {
    return 15;
  }
  std::optional<double> tableViewHeightForFooterInSection(ui::TableView&, int64_t) override {
    return 0.1;
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
};
