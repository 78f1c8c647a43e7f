#pragma once
// Chatroom events for the app. Every method is optional (an empty body);
// calls arrive on the queue the delegate registered with.

#include <cstdint>
#include <memory>
#include <string>

class QXChatroom;

class QXChatroomManagerDelegate {
 public:
  using Chatroom = std::shared_ptr<QXChatroom>;

  virtual ~QXChatroomManagerDelegate() = default;
  virtual void didReceiveUserJoinedChatroom(const Chatroom& /*aChatroom*/,
                                            const std::string& /*aUsername*/) {}
  virtual void didReceiveUserLeavedChatroom(const Chatroom& /*aChatroom*/,
                                            const std::string& /*aUsername*/) {}
  // The user is out of the chatroom: 0 removed, 1 the chatroom was destroyed.
  virtual void didReceiveKickedFromChatroom(const Chatroom& /*aChatroom*/, int32_t /*aReason*/) {}
};
