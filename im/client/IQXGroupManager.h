#pragma once
// The group operations of the client as the app calls them.
//
// Synchronous methods block on the network (call them off the main queue).
// A method with an `error` place stores the error there, or nullopt (the
// place may be null). Arguments are checked in a fixed order and a failed
// check sends nothing: the login (201 "User not login"), the group id (600
// "Group id is invalid"), and for the application and invitation answers
// first the other user's name (101 "User name is illegal"), then the id,
// then the login. Any other error is the core's, with its code and text.
// Empty entries of name lists are left out.
//
// A group result marked "also on error" is the core's group even when the
// error is set (nullptr only when the core gave none); the others are
// nullptr on error.
//
// Each asynchronous twin runs its synchronous method on the global queue
// and calls the failure block with the error, else the success block with
// the result, on that queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "im/client/QXError.h"
#include "im/client/QXGroupManagerDelegate.h"
#include "im/client/QXMulticastDelegate.h"

class QXCursorResult;
class QXGroup;
class QXGroupOptions;

class IQXGroupManager {
 public:
  using GroupPtr = std::shared_ptr<QXGroup>;
  using GroupList = std::vector<GroupPtr>;
  using Names = std::vector<std::string>;
  using Failure = std::function<void(const QXError&)>;
  using Done = std::function<void()>;
  using GroupSuccess = std::function<void(const GroupPtr&)>;
  using GroupListSuccess = std::function<void(const GroupList&)>;
  using NamesSuccess = std::function<void(const Names&)>;
  using PageSuccess = std::function<void(const std::shared_ptr<QXCursorResult>&)>;

  virtual ~IQXGroupManager() = default;

  // ---- delegates ----
  // A freed delegate adds nothing; a missing queue means the main queue.
  virtual void addDelegate(const std::weak_ptr<QXGroupManagerDelegate>& delegate,
                           std::shared_ptr<dispatch::Queue> delegateQueue) = 0;
  virtual void removeDelegate(const QXGroupManagerDelegate* delegate) = 0;
  // The registered delegates (never null).
  virtual std::shared_ptr<QXMulticastDelegate<QXGroupManagerDelegate>> delegates() const = 0;

  // ---- reads without errors: nullopt while not logged in ----
  // The joined groups (nullopt also on a core error).
  virtual std::optional<GroupList> getAllGroups() = 0;
  // The joined groups stored in the database.
  virtual std::optional<GroupList> loadAllMyGroupsFromDB() = 0;
  // The ids of the groups whose pushes the user ignores.
  virtual std::optional<Names> getAllIgnoredGroupIds() = 0;

  // ---- server operations ----
  // The joined groups from the server, also on error.
  virtual std::optional<GroupList> getMyGroupsFromServerWithError(
      std::optional<QXError>* error) = 0;
  // One page of the public groups; an empty cursor asks for the first.
  virtual std::shared_ptr<QXCursorResult> getPublicGroupsFromServerWithCursor(
      const std::string& cursor,
      int64_t pageSize,
      std::optional<QXError>* error) = 0;
  virtual GroupPtr searchPublicGroupWithId(const std::string& groupId,
                                           std::optional<QXError>* error) = 0;
  // No setting means style 0 and 200 members at most.
  virtual GroupPtr createGroupWithSubject(const std::string& subject,
                                          const std::string& description,
                                          const Names& invitees,
                                          const std::string& message,
                                          const std::shared_ptr<QXGroupOptions>& setting,
                                          std::optional<QXError>* error) = 0;
  // Also on error.
  virtual GroupPtr fetchGroupInfo(const std::string& groupId,
                                  bool includeMembersList,
                                  std::optional<QXError>* error) = 0;
  // Also on error (empty when the core has no list).
  virtual std::optional<Names> fetchGroupBansList(const std::string& groupId,
                                                  std::optional<QXError>* error) = 0;
  // The member operations, the subject and description changes, leaving,
  // destroying and blocking: also on error.
  virtual GroupPtr addOccupants(const Names& occupants,
                                const std::string& toGroup,
                                const std::string& welcomeMessage,
                                std::optional<QXError>* error) = 0;
  virtual GroupPtr removeOccupants(const Names& occupants,
                                   const std::string& fromGroup,
                                   std::optional<QXError>* error) = 0;
  virtual GroupPtr blockOccupants(const Names& occupants,
                                  const std::string& fromGroup,
                                  std::optional<QXError>* error) = 0;
  virtual GroupPtr unblockOccupants(const Names& occupants,
                                    const std::string& forGroup,
                                    std::optional<QXError>* error) = 0;
  virtual GroupPtr changeGroupSubject(const std::string& subject,
                                      const std::string& forGroup,
                                      std::optional<QXError>* error) = 0;
  virtual GroupPtr changeDescription(const std::string& description,
                                     const std::string& forGroup,
                                     std::optional<QXError>* error) = 0;
  virtual GroupPtr leaveGroup(const std::string& groupId, std::optional<QXError>* error) = 0;
  virtual GroupPtr destroyGroup(const std::string& groupId, std::optional<QXError>* error) = 0;
  // Blocks the group's messages.
  virtual GroupPtr blockGroup(const std::string& groupId, std::optional<QXError>* error) = 0;
  virtual GroupPtr unblockGroup(const std::string& groupId, std::optional<QXError>* error) = 0;
  // 601: the user is in the group already.
  virtual GroupPtr joinPublicGroup(const std::string& groupId, std::optional<QXError>* error) = 0;
  virtual GroupPtr applyJoinPublicGroup(const std::string& groupId,
                                        const std::string& message,
                                        std::optional<QXError>* error) = 0;
  virtual std::optional<QXError> acceptJoinApplication(const std::string& groupId,
                                                       const std::string& applicant) = 0;
  virtual std::optional<QXError> declineJoinApplication(const std::string& groupId,
                                                        const std::string& applicant,
                                                        const std::string& reason) = 0;
  virtual GroupPtr acceptInvitationFromGroup(const std::string& groupId,
                                             const std::string& inviter,
                                             std::optional<QXError>* error) = 0;
  virtual std::optional<QXError> declineInvitationFromGroup(const std::string& groupId,
                                                            const std::string& inviter,
                                                            const std::string& reason) = 0;
  // Tells the server to send (or not) the group's pushes; the ignored
  // groups in the server's answer replace the stored ones. The id is
  // checked before the login.
  virtual std::optional<QXError> ignoreGroupPush(const std::string& groupId, bool ignore) = 0;

  // ---- asynchronous twins ----
  virtual void asyncGetMyGroupsFromServer(GroupListSuccess success, Failure failure) = 0;
  virtual void asyncGetPublicGroupsFromServerWithCursor(const std::string& cursor,
                                                        int64_t pageSize,
                                                        PageSuccess success,
                                                        Failure failure) = 0;
  virtual void asyncSearchPublicGroupWithId(const std::string& groupId,
                                            GroupSuccess success,
                                            Failure failure) = 0;
  virtual void asyncCreateGroupWithSubject(const std::string& subject,
                                           const std::string& description,
                                           const Names& invitees,
                                           const std::string& message,
                                           const std::shared_ptr<QXGroupOptions>& setting,
                                           GroupSuccess success,
                                           Failure failure) = 0;
  virtual void asyncFetchGroupInfo(const std::string& groupId,
                                   bool includeMembersList,
                                   GroupSuccess success,
                                   Failure failure) = 0;
  virtual void asyncFetchGroupBansList(const std::string& groupId,
                                       NamesSuccess success,
                                       Failure failure) = 0;
  virtual void asyncAddOccupants(const Names& occupants,
                                 const std::string& toGroup,
                                 const std::string& welcomeMessage,
                                 GroupSuccess success,
                                 Failure failure) = 0;
  virtual void asyncRemoveOccupants(const Names& occupants,
                                    const std::string& fromGroup,
                                    GroupSuccess success,
                                    Failure failure) = 0;
  virtual void asyncBlockOccupants(const Names& occupants,
                                   const std::string& fromGroup,
                                   GroupSuccess success,
                                   Failure failure) = 0;
  virtual void asyncUnblockOccupants(const Names& occupants,
                                     const std::string& forGroup,
                                     GroupSuccess success,
                                     Failure failure) = 0;
  virtual void asyncChangeGroupSubject(const std::string& subject,
                                       const std::string& forGroup,
                                       GroupSuccess success,
                                       Failure failure) = 0;
  virtual void asyncChangeDescription(const std::string& description,
                                      const std::string& forGroup,
                                      GroupSuccess success,
                                      Failure failure) = 0;
  virtual void asyncLeaveGroup(const std::string& groupId,
                               GroupSuccess success,
                               Failure failure) = 0;
  virtual void asyncDestroyGroup(const std::string& groupId,
                                 GroupSuccess success,
                                 Failure failure) = 0;
  virtual void asyncBlockGroup(const std::string& groupId,
                               GroupSuccess success,
                               Failure failure) = 0;
  virtual void asyncUnblockGroup(const std::string& groupId,
                                 GroupSuccess success,
                                 Failure failure) = 0;
  virtual void asyncJoinPublicGroup(const std::string& groupId,
                                    GroupSuccess success,
                                    Failure failure) = 0;
  virtual void asyncApplyJoinPublicGroup(const std::string& groupId,
                                         const std::string& message,
                                         GroupSuccess success,
                                         Failure failure) = 0;
  virtual void asyncAcceptJoinApplication(const std::string& groupId,
                                          const std::string& applicant,
                                          Done success,
                                          Failure failure) = 0;
  virtual void asyncDeclineJoinApplication(const std::string& groupId,
                                           const std::string& applicant,
                                           const std::string& reason,
                                           Done success,
                                           Failure failure) = 0;
  virtual void asyncAcceptInvitationFromGroup(const std::string& groupId,
                                              const std::string& inviter,
                                              GroupSuccess success,
                                              Failure failure) = 0;
  virtual void asyncDeclineInvitationFromGroup(const std::string& groupId,
                                               const std::string& inviter,
                                               const std::string& reason,
                                               Done success,
                                               Failure failure) = 0;
  virtual void asyncIgnoreGroupPush(const std::string& groupId,
                                    bool ignore,
                                    Done success,
                                    Failure failure) = 0;
};
