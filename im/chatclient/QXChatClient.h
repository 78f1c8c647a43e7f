#pragma once
// The single entry object of the instant-messaging core. It owns the core
// client implementation, which builds and wires every manager, runs login,
// auto-login and logout across them, and makes the REST calls on the
// logged-in user's account. All calls block; callers use background queues.

#include <cstdint>
#include <memory>
#include <string>

#include "im/runtime/QXError.h"
#include "im/runtime/QXMap.h"
#include "im/session/QXConfigManager.h"

namespace quillon {

class QXAttributeValue;
class QXChatClientImpl;
class QXChatConfigs;
class QXChatManagerInterface;
class QXChatroomManagerInterface;
class QXConnectionListener;
class QXContactManagerInterface;
class QXDatabase;
class QXGroupManagerInterface;

class QXChatClient {
 public:
  using PushConfigs = QXMap<std::string, QXAttributeValue>;

  // Builds the whole core over the configs; nothing goes to the network.
  static std::unique_ptr<QXChatClient> create(const std::shared_ptr<QXChatConfigs>& configs);
  virtual ~QXChatClient();
  QXChatClient(const QXChatClient&) = delete;
  QXChatClient& operator=(const QXChatClient&) = delete;

  virtual void onNetworkChanged(int32_t type);
  // The core's end, before it is released: every transfer under way ends
  // now and none begins; a login waiting for the server gives up.
  void endTransfers();

  std::shared_ptr<QXError> createAccount(const std::string& userName, const std::string& password);
  std::shared_ptr<QXError> login(const std::string& userName, const std::string& password);
  std::shared_ptr<QXError> autoLogin(const std::string& userName, const std::string& password);
  void logout();
  QXConfigManager::LoginInfo loginInfo() const;

  void addConnectionListener(QXConnectionListener* listener);
  void removeConnectionListener(QXConnectionListener* listener);
  std::shared_ptr<QXChatConfigs> getChatConfigs() const;

  QXChatManagerInterface* getChatManager() const;
  QXGroupManagerInterface* getGroupManager() const;
  QXChatroomManagerInterface* getChatroomManager() const;
  QXContactManagerInterface* getContactManager() const;
  std::shared_ptr<QXDatabase> getDatabase() const;

  // REST calls on the logged-in user's account; the code goes into `error`.
  std::string getPushConfigsFromServer(QXError& error);
  std::string updatePushConfigsToServer(QXError& error, const PushConfigs& configs);
  void bindDeviceToken(const std::string& deviceToken, const std::string& notifierName,
                       QXError& error);
  void updateDeviceInfo(const std::string& osVersion, const std::string& model,
                        const std::string& sdkVersion, const std::string& deviceUuid,
                        const std::string& deviceToken, QXError& error);

  bool isConnected() const;
  bool isLoggedIn() const;
  void reconnect();
  void sendPing();
  // 201 and no token while not logged in.
  std::shared_ptr<QXError> getUserToken(std::string& token, bool refetch);

  QXChatClientImpl& impl() const { return *impl_; }

 private:
  QXChatClient();

  std::unique_ptr<QXChatClientImpl> impl_;
};

}  // namespace quillon
