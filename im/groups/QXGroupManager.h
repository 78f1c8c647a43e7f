#pragma once
// The core's group manager: one live group object per id, the user's joined
// groups in memory and in the database, and the group listeners, told on
// the session's callback thread.

#include <memory>
#include <string>
#include <vector>

#include "im/groups/QXGroupManagerInterface.h"
#include "im/groups/data/QXGroup.h"
#include "im/protocol/MucEventHandler.h"
#include "im/runtime/QXMap.h"
#include "im/runtime/QXSet.h"
#include "im/runtime/QXTaskQueue.h"
#include "im/session/QXConnectionListener.h"
#include "im/session/QXGroupProvider.h"
#include "im/session/QXManagerBase.h"

namespace quillon {

class QXChatManager;
class QXConfigManager;
class QXDatabase;
class QXSessionManager;

class QXGroupManager : public QXGroupManagerInterface,
                       public QXManagerBase,
                       public protocol::MucEventHandler,
                       public QXGroupPrivateListener,
                       public QXConnectionListener,
                       public QXGroupProvider {
 public:
  using GroupList = QXGroupManagerListener::GroupList;

  QXGroupManager(std::shared_ptr<QXConfigManager> configManager,
                 std::shared_ptr<QXSessionManager> sessionManager,
                 std::shared_ptr<QXDatabase> database, QXChatManager* chatManager);
  ~QXGroupManager() override;
  QXGroupManager(const QXGroupManager&) = delete;
  QXGroupManager& operator=(const QXGroupManager&) = delete;

  // ---- QXGroupManagerInterface ----
  void addListener(QXGroupManagerListener* listener) override;
  void removeListener(QXGroupManagerListener* listener) override;
  void clearListeners() override;

  // The live group of the id, made (and registered) when there is none.
  std::shared_ptr<QXGroup> groupWithId(const std::string& groupId);
  std::shared_ptr<QXGroup> myGroupWithId(const std::string& groupId) const;

  // ---- QXGroupProvider ----
  std::shared_ptr<QXGroup> fetchGroupInfo(const std::string& groupId, QXError& error,
                                          bool includeMembers) override;
  void addMyGroup(const std::shared_ptr<QXGroup>& group) override;

  // Posts the joined groups (id order) to every listener.
  void callbackMyGroupListUpdate();

  // ---- QXManagerBase: logout forgets every group; listeners stay ----
  void onLogin() override {}
  void onDestroy() override;
  // ---- protocol::MucEventHandler ----
  void handleMucEvent(const protocol::MUCBody& body) override;
  // ---- QXGroupPrivateListener ----
  void onLeave(QXGroupPrivate& record, int32_t reason) override;
  std::string currentUserName() override;
  // ---- QXConnectionListener ----
  void onConnect() override {}
  void onDisconnect(std::shared_ptr<QXError> error) override;
  void onPong() override {}

 private:
  QXSet<QXGroupManagerListener*> listeners_;
  QXMap<std::string, std::shared_ptr<QXGroup>> myGroups_;
  QXMap<std::string, std::weak_ptr<QXGroup>> groupRegistry_;
  std::shared_ptr<QXConfigManager> configManager_;
  std::shared_ptr<QXSessionManager> sessionManager_;
  std::shared_ptr<QXDatabase> database_;
  QXChatManager* chatManager_;
  std::string chatDomain_;
  std::shared_ptr<QXTaskQueueThread> callbackThread_;
};

}  // namespace quillon
