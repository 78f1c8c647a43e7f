#include "im/session/QXChatManager.h"

#include <utility>

#include "im/groups/data/QXChatroom.h"
#include "im/protocol/ChatClient.h"
#include "im/runtime/QXEncryptProvider.h"
#include "im/runtime/QXError.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXSemaphoreTracker.h"
#include "im/session/QXChatManagerListener.h"
#include "im/session/QXConfigManager.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXCallback.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"

namespace quillon {

namespace {


// Id -> entry, the first of a repeated id kept; built outside the map's lock.
template <class T, class IdOf>
std::map<std::string, std::shared_ptr<T>> firstById(const std::vector<std::shared_ptr<T>>& list,
                                                    IdOf idOf) {
  std::map<std::string, std::shared_ptr<T>> out;
  for (const auto& item : list)
    if (item) out.emplace(idOf(*item), item);
  return out;
}

}  // namespace

QXChatManager::QXChatManager(std::shared_ptr<QXConfigManager> configManager,
                             std::shared_ptr<QXSessionManager> sessionManager,
                             std::shared_ptr<QXDatabase> database)
    : configManager_(std::move(configManager)),
      sessionManager_(std::move(sessionManager)),
      database_(std::move(database)) {
  callbackThread_ = sessionManager_->callbackThread();
  sessionManager_->chatClient().registerChatHandler(this);
  tracker_ = std::make_shared<QXSemaphoreTracker>();
  sendQueue_ = std::make_shared<QXTaskQueue>(1);
  attachmentSendQueue_ = std::make_shared<QXTaskQueue>(2);
  outcomeQueue_ = std::make_shared<QXTaskQueue>(1);
  downloadQueue_ = std::make_shared<QXTaskQueue>(2);
  conversationManager_ = std::make_unique<QXConversationManager>(this, database_);
  conferenceDomain_ = configManager_->conferenceDomain();
}

QXChatManager::~QXChatManager() {
  // A send loop blocked in a keyed wait ends now rather than at its time
  // limit, and one that begins a wait from now on ends it at once, so
  // releasing the queues (which joins their threads) never waits, and the
  // connection closes with the core instead of living on with a send.
  tracker_->close(kCancelLogout);
  sendQueue_.reset();
  attachmentSendQueue_.reset();
  // After the send queues, whose last sends post their outcomes here.
  outcomeQueue_.reset();
  downloadQueue_.reset();
  protocol::ChatClient& client = sessionManager_->chatClient();
  client.removeChatHandler(this);
  client.removeMucOperations(this);
  clearListeners();
  conversationManager_.reset();
  std::lock_guard<std::mutex> lk(encryptMutex_);
  encryptProvider_.reset();
}

// ---- forwarding ----

void QXChatManager::removeConversation(const std::string& conversationId, bool deleteMessages) {
  conversationManager_->removeConversation(conversationId, deleteMessages);
}

std::shared_ptr<QXConversation> QXChatManager::conversationWithType(
    const std::string& conversationId, int32_t type, bool createIfNotExist) {
  return conversationManager_->conversationWithType(conversationId, type, createIfNotExist, true);
}

QXChatManager::ConversationList QXChatManager::getConversations() {
  return conversationManager_->getConversations();
}

QXChatManager::ConversationList QXChatManager::loadAllConversationsFromDB() {
  return conversationManager_->loadAllConversationsFromDB();
}

bool QXChatManager::importMessages(const MessageList& messages) {
  return database_->insertMessages(messages);
}

std::shared_ptr<QXMessage> QXChatManager::getMessage(const std::string& messageId) {
  return database_->loadMessage(messageId);
}

// ---- listeners and the encrypt provider ----

void QXChatManager::addListener(QXChatManagerListener* listener) {
  if (listener) listeners_.insert(listener);
}

void QXChatManager::removeListener(QXChatManagerListener* listener) { listeners_.erase(listener); }

void QXChatManager::clearListeners() { listeners_.clear(); }

void QXChatManager::setEncryptProvider(std::shared_ptr<QXEncryptProviderInterface> provider) {
  std::lock_guard<std::mutex> lk(encryptMutex_);
  encryptProvider_ = std::move(provider);
}

std::shared_ptr<QXEncryptProviderInterface> QXChatManager::getEncryptProvider(
    bool createIfMissing) {
  std::lock_guard<std::mutex> lk(encryptMutex_);
  if (!encryptProvider_ && createIfMissing)
    encryptProvider_ = std::make_shared<QXEncryptProviderImpl>();
  return encryptProvider_;
}

// ---- caches ----

std::shared_ptr<QXMessage> QXChatManager::findMessage(const std::string& messageId) {
  std::shared_ptr<QXMessage> message;
  if (sendingCache_.find(messageId, message)) return message;
  if ((message = conversationManager_->getMessage(messageId))) return message;
  // A message answered but not yet stored under the server's id is still
  // cached under the id it was sent with.
  std::lock_guard<std::recursive_mutex> lk(sendingCache_.mutex());
  for (const auto& [id, sending] : sendingCache_.data())
    if (sending->msgId() == messageId) return sending;
  return nullptr;
}

void QXChatManager::cacheSendingMessage(const std::shared_ptr<QXMessage>& message) {
  if (message) sendingCache_.insert(message->msgId(), message);
}

bool QXChatManager::isLoggedInAs(const std::string& userName) const {
  if (sessionManager_->loginState() != QXSessionManager::LOGGED_IN) return false;
  const std::string current = configManager_->loginUserName();
  return !current.empty() && current == userName;
}

void QXChatManager::onUpdateMyGroupList(const GroupList& groups) {
  auto fresh = firstById(groups, [](const QXGroup& g) { return g.groupId(); });
  std::lock_guard<std::recursive_mutex> lk(joinedGroups_.mutex());
  joinedGroups_.data().swap(fresh);
}

void QXChatManager::onUpdateJoinedChatrooms(
    const std::vector<std::shared_ptr<QXChatroom>>& chatrooms) {
  auto fresh = firstById(chatrooms, [](const QXChatroom& c) { return c.chatroomId(); });
  std::lock_guard<std::recursive_mutex> lk(joinedChatrooms_.mutex());
  joinedChatrooms_.data().swap(fresh);
}

void QXChatManager::setGroupManager(QXGroupProvider* groupManager) {
  groupManager_.store(groupManager);
}

// ---- notifications ----

template <class Call>
void QXChatManager::notifyListeners(Call call) {
  callbackThread_->addCarriedTask([this, call = std::move(call)] { forEachListener(call); });
}

void QXChatManager::forEachListener(const std::function<void(QXChatManagerListener&)>& call) {
  // Under the set's lock, as the session tells its listeners: a listener is
  // never called once its removal returned (its owner may be gone by then).
  std::lock_guard<std::recursive_mutex> lk(listeners_.mutex());
  for (QXChatManagerListener* listener : listeners_.snapshot())
    if (listeners_.contains(listener)) call(*listener);
}

void QXChatManager::postStatusChange(const std::shared_ptr<QXMessage>& message,
                                     const std::shared_ptr<QXError>& error, bool attachment) {
  if (attachment)
    callbackMessageAttachmentsStatusChanged(message, error);
  else
    callbackMessageStatusChanged(message, error);
}

void QXChatManager::callbackSuccess(const std::shared_ptr<QXCallback>& callback,
                                    const std::shared_ptr<QXMessage>& message, bool attachment) {
  if (!callback) {
    postStatusChange(message, std::make_shared<QXError>(QXError::QX_NO_ERROR), attachment);
    return;
  }
  callbackThread_->addTask([this, callback, message, attachment] {
    if (!callback->onSuccess())
      postStatusChange(message, std::make_shared<QXError>(QXError::QX_NO_ERROR), attachment);
  });
}

void QXChatManager::callbackError(const std::shared_ptr<QXCallback>& callback,
                                  const std::shared_ptr<QXMessage>& message,
                                  const std::shared_ptr<QXError>& error, bool attachment) {
  if (!callback) {
    postStatusChange(message, error, attachment);
    return;
  }
  callbackThread_->addTask([this, callback, message, error, attachment] {
    if (!callback->onFail(error)) postStatusChange(message, error, attachment);
  });
}

void QXChatManager::callbackProgress(const std::shared_ptr<QXCallback>& callback,
                                     const std::shared_ptr<QXMessage>& /*message*/, int percent) {
  if (!callback) return;
  callbackThread_->addTask([callback, percent] { callback->onProgress(percent); });
}

void QXChatManager::callbackMessageStatusChanged(const std::shared_ptr<QXMessage>& message,
                                                 const std::shared_ptr<QXError>& error) {
  notifyListeners([message, error](QXChatManagerListener& l) {
    l.onMessageStatusChanged(message, error);
  });
}

void QXChatManager::callbackMessageAttachmentsStatusChanged(
    const std::shared_ptr<QXMessage>& message, const std::shared_ptr<QXError>& error) {
  notifyListeners([message, error](QXChatManagerListener& l) {
    l.onMessageAttachmentsStatusChanged(message, error);
  });
}

void QXChatManager::callbackMessageHasReadReceipts(const MessageList& messages) {
  notifyListeners([messages](QXChatManagerListener& l) { l.onReceiveHasReadAcks(messages); });
}

void QXChatManager::callbackMessageDeliveryReceipts(const MessageList& messages) {
  notifyListeners(
      [messages](QXChatManagerListener& l) { l.onReceiveHasDeliveredAcks(messages); });
}

void QXChatManager::callbackReceievedCmdMessages(const MessageList& messages) {
  notifyListeners([messages](QXChatManagerListener& l) { l.onReceiveCmdMessages(messages); });
}

void QXChatManager::onUpdateConversationList(const ConversationList& conversations) {
  notifyListeners([conversations](QXChatManagerListener& l) {
    l.onUpdateConversationList(conversations);
  });
}

// ---- connection and logout ----

void QXChatManager::onConnect() {
  debugLog() << "QXChatManager::onConnect()";
  tracker_->cancelAll(kCancelConnected);
}

void QXChatManager::onDisconnect(std::shared_ptr<QXError> error) {
  debugLog() << "QXChatManager::onDisconnect()";
  if (!error || error->code != QXError::USER_NOT_LOGIN) tracker_->cancelAll(kCancelDisconnected);
}

void QXChatManager::onDestroy() {
  conversationManager_->clearConversations();
  tracker_->cancelAll(kCancelLogout);
  joinedGroups_.clear();
  joinedChatrooms_.clear();
  // The cache holds every send whose outcome is not stored yet: one the
  // server answered ends as the answer says, though its loop has not acted
  // on it yet (it then finds the status set, and its outcome task finds the
  // message gone and stores nothing); one still unanswered ends failed.
  std::lock_guard<std::recursive_mutex> lk(sendingCache_.mutex());
  for (const auto& [id, message] : sendingCache_.data()) {
    const auto status = message->status();
    auto running = answers_.find(id);
    if (running != answers_.end() && running->second)
      message->setStatus(*running->second <= 0 ? QXMessage::SUCCESS : QXMessage::FAIL);
    else if (status == QXMessage::NEW || status == QXMessage::DELIVERING)
      message->setStatus(QXMessage::FAIL);
    // Stored under its id before sending, which an answer may have changed.
    if (!isCmdMessage(message)) conversationManager_->updateSentMessage(id, message);
  }
  sendingCache_.data().clear();
}

}  // namespace quillon
