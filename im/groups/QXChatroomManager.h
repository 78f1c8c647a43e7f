#pragma once
// The core's chatroom manager: the chatrooms the user is in and the chatroom
// listeners. Every change of the joined list goes to the joined-chatrooms
// function (the core client routes it to the chat manager).

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/groups/QXChatroomManagerInterface.h"
#include "im/protocol/MucEventHandler.h"
#include "im/runtime/QXMap.h"
#include "im/runtime/QXSet.h"
#include "im/runtime/QXTaskQueue.h"
#include "im/session/QXConnectionListener.h"
#include "im/session/QXManagerBase.h"

namespace quillon {

class QXChatManager;
class QXConfigManager;
class QXDatabase;
class QXSessionManager;

class QXChatroomManager : public QXChatroomManagerInterface,
                          public QXManagerBase,
                          public QXGroupPrivateListener,
                          public protocol::MucEventHandler,
                          public QXConnectionListener {
 public:
  using ChatroomList = std::vector<std::shared_ptr<QXChatroom>>;
  using JoinedChatroomsCallback = std::function<void(const ChatroomList&)>;

  QXChatroomManager(std::shared_ptr<QXConfigManager> configManager,
                    std::shared_ptr<QXSessionManager> sessionManager,
                    std::shared_ptr<QXDatabase> database, QXChatManager* chatManager);
  ~QXChatroomManager() override;
  QXChatroomManager(const QXChatroomManager&) = delete;
  QXChatroomManager& operator=(const QXChatroomManager&) = delete;

  // ---- QXChatroomManagerInterface ----
  void addListener(QXChatroomManagerListener* listener) override;
  void removeListener(QXChatroomManagerListener* listener) override;
  void clearListeners() override;

  // Replaces the function told the joined list (id order) at every change;
  // an empty function does nothing.
  void setJoinedChatroomsCallback(JoinedChatroomsCallback callback);
  std::shared_ptr<QXChatroom> joinedChatroomById(const std::string& chatroomId) const;

  // ---- QXManagerBase ----
  void onLogin() override {}
  // Logout: the user is in no chatroom any more.
  void onDestroy() override;
  // ---- QXGroupPrivateListener ----
  void onLeave(QXGroupPrivate& record, int32_t reason) override;
  std::string currentUserName() override;
  // ---- protocol::MucEventHandler ----
  void handleMucEvent(const protocol::MUCBody& body) override;
  // ---- QXConnectionListener ----
  void onConnect() override {}
  void onDisconnect(std::shared_ptr<QXError> /*error*/) override {}
  void onPong() override {}

 private:
  QXSet<QXChatroomManagerListener*> listeners_;
  std::shared_ptr<QXConfigManager> configManager_;
  std::shared_ptr<QXSessionManager> sessionManager_;
  std::shared_ptr<QXDatabase> database_;
  QXChatManager* chatManager_;
  std::string chatDomain_;
  std::string conferenceDomain_;
  QXMap<std::string, std::shared_ptr<QXChatroom>> joinedChatrooms_;
  std::mutex callbackMutex_;
  JoinedChatroomsCallback joinedChatroomsCallback_;
  std::shared_ptr<QXTaskQueueThread> callbackThread_;
};

}  // namespace quillon
