#include "im/storage/QXConversationManager.h"

#include "im/runtime/QXTimingCollector.h"
#include "im/runtime/QXUtils.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXConversationPrivate.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"

namespace quillon {

using Lock = std::lock_guard<std::recursive_mutex>;

QXConversationManager::QXConversationManager(QXConversationManagerListener* listener,
                                             std::shared_ptr<QXDatabase> database)
    : listener_(listener), database_(std::move(database)) {}

QXConversationManager::~QXConversationManager() = default;

QXConversationManager::ConversationList QXConversationManager::snapshot() const {
  ConversationList list;
  Lock lk(conversations_.mutex());
  list.reserve(conversations_.data().size());
  for (const auto& [id, c] : conversations_.data())
    list.push_back(c);
  return list;
}

QXConversationManager::ConversationList QXConversationManager::loadAllConversationsFromDB() {
  const int64_t start = currentTimeMicros();
  ConversationList list;
  if (database_)
    list = database_->loadAllConversations(conversations_);
  std::map<std::string, std::shared_ptr<QXConversation>> fresh;
  int64_t total = 0;
  for (const auto& c : list) {
    c->getPrivate().setDatabase(database_);
    if (fresh.emplace(c->conversationId(), c).second)
      total += c->messagesCount();
  }
  const auto size = static_cast<int32_t>(fresh.size());
  {
    Lock lk(conversations_.mutex());
    conversations_.data() = std::move(fresh);
  }
  loaded_.store(true);
  logLoadConversationsTime(start, currentTimeMicros(), size, static_cast<int32_t>(total));
  return list;
}

QXConversationManager::ConversationList QXConversationManager::getConversations() {
  if (loaded_.load())
    return snapshot();
  return loadAllConversationsFromDB();
}

std::shared_ptr<QXConversation> QXConversationManager::conversationWithType(
    const std::string& conversationId,
    int32_t type,
    bool create,
    bool persist) {
  const std::string key = toLowerString(conversationId);
  std::shared_ptr<QXConversation> found;
  if (conversations_.find(key, found))
    return found;
  if (!create)
    return nullptr;
  auto conversation = std::make_shared<QXConversation>(key, type, "");
  QXConversationPrivate& d = conversation->getPrivate();
  d.setDatabase(database_);
  if (database_) {
    Lock lk(d.lock);
    database_->loadConversation(d);
  }
  if (!persist)
    return conversation;
  if (database_)
    database_->insertConversation(conversation);
  {
    // Another thread may have kept one under the key meanwhile: everyone
    // gets that one, so one object counts the conversation's messages.
    Lock lk(conversations_.mutex());
    auto [it, inserted] = conversations_.data().emplace(key, conversation);
    if (!inserted)
      return it->second;
  }
  if (loaded_.load())
    callbackUpdateConversationList();
  return conversation;
}

void QXConversationManager::removeConversation(const std::string& conversationId,
                                               bool removeMessages) {
  const std::string key = toLowerString(conversationId);
  if (database_) {
    database_->removeConversation(key, removeMessages);
    // Message rows match their id exactly: also those filed in the given
    // letter case.
    if (removeMessages && key != conversationId) {
      database_->removeConversationMessages(conversationId);
    }
  }
  if (conversations_.erase(key) > 0)
    callbackUpdateConversationList();
}

void QXConversationManager::clearConversations() {
  conversations_.clear();
  loaded_.store(false);
}

void QXConversationManager::callbackUpdateConversationList() {
  if (!listener_)
    return;
  const auto list = snapshot();
  listener_->onUpdateConversationList(list);
}

std::shared_ptr<QXMessage> QXConversationManager::getMessage(const std::string& msgId) {
  return database_ ? database_->loadMessage(msgId) : nullptr;
}

void QXConversationManager::insertMessage(const std::shared_ptr<QXMessage>& message) {
  if (database_)
    database_->insertMessage(message);
}

bool QXConversationManager::insertMessages(const std::vector<std::shared_ptr<QXMessage>>& messages,
                                           const ConversationList& conversations,
                                           std::vector<bool>& newRows) {
  newRows.assign(messages.size(), false);
  if (!database_ || conversations.size() != messages.size())
    return false;
  std::vector<bool> counted(messages.size(), false);
  for (size_t i = 0; i < messages.size(); ++i) {
    if (messages[i] && conversations[i])
      counted[i] = conversations[i]->getPrivate().adoptMessage(*messages[i]);
  }
  if (!database_->insertMessages(messages, nullptr, &newRows))
    return false;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (counted[i] && newRows[i])
      conversations[i]->getPrivate().countNewMessage(messages[i]);
  }
  return true;
}

void QXConversationManager::updateMessage(const std::shared_ptr<QXMessage>& message) {
  if (database_)
    database_->updateMessage(message);
}

void QXConversationManager::updateSentMessage(const std::string& sentId,
                                              const std::shared_ptr<QXMessage>& message) {
  if (database_)
    database_->updateSentMessage(sentId, message);
}

void QXConversationManager::updateSentMessages(
    const std::vector<std::pair<std::string, std::shared_ptr<QXMessage>>>& outcomes) {
  if (database_ && !outcomes.empty())
    database_->updateSentMessages(outcomes);
}

bool QXConversationManager::updateMessageId(const std::string& oldId, const std::string& newId) {
  return database_ && database_->updateMessageId(oldId, newId);
}

}  // namespace quillon
