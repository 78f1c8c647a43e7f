#include "chat/HomeViewController.h"

#include "app/Common/MSPopUp.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/TVorClick.h"
#include "chat/ChatHelper.h"
#include "chat/ChatStyle.h"
#include "chat/ChatViewController.h"
#include "chat/MessageViewController.h"
#include "chat/OfficialAccountViewController.h"
#include "feed/HomeworkDynamicViewController.h"
#include "im/client/IQXGroupManager.h"
#include "im/client/QXClient.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/NavigationController.h"
#include "web/MyOrderWebController.h"
#include "web/MywebViewController.h"
#include "web/TCustomerServiceCenterController.h"

namespace {

// The IM conversation type of groups.
constexpr int32_t kGroupConversation = 1;

std::string text(const ns::Value& dict, const char* key) {
  return ov::dict::objectForNULLKey(dict, key).description();
}
bool flag(const ns::Value& dict, const char* key) {
  return ov::dict::boolValueForKey(dict, key, false);
}

}  // namespace

HomeViewController::~HomeViewController() {
  QXClient::sharedClient().removeDelegate(this);
}

void HomeViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  view()->setBackgroundColor(chat::hexColor(kBackgroundColor));
  auto self = std::static_pointer_cast<HomeViewController>(shared_from_this());
  ChatLoginManage::shareInstance()->setDelegate(
      std::static_pointer_cast<ChatLoginManageDelegate>(self));
  const ui::Rect b = view()->bounds();
  groupListView =
      HomeGroupListView::create({0, kListTop, b.width(), b.height() - kListHeightInset});
  groupListView->setDelegate(std::static_pointer_cast<HomeGroupListViewDelegate>(self));
  view()->addSubview(groupListView);
  QXClient::sharedClient().addDelegate(std::static_pointer_cast<QXClientDelegate>(self), nullptr);
  setTitle(kTitle);
  setupPopMsg();
}

void HomeViewController::viewWillAppear(bool animated) {
  TBaseViewController::viewWillAppear(animated);
  loginStatus = LocalGlobalUtils::checkLoginStatus();
  if (groupListView) {
    if (loginStatus == 2)
      groupListView->myTableView->reloadData();
    else
      groupListView->updateGroupList();
  }
  showPopMsg();
}

void HomeViewController::viewDidAppear(bool animated) {
  TBaseViewController::viewDidAppear(animated);
  view()->setUserInteractionEnabled(true);
}

void HomeViewController::viewWillDisappear(bool animated) {
  TBaseViewController::viewWillDisappear(animated);
  view()->setUserInteractionEnabled(false);
}

void HomeViewController::groupListCellDidSelect(int64_t section,
                                                int64_t /*row*/,
                                                const ns::Value& groupDict) {
  if (section != 1)
    return;
  if (groupDict.contains(HomeGroupListView::kGroupIdKey))
    openGroup(groupDict);
  else if (groupDict.contains(HomeGroupListView::kExtTabTypeKey))
    openExtraTab(groupDict);
}

void HomeViewController::openGroup(const ns::Value& dict) {
  if (!checkIsLoginQuillon()) {
    GlobalUtils::showMessage(kConnectingText);
    return;
  }
  const std::string groupId = text(dict, HomeGroupListView::kGroupIdKey);
  const std::string name = text(dict, HomeGroupListView::kGroupNameKey);
  TVorClick::event("communi", "class_chat_click",
                   ns::Value::dict({{"class_name", name}, {"groupid", groupId}}));
  const bool organization = flag(dict, HomeGroupListView::kOrganizationGroupKey);
  const bool openable = flag(dict, HomeGroupListView::kGroupOpenAvailableKey) || organization;
  auto chat = openable && GlobalUtils::isLegalString(ns::Value(groupId))
                  ? ChatViewController::initWithConversationChatter(groupId, kGroupConversation)
                  : nullptr;
  if (!chat) {
    GlobalUtils::showMessage(text(dict, HomeGroupListView::kGroupExtInfoKey));
    return;
  }
  ChatHelper::shareInstance()->loadUserProfile(groupId, organization);
  // The chat builds its own title label from the controller's title.
  chat->ui::ViewController::setTitle(name);
  if (organization)
    chat->isNoClassQubGroup = true;
  chat->quillonGroupSendAvailable = flag(dict, HomeGroupListView::kGroupSendAvailableKey);
  pushScreen(chat);
}

void HomeViewController::openExtraTab(const ns::Value& dict) {
  const int64_t count = getUnreadMsgNum(dict);
  clearUnreadMsgNum(dict);
  switch (ov::dict::longLongValueForKey(dict, HomeGroupListView::kExtTabTypeKey, 0)) {
    case 0:
      TVorClick::event(
          "m_iPGsHxDd", "o_KcetIMkK",
          ns::Value::dict({{"etc", ns::Value::dict({{"s0", text(dict, "ext_tab_name")}})}}));
      LocalGlobalUtils::webViewPage(ns::Value::dict({{"url", ov::dict::objectForNULLKey(dict, "ext_tab_url")}}),
                                    navigationController());
      break;
    case 1:
      pushScreen(std::make_shared<HomeworkDynamicViewController>());
      break;
    case 2:
      TVorClick::event("communi", "system_message_click");
      pushScreen(std::make_shared<MessageViewController>());
      break;
    case 3:
      pushScreen(std::make_shared<MyOrderWebController>());
      break;
    case 4: {
      auto page = std::make_shared<MywebViewController>();
      page->atitle = std::string(kFeedbackTitle);
      page->url = StartupSettings::webBase() + kFeedbackPath;
      pushScreen(page);
      break;
    }
    case 5:
      pushScreen(std::make_shared<TCustomerServiceCenterController>());
      break;
    case 6: {
      auto account = std::make_shared<OfficialAccountViewController>();
      account->setExtDicInfo(dict);
      account->setExtTabMessageCount(static_cast<int32_t>(count));
      pushScreen(account);
      break;
    }
    default:
      break;
  }
}

void HomeViewController::pushScreen(const std::shared_ptr<ui::ViewController>& screen) {
  auto nav = navigationController();
  if (!nav)
    return;
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

void HomeViewController::loginQuillonSuccess() {
  if (groupListView) {
    groupListView->hideGroupErrorView();
    GlobalUtils::dismissMBHudFromView(groupListView);
  }
  // Brings the client's group records up to date; the answers are not used.
  dispatch::Queue::global().async([] {
    auto manager = QXClient::sharedClient().groupManager();
    if (!manager)
      return;
    manager->loadAllMyGroupsFromDB();
    std::optional<QXError> error;
    manager->getMyGroupsFromServerWithError(&error);
  });
}

void HomeViewController::loginQuillonFailed() {
  if (!groupListView)
    return;
  groupListView->showGroupErrorView();
  GlobalUtils::dismissMBHudFromView(groupListView);
}

void HomeViewController::didLoginFromOtherDevice() {
  if (groupListView)
    groupListView->showGroupErrorView();
}

void HomeViewController::didRemovedFromServer() {
  if (groupListView)
    groupListView->showGroupErrorView();
}

bool HomeViewController::checkIsLoginQuillon() const {
  return QXClient::sharedClient().isLoggedIn();
}

int64_t HomeViewController::getUnreadMsgNum(const ns::Value& dict) const {
  const int64_t type =
      ov::dict::longLongValueForKey(dict, HomeGroupListView::kExtTabMessageTypeKey, 0);
  return ns::UserDefaults::standard()->integerForKey(HomeGroupListView::extTabMessageCountKey(type));
}

void HomeViewController::clearUnreadMsgNum(const ns::Value& dict) const {
  const int64_t type =
      ov::dict::longLongValueForKey(dict, HomeGroupListView::kExtTabMessageTypeKey, 0);
  auto defaults = ns::UserDefaults::standard();
  defaults->setInteger(0, HomeGroupListView::extTabMessageCountKey(type));
  defaults->synchronize();
}

void HomeViewController::setupPopMsg() {
  auto pop = MSPopUp::shareMSPopUp();
  pop->clearOldMsg();
  pop->showViewController = std::static_pointer_cast<ui::ViewController>(shared_from_this());
  pop->updataMsg();
}

void HomeViewController::showPopMsg() {
  MSPopUp::shareMSPopUp()->showPopMsg();
}
