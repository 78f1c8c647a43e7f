#pragma once
// The shared helper of the class-group operations. For now it checks a
// page's request to join a public group: without a signed-in chat user it
// shows "没有登录聊天系统", without a legal group id "没有群id，无法加入群".
// Joining and opening the group chat come with the messages tab. Main thread.
// It also gives the Chinese text of an IM client error.

#include <memory>
#include <optional>
#include <string>

struct QXError;

namespace ui {
class ViewController;
}

class ChatHelper {
 public:
  static constexpr const char* kNoChatUserText = "没有登录聊天系统";
  static constexpr const char* kNoGroupIdText = "没有群id，无法加入群";

  static std::shared_ptr<ChatHelper> shareInstance();

  // `json`: {"groupId", "groupName"}; the chat opens on the screen's stack.
  void joinPublicGroup(const std::string& json,
                       const std::shared_ptr<ui::ViewController>& viewController);

  // The text shown for an IM client error; nullopt for a code without one.
  std::optional<std::string> formatErrorDescription(const QXError& error) const;
};
