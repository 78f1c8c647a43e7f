#include "im/storage/QXConversation.h"

#include "im/storage/QXConversationPrivate.h"

namespace quillon {

using Lock = std::lock_guard<std::recursive_mutex>;

QXConversation::QXConversation(const std::string& conversationId,
                               int32_t type,
                               const std::string& ext)
    : d_(std::make_unique<QXConversationPrivate>(conversationId, type, ext)) {}

QXConversation::~QXConversation() = default;

const std::string& QXConversation::conversationId() const {
  return d_->conversationId;
}

int32_t QXConversation::conversationType() const {
  return d_->type;
}

int32_t QXConversation::unreadMessagesCount() const {
  Lock lk(d_->lock);
  return d_->unreadCount;
}

int32_t QXConversation::messagesCount() const {
  Lock lk(d_->lock);
  return d_->messagesCount;
}

std::shared_ptr<QXMessage> QXConversation::latestMessage() const {
  Lock lk(d_->lock);
  return d_->latestMessage;
}

std::string QXConversation::extField() const {
  Lock lk(d_->lock);
  return d_->ext;
}

bool QXConversation::setExtField(const std::string& ext) {
  return d_->setExtField(ext);
}

bool QXConversation::insertMessage(const std::shared_ptr<QXMessage>& message) {
  return d_->insertMessage(message);
}

bool QXConversation::removeMessage(const std::string& msgId) {
  return d_->removeMessage(msgId);
}

bool QXConversation::updateMessage(const std::shared_ptr<QXMessage>& message) {
  return d_->updateMessage(message);
}

bool QXConversation::markMessageAsRead(const std::string& msgId, bool isRead) {
  return d_->markMessageAsRead(msgId, isRead);
}

bool QXConversation::markAllMessagesAsRead(bool isRead) {
  return d_->markAllMessagesAsRead(isRead);
}

bool QXConversation::clearAllMessages() {
  return d_->clearAllMessages();
}

std::shared_ptr<QXMessage> QXConversation::loadMessage(const std::string& msgId) const {
  return d_->loadMessage(msgId);
}

std::shared_ptr<QXMessage> QXConversation::latestMessageFromOthers() const {
  return d_->latestMessageFromOthers();
}

QXConversation::MessageList QXConversation::loadMoreMessages(const std::string& refMsgId,
                                                             int32_t count,
                                                             int32_t direction) const {
  return d_->loadMoreMessages(refMsgId, count, direction);
}

QXConversation::MessageList QXConversation::loadMoreMessages(QXMessageBody::BodyType type,
                                                             int64_t timestamp,
                                                             int32_t count,
                                                             const std::string& sender,
                                                             int32_t direction) const {
  return d_->loadMoreMessages(type, timestamp, count, sender, direction);
}

QXConversation::MessageList QXConversation::loadMoreMessages(const std::string& keyword,
                                                             int64_t timestamp,
                                                             int32_t count,
                                                             const std::string& sender,
                                                             int32_t direction) const {
  return d_->loadMoreMessages(keyword, timestamp, count, sender, direction);
}

QXConversation::MessageList QXConversation::loadMoreMessages(int64_t startTime,
                                                             int64_t endTime,
                                                             int32_t maxCount) const {
  return d_->loadMoreMessages(startTime, endTime, maxCount);
}

}  // namespace quillon
