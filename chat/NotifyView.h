#pragma once
// The class notice panel at the top of a class group's chat: the group's top
// notices for the current child (an icon, a short HTML text and an arrow
// each), a fold control that folds the list away and back, and a link to
// the child's homework activity that shows today's count. Taps on a notice
// and on the link go to the delegate (the chat screen). Every successful
// reply is posted as "studentIdInGroup".
//
// States: unfolded (isShowNotifyView, "收起") and folded ("展开"); the panel
// starts unfolded and every reloadData returns to unfolded. Its height
// follows the notices after each reply and each fold. The fold control is
// hidden while the last reply had no notices. Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/View.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class NotifyViewDelegate {
 public:
  virtual ~NotifyViewDelegate() = default;
  // A tap on a notice ({"top_notice_icon", "top_notice_content", "top_notice_url"}).
  virtual void listCellDidSelect(int64_t section, int64_t row, const ns::Value& dict) = 0;
  // A tap on the activity link, with the pupil of the last reply.
  virtual void showAllHomeworkDynamic(int64_t studentIdDynamic) = 0;
};

class NotifyView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  static constexpr const char* kPath = "parent/qsv/top_notice.vpage";
  static constexpr double kRowHeight = 50;
  static constexpr double kFooterHeight = 40;
  static constexpr double kFoldDuration = 0.2;
  static constexpr const char* kFoldText = "收起";
  static constexpr const char* kUnfoldText = "展开";
  static constexpr const char* kFoldImage = "notify_fold";
  static constexpr const char* kUnfoldImage = "notify_expland";
  static constexpr const char* kAllActivitiesText = "查看所有动态";
  static constexpr const char* kLoadingText = "加载中...";

  // Builds the panel for the group and starts the first load.
  static std::shared_ptr<NotifyView> initWithFrame(const ui::Rect& frame,
                                                   const std::string& groupId);
  // Use initWithFrame; the panel must be owned by a shared_ptr.
  explicit NotifyView(const ui::Rect& frame);

  std::weak_ptr<NotifyViewDelegate> delegate;
  std::string groupId;
  // The notices of the last successful reply.
  ns::Value dataArray = ns::Value::array();
  int64_t studentIdDynamic = 0;
  bool isShowNotifyView = true;
  std::shared_ptr<ui::TableView> myTableView;
  std::shared_ptr<ui::View> footerView;
  // The fold control (its icon and text) and the activity link.
  std::shared_ptr<ui::Button> showButton;
  std::shared_ptr<ui::ImageView> showImageView;
  std::shared_ptr<ui::Label> showText;
  std::shared_ptr<ui::Button> notifyNumButton;
  std::shared_ptr<ui::Label> notifyNumText;

  // Loads again and puts the fold control back to unfolded.
  void reloadData();
  // The request alone.
  void loadData();
  // Lays the panel out for the current notices.
  void refreshView();
  void showOrHiddenAction();
  void showAllHomeworkDynamic();

  // The link text for today's activity count.
  static std::string notifyNumTextFor(int64_t todayDynamicCount);

  // Table
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
      ui::TableView& table,
      const ui::IndexPath& ip) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                         const ui::IndexPath&) override {
    return kRowHeight;
  }
  std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int64_t) override {
    return 0.1;
  }
  std::optional<double> tableViewHeightForFooterInSection(ui::TableView&, int64_t) override {
    return 0;
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;

 private:
  void initViewWith(const ui::Rect& frame);
  void setFoldState(bool unfolded);
  void replyArrived(const ns::Value& reply);
  void requestFailed(const std::string& message);
};
