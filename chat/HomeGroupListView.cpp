#include "chat/HomeGroupListView.h"

#include <utility>

#include "account/ChildrenModel.h"
#include "account/SignInHandOver.h"
#include "app/AppConfig.h"
#include "app/AppDelegate.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/SuperTabBarController.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "chat/ChatLoginManage.h"
#include "chat/ChatStyle.h"
#include "chat/CustomMessageExt.h"
#include "chat/HomeGroupListViewCell.h"
#include "chat/kit/QuilEmoji.h"
#include "chat/kit/QuilUIResource.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXConversation.h"
#include "im/client/QXMessage.h"
#include "im/client/QXTextMessageBody.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/RefreshControl.h"

namespace {

constexpr const char* kErrorCellId = "HomeGroupListErrorCell";
constexpr const char* kNotJoinedCellId = "HomeGroupListNotJoinedCell";
constexpr const char* kGroupCellId = "HomeGroupListViewCell";

// "%ld" of n in a key of the form "...%ld".
std::string numberedKey(const char* format, int64_t n) {
  std::string key = format;
  return key.replace(key.find("%ld"), 3, std::to_string(n));
}

// An entry that is a list row of the given reply list: dictionaries only.
bool isEntry(const ns::Value& value) {
  return value.isDictionary();
}

}  // namespace

std::string HomeGroupListView::extTabMessageCountKey(int64_t n) {
  return numberedKey(kExtTabMessageCountKey, n);
}

std::string HomeGroupListView::extTabMessageShowKey(int64_t n) {
  return numberedKey(kExtTabMessageShowKey, n);
}

std::shared_ptr<HomeGroupListView> HomeGroupListView::create(const ui::Rect& frame) {
  auto list = std::make_shared<HomeGroupListView>(frame);
  list->myTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(list));
  list->myTableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(list));
  if (auto manager = chatManager()) {
    manager->addDelegate(std::static_pointer_cast<QXChatManagerDelegate>(list), nullptr);
    list->registeredManager_ = manager;
  }
  std::weak_ptr<HomeGroupListView> weak = list;
  list->refreshHeader = std::make_shared<ui::RefreshHeader>([weak] {
    if (auto self = weak.lock())
      self->headerRefreshing();
  });
  list->myTableView->setRefreshHeader(list->refreshHeader);
  list->refreshHeader->beginRefreshing();
  for (const char* name : {kHaveNewMessageListClickNotification, kReFreshHomeNotification,
                           kRemovedFromGroupNotification, kAddChildNoti})
    list->observeNotification(name);
  list->haveNewMessageListClick();
  return list;
}

HomeGroupListView::HomeGroupListView(const ui::Rect& frame) : ui::View(frame) {
  loginStatus = LocalGlobalUtils::checkLoginStatus();
  myTableView = std::make_shared<ui::TableView>(ui::Rect{0, 0, frame.width(), frame.height()},
                                                ui::TableView::Style::Grouped);
  myTableView->separatorStyle = ui::TableView::SeparatorStyle::SingleLine;
  myTableView->separatorColor = chat::hexColor("e6e7ec");
  myTableView->setBackgroundColor(ui::Color::clearColor());
  myTableView->setBackgroundView(nullptr);
  myTableView->setClipsToBounds(true);
  myTableView->sectionHeaderHeight = 0;
  myTableView->sectionFooterHeight = 0;
  addSubview(myTableView);
}

HomeGroupListView::~HomeGroupListView() {
  unobserveAllNotifications();
  if (auto manager = registeredManager_.lock())
    manager->removeDelegate(this);
}

std::shared_ptr<HomeGroupListView> HomeGroupListView::self() {
  return std::static_pointer_cast<HomeGroupListView>(shared_from_this());
}

std::shared_ptr<QXChatManager> HomeGroupListView::chatManager() {
  return QXClient::sharedClient().chatManager();
}

// --- the refresh and its request chain ---

void HomeGroupListView::headerRefreshing() {
  currentChildren = ChildrenModel::fromDictionary(LocalGlobalUtils::getCurrentChildren());
  loginStatus = LocalGlobalUtils::checkLoginStatus();
  dataArray = ns::Value::array();
  requestExtTabCounts();
  if (loginStatus != 2)
    loadQuillonLogin();
}

void HomeGroupListView::requestExtTabCounts() {
  auto defaults = ns::UserDefaults::standard();
  const ns::Value stored = defaults->objectForKey(kExtTabLatestKey);
  const std::string time = stored.isNil() ? "(null)" : stored.description();
  const auto start = static_cast<uint64_t>(dispatch::Clock::wallSeconds() * 1000);
  std::weak_ptr<HomeGroupListView> weak = self();
  auto next = [weak] {
    if (auto list = weak.lock()) {
      if (list->signedOutSinceRefresh())
        list->endChain();
      else if (list->loginStatus == 0)
        list->requestClassGroups();
      else
        list->requestExtTabs();
    }
  };
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kExtTabLatestPath), ns::Value::dict({{"time", time}}),
      [next, start](const ns::Value& reply) {
        auto defaults = ns::UserDefaults::standard();
        const ns::Value counts = ov::dict::objectForNULLKey(reply, "ext_tab_latest_count");
        // A reply without a list counts nothing.
        if (counts.isArray())
          for (const auto& item : counts.items()) {
            if (!item.isDictionary())
              continue;
            const int64_t n = ov::dict::longLongValueForKey(item, "ext_tab_message_type", 0);
            const std::string countKey = extTabMessageCountKey(n);
            defaults->setInteger(
                defaults->integerForKey(countKey) +
                    ov::dict::longLongValueForKey(item, "ext_tab_message_count", 0),
                countKey);
            defaults->setBool(ov::dict::boolValueForKey(item, "ext_tab_message_show", false),
                              extTabMessageShowKey(n));
            defaults->synchronize();
          }
        defaults->setObject(ns::Value(start), kExtTabLatestKey);
        defaults->synchronize();
        next();
      },
      [next](const std::string& message) {
        GlobalUtils::showMessage(message);
        next();
      });
}

void HomeGroupListView::requestClassGroups() {
  std::weak_ptr<HomeGroupListView> weak = self();
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kClassGroupsPath), ns::Value::dict(),
      [weak](const ns::Value& reply) {
        auto list = weak.lock();
        if (!list)
          return;
        const ns::Value groups = ov::dict::objectForNULLKey(reply, "quil_lon_group_list");
        // A reply without a list has no class groups.
        list->chatGroupList = groups.isArray() ? groups : ns::Value::array();
        list->isJoinClass = ov::dict::boolValueForKey(reply, "student_had_clazz", false);
        list->isGrayLevelUser = ov::dict::boolValueForKey(reply, "quil_lon_group_list_show", false);
        if (list->isGrayLevelUser)
          for (const auto& entry : list->chatGroupList.items())
            if (isEntry(entry))
              list->dataArray.push(entry);
        if (!list->isJoinClass) {
          list->hideGroupErrorView();
          list->dataArray.insert(0, ns::Value::dict({{"title", kNotJoinedTitle}}));
        }
        list->requestExtTabs();
      },
      [weak](const std::string& message) {
        auto list = weak.lock();
        if (!list)
          return;
        GlobalUtils::showMessage(message);
        list->isJoinClass = true;
        list->requestExtTabs();
      });
}

void HomeGroupListView::requestExtTabs() {
  std::weak_ptr<HomeGroupListView> weak = self();
  auto append = [](HomeGroupListView& list, const ns::Value& tabs) {
    if (tabs.isArray())
      for (const auto& entry : tabs.items())
        if (isEntry(entry))
          list.dataArray.push(entry);
  };
  auto next = [](HomeGroupListView& list) {
    if (list.loginStatus == 2 || list.signedOutSinceRefresh()) {
      list.endChain();
    } else {
      list.requestOrgGroups();
    }
  };
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kExtTabsPath), ns::Value::dict(),
      [weak, append, next](const ns::Value& reply) {
        auto list = weak.lock();
        if (!list)
          return;
        const ns::Value tabs = ov::dict::objectForNULLKey(reply, "ext_tab_list");
        LocalGlobalUtils::saveCacheJsonData(tabs, kExtTabListKey);
        append(*list, tabs);
        next(*list);
      },
      [weak, append, next](const std::string& message) {
        auto list = weak.lock();
        if (!list)
          return;
        GlobalUtils::showMessage(message);
        append(*list, LocalGlobalUtils::getCacheJsonData(kExtTabListKey));
        next(*list);
      });
}

void HomeGroupListView::requestOrgGroups() {
  std::weak_ptr<HomeGroupListView> weak = self();
  auto then = [](HomeGroupListView& list) {
    if (list.loginStatus == 0)
      list.updateGroupList();
    list.relayoutTable();
  };
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kOrgGroupsPath),
      ns::Value::dict({{"user_id", LocalGlobalUtils::getCurrentUserId()}}),
      [weak, then](const ns::Value& reply) {
        auto list = weak.lock();
        if (!list)
          return;
        list->endRefreshing();
        const ns::Value groups = ov::dict::objectForNULLKey(reply, "quil_lon_group_list");
        if (groups.isArray())
          for (const auto& entry : groups.items()) {
            if (!isEntry(entry))
              continue;
            ns::Value copy = entry;
            copy.set(kOrganizationGroupKey, true);
            list->dataArray.push(std::move(copy));
          }
        then(*list);
      },
      [weak, then](const std::string& message) {
        auto list = weak.lock();
        if (!list)
          return;
        list->endRefreshing();
        GlobalUtils::showMessage(message);
        then(*list);
      });
}

bool HomeGroupListView::signedOutSinceRefresh() const {
  return loginStatus != 2 && LocalGlobalUtils::checkLoginStatus() == 2;
}

void HomeGroupListView::endChain() {
  endRefreshing();
  relayoutTable();
}

void HomeGroupListView::endRefreshing() {
  if (refreshHeader)
    refreshHeader->endRefreshing();
}

void HomeGroupListView::loadQuillonLogin() {
  ChatLoginManage::shareInstance()->startChatLoginManage();
}

void HomeGroupListView::tryQuillonLogin() {
  GlobalUtils::showMessageToView(kLoadingText, self());
  // The HUD goes when the run ends, also when it ends without telling the
  // messages tab (a failed account request, no account data).
  std::weak_ptr<HomeGroupListView> weak = self();
  ChatLoginManage::shareInstance()->startChatLoginManage([weak] {
    if (auto list = weak.lock())
      GlobalUtils::dismissMBHudFromView(list);
  });
}

// --- conversations ---

std::string HomeGroupListView::latestMessageLine(const QXConversation& conversation,
                                                 int64_t unread) {
  std::string base;
  if (auto message = conversation.latestMessage()) {
    const ns::Value ext = message->ext();
    const auto& body = message->body();
    switch (body ? body->type() : 0) {
      case QXMessageBodyTypeText: {
        auto text = std::dynamic_pointer_cast<QXTextMessageBody>(body);
        base = CustomMessageExt::listTitle(ext, false)
                   .value_or(QuilEmoji::convertToSystemEmoji(text ? text->text() : ""));
        break;
      }
      case QXMessageBodyTypeImage:
        base = CustomMessageExt::listTitle(ext, true).value_or(
            QuilUIResource::localizedString("message.image1"));
        break;
      case QXMessageBodyTypeVideo:
        base = QuilUIResource::localizedString("message.video1");
        break;
      case QXMessageBodyTypeLocation:
        base = QuilUIResource::localizedString("message.location1");
        break;
      case QXMessageBodyTypeVoice:
        base = kVoiceLine;
        break;
      case QXMessageBodyTypeFile:
        base = QuilUIResource::localizedString("message.file1");
        break;
      default:
        break;
    }
  }
  if (unread > 0)
    return "[有" + std::to_string(unread) + "条新消息]" + base;
  return base;
}

void HomeGroupListView::updateGroupList() {
  auto manager = chatManager();
  const auto conversations =
      manager ? manager->getAllConversations() : IQXChatManager::Conversations{};
  for (const auto& conversation : conversations) {
    if (!conversation)
      continue;
    const int64_t unread = conversation->unreadMessagesCount();
    const std::string id = conversation->conversationId();
    const std::string line = latestMessageLine(*conversation, unread);
    if (line.empty())
      continue;
    for (size_t i = 0; i < dataArray.count(); ++i) {
      const ns::Value& entry = dataArray.at(i);
      if (!entry.contains(kGroupIdKey) ||
          ov::dict::objectForNULLKey(entry, kGroupIdKey).description() != id)
        continue;
      ns::Value copy = entry;
      copy.set(kGroupUnreadKey, unread);
      if (!ov::dict::boolValueForKey(entry, kGroupExtInfoIsNewKey, false))
        copy.set(kGroupExtInfoKey, line);
      dataArray.setAt(i, std::move(copy));
    }
  }
  myTableView->reloadData();
}

void HomeGroupListView::haveNewMessageListClick() {
  auto manager = chatManager();
  int64_t total = 0;
  if (manager)
    for (const auto& conversation : manager->getAllConversations())
      if (conversation)
        total += conversation->unreadMessagesCount();
  if (total > 0)
    TVorClick::event("communi", kAllUnreadLabel);
}

void HomeGroupListView::didUpdateConversationList(
    const std::vector<std::shared_ptr<QXConversation>>&) {
  updateGroupList();
}

void HomeGroupListView::didReceiveMessages(const Messages&) {
  updateGroupList();
}

void HomeGroupListView::handleNotification(const ns::Notification& notification) {
  if (ov::isKindOf(notification, kHaveNewMessageListClickNotification)) {
    haveNewMessageListClick();
    return;
  }
  if (ov::isKindOf(notification, kReFreshHomeNotification) ||
      ov::isKindOf(notification, kRemovedFromGroupNotification) ||
      ov::isKindOf(notification, kAddChildNoti)) {
    if (refreshHeader && !refreshHeader->isRefreshing())
      refreshHeader->beginRefreshing();
  }
}

// --- error bar and table height ---

void HomeGroupListView::buildErrorBar() {
  if (groupErrorView)
    return;
  const double w = frame().width();
  groupErrorView = std::make_shared<ui::View>(ui::Rect{0, 0, w, 0});
  groupErrorView->setBackgroundColor(chat::hexColor("f9f1d4"));
  groupErrorView->setHidden(true);
  groupErrorView->setClipsToBounds(true);

  groupErrorLabel = std::make_shared<ui::Label>(ui::Rect{15, 0, w - 80, kErrorBarHeight});
  groupErrorLabel->setText(kErrorText);
  groupErrorLabel->setFont(ui::Font::systemFontOfSize(15));
  groupErrorLabel->setTextColor(chat::hexColor("d09052"));
  groupErrorView->addSubview(groupErrorLabel);

  tryButton = std::make_shared<ui::Button>(ui::Rect{w - 70, 12.5, 55, 25});
  tryButton->setBackgroundColor(ui::Color::clearColor());
  tryButton->setTitle(std::string(kRetryTitle), ui::kControlStateNormal);
  tryButton->setTitleColor(chat::hexColor("5a70d6"), ui::kControlStateNormal);
  const ui::Font font = ui::Font::systemFontOfSize(chat::scaledFontSize(15));
  tryButton->titleLabel()->setFont(font);
  ui::TextAttributes underlined;
  underlined.underline = true;
  underlined.foregroundColor = chat::hexColor("5a70d6");
  underlined.font = font;
  tryButton->titleLabel()->setAttributedText(ui::AttributedString(kRetryTitle, underlined));
  std::weak_ptr<HomeGroupListView> weak = self();
  tryButton->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto list = weak.lock())
          list->tryQuillonLogin();
      },
      ui::kControlEventTouchUpInside);
  groupErrorView->addSubview(tryButton);
}

void HomeGroupListView::showGroupErrorView() {
  buildErrorBar();
  const double w = frame().width();
  groupErrorView->setFrame({0, 0, w, kErrorBarHeight});
  groupErrorView->setHidden(false);
  groupErrorLabel->setFrame({15, 0, w - 80, kErrorBarHeight});
  tryButton->setFrame({w - 70, 12.5, 55, 25});
  relayoutTable();
}

void HomeGroupListView::hideGroupErrorView() {
  buildErrorBar();
  const double w = frame().width();
  groupErrorView->setFrame({0, 0, w, 0});
  groupErrorView->setHidden(true);
  relayoutTable();
}

void HomeGroupListView::relayoutTable() {
  const ui::Rect f = myTableView->frame();
  myTableView->setFrame({f.x(), f.y(), f.width(), frame().height() - kTableHeightInset});
  myTableView->reloadData();
}

// --- table ---

bool HomeGroupListView::isNotJoinedRow(int64_t row) const {
  return row == 0 && !isJoinClass && loginStatus == 0;
}

int64_t HomeGroupListView::tableViewNumberOfRowsInSection(ui::TableView&, int64_t section) {
  return section == 0 ? 1 : static_cast<int64_t>(dataArray.count());
}

std::optional<double> HomeGroupListView::tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                                          const ui::IndexPath& ip) {
  if (ip.section == 0)
    return groupErrorView && !groupErrorView->isHidden() ? kErrorBarHeight : 0;
  return kRowHeight;
}

std::shared_ptr<ui::TableViewCell> HomeGroupListView::tableViewCellForRowAtIndexPath(
    ui::TableView& table,
    const ui::IndexPath& ip) {
  if (ip.section == 0) {
    auto cell = table.dequeueReusableCellWithIdentifier(kErrorCellId);
    if (!cell) {
      cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, kErrorCellId);
      cell->selectionStyle = ui::TableViewCell::SelectionStyle::None;
    }
    buildErrorBar();
    if (groupErrorView->superviewPtr() != cell->contentView().get())
      cell->contentView()->addSubview(groupErrorView);
    return cell;
  }
  if (isNotJoinedRow(ip.row)) {
    auto cell = table.dequeueReusableCellWithIdentifier(kNotJoinedCellId);
    if (!cell) {
      cell =
          std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, kNotJoinedCellId);
      cell->selectionStyle = ui::TableViewCell::SelectionStyle::None;
    }
    cell->imageView()->setImage(ui::Image::named(kNotJoinedImage));
    std::string text = kNotJoinedText;
    const std::string name =
        currentChildren && currentChildren->real_name ? *currentChildren->real_name : "";
    text.replace(text.find("%@"), 2, name);
    auto label = cell->textLabel();
    label->setText(text);
    label->setNumberOfLines(0);
    label->setTextColor(chat::hexColor("83858a"));
    label->setFont(ui::Font::systemFontOfSize(chat::scaledFontSize(12)));
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<HomeGroupListViewCell>(
      table.dequeueReusableCellWithIdentifier(kGroupCellId));
  if (!cell)
    cell = std::make_shared<HomeGroupListViewCell>(ui::TableViewCell::Style::Default, kGroupCellId);
  const auto r = static_cast<size_t>(ip.row);
  cell->setGroupDict(ip.row >= 0 && r < dataArray.count() ? dataArray.at(r) : ns::Value::dict());
  return cell;
}

void HomeGroupListView::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
  // The error bar's row is no list row, and the not-joined row opens nothing.
  if (ip.section != 1 || isNotJoinedRow(ip.row))
    return;
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= dataArray.count())
    return;
  // The tapped row's own entry, with the live unread count and line the
  // conversation walk gave it.
  const auto r = static_cast<size_t>(ip.row);
  const ns::Value entry = dataArray.at(r);
  ns::Value seen = entry;
  if (seen.isDictionary()) {
    seen.set(kGroupExtInfoIsNewKey, false);
    dataArray.setAt(r, std::move(seen));
  }
  if (auto d = delegate_.lock())
    d->groupListCellDidSelect(ip.section, ip.row, entry);
}
