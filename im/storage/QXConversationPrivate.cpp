#include "im/storage/QXConversationPrivate.h"

#include "im/runtime/QXUtils.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"

namespace quillon {

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

// A page of the conversation's messages filtered by body type or keyword;
// a negative time means now.
template <class Filter>
QXConversationPrivate::MessageList loadFiltered(const QXConversationPrivate& conversation,
                                                const Filter& filter,
                                                int64_t timestamp,
                                                int32_t count,
                                                const std::string& sender,
                                                int32_t direction) {
  auto db = conversation.getDatabase();
  if (!db)
    return {};
  if (timestamp < 0)
    timestamp = currentTimeMillis();
  return db->loadMoreConversationMessages(conversation.conversationId, timestamp, filter, count,
                                          sender, direction);
}

}  // namespace

QXConversationPrivate::QXConversationPrivate(const std::string& id,
                                             int32_t type,
                                             const std::string& ext)
    : conversationId(toLowerString(id)), type(type), ext(ext) {}

QXConversationPrivate::~QXConversationPrivate() = default;

void QXConversationPrivate::setDatabase(const std::shared_ptr<QXDatabase>& db) {
  Lock lk(lock);
  database_ = db;
}

std::shared_ptr<QXDatabase> QXConversationPrivate::getDatabase() const {
  Lock lk(lock);
  return database_;
}

bool QXConversationPrivate::setExtField(const std::string& text) {
  auto db = getDatabase();
  if (!db || !db->updateConversationExt(conversationId, text))
    return false;
  Lock lk(lock);
  ext = text;
  return true;
}

bool QXConversationPrivate::insertMessage(const std::shared_ptr<QXMessage>& message) {
  if (!message)
    return false;
  auto db = getDatabase();
  if (!db)
    return false;
  const bool here = adoptMessage(*message);
  bool inserted = false;
  if (!db->insertMessage(message, &inserted))
    return false;
  // A message already stored is not counted again.
  if (here && inserted)
    countNewMessage(message);
  return true;
}

bool QXConversationPrivate::adoptMessage(QXMessage& message) const {
  // Conversation ids are held in lower case: a message filed under the same
  // id in other letter case is stored under this conversation's id, so its
  // row is found by every later load and count.
  const std::string messageConversation = message.conversationId();
  if (messageConversation == conversationId)
    return true;
  if (toLowerString(messageConversation) != conversationId)
    return false;
  message.setConversationId(conversationId);
  return true;
}

void QXConversationPrivate::countNewMessage(const std::shared_ptr<QXMessage>& message) {
  Lock lk(lock);
  ++messagesCount;
  if (!message->isRead() && message->msgDirection() == QXMessage::RECEIVE)
    ++unreadCount;
  if (!latestMessage || latestMessage->localTime() <= message->localTime()) {
    latestMessage = message;
  }
}

bool QXConversationPrivate::removeMessage(const std::string& msgId) {
  auto db = getDatabase();
  if (!db)
    return false;
  auto message = db->loadMessage(msgId);
  if (!message)
    return false;
  bool removed = false;
  if (!db->removeMessage(msgId, &removed))
    return false;
  db->removeMessageAttachments(message);
  if (!removed || message->conversationId() != conversationId)
    return true;
  Lock lk(lock);
  if (latestMessage && latestMessage->msgId() == msgId) {
    latestMessage = db->latestMessage(conversationId);
  }
  if (messagesCount > 0)
    --messagesCount;
  if (!message->isRead() && unreadCount > 0)
    --unreadCount;
  return true;
}

bool QXConversationPrivate::updateMessage(const std::shared_ptr<QXMessage>& message) {
  auto db = getDatabase();
  if (!db || !db->updateMessage(message))
    return false;
  Lock lk(lock);
  db->loadConversation(*this);
  return true;
}

bool QXConversationPrivate::markMessageAsRead(const std::string& msgId, bool isRead) {
  auto db = getDatabase();
  if (!db)
    return false;
  auto message = db->loadMessage(msgId);
  if (!message)
    return false;
  const bool wasRead = message->isRead();
  if (!isRead && !wasRead)
    return false;
  const bool mine = message->conversationId() == conversationId;
  if (wasRead == isRead) {
    // Marking a read message read again uses up one of the unread messages
    // counted on top of the stored ones.
    if (!mine)
      return false;
    Lock lk(lock);
    if (extraUnread > 0 && db->updateConversationUnreadCount(conversationId, extraUnread - 1)) {
      --extraUnread;
      if (unreadCount > 0)
        --unreadCount;
      return true;
    }
    return false;
  }
  if (!db->markMessageAsRead(msgId, isRead))
    return false;
  message->setIsRead(isRead);
  if (mine) {
    Lock lk(lock);
    if (isRead) {
      if (unreadCount > 0)
        --unreadCount;
    } else {
      ++unreadCount;
    }
  }
  return true;
}

bool QXConversationPrivate::markAllMessagesAsRead(bool isRead) {
  auto db = getDatabase();
  if (!db || !db->markAllMessagesAsRead(conversationId, isRead))
    return false;
  Lock lk(lock);
  if (extraUnread > 0) {
    extraUnread = 0;
    db->updateConversationUnreadCount(conversationId, 0);
  }
  unreadCount = isRead ? 0 : messagesCount;
  return true;
}

bool QXConversationPrivate::clearAllMessages() {
  auto db = getDatabase();
  if (!db || !db->removeConversationMessages(conversationId))
    return false;
  Lock lk(lock);
  latestMessage.reset();
  messagesCount = 0;
  unreadCount = 0;
  return true;
}

std::shared_ptr<QXMessage> QXConversationPrivate::loadMessage(const std::string& msgId) const {
  auto db = getDatabase();
  return db ? db->loadMessage(msgId) : nullptr;
}

std::shared_ptr<QXMessage> QXConversationPrivate::latestMessageFromOthers() const {
  auto db = getDatabase();
  return db ? db->latestMessageFromOthers(conversationId) : nullptr;
}

QXConversationPrivate::MessageList QXConversationPrivate::loadMoreMessages(
    const std::string& refMsgId,
    int32_t count,
    int32_t direction) const {
  auto db = getDatabase();
  if (!db)
    return {};
  return db->loadMoreConversationMessages(conversationId, refMsgId, count, direction);
}

QXConversationPrivate::MessageList QXConversationPrivate::loadMoreMessages(
    QXMessageBody::BodyType type,
    int64_t timestamp,
    int32_t count,
    const std::string& sender,
    int32_t direction) const {
  return loadFiltered(*this, type, timestamp, count, sender, direction);
}

QXConversationPrivate::MessageList QXConversationPrivate::loadMoreMessages(
    const std::string& keyword,
    int64_t timestamp,
    int32_t count,
    const std::string& sender,
    int32_t direction) const {
  return loadFiltered(*this, keyword, timestamp, count, sender, direction);
}

QXConversationPrivate::MessageList QXConversationPrivate::loadMoreMessages(int64_t startTime,
                                                                           int64_t endTime,
                                                                           int32_t maxCount) const {
  auto db = getDatabase();
  if (!db)
    return {};
  return db->loadMoreConversationMessages(conversationId, startTime, endTime, maxCount);
}

}  // namespace quillon
