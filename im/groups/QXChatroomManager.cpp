#include "im/groups/QXChatroomManager.h"

#include <utility>

#include "im/protocol/ChatClient.h"
#include "im/session/QXConfigManager.h"
#include "im/session/QXSessionManager.h"

namespace quillon {

QXChatroomManager::QXChatroomManager(std::shared_ptr<QXConfigManager> configManager,
                                     std::shared_ptr<QXSessionManager> sessionManager,
                                     std::shared_ptr<QXDatabase> database,
                                     QXChatManager* chatManager)
    : configManager_(std::move(configManager)),
      sessionManager_(std::move(sessionManager)),
      database_(std::move(database)),
      chatManager_(chatManager) {
  chatDomain_ = configManager_->chatDomain();
  conferenceDomain_ = configManager_->conferenceDomain();
  callbackThread_ = sessionManager_->callbackThread();
  sessionManager_->chatClient().registerMucEventHandler(this);
}

QXChatroomManager::~QXChatroomManager() {
  sessionManager_->chatClient().removeMucEventHandler(this);
}

void QXChatroomManager::addListener(QXChatroomManagerListener* listener) {
  if (listener) listeners_.insert(listener);
}

void QXChatroomManager::removeListener(QXChatroomManagerListener* listener) {
  listeners_.erase(listener);
}

void QXChatroomManager::clearListeners() { listeners_.clear(); }

void QXChatroomManager::setJoinedChatroomsCallback(JoinedChatroomsCallback callback) {
  std::lock_guard<std::mutex> lk(callbackMutex_);
  joinedChatroomsCallback_ = std::move(callback);
}

std::shared_ptr<QXChatroom> QXChatroomManager::joinedChatroomById(
    const std::string& chatroomId) const {
  return joinedChatrooms_.get(chatroomId).value_or(nullptr);
}

void QXChatroomManager::onDestroy() { joinedChatrooms_.clear(); }

void QXChatroomManager::onLeave(QXGroupPrivate& /*record*/, int32_t /*reason*/) {}

std::string QXChatroomManager::currentUserName() { return configManager_->loginUserName(); }

void QXChatroomManager::handleMucEvent(const protocol::MUCBody& /*body*/) {}

}  // namespace quillon
