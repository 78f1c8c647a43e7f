#include "im/groups/QXContactManager.h"

#include <utility>

#include "im/protocol/ChatClient.h"

namespace quillon {

QXContactManager::QXContactManager(protocol::ChatClient& chatClient,
                                   std::shared_ptr<QXConfigManager> configManager,
                                   std::shared_ptr<QXDatabase> database,
                                   QXChatManager* chatManager, QXSessionManager* sessionManager)
    : chatClient_(chatClient),
      configManager_(std::move(configManager)),
      database_(std::move(database)),
      chatManager_(chatManager),
      sessionManager_(sessionManager) {
  chatClient_.registerRosterEventHandler(this);
}

QXContactManager::~QXContactManager() {
  chatClient_.removeRosterEventHandler(this);
  chatClient_.removeMucOperations(this);
}

void QXContactManager::addContactListener(QXContactListener* listener) {
  if (!listener) return;
  std::lock_guard<std::recursive_mutex> lk(listeners_.mutex());
  for (auto* held : listeners_.data())
    if (held == listener) return;
  listeners_.data().push_back(listener);
}

void QXContactManager::removeContactListener(QXContactListener* listener) {
  listeners_.erase(listener);
}

void QXContactManager::handleRosterEvent(int /*operation*/, const protocol::JID& /*from*/,
                                         const std::string& /*reason*/,
                                         const std::string& /*rosterVer*/) {}

}  // namespace quillon
