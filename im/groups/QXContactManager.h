#pragma once
// The core's contact manager: the user's roster and blacklist, and the
// contact listeners. It hears roster events from the protocol client.

#include <memory>
#include <string>

#include "im/groups/QXContactManagerInterface.h"
#include "im/protocol/RosterEventHandler.h"
#include "im/protocol/SyncTrackHandler.h"
#include "im/runtime/QXVector.h"
#include "im/session/QXManagerBase.h"

namespace quillon {

namespace protocol {
class ChatClient;
}

class QXChatManager;
class QXConfigManager;
class QXDatabase;
class QXSessionManager;

class QXContactManager : public QXContactManagerInterface,
                         public QXManagerBase,
                         public protocol::RosterEventHandler,
                         public protocol::SyncTrackHandler {
 public:
  // The protocol client, the chat manager and the session manager are
  // borrowed; they outlive the manager.
  QXContactManager(protocol::ChatClient& chatClient, std::shared_ptr<QXConfigManager> configManager,
                   std::shared_ptr<QXDatabase> database, QXChatManager* chatManager,
                   QXSessionManager* sessionManager);
  ~QXContactManager() override;
  QXContactManager(const QXContactManager&) = delete;
  QXContactManager& operator=(const QXContactManager&) = delete;

  // ---- QXContactManagerInterface ----
  void addContactListener(QXContactListener* listener) override;
  void removeContactListener(QXContactListener* listener) override;

  // ---- QXManagerBase: logout leaves the manager as it is ----
  void onLogin() override {}
  // ---- protocol::RosterEventHandler ----
  void handleRosterEvent(int operation, const protocol::JID& from, const std::string& reason,
                         const std::string& rosterVer) override;

 private:
  protocol::ChatClient& chatClient_;
  std::shared_ptr<QXConfigManager> configManager_;
  std::shared_ptr<QXDatabase> database_;
  QXChatManager* chatManager_;
  QXSessionManager* sessionManager_;
  QXVector<QXContactListener*> listeners_;
};

}  // namespace quillon
