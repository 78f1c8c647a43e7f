#pragma once
// The chatroom manager's operations offered to the client interface, and its
// listener, told on the session's callback thread.

#include <memory>
#include <string>
#include <vector>

#include "im/groups/data/QXChatroom.h"
#include "im/groups/data/QXCursorResult.h"

namespace quillon {

class QXError;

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
  using ChatroomList = std::vector<std::shared_ptr<QXChatroom>>;

  virtual ~QXChatroomManagerInterface() = default;
  // Listeners are borrowed and held once however often they are added.
  virtual void addListener(QXChatroomManagerListener* listener) = 0;
  virtual void removeListener(QXChatroomManagerListener* listener) = 0;
  virtual void clearListeners() = 0;

  // The one live object of an id while anyone holds it.
  virtual std::shared_ptr<QXChatroom> chatroomWithId(const std::string& chatroomId) = 0;
  virtual ChatroomList fetchAllChatroomsFromServer(QXError& error) = 0;
  virtual std::shared_ptr<QXChatroom> fetchChatroomSpecification(const std::string& chatroomId,
                                                                 QXError& error) = 0;
  // Join and leave block until the server answers (or 40 s pass).
  virtual std::shared_ptr<QXChatroom> joinChatroom(const std::string& chatroomId,
                                                   QXError& error) = 0;
  virtual std::shared_ptr<QXChatroom> leaveChatroom(const std::string& chatroomId,
                                                    QXError& error) = 0;
  virtual std::shared_ptr<QXCursorResult> fetchChatroomsWithCursor(int32_t pageSize,
                                                                   const std::string& cursor,
                                                                   QXError& error) = 0;
  virtual std::shared_ptr<QXChatroom> joinedChatroomById(const std::string& chatroomId) const = 0;
};

}  // namespace quillon
