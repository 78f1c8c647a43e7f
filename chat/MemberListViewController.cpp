#include "chat/MemberListViewController.h"

#include "app/AppDelegate.h"
#include "app/Common/TMyPopAskView.h"
#include "app/TVorClick.h"
#include "chat/ChatNotifications.h"
#include "chat/ChatStyle.h"
#include "chat/ChatUserProfileManage.h"
#include "chat/MemberListViewCell.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"

namespace {
constexpr const char* kCellIdentifier = "MemberListViewCell";
}  // namespace

MemberListViewController::MemberListViewController(std::string groupId)
    : groupId(std::move(groupId)) {}

MemberListViewController::~MemberListViewController() {
  unobserveAllNotifications();
}

void MemberListViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
  view()->setBackgroundColor(chat::hexColor("f0f0f2"));
  buildTable();
  buildButtons();
  observeNotification(kLoginFromOtherDeviceNotification);
  observeNotification(kRemovedFromServerNotification);
}

void MemberListViewController::loadSections() {
  appendSections(ChatUserProfileManage::shareInstance()->getUserProfilesFromLocal(groupId),
                 {"teacher_list", "parent_list"});
}

void MemberListViewController::appendSections(const ns::Value& cached,
                                              std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const ns::Value& members = cached[key];
    if (members.isArray() && members.count() > 0)
      dataArray.push(members);
  }
}

void MemberListViewController::buildTable() {
  // The sections are fixed here: a fetch finishing later shows next time.
  loadSections();

  const ui::Rect b = view()->bounds();
  myTableView = std::make_shared<ui::TableView>(
      ui::Rect{0, kNavViewHeight, b.width(), b.height() - (kNavViewHeight + 50)},
      ui::TableView::Style::Grouped);
  myTableView->separatorStyle = ui::TableView::SeparatorStyle::SingleLine;
  myTableView->separatorColor = chat::hexColor("d2e4f4");
  myTableView->setBackgroundColor(ui::Color::whiteColor());
  myTableView->setBackgroundView(nullptr);
  myTableView->setClipsToBounds(true);
  auto self = std::static_pointer_cast<MemberListViewController>(shared_from_this());
  myTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  myTableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  view()->addSubview(myTableView);
  myTableView->reloadData();
}

void MemberListViewController::buildButtons() {
  const ui::Rect b = view()->bounds();
  deleteButton = makeDeleteButton(ui::Rect{(b.width() - 140) / 2, b.height() - 42, 140, 35});
  view()->addSubview(deleteButton);
}

std::shared_ptr<ui::Button> MemberListViewController::makeDeleteButton(const ui::Rect& frame) {
  auto button = std::make_shared<ui::Button>(frame);
  button->setTitle(std::string(kDeleteTitle), ui::kControlStateNormal);
  const ui::Color blue = chat::hexColor("5a70d6");
  button->setTitleColor(blue, ui::kControlStateNormal);
  button->titleLabel()->setFont(ui::Font::systemFontOfSize(chat::scaledFontSize(15)));
  button->setBackgroundColor(ui::Color::clearColor());
  button->layer().borderWidth = 1;
  button->layer().borderColor = blue;
  std::weak_ptr<MemberListViewController> weak =
      std::static_pointer_cast<MemberListViewController>(shared_from_this());
  button->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto self = weak.lock())
          self->deleteAction();
      },
      ui::kControlEventTouchUpInside);
  return button;
}

void MemberListViewController::deleteAction() {
  auto ask = std::make_shared<TMyPopAskView>();
  ask->titleLable()->setText(clearAskText());
  const std::string group = groupId;
  ask->confirmBlock = [group] {
    TVorClick::event("communi", "class_chat_message_clear_click");
    ov::postNotification(kRemoveAllMessagesNotification, ns::Value(group));
  };
  ask->show();
  askView = ask;
}

void MemberListViewController::handleNotification(const ns::Notification& notification) {
  if (!ov::isKindOf(notification, kLoginFromOtherDeviceNotification) &&
      !ov::isKindOf(notification, kRemovedFromServerNotification))
    return;
  std::weak_ptr<MemberListViewController> weak =
      std::static_pointer_cast<MemberListViewController>(shared_from_this());
  dispatch::RunLoop::main().post([weak] {
    auto self = weak.lock();
    if (!self)
      return;
    if (auto nav = self->navigationController())
      nav->popToRootViewControllerAnimated(true);
  });
}

int64_t MemberListViewController::numberOfSectionsInTableView(ui::TableView&) {
  return static_cast<int64_t>(dataArray.count());
}

int64_t MemberListViewController::tableViewNumberOfRowsInSection(ui::TableView&, int64_t section) {
  if (section < 0 || static_cast<size_t>(section) >= dataArray.count())
    return 0;
  return static_cast<int64_t>(dataArray.at(static_cast<size_t>(section)).count());
}

std::shared_ptr<ui::TableViewCell> MemberListViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table,
    const ui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<MemberListViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (!cell) {
    cell = std::make_shared<MemberListViewCell>(ui::TableViewCell::Style::Default, kCellIdentifier);
    cell->selectionStyle = ui::TableViewCell::SelectionStyle::None;
    cell->backgroundView = nullptr;
    cell->separatorInset = {0, 22, 0, 0};
  }
  cell->setGroupDict(dataArray.at(static_cast<size_t>(ip.section)).at(static_cast<size_t>(ip.row)));
  return cell;
}

std::optional<double> MemberListViewController::tableViewHeightForRowAtIndexPath(
    ui::TableView&,
    const ui::IndexPath&) {
  return MemberListViewCell::kRowHeight;
}

std::optional<double> MemberListViewController::tableViewHeightForFooterInSection(ui::TableView&,
                                                                                  int64_t section) {
  return section == 0 ? kFooterHeight : 0;
}

std::shared_ptr<ui::View> MemberListViewController::tableViewViewForFooterInSection(
    ui::TableView& table,
    int64_t section) {
  if (section != 0)
    return nullptr;
  auto footer = std::make_shared<ui::View>(ui::Rect{0, 0, table.frame().width(), kFooterHeight});
  footer->setBackgroundColor(chat::hexColor("eef4f9"));
  return footer;
}
