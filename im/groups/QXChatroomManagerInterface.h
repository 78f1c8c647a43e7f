#pragma once
// The chatroom manager's operations offered to the client interface, and its
// listener, told on the session's callback thread.

#include <string>

#include "im/groups/data/QXChatroom.h"

namespace quillon {

class QXChatroomManagerListener {
 public:
  virtual ~QXChatroomManagerListener() = default;
  virtual void onLeaveChatroom(const std::shared_ptr<QXChatroom>& /*chatroom*/,
                               QXChatroom::QXChatroomLeaveReason /*reason*/) {}
  virtual void onMemberJoinedChatroom(const std::shared_ptr<QXChatroom>& /*chatroom*/,
                                      const std::string& /*member*/) {}
  virtual void onMemberLeftChatroom(const std::shared_ptr<QXChatroom>& /*chatroom*/,
                                    const std::string& /*member*/) {}
};

class QXChatroomManagerInterface {
 public:
  virtual ~QXChatroomManagerInterface() = default;
  // Listeners are borrowed and held once however often they are added.
  virtual void addListener(QXChatroomManagerListener* listener) = 0;
  virtual void removeListener(QXChatroomManagerListener* listener) = 0;
  virtual void clearListeners() = 0;
};

}  // namespace quillon
