#pragma once
// The shared helper of the class-group operations. It joins the parent to a
// public group a platform page asks for: the platform's blocked check, the
// IM join (skipped for a member; "already joined" counts as joined), the
// platform's join notice, then the group's chat. Main thread, except the IM
// join on a background queue; the blocked and member checks block.
// It also gives the Chinese text of an IM client error.
//
// Membership changes go to the IM service first and are then told to the
// platform by the quit notice; a failed notice leaves the IM side changed.
// It also starts the loading of a group's member profiles and tells whether
// a user is among a group's owners. It holds no state.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

struct QXError;

namespace ui {
class ViewController;
}

class ChatHelper {
 public:
  static constexpr const char* kNoChatUserText = "没有登录聊天系统";
  static constexpr const char* kNoGroupIdText = "没有群id，无法加入群";
  static constexpr const char* kLeavingText = "退出群聊中";
  static constexpr const char* kWaitText = "请稍候...";
  static constexpr const char* kNoQuitUserText = "没有退群用户";
  static constexpr const char* kNoQuitGroupIdText = "没有群id，无法退群";
  static constexpr const char* kQuitNoticePath = "parent/qsv/chatgroup/notify/quit.vpage";
  static constexpr const char* kBlockedCheckPath = "parent/qsv/chatgroup/check/blocked.vpage";
  static constexpr const char* kJoinNoticePath = "parent/qsv/chatgroup/notify/join.vpage";
  static constexpr const char* kBlockedText = "您已被该群移除不能加入";
  // The IM client's code for a group the user has joined already.
  static constexpr int32_t kAlreadyJoinedCode = 601;

  static std::shared_ptr<ChatHelper> shareInstance();

  // `json`: {"groupId", "groupName"}; the chat opens on the screen's stack.
  void joinPublicGroup(const std::string& json,
                       const std::shared_ptr<ui::ViewController>& viewController);
  // Asks the platform, blocking, whether the user may not join the group;
  // true also when the check fails (with "请求失败请稍后重试." when it was
  // not answered, the reply's message for "400", nothing for other replies).
  bool checkBlocked(const std::string& username, const std::string& groupId);
  // Whether the user is among the group's occupants, fetched blocking; false
  // when the fetch fails.
  bool groupIsContainsUser(const std::string& username, const std::string& groupId);
  // Tells the platform of the join; on success opens the prepared chat on
  // the screen's stack, on failure shows why (the IM side stays joined).
  void joinServerGroup(const std::string& username,
                       const std::string& groupId,
                       const std::shared_ptr<ui::ViewController>& viewController,
                       const std::shared_ptr<ui::ViewController>& chatViewController);

  // Leaves the group in the IM service (on a background queue, "退出群聊中"
  // over the screen's view meanwhile), then sends the quit notice for the
  // parent. A failed leave shows the error's own description as the
  // screen's hint and sends nothing. The screen is kept alive until it is done.
  void exitGroup(const std::string& groupId, const std::shared_ptr<ui::ViewController>& viewController);
  // Tells the platform that `usernames` left the group ("blocked": removed by
  // the owner). On success, when the first user is the parent, the screen's
  // stack pops to its root and "reFreshHome" is posted.
  void exitServerGroup(const std::vector<std::string>& usernames,
                       const std::string& groupId,
                       const std::shared_ptr<ui::ViewController>& viewController,
                       bool blocked);
  // Removes the users from the group in the IM service, blocking. Once the
  // service accepted it, they leave the group's stored member lists too; a
  // refusal changes nothing.
  void removeOccupants(const std::string& groupId,
                       const std::vector<std::string>& usernameArray,
                       std::optional<QXError>* error);
  // Starts loading the group's member profiles on a background queue: the
  // owner and member lists for an organisation group (`organizationGroup`),
  // else the teacher and parent lists.
  void loadUserProfile(const std::string& groupId, bool organizationGroup);
  // Whether an entry of `ownerList` has "quil_lon_user_id" equal, as text,
  // to `username`.
  bool checkOwner(const std::string& username, const ns::Value& ownerList) const;

  // The text shown for an IM client error; nullopt for a code without one.
  std::optional<std::string> formatErrorDescription(const QXError& error) const;

  // A screen's hint: a short text over the screen's view (the app window
  // when there is no screen) that lets touches through and hides after 2 s.
  // The group operations report the IM side's refusals with it.
  static void showHint(const std::string& text,
                       const std::shared_ptr<ui::ViewController>& viewController);
};
