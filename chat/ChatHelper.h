#pragma once
// The shared helper of the class-group operations. For now it checks a
// page's request to join a public group: without a signed-in chat user it
// shows "没有登录聊天系统", without a legal group id "没有群id，无法加入群".
// Joining and opening the group chat come with the messages tab. Main thread.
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

  static std::shared_ptr<ChatHelper> shareInstance();

  // `json`: {"groupId", "groupName"}; the chat opens on the screen's stack.
  void joinPublicGroup(const std::string& json,
                       const std::shared_ptr<ui::ViewController>& viewController);

  // Leaves the group in the IM service (on a background queue, "退出群聊中"
  // over the screen's view meanwhile), then sends the quit notice for the
  // parent. A failed leave shows the error's own description and sends
  // nothing. The screen is kept alive until it is done.
  void exitGroup(const std::string& groupId, const std::shared_ptr<ui::ViewController>& viewController);
  // Tells the platform that `usernames` left the group ("blocked": removed by
  // the owner). On success, when the first user is the parent, the screen's
  // stack pops to its root and "reFreshHome" is posted.
  void exitServerGroup(const std::vector<std::string>& usernames,
                       const std::string& groupId,
                       const std::shared_ptr<ui::ViewController>& viewController,
                       bool blocked);
  // Removes the users from the group in the IM service, blocking.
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
};
