#pragma once
// What the core client owns and how it runs: creation and wiring of the
// path utility, log, database, configuration, session and the chat, group,
// chatroom and contact managers; login, auto-login and logout across them;
// the user-account REST calls; and their teardown in a fixed order.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "im/runtime/QXError.h"
#include "im/runtime/QXHttpRequest.h"

namespace quillon {

class QXChatConfigs;
class QXChatManager;
class QXChatroomManager;
class QXConfigManager;
class QXConnectionListener;
class QXContactManager;
class QXDatabase;
class QXGroupManager;
class QXPathUtil;
class QXSessionManager;

class QXChatClientImpl {
 public:
  // Every REST call of the core client is limited to this (half of it for
  // connecting).
  static constexpr int64_t kRestTimeoutSeconds = 40;

  QXChatClientImpl();
  virtual ~QXChatClientImpl();
  QXChatClientImpl(const QXChatClientImpl&) = delete;
  QXChatClientImpl& operator=(const QXChatClientImpl&) = delete;

  void init(const std::shared_ptr<QXChatConfigs>& configs);

  virtual std::shared_ptr<QXError> login(const std::string& userName, const std::string& password);
  virtual std::shared_ptr<QXError> autoLogin(const std::string& userName,
                                             const std::string& password);
  // The session's logout, every manager's logout hook, the database closed.
  virtual void logout();
  virtual void addConnectionListener(QXConnectionListener* listener);
  virtual void removeConnectionListener(QXConnectionListener* listener);
  virtual std::shared_ptr<QXError> createAccount(const std::string& userName,
                                                 const std::string& password);
  virtual std::shared_ptr<QXChatConfigs> getChatConfigs() const;
  virtual void onNetworkChanged(int32_t type);
  // The core's end: every HTTP transfer under way (downloads, uploads, REST
  // calls) ends now instead of at its time limit, none begins any more, and
  // a login waiting for the server gives up. For good: the core goes next.
  void endTransfers();

  // One call on "/users/<login user>" (GET or PUT), with one repeat after a
  // refused token; the response body, the code in `error`.
  std::string userResourceRequest(const std::string& method,
                                  const QXHttpRequest::Parameters& parameters, QXError& error);

  QXChatManager* chatManager() const { return chatManager_.get(); }
  QXGroupManager* groupManager() const { return groupManager_.get(); }
  QXChatroomManager* chatroomManager() const { return chatroomManager_.get(); }
  QXContactManager* contactManager() const { return contactManager_.get(); }
  const std::shared_ptr<QXSessionManager>& sessionManager() const { return sessionManager_; }
  const std::shared_ptr<QXDatabase>& database() const { return database_; }
  const std::shared_ptr<QXConfigManager>& configManager() const { return configManager_; }
  const std::shared_ptr<QXPathUtil>& pathUtil() const { return pathUtil_; }

 private:
  // Ends the shared log's file when it is in this client's log folder.
  void endLog();
  // The checks a login passes before anything is opened: app key, user name,
  // password, and the session's state. None when the login may go on.
  std::shared_ptr<QXError> checkLogin(const std::string& userName, const std::string& password);
  std::shared_ptr<QXError> runLogin(const std::string& userName, const std::string& password,
                                    bool isAutoLogin);

  std::unique_ptr<QXChatManager> chatManager_;
  std::unique_ptr<QXGroupManager> groupManager_;
  std::unique_ptr<QXChatroomManager> chatroomManager_;
  std::unique_ptr<QXContactManager> contactManager_;
  std::shared_ptr<QXSessionManager> sessionManager_;
  std::shared_ptr<QXDatabase> database_;
  std::shared_ptr<QXConfigManager> configManager_;
  std::shared_ptr<QXPathUtil> pathUtil_;
  std::recursive_mutex mutex_;
};

}  // namespace quillon
