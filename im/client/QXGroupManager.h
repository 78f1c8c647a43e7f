/*
 * Carries group requests from the app down to the core and group events back up. A request for a
 * group operation first passes a check, then a private template runs the core call and turns its
 * outcome into a wrapped group, an error or both. Calls with callbacks go through `async`, which
 * gives the work a manager and an error slot to fill. Events take the opposite way: the core calls
 * `listener_`, which passes them on to the delegates added here. That adaptor is the one data
 * member this class adds, and it must be unregistered before it is destroyed.
 */
#pragma once
// The client's group manager: keeps no group state of its own. Every method
// checks its arguments, calls the core group manager on the caller's thread
// and wraps what comes back; the asynchronous twins do the same on the
// global queue. Its event adaptor is registered with the core group manager
// from construction until removeGroupListener (the client calls it before
// the core goes).

#include <memory>

#include "im/client/IQXGroupManager.h"
#include "im/client/QXManager.h"

namespace quillon {
// Forward declarations are enough here because the core types appear only as references and
// pointers. The core's `quillon::QXGroup` and `quillon::QXError` are not the global `QXGroup` and
// `QXError` that the methods below return, so keep the namespace when touching either.
class QXError;
class QXGroup;
class QXGroupManagerInterface;
}  // namespace quillon
namespace qxsdk {
class QXGroupManagerListener;
}

// `enable_shared_from_this` lets a method take a shared pointer to the manager, so that work on
// another queue can keep it alive. It works only when a `shared_ptr` already owns the object: on a
// stack object, or inside the constructor, `shared_from_this()` throws `std::bad_weak_ptr`.
class QXGroupManager : public QXManager,
                       public IQXGroupManager,
                       public std::enable_shared_from_this<QXGroupManager> {
 public:
  // Registers the event adaptor with the core client's group manager.
  QXGroupManager(std::shared_ptr<quillon::QXChatClient> client,
                 std::shared_ptr<QXReachability> reachability);
  // Has to be defined in the source file, where `QXGroupManagerListener` is a complete type.
  // Defaulted here, it would make `unique_ptr` delete a type that is only declared above, which
  // does not compile.
  ~QXGroupManager() override;

  // Unregisters the event adaptor from the core.
  void removeGroupListener();

  // The group of the id over the core's live group of that id (one holding
  // only the id when there is none); nullptr when not logged in or the id
  // is empty.
  std::shared_ptr<QXGroup> _getGroupWithId(const std::string& groupId);

  // Takes a `weak_ptr`, so the caller has to hold its own `shared_ptr` to the delegate for as long
  // as it wants events. A delegate passed as a temporary `shared_ptr` with no other owner is gone
  // as soon as the call ends.
  void addDelegate(const std::weak_ptr<QXGroupManagerDelegate>& delegate,
                   std::shared_ptr<dispatch::Queue> delegateQueue) override;
  // Takes the plain address instead of a `weak_ptr`, so the caller needs no shared pointer to
  // unregister. An object could not obtain one from inside its own destructor.
  void removeDelegate(const QXGroupManagerDelegate* delegate) override;
  std::shared_ptr<QXMulticastDelegate<QXGroupManagerDelegate>> delegates() const override;

  // These three have no error output, so `nullopt` is the only sign that no answer could be given.
  // Keep it apart from an engaged but empty list: test the optional first, then the list's size.
  std::optional<GroupList> getAllGroups() override;
  std::optional<GroupList> loadAllMyGroupsFromDB() override;
  std::optional<Names> getAllIgnoredGroupIds() override;

  // From here on, methods that return data report failure through `error`, and the caller's thread
  // waits until the core has answered. Called on the main queue, they also hold up delegates
  // registered for that queue; the callback versions further down avoid this.
  std::optional<GroupList> getMyGroupsFromServerWithError(std::optional<QXError>* error) override;
  std::shared_ptr<QXCursorResult> getPublicGroupsFromServerWithCursor(
      const std::string& cursor,
      int64_t pageSize,
      std::optional<QXError>* error) override;
  GroupPtr searchPublicGroupWithId(const std::string& groupId,
                                   std::optional<QXError>* error) override;
  GroupPtr createGroupWithSubject(const std::string& subject,
                                  const std::string& description,
                                  const Names& invitees,
                                  const std::string& message,
                                  const std::shared_ptr<QXGroupOptions>& setting,
                                  std::optional<QXError>* error) override;
  GroupPtr fetchGroupInfo(const std::string& groupId,
                          bool includeMembersList,
                          std::optional<QXError>* error) override;
  std::optional<Names> fetchGroupBansList(const std::string& groupId,
                                          std::optional<QXError>* error) override;
  // In the calls that change members, the names come first and the group id second, unlike the
  // calls that start with `groupId`. Here the id and the welcome message are both strings, so
  // swapping them still compiles.
  GroupPtr addOccupants(const Names& occupants,
                        const std::string& toGroup,
                        const std::string& welcomeMessage,
                        std::optional<QXError>* error) override;
  GroupPtr removeOccupants(const Names& occupants,
                           const std::string& fromGroup,
                           std::optional<QXError>* error) override;
  GroupPtr blockOccupants(const Names& occupants,
                          const std::string& fromGroup,
                          std::optional<QXError>* error) override;
  GroupPtr unblockOccupants(const Names& occupants,
                            const std::string& forGroup,
                            std::optional<QXError>* error) override;
  // Subject first, group id second, and both are strings: the compiler accepts them in the wrong
  // order, and the new subject would then be checked and used as an id. `changeDescription` has
  // the same order.
  GroupPtr changeGroupSubject(const std::string& subject,
                              const std::string& forGroup,
                              std::optional<QXError>* error) override;
  GroupPtr changeDescription(const std::string& description,
                             const std::string& forGroup,
                             std::optional<QXError>* error) override;
  GroupPtr leaveGroup(const std::string& groupId, std::optional<QXError>* error) override;
  GroupPtr destroyGroup(const std::string& groupId, std::optional<QXError>* error) override;
  GroupPtr blockGroup(const std::string& groupId, std::optional<QXError>* error) override;
  GroupPtr unblockGroup(const std::string& groupId, std::optional<QXError>* error) override;
  GroupPtr joinPublicGroup(const std::string& groupId, std::optional<QXError>* error) override;
  GroupPtr applyJoinPublicGroup(const std::string& groupId,
                                const std::string& message,
                                std::optional<QXError>* error) override;
  // Returns the error itself, so the sense is the reverse of the calls that return a group: an
  // engaged optional means failure and `nullopt` means success. `if (acceptJoinApplication(id,
  // name))` therefore enters its branch when the call failed.
  std::optional<QXError> acceptJoinApplication(const std::string& groupId,
                                               const std::string& applicant) override;
  std::optional<QXError> declineJoinApplication(const std::string& groupId,
                                                const std::string& applicant,
                                                const std::string& reason) override;
  GroupPtr acceptInvitationFromGroup(const std::string& groupId,
                                     const std::string& inviter,
                                     std::optional<QXError>* error) override;
  std::optional<QXError> declineInvitationFromGroup(const std::string& groupId,
                                                    const std::string& inviter,
                                                    const std::string& reason) override;
  std::optional<QXError> ignoreGroupPush(const std::string& groupId, bool ignore) override;

  // Each callback version takes the arguments of its synchronous method in the same order, with
  // the two callbacks at the end in place of the error pointer. The work runs after the call may
  // have returned, so strings and lists received by reference must be captured by copy; a lambda
  // capturing them by reference would read destroyed objects.
  void asyncGetMyGroupsFromServer(GroupListSuccess success, Failure failure) override;
  void asyncGetPublicGroupsFromServerWithCursor(const std::string& cursor,
                                                int64_t pageSize,
                                                PageSuccess success,
                                                Failure failure) override;
  void asyncSearchPublicGroupWithId(const std::string& groupId,
                                    GroupSuccess success,
                                    Failure failure) override;
  // `setting` is a shared pointer, and copying it does not copy the options. The caller should
  // leave the object unchanged until a callback has run, or the queue may read it while it is
  // being modified.
  void asyncCreateGroupWithSubject(const std::string& subject,
                                   const std::string& description,
                                   const Names& invitees,
                                   const std::string& message,
                                   const std::shared_ptr<QXGroupOptions>& setting,
                                   GroupSuccess success,
                                   Failure failure) override;
  void asyncFetchGroupInfo(const std::string& groupId,
                           bool includeMembersList,
                           GroupSuccess success,
                           Failure failure) override;
  void asyncFetchGroupBansList(const std::string& groupId,
                               NamesSuccess success,
                               Failure failure) override;
  void asyncAddOccupants(const Names& occupants,
                         const std::string& toGroup,
                         const std::string& welcomeMessage,
                         GroupSuccess success,
                         Failure failure) override;
  void asyncRemoveOccupants(const Names& occupants,
                            const std::string& fromGroup,
                            GroupSuccess success,
                            Failure failure) override;
  void asyncBlockOccupants(const Names& occupants,
                           const std::string& fromGroup,
                           GroupSuccess success,
                           Failure failure) override;
  void asyncUnblockOccupants(const Names& occupants,
                             const std::string& forGroup,
                             GroupSuccess success,
                             Failure failure) override;
  void asyncChangeGroupSubject(const std::string& subject,
                               const std::string& forGroup,
                               GroupSuccess success,
                               Failure failure) override;
  void asyncChangeDescription(const std::string& description,
                              const std::string& forGroup,
                              GroupSuccess success,
                              Failure failure) override;
  void asyncLeaveGroup(const std::string& groupId, GroupSuccess success, Failure failure) override;
  void asyncDestroyGroup(const std::string& groupId,
                         GroupSuccess success,
                         Failure failure) override;
  void asyncBlockGroup(const std::string& groupId, GroupSuccess success, Failure failure) override;
  void asyncUnblockGroup(const std::string& groupId,
                         GroupSuccess success,
                         Failure failure) override;
  void asyncJoinPublicGroup(const std::string& groupId,
                            GroupSuccess success,
                            Failure failure) override;
  void asyncApplyJoinPublicGroup(const std::string& groupId,
                                 const std::string& message,
                                 GroupSuccess success,
                                 Failure failure) override;
  // `Done` carries no value because the synchronous method has none to give: its `nullopt`
  // corresponds to `success`, and an error to `failure`.
  void asyncAcceptJoinApplication(const std::string& groupId,
                                  const std::string& applicant,
                                  Done success,
                                  Failure failure) override;
  void asyncDeclineJoinApplication(const std::string& groupId,
                                   const std::string& applicant,
                                   const std::string& reason,
                                   Done success,
                                   Failure failure) override;
  void asyncAcceptInvitationFromGroup(const std::string& groupId,
                                      const std::string& inviter,
                                      GroupSuccess success,
                                      Failure failure) override;
  void asyncDeclineInvitationFromGroup(const std::string& groupId,
                                       const std::string& inviter,
                                       const std::string& reason,
                                       Done success,
                                       Failure failure) override;
  void asyncIgnoreGroupPush(const std::string& groupId,
                            bool ignore,
                            Done success,
                            Failure failure) override;

 private:
  // Gives a mutable reference even from a const method, so constness of the manager does not
  // protect the core's state. As a reference it cannot report a missing core, so it may be used
  // only while the core client exists. The two id checks below differ in precedence: with an empty
  // id and nobody logged in, `checkLoggedInAndId` answers the login error, while
  // `checkNameIdAndLogin`, given a good name, answers the id error. Changing the order changes
  // which error the app sees.
  quillon::QXGroupManagerInterface& core() const;
  // The checks; each answers its error, nullopt when it passed.
  std::optional<QXError> checkLoggedIn() const;
  // The login, then the id.
  std::optional<QXError> checkLoggedInAndId(const std::string& groupId) const;
  // The other user's name, then the id, then the login.
  std::optional<QXError> checkNameIdAndLogin(const std::string& name,
                                             const std::string& groupId) const;
  // A core group operation after `failedCheck` passed: its error stored,
  // its group wrapped (also on error when `alsoOnError`).
  template <class Operation>
  GroupPtr groupOperation(std::optional<QXError> failedCheck,
                          bool alsoOnError,
                          std::optional<QXError>* error,
                          Operation operation);
  // A core operation without result after `failedCheck` passed.
  template <class Operation>
  std::optional<QXError> plainOperation(std::optional<QXError> failedCheck, Operation operation);
  // Runs `operation(manager, &error)` as an asynchronous twin.
  template <class Operation, class Success>
  void async(Operation operation, Success success, Failure failure);

  // Sole owner of the adaptor, so the core's registration does not keep it alive. It is destroyed
  // before the base class parts of the manager, and an event delivered after that would reach a
  // dead object; hence `removeGroupListener` has to come first.
  std::unique_ptr<qxsdk::QXGroupManagerListener> listener_;
};
