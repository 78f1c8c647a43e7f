#pragma once
// The core's contact manager: the user's roster and blacklist, and the
// contact listeners. Lists are read over REST and kept in memory and in the
// user's database; changes go out as roster operations over the sync
// protocol, and roster events pushed by the server change the lists and
// reach the listeners on the session's callback thread.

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
class QXSemaphoreTracker;
class QXSessionManager;

// The contact listeners in registration order; each posting operation calls
// them all on the calling thread, under the list's recursive lock (a listener
// may register or remove listeners from inside a call).
class ContactListenerHandler {
 public:
  void registerContactListener(QXContactListener* listener);
  void removeContactListener(QXContactListener* listener);
  void onContactAdded(const std::string& userName);
  void onContactDeleted(const std::string& userName);
  void onContactInvited(const std::string& userName, const std::string& reason);
  void onContactAgreed(const std::string& userName);
  void onContactRefused(const std::string& userName);

 private:
  template <class Call>
  void each(Call call);
  QXVector<QXContactListener*> listeners_;
};

class QXContactManager : public QXContactManagerInterface,
                         public QXManagerBase,
                         public protocol::RosterEventHandler,
                         public protocol::SyncTrackHandler {
 public:
  // Roster operation numbers of the sync protocol.
  enum RosterOperation : int {
    GET_ROSTER = 0,
    GET_BLACKLIST = 1,
    ADD = 2,
    REMOVE = 3,
    ACCEPT = 4,
    DECLINE = 5,
    BAN = 6,
    ALLOW = 7,
    REMOTE_ACCEPT = 8,
    REMOTE_DECLINE = 9,
  };
  static constexpr int64_t kWaitTimeoutMs = 40000;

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
  NameList allContacts(QXError& error) override;
  NameList getContactsFromServer(QXError& error) override;
  NameList getContactsFromDB(QXError& error) override;
  void inviteContact(const std::string& userName, const std::string& reason,
                     QXError& error) override;
  void deleteContact(const std::string& userName, QXError& error) override;
  void acceptInvitation(const std::string& userName, QXError& error) override;
  void declineInvitation(const std::string& userName, QXError& error) override;
  NameList blacklist(QXError& error) override;
  NameList getBlackListFromServer(QXError& error) override;
  NameList getBlackListFromDB(QXError& error) override;
  void saveBlackList(const NameList& userNames, QXError& error) override;
  void addToBlackList(const std::string& userName, bool both, QXError& error) override;
  void removeFromBlackList(const std::string& userName, QXError& error) override;

  // ---- QXManagerBase ----
  void onLogin() override {}
  // Logout: the lists belong to the user who leaves.
  void onDestroy() override { clearContactCache(); }
  void clearContactCache();

  // ---- protocol::RosterEventHandler: posted to the callback thread ----
  void handleRosterEvent(int operation, const protocol::JID& from, const std::string& reason,
                         const std::string& rosterVer) override;
  // ---- protocol::SyncTrackHandler: the server's answer to a roster upload ----
  void onOperationAck(const protocol::SyncDL& syncDL, int operation) override;

  QXSemaphoreTracker& tracker() { return *tracker_; }

 private:
  bool checkLoggedInAndConnected(QXError& error) const;
  bool loggedIn() const;
  // Sends the operation for the users and waits for its signal.
  void rosterOperation(const NameList& userNames, int operation, const std::string& reason,
                       bool both, QXError& error);
  void autoAcceptInvitation(const std::string& userName);
  void sendRoster(const NameList& userNames, int operation, const std::string& reason, bool both);
  void doHandleRosterEvent(int operation, const std::string& userName, const std::string& reason,
                           const std::string& rosterVer);
  // GET of a list under the user's path; `parse` reads a 2xx body and
  // answers whether it had the expected shape.
  template <class Parse>
  void getList(const char* name, const std::string& suffix, QXError& error, Parse parse);
  std::string userPath() const;

  protocol::ChatClient& chatClient_;
  std::shared_ptr<QXConfigManager> configManager_;
  std::shared_ptr<QXDatabase> database_;
  QXChatManager* chatManager_;
  QXSessionManager* sessionManager_;
  std::unique_ptr<ContactListenerHandler> listeners_;
  std::unique_ptr<QXSemaphoreTracker> tracker_;
  QXVector<std::string> contacts_;
  QXVector<std::string> blacklist_;
};

}  // namespace quillon
