#pragma once
// The homework activity feed of one child: cards of every kind, loaded page
// by page, refreshed on pull-down. A student_id below 1 means the current
// child, read whenever the shown child is needed.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/TBaseViewController.h"
#include "feed/HomeworkTableViewCellDelegate.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/RefreshControl.h"
#include "platform/uikit/TableView.h"

class HomeworkDynamicViewController : public TBaseViewController,
                                      public HomeworkTableViewCellDelegate,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate,
                                      public ov::NotificationObserver {
 public:
  static constexpr const char* kTitle = "作业动态";
  static constexpr const char* kPath = "parent/homework/homeworksDynamicState.vpage";
  static constexpr const char* kEmptyText = "暂时没有新动态哦";
  static constexpr const char* kNoMoreText = "没有更多数据了。。";
  static constexpr const char* kFailedText = "查询作业动态失败！";

  ~HomeworkDynamicViewController() override;

  int64_t student_id = 0;
  void setStudent_id(int64_t sid) { student_id = sid; }
  // The child whose feed is shown, at the moment of asking.
  int64_t shownStudentId() const;

  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;

  // Loads the first page (refresh) or the next one.
  void getData(bool refresh, int64_t type = 0);
  void headAction();
  void footAction();

  // The pull-down and pull-up controls, made once; the table holds them while
  // they are attached.
  std::shared_ptr<ui::RefreshHeader> refreshHeader;
  std::shared_ptr<ui::RefreshFooter> refreshFooter;

  // A request is in flight.
  bool loading = false;
  bool sendQuizFlower = false;
  ns::Value msgListArray = ns::Value::array();
  std::shared_ptr<ui::TableView> msgTableView;
  // Cards by "section-row".
  std::map<std::string, std::shared_ptr<ui::TableViewCell>> cellCache;

  // The card of a feed item, built new with its model, and its impression
  // event ("" none); no cell for the kinds shown as a hidden row.
  struct BuiltCard {
    std::shared_ptr<ui::TableViewCell> cell;
    std::string impression;
  };
  static BuiltCard buildCard(const ns::Value& item,
                             int64_t shownStudentId,
                             bool sendQuizFlower,
                             const std::weak_ptr<HomeworkTableViewCellDelegate>& delegate);

  // HomeworkTableViewCellDelegate
  void showHomeworkdetail(const std::string& url) override;
  void homeworkCellHeightDidChange(ui::TableViewCell& cell) override;
  void handleNotification(const ns::Notification& notification) override;

  // Table
  int64_t numberOfSectionsInTableView(ui::TableView&) override;
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override { return 1; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
      ui::TableView& table, const ui::IndexPath& ip) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& table,
                                                         const ui::IndexPath& ip) override;
  std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int64_t) override {
    return 15;
  }
  std::optional<double> tableViewHeightForFooterInSection(ui::TableView&, int64_t) override {
    return 0.1;
  }

 private:
  void setViewControllerTitle();
  void replyArrived(bool refresh, const ns::Value& reply);
  void requestFailed(bool refresh, const std::string& message);
  void showErrorView(std::shared_ptr<ui::View> view, bool refresh);
  void attachRefreshControls(bool attach);
  void endRefreshing();
  void openPage(const ns::Value& page);
};
