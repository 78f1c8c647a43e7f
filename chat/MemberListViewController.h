#pragma once
// The members of a class group, teachers first, then parents, read once from
// the member-list reply cached for the group (ChatUserProfileManage); no
// request is made. The button under the table deletes the group's chat
// history after a confirm dialog by posting "RemoveAllMessages" with the
// group id. When the IM account signs in elsewhere or is removed the stack
// goes back to its root.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "app/TBaseViewController.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/TableView.h"

namespace ui {
class Button;
}
class TMyPopAskView;

class MemberListViewController : public TBaseViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate,
                                 public ov::NotificationObserver {
 public:
  static constexpr const char* kTitle = "群成员";
  static constexpr const char* kDeleteTitle = "删除聊天记录";
  static constexpr const char* kDeleteAsk = "确定删除本班群聊天记录？";
  static constexpr double kFooterHeight = 15;

  explicit MemberListViewController(std::string groupId);
  ~MemberListViewController() override;

  std::string groupId;
  std::shared_ptr<ui::TableView> myTableView;
  // Sections, each an array of member entries.
  ns::Value dataArray = ns::Value::array();
  std::shared_ptr<ui::Button> deleteButton;
  // The open confirm dialog, if any.
  std::weak_ptr<TMyPopAskView> askView;

  void viewDidLoad() override;
  void handleNotification(const ns::Notification& notification) override;
  // The confirm dialog (clearAskText()), then "RemoveAllMessages" with the group id.
  void deleteAction();

  // Table
  int64_t numberOfSectionsInTableView(ui::TableView&) override;
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
      ui::TableView& table,
      const ui::IndexPath& ip) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                         const ui::IndexPath&) override;
  std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int64_t) override {
    return 0.1;
  }
  std::optional<double> tableViewHeightForFooterInSection(ui::TableView&, int64_t section) override;
  std::shared_ptr<ui::View> tableViewViewForFooterInSection(ui::TableView& table,
                                                            int64_t section) override;

 protected:
  // The screen of groups without class shares the table, the footer band,
  // the clear dialog and the sign-out pops, and shapes these steps.
  // The sections of `dataArray`, read from the cached member-list reply.
  virtual void loadSections();
  // The buttons under the table.
  virtual void buildButtons();
  virtual const char* clearAskText() const { return kDeleteAsk; }
  // The "删除聊天记录" button (frame given) calling deleteAction.
  std::shared_ptr<ui::Button> makeDeleteButton(const ui::Rect& frame);
  // Appends every non-empty list of the cached reply under these keys.
  void appendSections(const ns::Value& cached, std::initializer_list<const char*> keys);

 private:
  void buildTable();
};
