/*
 * Finds a chatroom by id through the shared client and reads its texts from the core object at
 * each call.
 */
#include "im/client/QXChatroom.h"

#include "im/client/QXChatroomManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXStringUtil.h"
#include "im/groups/data/QXChatroom.h"

std::shared_ptr<QXChatroom> QXChatroom::chatroomWithId(const std::string& chatroomId) {
  // The lookup needs the concrete manager class: a null manager or another implementation fails
  // the cast and ends in nullptr.
  auto manager =
      std::dynamic_pointer_cast<QXChatroomManager>(QXClient::sharedClient().roomManager());
  return manager ? manager->_getCharroomWithId(chatroomId) : nullptr;
}

std::shared_ptr<QXChatroom> QXChatroom::chatroomWithCoreImpl(
    std::shared_ptr<quillon::QXChatroom> impl) {
  return std::make_shared<QXChatroom>(Private{}, std::move(impl));
}

std::optional<std::string> QXChatroom::chatroomId() const {
  // A null impl_ is left to coreText, which gets the getter as a member pointer.
  return QXStringUtil::coreText(impl_, &quillon::QXChatroom::chatroomId);
}

std::optional<std::string> QXChatroom::subject() const {
  return QXStringUtil::coreText(impl_, &quillon::QXChatroom::chatroomSubject);
}

std::optional<std::string> QXChatroom::description() const {
  return QXStringUtil::coreText(impl_, &quillon::QXChatroom::chatroomDescription);
}
