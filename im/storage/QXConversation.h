#pragma once
// One conversation: the thread of messages with one user, group or
// chatroom. The messages live in the database; the conversation keeps its
// counters and latest message in step with every change made through it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "im/storage/QXMessageBody.h"

namespace quillon {

class QXConversationPrivate;
class QXDatabase;
class QXMessage;

class QXConversation {
 public:
  enum ConversationType : int32_t { CHAT = 0, GROUPCHAT = 1, CHATROOM = 2 };
  using MessageList = std::vector<std::shared_ptr<QXMessage>>;

  // The id is kept with ASCII letters in lower case.
  QXConversation(const std::string& conversationId, int32_t type, const std::string& ext);
  virtual ~QXConversation();
  QXConversation(const QXConversation&) = delete;
  QXConversation& operator=(const QXConversation&) = delete;

  const std::string& conversationId() const;
  int32_t conversationType() const;
  int32_t unreadMessagesCount() const;
  int32_t messagesCount() const;
  std::shared_ptr<QXMessage> latestMessage() const;
  std::string extField() const;
  bool setExtField(const std::string& ext);

  // True when stored; a message already stored is not counted again.
  bool insertMessage(const std::shared_ptr<QXMessage>& message);
  bool removeMessage(const std::string& msgId);
  bool updateMessage(const std::shared_ptr<QXMessage>& message);
  bool markMessageAsRead(const std::string& msgId, bool isRead);
  bool markAllMessagesAsRead(bool isRead);
  bool clearAllMessages();

  std::shared_ptr<QXMessage> loadMessage(const std::string& msgId) const;
  std::shared_ptr<QXMessage> latestMessageFromOthers() const;
  // Direction 0: older than the reference; otherwise newer. Lists run from
  // older to newer.
  MessageList loadMoreMessages(const std::string& refMsgId, int32_t count, int32_t direction) const;
  // A negative time means now.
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

  QXConversationPrivate& getPrivate() const { return *d_; }

 private:
  std::unique_ptr<QXConversationPrivate> d_;
};

}  // namespace quillon
