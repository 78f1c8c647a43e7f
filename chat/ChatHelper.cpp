/*
 * Takes a user into and out of IM groups while keeping the IM client and the platform's HTTP
 * notices in step. Joining runs the blocked check, then the member check; a member goes straight
 * to the chat, while anyone else passes through the IM join and joinServerGroup, which opens the
 * chat only when the notice succeeds. Leaving goes from exitGroup to exitServerGroup in the same
 * order. The IM join and leave run on a global queue and return to the main queue before touching
 * a screen. The error table at the centre turns IM codes into text.
 */
#include "chat/ChatHelper.h"

#include "app/AppConfig.h"
#include "app/AppHooks.h"
#include "app/GlobalUtils.h"
#include "app/SuperTabBarController.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "chat/ChatUserProfileManage.h"
#include "chat/ChatViewController.h"
#include "im/client/IQXGroupManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXError.h"
#include "im/client/QXGroup.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Error.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/ViewController.h"

namespace {
constexpr double kHintSeconds = 2;

// The IM client's group manager; null before the client is set up, which
// answers as the client does when it is not initialised.
std::shared_ptr<IQXGroupManager> groupManager() {
  // Callers have to test the result: join, leave and removal turn null into a kGeneral error, and
  // the member check answers false.
  return QXClient::sharedClient().groupManager();
}

// The IM conversation type of groups.
constexpr int32_t kGroupConversation = 1;

}  // namespace

void ChatHelper::showHint(const std::string& text,
                          const std::shared_ptr<ui::ViewController>& screen) {
  std::shared_ptr<ui::View> host = screen ? screen->view() : nullptr;
  // The window stands in both for a null screen and for one whose view is null. With no window
  // either, the text is dropped silently, so late asynchronous steps may call this after their
  // screen has gone.
  if (!host)
    host = AppHooks::appWindow();
  if (!host)
    return;
  auto hud = std::make_shared<ui::ProgressHUD>(host);
  // Each call builds a new HUD, so without this the hidden ones would pile up among the host's
  // subviews.
  hud->removeFromSuperViewOnHide = true;
  hud->mode = ui::ProgressHUD::Mode::Text;
  hud->labelText = text;
  hud->margin = 10;
  hud->yOffset = 180;
  hud->setUserInteractionEnabled(false);
  host->addSubview(hud);
  hud->show(true);
  hud->hide(true, kHintSeconds);
}

std::shared_ptr<ChatHelper> ChatHelper::shareInstance() {
  static const auto instance = std::make_shared<ChatHelper>();
  return instance;
}

// The tests that need no network come first, then the two blocking ones, and only then the IM
// join. Each refusal has shown its own message, if it has one, before this method returns.
void ChatHelper::joinPublicGroup(const std::string& json,
                                 const std::shared_ptr<ui::ViewController>& viewController) {
  auto parsed = ns::JSON::parse(json);
  // JSON that does not parse becomes a default Value instead of an early return, so the group id
  // test further down is what has to stop it.
  const ns::Value request = parsed.ok() ? parsed.value() : ns::Value();
  // The value itself is kept beside its text because the legality test below judges what was sent,
  // while description() has already turned it into a string.
  const ns::Value groupIdValue = ov::dict::objectForNULLKey(request, "groupId");
  const std::string groupId = groupIdValue.description();
  const std::string groupName = ov::dict::objectForNULLKey(request, "groupName").description();
  const std::string username = QXClient::sharedClient().currentUsername();
  if (!GlobalUtils::isLegalString(ns::Value(username))) {
    GlobalUtils::showMessage(kNoChatUserText);
    return;
  }
  if (!GlobalUtils::isLegalString(groupIdValue)) {
    GlobalUtils::showMessage(kNoGroupIdText);
    return;
  }
  if (checkBlocked(username, groupId))
    return;
  // The chat of a group without class, in which parents may send.
  auto chat = ChatViewController::initWithConversationChatter(groupId, kGroupConversation);
  // The chat is prepared completely before the paths split, because the member path and
  // joinServerGroup both push this same object.
  chat->isNoClassQubGroup = true;
  // The chat builds its own title label from the controller's title.
  chat->ui::ViewController::setTitle(groupName);
  chat->quillonGroupSendAvailable = true;
  chat->setHidesBottomBarWhenPushed(true);

  if (groupIsContainsUser(username, groupId)) {
    // Loading only queues background work, so the push that follows does not wait for the
    // profiles.
    loadUserProfile(groupId, true);
    if (auto nav = viewController ? viewController->navigationController() : nullptr)
      nav->pushViewController(chat, true);
    return;
  }
  auto self = shareInstance();
  // The closure holds the screen and the chat strongly, so both last until the join is answered
  // even if the user has left the screen meanwhile.
  dispatch::Queue::global().async([self, username, groupId, viewController, chat] {
    std::optional<QXError> error;
    if (auto manager = groupManager())
      manager->joinPublicGroup(groupId, &error);
    else
      error = QXError(QXError::kGeneral, "SDK has not initialize.");
    dispatch::Queue::main().async([self, username, groupId, viewController, chat, error] {
      // Code 601 falls through to the notice as if the join had just succeeded, while 604, for
      // example, stops here with its text as a hint and the platform is told nothing.
      if (error && error->code != kAlreadyJoinedCode) {
        showHint(self->formatErrorDescription(*error).value_or(""), viewController);
        return;
      }
      self->joinServerGroup(username, groupId, viewController, chat);
    });
  });
}

// Returns false for one kind of reply only: result "success" with "blocked" not true. With
// {"result": "success", "blocked": true} it shows kBlockedText and returns true.
bool ChatHelper::checkBlocked(const std::string& username, const std::string& groupId) {
  GlobalUtils::showMessageToView(kWaitText, nullptr);
  ns::Error error;
  error.code = 0;
  const ns::Value reply = TNetWorkManager::sharedClient()->httpRequset(
      AppConfig::apiUrl(kBlockedCheckPath), "POST",
      ns::Value::dict({{"quil_lon_user_id", username}, {"quil_lon_group_id", groupId}}), &error);
  // The wait indicator goes before the reply is examined, so no return below can leave it up and
  // it does not overlap a message.
  GlobalUtils::dismiss();
  if (reply.isNil()) {
    // A reply that is no JSON carries the JSON reader's error; only a request
    // that was not answered is told to the parent.
    if (error.domain != ns::kCocoaErrorDomain)
      GlobalUtils::showMessage(TNetWorkManager::kRequestFailedText);
    return true;
  }
  const std::string result = ov::dict::objectForNULLKey(reply, "result").description();
  if (result == "success") {
    if (ov::dict::boolValueForKey(reply, "blocked", false)) {
      GlobalUtils::showMessage(kBlockedText);
      return true;
    }
    return false;
  }
  if (result == "400") {
    GlobalUtils::showMessage(ov::dict::objectForNULLKey(reply, "message").description());
    return true;
  }
  return true;
}

// A mistaken false costs little: joinPublicGroup then tries the join, and the IM client's "already
// joined" answer counts as success.
bool ChatHelper::groupIsContainsUser(const std::string& username, const std::string& groupId) {
  auto manager = groupManager();
  if (!manager)
    return false;
  std::optional<QXError> error;
  auto group = manager->fetchGroupInfo(groupId, true, &error);
  // The client answers its record also on error, with the members it knew.
  if (error || !group)
    return false;
  // The list itself can be absent, which is different from empty; both answer false.
  const auto occupants = group->occupants();
  if (!occupants)
    return false;
  for (const auto& name : *occupants)
    if (name == username)
      return true;
  return false;
}

// Expects the IM join to be done already. The screen and the chat are held strongly until the
// reply, unlike in exitServerGroup, since the chat exists only to be pushed from here.
void ChatHelper::joinServerGroup(const std::string& username,
                                 const std::string& groupId,
                                 const std::shared_ptr<ui::ViewController>& viewController,
                                 const std::shared_ptr<ui::ViewController>& chatViewController) {
  GlobalUtils::showMessageToView(kWaitText, nullptr);
  auto self = shareInstance();
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kJoinNoticePath),
      ns::Value::dict({{"quil_lon_user_id", username}, {"quil_lon_group_id", groupId}}),
      [self, groupId, viewController, chatViewController](const ns::Value&) {
        // Both handlers take down the indicator shown above as their first step; a handler without
        // it would leave the indicator on the screen.
        GlobalUtils::dismissMBHudFromView(nullptr);
        TVorClick::event("m_GJ8yeWN6", "o_buiYjpXH",
                         ns::Value::dict({{"etc", ns::Value::dict({{"s0", groupId}})}}));
        self->loadUserProfile(groupId, true);
        if (auto nav = viewController ? viewController->navigationController() : nullptr)
          nav->pushViewController(chatViewController, true);
      },
      [](const std::string& message) {
        GlobalUtils::dismissMBHudFromView(nullptr);
        GlobalUtils::showMessage(message);
        TVorClick::event("m_GJ8yeWN6", "o_ZdqO0g1p",
                         ns::Value::dict({{"etc", ns::Value::dict({{"s1", message}})}}));
      });
}

namespace {

// The Chinese text shown for each IM client error code that has one.
struct ErrorText {
  int32_t code;
  const char* text;
};

// The search takes the first match, so a repeated code would hide its later row. 601 has no row
// because joinPublicGroup treats it as success.
constexpr ErrorText kErrorTexts[] = {
    {100, "无效的appKey"},
    {101, "用户名无效"},
    {102, "密码无效"},
    {103, "URL无效"},
    {200, "用户已登录"},
    {201, "用户未登录"},
    {206, "当前用户在另一台设备上登录"},
    {207, "当前用户从服务器端被删掉"},
    {300, "服务器未连接"},
    {301, "连接服务器超时"},
    {302, "服务器忙碌"},
    {303, "未知服务器错误"},
    {400, "文件没有找到"},
    {401, "文件无效"},
    {402, "上传文件失败"},
    {403, "下载文件失败"},
    {500, "消息无效"},
    {501, "消息内容包含敏感信息"},
    {502, "单位时间发送消息超过上限"},
    {600, "群ID无效"},
    {603, "没有权限进行该操作"},
    {604, "群成员个数已达到上限"},
    {605, "群不能存在"},
};

}  // namespace

void ChatHelper::exitGroup(const std::string& groupId,
                           const std::shared_ptr<ui::ViewController>& viewController) {
  // The view is read once and carried through both closures, so the indicator is removed from the
  // same view it was put on.
  std::shared_ptr<ui::View> view = viewController ? viewController->view() : nullptr;
  GlobalUtils::showMessageToView(kLeavingText, view);
  auto self = shareInstance();
  dispatch::Queue::global().async([self, groupId, viewController, view] {
    std::optional<QXError> error;
    if (auto manager = groupManager())
      manager->leaveGroup(groupId, &error);
    else
      error = QXError(QXError::kGeneral, "SDK has not initialize.");
    dispatch::Queue::main().async([self, groupId, viewController, view, error] {
      GlobalUtils::dismissMBHudFromView(view);
      if (error) {
        showHint(error->errorDescription, viewController);
        return;
      }
      // The list holds just the current user, so exitServerGroup recognises the user's own leave
      // and returns the stack to its root.
      self->exitServerGroup({QXClient::sharedClient().currentUsername()}, groupId, viewController,
                            false);
    });
  });
}

void ChatHelper::exitServerGroup(const std::vector<std::string>& usernames,
                                 const std::string& groupId,
                                 const std::shared_ptr<ui::ViewController>& viewController,
                                 bool blocked) {
  // The indicator goes up before the arguments are checked, so both early returns have to take it
  // down again.
  GlobalUtils::showMessageToView(kWaitText, nullptr);
  if (usernames.empty()) {
    GlobalUtils::dismissMBHudFromView(nullptr);
    GlobalUtils::showMessage(kNoQuitUserText);
    return;
  }
  if (!GlobalUtils::isLegalString(ns::Value(groupId))) {
    GlobalUtils::dismissMBHudFromView(nullptr);
    GlobalUtils::showMessage(kNoQuitGroupIdText);
    return;
  }
  // Joins the names with commas and no trailing one: {"a", "b"} gives "a,b" and {"a"} gives "a".
  std::string joined;
  for (const auto& name : usernames)
    joined += (joined.empty() ? "" : ",") + name;
  // Only the first name decides, and front() relies on the empty check above. For the user "a",
  // {"a", "b"} is an own leave and {"b", "a"} is not. The answer is fixed now, so a sign-out
  // before the reply cannot change it.
  const bool ownLeave = usernames.front() == QXClient::sharedClient().currentUsername();
  ns::Value params = ns::Value::dict({{"quil_lon_user_ids", joined},
                                      {"quil_lon_group_id", groupId},
                                      {"blocked", blocked ? 1 : 0}});
  // A weak reference keeps the request from holding the screen. If the screen is gone when the
  // reply comes, the pop is skipped but the home notification is still posted.
  std::weak_ptr<ui::ViewController> weak = viewController;
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kQuitNoticePath), std::move(params),
      [weak, groupId, ownLeave](const ns::Value&) {
        GlobalUtils::dismissMBHudFromView(nullptr);
        if (ownLeave) {
          if (auto screen = weak.lock())
            if (auto nav = screen->navigationController())
              nav->popToRootViewControllerAnimated(true);
          ov::postNotification(kReFreshHomeNotification);
        }
        TVorClick::event("m_GJ8yeWN6", "o_vv8Em1Tl",
                         ns::Value::dict({{"etc", ns::Value::dict({{"s0", groupId}})}}));
      },
      [](const std::string& message) {
        GlobalUtils::dismissMBHudFromView(nullptr);
        GlobalUtils::showMessage(message);
      });
}

void ChatHelper::removeOccupants(const std::string& groupId,
                                 const std::vector<std::string>& usernameArray,
                                 std::optional<QXError>* error) {
  // The result is collected locally because `error` may be null. When it is given it is always
  // overwritten, so success clears an old error left in it.
  std::optional<QXError> outcome;
  if (auto manager = groupManager()) {
    manager->removeOccupants(usernameArray, groupId, &outcome);
    // The service took them out (all but the user, whom it never removes):
    // so do the stored lists the member screens read, which are fetched
    // again only when the group is opened.
    if (!outcome) {
      // For the user "a", removing {"a", "b"} takes only "b" out of the stored lists.
      const std::string self = QXClient::sharedClient().currentUsername();
      std::vector<std::string> removed;
      for (const auto& name : usernameArray)
        if (name != self)
          removed.push_back(name);
      ChatUserProfileManage::shareInstance()->removeUsersFromLocal(groupId, removed);
    }
  } else {
    outcome = QXError(QXError::kGeneral, "SDK has not initialize.");
  }
  if (error)
    *error = std::move(outcome);
}

// Returns at once. The global queue is concurrent, so two loads started one after the other may
// finish in either order.
void ChatHelper::loadUserProfile(const std::string& groupId, bool organizationGroup) {
  dispatch::Queue::global().async([groupId, organizationGroup] {
    auto manager = ChatUserProfileManage::shareInstance();
    if (organizationGroup)
      manager->loadRemoteOrgUserProfiles(groupId);
    else
      manager->loadRemoteUserProfiles(groupId);
  });
}

bool ChatHelper::checkOwner(const std::string& username, const ns::Value& ownerList) const {
  // Without a user name nobody is owner, whatever the entries lack.
  if (username.empty() || !ownerList.isArray())
    return false;
  for (size_t i = 0; i < ownerList.count(); ++i) {
    if (ov::dict::objectForNULLKey(ownerList.at(i), "quil_lon_user_id").description() == username)
      return true;
  }
  return false;
}

// Leaves the fallback to the caller: 604 gives its text, 601 gives nullopt, which joinPublicGroup
// would turn into an empty hint.
std::optional<std::string> ChatHelper::formatErrorDescription(const QXError& error) const {
  for (const auto& entry : kErrorTexts) {
    if (entry.code == error.code) return std::string(entry.text);
  }
  return std::nullopt;
}
