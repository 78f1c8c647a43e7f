#pragma once
// The core's chatroom manager: the chatrooms the user is in and the chatroom
// listeners. Every change of the joined list goes to the joined-chatrooms
// function (the core client routes it to the chat manager).

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "im/groups/QXChatroomManagerInterface.h"
#include "im/groups/QXOperatingRecords.h"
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
  std::shared_ptr<QXChatroom> chatroomWithId(const std::string& chatroomId) override;
  ChatroomList fetchAllChatroomsFromServer(QXError& error) override;
  std::shared_ptr<QXChatroom> fetchChatroomSpecification(const std::string& chatroomId,
                                                         QXError& error) override;
  std::shared_ptr<QXChatroom> joinChatroom(const std::string& chatroomId, QXError& error) override;
  std::shared_ptr<QXChatroom> leaveChatroom(const std::string& chatroomId,
                                            QXError& error) override;
  // Sends "?limit=" + size and "&cursor=" + the cursor when the size is above 0.
  std::shared_ptr<QXCursorResult> fetchChatroomsWithCursor(int32_t pageSize,
                                                           const std::string& cursor,
                                                           QXError& error) override;
  std::shared_ptr<QXChatroom> joinedChatroomById(const std::string& chatroomId) const override;

  // Replaces the function told the joined list (id order) at every change;
  // an empty function does nothing.
  void setJoinedChatroomsCallback(JoinedChatroomsCallback callback);
  // One element of a list reply; none when it has no id.
  std::shared_ptr<QXChatroom> parseChatroom(const rapidjson::Value& element);

  // ---- QXManagerBase ----
  // After a login: the chatrooms still stored are left (now, or on connect).
  void onLogin() override { leaveAllJoinedChatrooms(); }
  // Logout: the user is in no chatroom any more; channels are dropped.
  void onDestroy() override;
  // ---- QXGroupPrivateListener ----
  void onLeave(QXGroupPrivate& record, int32_t reason) override;
  std::string currentUserName() override;
  void onMemberJoined(QXGroupPrivate& record, const std::string& member) override;
  void onMemberLeft(QXGroupPrivate& record, const std::string& member) override;
  // ---- protocol::MucEventHandler ----
  void handleMucEvent(const protocol::MUCBody& body) override;
  // ---- QXConnectionListener ----
  void onConnect() override { leavePendingChatrooms(); }
  void onDisconnect(std::shared_ptr<QXError> error) override;
  void onPong() override {}

  // For tests: the manager's own task thread (login and reconnect leaving).
  std::shared_ptr<QXTaskQueueThread> taskThread() const { return taskThread_; }
  bool isPendingLeave(const std::string& chatroomId) const;

 private:
  bool loggedIn() const;
  bool connected() const;
  bool networkAvailable() const;
  bool ownerMayNotLeave(const QXChatroom& chatroom);
  bool deleteMessagesOnLeave() const;
  void setChatroomMuc(const std::shared_ptr<QXChatroom>& chatroom);
  void addJoinedChatroom(const std::shared_ptr<QXChatroom>& chatroom);
  void removeJoinedChatroom(const std::string& chatroomId, bool deleteConversation);
  void callbackMyChatroomListUpdate();
  void callbackLeaveChatroom(const std::shared_ptr<QXChatroom>& chatroom, int32_t reason);
  void callbackMemberJoin(const std::shared_ptr<QXChatroom>& chatroom, const std::string& member);
  void callbackMemberLeave(const std::shared_ptr<QXChatroom>& chatroom, const std::string& member);
  void leaveAllJoinedChatrooms();
  void leavePendingChatrooms();
  void clearReleasedChatrooms();
  std::shared_ptr<QXChatroom> joinedByRecord(const QXGroupPrivate& record) const;
  // Runs a record operation with the chatroom listed as operating.
  template <class Op>
  int32_t operate(const std::shared_ptr<QXChatroom>& chatroom, Op op);
  // The listing request; fills `list` and answers the reply's cursor.
  std::string fetchList(const std::string& query, ChatroomList& list, QXError& error);
  template <class Call>
  void notifyListeners(Call call);

  QXSet<QXChatroomManagerListener*> listeners_;
  std::shared_ptr<QXConfigManager> configManager_;
  std::shared_ptr<QXSessionManager> sessionManager_;
  std::shared_ptr<QXDatabase> database_;
  QXChatManager* chatManager_;
  std::string chatDomain_;
  std::string conferenceDomain_;
  QXMap<std::string, std::shared_ptr<QXChatroom>> joinedChatrooms_;
  QXMap<std::string, std::weak_ptr<QXChatroom>> chatroomRegistry_;
  QXMap<std::string, std::shared_ptr<QXChatroom>> pendingLeaveChatrooms_;
  QXOperatingRecords<QXChatroom> operatingChatrooms_;
  std::mutex callbackMutex_;
  JoinedChatroomsCallback joinedChatroomsCallback_;
  std::shared_ptr<QXTaskQueueThread> callbackThread_;
  std::shared_ptr<QXTaskQueueThread> taskThread_;
};

}  // namespace quillon
