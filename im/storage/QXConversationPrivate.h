#pragma once
// The state of one conversation: its lower-case id and type, latest message,
// message and unread counts, ext text, the stored unread offset and the
// per-user database. Every field is guarded by `lock`; the database fills
// the fields when it loads a conversation (the caller holds the lock where
// the conversation is shared). Lock order: conversation, then database.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/storage/QXMessageBody.h"

namespace quillon {

class QXDatabase;
class QXMessage;

class QXConversationPrivate {
 public:
  using MessageList = std::vector<std::shared_ptr<QXMessage>>;

  QXConversationPrivate(const std::string& id, int32_t type, const std::string& ext);
  virtual ~QXConversationPrivate();
  QXConversationPrivate(const QXConversationPrivate&) = delete;
  QXConversationPrivate& operator=(const QXConversationPrivate&) = delete;

  void setDatabase(const std::shared_ptr<QXDatabase>& db);
  std::shared_ptr<QXDatabase> getDatabase() const;

  bool setExtField(const std::string& ext);
  bool insertMessage(const std::shared_ptr<QXMessage>& message);
  // The two halves of insertMessage, for storing several messages at once:
  // files the message under this conversation's id when it names it in
  // another letter case (false when it names another conversation), and
  // counts a message that made a new row here.
  bool adoptMessage(QXMessage& message) const;
  void countNewMessage(const std::shared_ptr<QXMessage>& message);
  bool removeMessage(const std::string& msgId);
  bool updateMessage(const std::shared_ptr<QXMessage>& message);
  bool markMessageAsRead(const std::string& msgId, bool isRead);
  bool markAllMessagesAsRead(bool isRead);
  bool clearAllMessages();

  std::shared_ptr<QXMessage> loadMessage(const std::string& msgId) const;
  std::shared_ptr<QXMessage> latestMessageFromOthers() const;
  MessageList loadMoreMessages(const std::string& refMsgId, int32_t count, int32_t direction) const;
  MessageList loadMoreMessages(QXMessageBody::BodyType type,
                               int64_t timestamp,
                               int32_t count,
                               const std::string& sender,
                               int32_t direction) const;
  MessageList loadMoreMessages(const std::string& keyword,
                               int64_t timestamp,
                               int32_t count,
                               const std::string& sender,
                               int32_t direction) const;
  MessageList loadMoreMessages(int64_t startTime, int64_t endTime, int32_t maxCount) const;

  mutable std::recursive_mutex lock;
  const std::string conversationId;  // lower case, fixed at construction
  const int32_t type;
  std::shared_ptr<QXMessage> latestMessage;
  int32_t messagesCount = 0;
  int32_t unreadCount = 0;
  std::string ext;
  int32_t extraUnread = 0;

 private:
  std::shared_ptr<QXDatabase> database_;
};

}  // namespace quillon
