#pragma once
// The core's group manager: one live group object per id, the user's joined
// groups in memory and in the database, and the group listeners, told on
// the session's callback thread.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <rapidjson/fwd.h>

#include "im/groups/QXGroupManagerInterface.h"
#include "im/groups/QXOperatingRecords.h"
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
  using GroupList = QXGroupManagerInterface::GroupList;
  using NameList = QXGroupManagerInterface::NameList;

  QXGroupManager(std::shared_ptr<QXConfigManager> configManager,
                 std::shared_ptr<QXSessionManager> sessionManager,
                 std::shared_ptr<QXDatabase> database, QXChatManager* chatManager);
  ~QXGroupManager() override;
  QXGroupManager(const QXGroupManager&) = delete;
  QXGroupManager& operator=(const QXGroupManager&) = delete;

  // ---- QXGroupManagerInterface ----
  void addListener(QXGroupManagerListener* listener) override;
  // Once it returns, the listener is never called again: a call already
  // running on another thread is waited for (a listener may remove itself,
  // or others, inside its own call without waiting).
  void removeListener(QXGroupManagerListener* listener) override;
  void clearListeners() override;

  // The live group of the id, made (and registered) when there is none.
  std::shared_ptr<QXGroup> groupWithId(const std::string& groupId) override;
  // The joined groups: from the database on the first call after a login,
  // from memory afterwards.
  GroupList allMyGroups(QXError& error) override;
  GroupList loadAllMyGroupsFromDB() override;
  // The joined groups from the server; they replace memory and the table.
  GroupList fetchAllMyGroups(QXError& error) override;
  std::shared_ptr<QXCursorResult> getPublicGroupsFromServer(const std::string& cursor,
                                                            int pageSize,
                                                            QXError& error) override;

  std::shared_ptr<QXGroup> createGroup(const std::string& subject,
                                       const std::string& description,
                                       const std::string& welcomeMessage,
                                       const QXGroupSetting& setting, const NameList& invitees,
                                       QXError& error) override;
  std::shared_ptr<QXGroup> joinPublicGroup(const std::string& groupId, QXError& error) override;
  std::shared_ptr<QXGroup> applyJoinPublicGroup(const std::string& groupId,
                                                const std::string& nickname,
                                                const std::string& message,
                                                QXError& error) override;
  std::shared_ptr<QXGroup> leaveGroup(const std::string& groupId, QXError& error) override;
  std::shared_ptr<QXGroup> destroyGroup(const std::string& groupId, QXError& error) override;
  std::shared_ptr<QXGroup> addOccupants(const std::string& groupId, const NameList& members,
                                        const std::string& welcomeMessage,
                                        QXError& error) override;
  std::shared_ptr<QXGroup> removeOccupants(const std::string& groupId, const NameList& members,
                                           QXError& error) override;
  std::shared_ptr<QXGroup> blockOccupants(const std::string& groupId, const NameList& members,
                                          QXError& error, const std::string& reason) override;
  std::shared_ptr<QXGroup> unblockOccupants(const std::string& groupId, const NameList& members,
                                            QXError& error) override;
  std::shared_ptr<QXGroup> changeGroupSubject(const std::string& groupId,
                                              const std::string& subject,
                                              QXError& error) override;
  std::shared_ptr<QXGroup> changeDescription(const std::string& groupId,
                                             const std::string& description,
                                             QXError& error) override;
  // Also the chat manager's way to a group's details (QXGroupProvider).
  std::shared_ptr<QXGroup> fetchGroupInfo(const std::string& groupId, QXError& error,
                                          bool includeMembers) override;
  std::optional<NameList> fetchGroupBansList(const std::string& groupId,
                                             QXError& error) override;
  std::shared_ptr<QXGroup> searchPublicGroupWithId(const std::string& groupId,
                                                   QXError& error) override;
  std::shared_ptr<QXGroup> blockGroup(const std::string& groupId, QXError& error) override;
  std::shared_ptr<QXGroup> unblockGroup(const std::string& groupId, QXError& error) override;
  void acceptJoinApplication(const std::string& groupId, const std::string& applicant,
                             QXError& error) override;
  void declineJoinApplication(const std::string& groupId, const std::string& applicant,
                              const std::string& reason, QXError& error) override;
  std::shared_ptr<QXGroup> acceptInvitationFromGroup(const std::string& groupId,
                                                     const std::string& inviter,
                                                     QXError& error) override;
  void declineInvitationFromGroup(const std::string& groupId, const std::string& inviter,
                                  const std::string& reason, QXError& error) override;

  // ---- internal state operations ----
  std::shared_ptr<QXGroup> myGroupWithId(const std::string& groupId) const;
  std::shared_ptr<QXGroup> myGroupWithPrivate(const QXGroupPrivate& record) const;
  // ---- QXGroupProvider ----
  void addMyGroup(const std::shared_ptr<QXGroup>& group) override;
  // Drops the group from the joined groups, its row and (when the configs
  // say so) its conversation; the conversation goes even for a group not held.
  void removeMyGroup(const std::string& groupId);
  // Attaches the group's MUC channel on the current protocol client.
  void setGroupMuc(const std::shared_ptr<QXGroup>& group);
  // The names once each, in first order, without the current user.
  NameList filterOccupants(const NameList& names);
  // Posts the joined groups (id order) to every listener.
  void callbackMyGroupListUpdate();
  // ---- group events from the server, each raised on the callback thread ----
  void callbackInviteToJoinGroup(const std::string& groupId, const std::string& inviter,
                                 const std::string& message);
  // Accepts on the callback thread (blocking it for the exchange) and
  // raises onJoinedGroup there when that succeeded.
  void callbackAutoAcceptInvite(const std::string& groupId, const std::string& inviter,
                                const std::string& message);
  void callbackDirectJoinedGroup(const std::string& groupId, const std::string& inviter,
                                 const std::string& message);
  void callbackInviteAcception(const std::string& groupId, const std::string& invitee);
  void callbackInviteDecline(const std::string& groupId, const std::string& invitee,
                             const std::string& reason);
  void callbackApplyToJoinGroup(const std::string& groupId, const std::string& applicant,
                                const std::string& reason);
  void callbackAcceptionFromGroup(const std::string& groupId);
  void callbackRejectionFromGroup(const std::string& groupId, const std::string& reason);
  // Drops the group from the user's groups, then raises onLeaveGroup.
  void callbackLeaveGroup(const std::shared_ptr<QXGroup>& group,
                          QXGroup::QXGroupLeaveReason reason);

  // Forgets registry entries whose group is gone.
  void clearReleasedGroups();
  size_t registrySize() const { return groupRegistry_.size(); }
  bool isOperating(const std::string& groupId) const { return operatingGroups_.contains(groupId); }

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
  // Ends every waiting group operation with the disconnect's code.
  void onDisconnect(std::shared_ptr<QXError> error) override;
  void onPong() override {}

 private:
  // Each check answers true when it passed and sets the error otherwise.
  bool checkLoggedIn(QXError& error) const;
  bool checkConnected(QXError& error) const;
  bool checkNetwork(QXError& error) const;
  static bool checkId(const std::string& groupId, QXError& error);
  // The joined group with a record, or none with `code` set.
  std::shared_ptr<QXGroup> mine(const std::string& groupId, int32_t code, QXError& error) const;
  // The record's details read when the owner is unknown; false on error.
  bool readDetailsIfOwnerUnknown(QXGroup& group, QXError& error);
  // The record's details read now; false on error or still no setting.
  bool readDetailsNow(QXGroup& group, QXError& error);
  bool isOwner(const QXGroup& group);
  // The MUC step: channel, `operatingGroups` while `operation` runs; the
  // code (0 on success) goes into the error.
  template <class Operation>
  bool mucStep(const std::shared_ptr<QXGroup>& group, Operation operation, QXError& error);
  // The checks of the member operations up to the filtered names; none
  // when the operation ends (error set, or nothing left to send).
  std::shared_ptr<QXGroup> ownerMembersStep(const std::string& groupId, const NameList& members,
                                            NameList& filtered, QXError& error, bool& proceed);
  // The checks shared by the subject/description changes and the block pair.
  std::shared_ptr<QXGroup> mineChecked(const std::string& groupId, QXError& error);
  // A joined group past the details read when its owner is unknown and the
  // owner test, which must hold (`owner`) or must fail; else 603.
  bool roleChecked(const std::shared_ptr<QXGroup>& group, bool owner, QXError& error);
  // Joining checks and steps shared by joinPublicGroup and applyJoinPublicGroup.
  std::shared_ptr<QXGroup> joinChecks(const std::string& groupId, QXError& error, bool& proceed);
  std::shared_ptr<QXGroup> joinStep(const std::shared_ptr<QXGroup>& group, QXError& error);
  // One GET of a group list: error set on failure, the parsed document on success.
  bool fetchGroupList(const std::string& url, bool notFoundIs204, rapidjson::Document& doc,
                      QXError& error);
  std::shared_ptr<QXGroup> parseJoinedGroup(const rapidjson::Value& object);
  std::shared_ptr<QXGroup> parsePublicGroup(const rapidjson::Value& object);
  void updateMyGroups(const GroupList& groups);
  bool deletesConversations() const;
  template <class Call>
  void postToListeners(Call call);
  // Calls every listener still registered, one after the other, marking the
  // one in its call so that removeListener can wait for it.
  void notifyListeners(const std::function<void(QXGroupManagerListener&)>& call);
  // The user's own action (here or on another device) as the server tells it.
  void handleOwnMucEvent(const protocol::MUCBody& body, const std::string& groupId);

  QXSet<QXGroupManagerListener*> listeners_;
  // The listeners in a call right now, with the thread calling each.
  std::mutex callMutex_;
  std::condition_variable callDone_;
  std::vector<std::pair<std::thread::id, QXGroupManagerListener*>> inCall_;
  QXMap<std::string, std::shared_ptr<QXGroup>> myGroups_;
  QXMap<std::string, std::weak_ptr<QXGroup>> groupRegistry_;
  QXOperatingRecords<QXGroup> operatingGroups_;
  std::shared_ptr<QXConfigManager> configManager_;
  std::shared_ptr<QXSessionManager> sessionManager_;
  std::shared_ptr<QXDatabase> database_;
  QXChatManager* chatManager_;
  std::string chatDomain_;
  std::shared_ptr<QXTaskQueueThread> callbackThread_;
  std::atomic<int> myGroupsLoaded_{0};
};

}  // namespace quillon
