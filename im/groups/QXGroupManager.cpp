#include "im/groups/QXGroupManager.h"

#include <utility>

#include "im/protocol/ChatClient.h"
#include "im/runtime/QXError.h"
#include "im/session/QXConfigManager.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXDatabase.h"

namespace quillon {

QXGroupManager::QXGroupManager(std::shared_ptr<QXConfigManager> configManager,
                               std::shared_ptr<QXSessionManager> sessionManager,
                               std::shared_ptr<QXDatabase> database, QXChatManager* chatManager)
    : configManager_(std::move(configManager)),
      sessionManager_(std::move(sessionManager)),
      database_(std::move(database)),
      chatManager_(chatManager) {
  chatDomain_ = configManager_->chatDomain();
  callbackThread_ = sessionManager_->callbackThread();
  sessionManager_->chatClient().registerMucEventHandler(this);
}

QXGroupManager::~QXGroupManager() { sessionManager_->chatClient().removeMucEventHandler(this); }

void QXGroupManager::addListener(QXGroupManagerListener* listener) {
  if (listener) listeners_.insert(listener);
}

void QXGroupManager::removeListener(QXGroupManagerListener* listener) {
  listeners_.erase(listener);
}

void QXGroupManager::clearListeners() { listeners_.clear(); }

std::shared_ptr<QXGroup> QXGroupManager::groupWithId(const std::string& groupId) {
  std::lock_guard<std::recursive_mutex> lk(groupRegistry_.mutex());
  auto& registry = groupRegistry_.data();
  if (auto it = registry.find(groupId); it != registry.end()) {
    if (auto live = it->second.lock()) return live;
    registry.erase(it);
  }
  auto group = std::make_shared<QXGroup>(groupId);
  registry.emplace(groupId, group);
  return group;
}

std::shared_ptr<QXGroup> QXGroupManager::myGroupWithId(const std::string& groupId) const {
  return myGroups_.get(groupId).value_or(nullptr);
}

std::shared_ptr<QXGroup> QXGroupManager::fetchGroupInfo(const std::string& groupId,
                                                        QXError& error, bool includeMembers) {
  if (sessionManager_->loginState() != QXSessionManager::LOGGED_IN) {
    error.setErrorCode(QXError::USER_NOT_LOGIN);
    return nullptr;
  }
  if (groupId.empty()) {
    error.setErrorCode(QXError::GROUP_INVALID_ID);
    return nullptr;
  }
  auto group = groupWithId(groupId);
  const int32_t code = group->getPrivate().fetchSpecification(*configManager_, includeMembers);
  if (code != QXError::QX_NO_ERROR) {
    error.setErrorCode(code);
    return nullptr;
  }
  return group;
}

void QXGroupManager::addMyGroup(const std::shared_ptr<QXGroup>& group) {
  if (!group) return;
  myGroups_.insert(group->groupId(), group);
  database_->saveGroup(group);
  callbackMyGroupListUpdate();
}

void QXGroupManager::callbackMyGroupListUpdate() {
  GroupList groups;
  for (const auto& [id, group] : myGroups_.snapshot()) groups.push_back(group);
  callbackThread_->addTask([this, groups = std::move(groups)] {
    for (QXGroupManagerListener* listener : listeners_.snapshot())
      listener->onUpdateMyGroupList(groups);
  });
}

void QXGroupManager::onDestroy() {
  QXMap<std::string, std::weak_ptr<QXGroup>>::Container registry;
  {
    std::lock_guard<std::recursive_mutex> lk(groupRegistry_.mutex());
    registry.swap(groupRegistry_.data());
  }
  myGroups_.clear();
  for (const auto& [id, weak] : registry)
    if (auto group = weak.lock()) group->getPrivate().resetMuc();
}

void QXGroupManager::handleMucEvent(const protocol::MUCBody& /*body*/) {}

void QXGroupManager::onLeave(QXGroupPrivate& /*record*/, int32_t /*reason*/) {}

std::string QXGroupManager::currentUserName() { return configManager_->loginUserName(); }

void QXGroupManager::onDisconnect(std::shared_ptr<QXError> /*error*/) {}

}  // namespace quillon
