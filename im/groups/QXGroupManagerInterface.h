/*
 * Declares the group operations as pure virtual calls, which QXGroupManager implements. An
 * operation usually names its group by id and hands back the shared group, with the outcome in the
 * QXError. Joined-group lists can come from memory, the database or the server, depending on the
 * call, while news that arrives outside a call goes to the registered listeners. The error carries
 * state in both directions, so a code left from an earlier call can be mistaken for a failure of
 * this one.
 */
#pragma once
// The group manager's operations offered to the client interface. Errors go
// into the QXError passed by reference (callers pass one holding code 0);
// a group result is a shared group that may be empty.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "im/groups/data/QXCursorResult.h"
#include "im/groups/data/QXGroupSetting.h"
#include "im/runtime/QXError.h"
#include "im/session/QXGroupManagerListener.h"

namespace quillon {

// GroupList is taken from the listener's type, so lists returned here and lists passed to
// listeners stay interchangeable.
class QXGroupManagerInterface {
 public:
  using GroupList = QXGroupManagerListener::GroupList;
  using NameList = std::vector<std::string>;

  // Virtual so that deleting through this interface runs the implementing class's destructor.
  virtual ~QXGroupManagerInterface() = default;
  // Listeners are borrowed and held once however often they are added.
  virtual void addListener(QXGroupManagerListener* listener) = 0;
  // Listeners are held as raw pointers, so remove one before destroying it. QXGroupManager waits
  // here for a call running on another thread; holding a lock that the listener's callback needs
  // would deadlock.
  virtual void removeListener(QXGroupManagerListener* listener) = 0;
  virtual void clearListeners() = 0;

  // A returned group says nothing about membership; the joined groups are kept separately.
  virtual std::shared_ptr<QXGroup> groupWithId(const std::string& groupId) = 0;
  virtual GroupList allMyGroups(QXError& error) = 0;
  virtual GroupList loadAllMyGroupsFromDB() = 0;
  virtual GroupList fetchAllMyGroups(QXError& error) = 0;
  virtual std::shared_ptr<QXCursorResult> getPublicGroupsFromServer(const std::string& cursor,
                                                                    int pageSize,
                                                                    QXError& error) = 0;

  // No id goes in, so the caller learns the new group's id from the result.
  virtual std::shared_ptr<QXGroup> createGroup(const std::string& subject,
                                               const std::string& description,
                                               const std::string& welcomeMessage,
                                               const QXGroupSetting& setting,
                                               const NameList& invitees, QXError& error) = 0;
  virtual std::shared_ptr<QXGroup> joinPublicGroup(const std::string& groupId,
                                                   QXError& error) = 0;
  // The decision on the application reaches QXGroupManager later as a separate event,
  // callbackAcceptionFromGroup or callbackRejectionFromGroup.
  virtual std::shared_ptr<QXGroup> applyJoinPublicGroup(const std::string& groupId,
                                                        const std::string& nickname,
                                                        const std::string& message,
                                                        QXError& error) = 0;
  // The caller waits for the answer; a disconnect ends that wait with the disconnect's code.
  virtual std::shared_ptr<QXGroup> leaveGroup(const std::string& groupId, QXError& error) = 0;
  virtual std::shared_ptr<QXGroup> destroyGroup(const std::string& groupId, QXError& error) = 0;
  // QXGroupManager drops repeated names and the current user: for user "me", {"bob", "bob", "me"}
  // becomes {"bob"}, and {"me"} leaves nothing to send.
  virtual std::shared_ptr<QXGroup> addOccupants(const std::string& groupId,
                                                const NameList& members,
                                                const std::string& welcomeMessage,
                                                QXError& error) = 0;
  virtual std::shared_ptr<QXGroup> removeOccupants(const std::string& groupId,
                                                   const NameList& members, QXError& error) = 0;
  // The error comes before the reason here, unlike in the decline calls.
  virtual std::shared_ptr<QXGroup> blockOccupants(const std::string& groupId,
                                                  const NameList& members, QXError& error,
                                                  const std::string& reason) = 0;
  virtual std::shared_ptr<QXGroup> unblockOccupants(const std::string& groupId,
                                                    const NameList& members, QXError& error) = 0;
  virtual std::shared_ptr<QXGroup> changeGroupSubject(const std::string& groupId,
                                                      const std::string& subject,
                                                      QXError& error) = 0;
  virtual std::shared_ptr<QXGroup> changeDescription(const std::string& groupId,
                                                     const std::string& description,
                                                     QXError& error) = 0;
  virtual std::shared_ptr<QXGroup> fetchGroupInfo(const std::string& groupId, QXError& error,
                                                  bool includeMembers) = 0;
  // An empty optional means no list was obtained, while a present but empty list means no bans.
  virtual std::optional<NameList> fetchGroupBansList(const std::string& groupId,
                                                     QXError& error) = 0;
  virtual std::shared_ptr<QXGroup> searchPublicGroupWithId(const std::string& groupId,
                                                           QXError& error) = 0;
  virtual std::shared_ptr<QXGroup> blockGroup(const std::string& groupId, QXError& error) = 0;
  virtual std::shared_ptr<QXGroup> unblockGroup(const std::string& groupId, QXError& error) = 0;
  // With no return value, the error is the only sign of how the call went.
  virtual void acceptJoinApplication(const std::string& groupId, const std::string& applicant,
                                     QXError& error) = 0;
  virtual void declineJoinApplication(const std::string& groupId, const std::string& applicant,
                                      const std::string& reason, QXError& error) = 0;
  virtual std::shared_ptr<QXGroup> acceptInvitationFromGroup(const std::string& groupId,
                                                             const std::string& inviter,
                                                             QXError& error) = 0;
  virtual void declineInvitationFromGroup(const std::string& groupId, const std::string& inviter,
                                          const std::string& reason, QXError& error) = 0;
};

}  // namespace quillon
