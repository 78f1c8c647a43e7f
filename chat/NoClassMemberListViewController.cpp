/*
 * Shows a group's owners and members from the local cache and lets the user leave the group or, as
 * an owner, remove members. loadSections fills dataArray and isOwner, and buildButtons then picks
 * its controls from isOwner. In edit mode a tap on a row's remove button reaches
 * didSelectedDeleteButton, which asks first, then takes the row out of dataArray and adds the user
 * id to deleteUserArray. Nothing is sent at that point: the second run of editAction passes the
 * collected ids on. The table rebuilds its cells on each mode change and removal, so section, mode
 * and tag stay in step with dataArray.
 */
#include "chat/NoClassMemberListViewController.h"

#include <utility>

#include "app/Common/TMyPopAskView.h"
#include "app/GlobalUtils.h"
#include "app/TVorClick.h"
#include "chat/ChatHelper.h"
#include "chat/ChatStyle.h"
#include "chat/ChatUserProfileManage.h"
#include "im/client/QXClient.h"
#include "im/client/QXError.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationItem.h"

namespace {
constexpr const char* kCellIdentifier = "NoClassMemberListViewCell";
constexpr const char* kModule = "m_GJ8yeWN6";
constexpr double kButtonHeight = 35;
constexpr double kMargin = 15;
constexpr double kOwnerClearWidth = 150;

// Wraps the group id in the nested form the click events here send: {"etc": {"s0": groupId}}.
ns::Value groupExtra(const std::string& groupId) {
  return ns::Value::dict({{"etc", ns::Value::dict({{"s0", groupId}})}});
}
}  // namespace

NoClassMemberListViewController::NoClassMemberListViewController(std::string groupId)
    : MemberListViewController(std::move(groupId)) {}

std::shared_ptr<NoClassMemberListViewController> NoClassMemberListViewController::initWithGroupId(
    const std::string& groupId) {
  return std::make_shared<NoClassMemberListViewController>(groupId);
}

// Works only while a shared_ptr owns the controller, as initWithGroupId ensures; it must not be
// called from the constructor.
std::shared_ptr<NoClassMemberListViewController> NoClassMemberListViewController::self() {
  return std::static_pointer_cast<NoClassMemberListViewController>(shared_from_this());
}

void NoClassMemberListViewController::loadSections() {
  const ns::Value cached =
      ChatUserProfileManage::shareInstance()->getUserProfilesFromLocal(groupId);
  // buildButtons reads this flag, so the sections have to be loaded before the buttons are built.
  isOwner = ChatHelper::shareInstance()->checkOwner(QXClient::sharedClient().currentUsername(),
                                                    cached["owner_list"]);
  // The order fixes the section numbers used below: owners are section 0, which gets the badge,
  // and members are section 1, the list that removals work on.
  appendSections(cached, {"owner_list", "member_list"});
}

void NoClassMemberListViewController::buildButtons() {
  const ui::Rect b = view()->bounds();
  const double y = b.height() - 42;
  // Two equal buttons with three margins: at a width of 375, half is (375 - 45) / 2 = 165, so they
  // span 15 to 180 and 195 to 360.
  const double half = (b.width() - 3 * kMargin) / 2;
  const ui::Color blue = chat::hexColor("5a70d6");

  exitGroupButton = std::make_shared<ui::Button>(ui::Rect{kMargin, y, half, kButtonHeight});
  exitGroupButton->setTitle(std::string(kExitTitle), ui::kControlStateNormal);
  exitGroupButton->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  exitGroupButton->titleLabel()->setFont(ui::Font::systemFontOfSize(chat::scaledFontSize(15)));
  exitGroupButton->setBackgroundColor(blue);
  // The button belongs to the controller, so a strong capture in its action would form a cycle and
  // keep both alive.
  std::weak_ptr<NoClassMemberListViewController> weak = self();
  exitGroupButton->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto s = weak.lock())
          s->exitGroupAction();
      },
      ui::kControlEventTouchUpInside);
  view()->addSubview(exitGroupButton);

  deleteButton = makeDeleteButton(ui::Rect{2 * kMargin + half, y, half, kButtonHeight});
  view()->addSubview(deleteButton);

  if (!isOwner)
    return;
  // The leave button still exists for an owner but is hidden, and the clear button moves to the
  // middle: at a width of 375 its x is (375 - 150) / 2 = 112.5.
  exitGroupButton->setHidden(true);
  deleteButton->setFrame(
      ui::Rect{(b.width() - kOwnerClearWidth) / 2, y, kOwnerClearWidth, kButtonHeight});
  editButton = std::make_shared<ui::Button>(ui::Rect{0, 0, 44, 44});
  editButton->setTitle(std::string(kEditTitle), ui::kControlStateNormal);
  editButton->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  editButton->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto s = weak.lock())
          s->editAction();
      },
      ui::kControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(editButton));
}

void NoClassMemberListViewController::editAction() {
  // The first tap only switches the mode; the reload is needed because a cell takes isEditing when
  // it is built.
  if (!isEditing) {
    editButton->setTitle(std::string(kDoneTitle), ui::kControlStateNormal);
    isEditing = true;
    myTableView->reloadData();
    TVorClick::event(kModule, "o_YqPBF6CA", groupExtra(groupId));
    return;
  }
  // Blocks until the IM service answers.
  std::optional<QXError> error;
  auto helper = ChatHelper::shareInstance();
  helper->removeOccupants(groupId, deleteUserArray, &error);
  if (error) {
    // The marks stay, so the next "完成" sends them again.
    ChatHelper::showHint(error->errorDescription, self());
  } else if (!deleteUserArray.empty()) {
    // Reached only without an error and with at least one mark. The array is cleared last because
    // this call still reads it.
    helper->exitServerGroup(deleteUserArray, groupId, self(), true);
    deleteUserArray.clear();
  }
  // Edit mode ends after a refusal as well; only the marks differ between the two outcomes.
  editButton->setTitle(std::string(kEditTitle), ui::kControlStateNormal);
  isEditing = false;
  myTableView->reloadData();
  TVorClick::event(kModule, "o_aJ4OqIgl", groupExtra(groupId));
}

void NoClassMemberListViewController::exitGroupAction() {
  std::weak_ptr<NoClassMemberListViewController> weak = self();
  // The popup stores this block, so the weak capture keeps an open question from extending the
  // controller's life.
  ask(kExitAsk, [weak] {
    if (auto s = weak.lock())
      ChatHelper::shareInstance()->exitGroup(s->groupId, s);
  });
}

void NoClassMemberListViewController::didSelectedDeleteButton(
    const std::shared_ptr<ui::Button>& button) {
  if (!button || dataArray.count() < 2)
    return;
  // The tag is a row of section 1. The member itself is kept for the confirm block, since row
  // numbers may have shifted by the time the user answers.
  const ns::Value member = dataArray.at(1).at(static_cast<size_t>(button->tag()));
  if (!member.isDictionary())
    return;
  std::weak_ptr<NoClassMemberListViewController> weak = self();
  ask(kRemoveAsk, [weak, member] {
    auto s = weak.lock();
    if (!s || s->dataArray.count() < 2)
      return;
    ns::Value members = s->dataArray.at(1);
    // Looks the member up by value and stops at the first match, so one confirmation takes at most
    // one row off the list.
    for (size_t i = 0; i < members.count(); ++i) {
      if (members.at(i) == member) {
        members.removeAt(i);
        break;
      }
    }
    s->deleteUserArray.push_back(
        ov::dict::objectForNULLKey(member, "quil_lon_user_id").description());
    s->dataArray.setAt(1, members);
    // Rebuilding the cells renews their tags: after row 2 goes, the former row 3 is built as row 2
    // with tag 2.
    s->myTableView->reloadData();
  });
}

void NoClassMemberListViewController::ask(const std::string& text, std::function<void()> confirm) {
  auto view = std::make_shared<TMyPopAskView>();
  view->titleLable()->setText(text);
  view->confirmBlock = std::move(confirm);
  view->show();
  askView = view;
}

std::shared_ptr<ui::TableViewCell> NoClassMemberListViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table,
    const ui::IndexPath& ip) {
  // A new cell for every row: its layout depends on the section and mode.
  (void)table;
  auto cell = std::make_shared<NoClassMemberListViewCell>(ui::TableViewCell::Style::Default,
                                                          kCellIdentifier);
  cell->selectionStyle = ui::TableViewCell::SelectionStyle::None;
  cell->backgroundView = nullptr;
  cell->separatorInset = {0, 22, 0, 0};
  cell->section = ip.section;
  // The tag carries the row but no section, which is enough because remove buttons show only
  // outside the first section.
  cell->delBtn->setTag(ip.row);
  cell->delegate = std::static_pointer_cast<NoClassMemberListViewCellDelegate>(self());
  cell->isEditing = isEditing;
  cell->isOwner = ip.section == 0;
  // Comes last because it lays the row out from the fields set above.
  cell->setGroupDict(dataArray.at(static_cast<size_t>(ip.section)).at(static_cast<size_t>(ip.row)));
  return cell;
}
