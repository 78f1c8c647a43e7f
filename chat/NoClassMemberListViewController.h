#pragma once
// The members of a group without class (an organisation group or a joined
// public group): the owners, then the members, as last cached for the group
// (ChatUserProfileManage). It shares the class member list's table, footer
// band, clear dialog and sign-out pops.
//
// A parent who is not an owner can leave the group ("退出聊天组") and clear
// its history on this device ("删除聊天记录"). An owner instead gets "编辑":
// in edit mode the member rows show a remove button; each confirmed tap
// marks the member and takes the row off the list, and "完成" removes the
// marked members in the IM service (blocking) and then sends the quit notice
// for them. The marks are cleared once the IM service accepted them, so a
// later save sends only new marks; after a refusal they stay for the next
// "完成".

#include <memory>
#include <string>
#include <vector>

#include "chat/MemberListViewController.h"
#include "chat/NoClassMemberListViewCell.h"

class NoClassMemberListViewController : public MemberListViewController,
                                        public NoClassMemberListViewCellDelegate {
 public:
  static constexpr const char* kEditTitle = "编辑";
  static constexpr const char* kDoneTitle = "完成";
  static constexpr const char* kExitTitle = "退出聊天组";
  static constexpr const char* kRemoveAsk = "您确定要移除此用户吗？";
  static constexpr const char* kExitAsk = "您确定要退出聊天组吗？";
  static constexpr const char* kClearAsk = "确定删除本群的聊天记录？";

  explicit NoClassMemberListViewController(std::string groupId);
  static std::shared_ptr<NoClassMemberListViewController> initWithGroupId(
      const std::string& groupId);

  bool isEditing = false;
  bool isOwner = false;
  std::vector<std::string> deleteUserArray;
  std::shared_ptr<ui::Button> editButton;  // owners only
  std::shared_ptr<ui::Button> exitGroupButton;
  std::shared_ptr<ui::Button>& deleteAllChatMsgBtn = deleteButton;

  void editAction();
  void exitGroupAction();
  void clearAction() { deleteAction(); }
  void didSelectedDeleteButton(const std::shared_ptr<ui::Button>& button) override;

  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
      ui::TableView& table,
      const ui::IndexPath& ip) override;

 protected:
  void loadSections() override;
  void buildButtons() override;
  const char* clearAskText() const override { return kClearAsk; }

 private:
  void ask(const std::string& text, std::function<void()> confirm);
  std::shared_ptr<NoClassMemberListViewController> self();
};
