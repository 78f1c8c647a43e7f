/*
 * Checks, runs and converts group operations for the app. A synchronous call first passes a check
 * of login and ids, then runs on the core group manager with a fresh core error, and its outcome
 * comes back as client groups, names or an optional error. groupOperation and plainOperation hold
 * that shape for the calls that fit it; those answering lists or pages, and the push setting,
 * spell it out themselves. The asynchronous calls wrap the synchronous ones and hand them to
 * asyncCall. Delegates sit in a listener that the constructor registers with the core and
 * removeGroupListener takes off again.
 */
#include "im/client/QXGroupManager.h"

#include "im/chatclient/QXChatClient.h"
#include "im/client/QXAsyncCall.h"
#include "im/client/QXCursorResult.h"
#include "im/client/QXGroup.h"
#include "im/client/QXGroupManagerListener.h"
#include "im/client/QXPushOptions.h"
#include "im/client/QXStringUtil.h"
#include "im/groups/QXGroupManagerInterface.h"
#include "im/runtime/QXError.h"
#include "im/runtime/QXUtils.h"
#include "im/storage/QXAttributeValue.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using Names = IQXGroupManager::Names;

QXError notLogin() {
  return QXError(QXError::kNotLogin, "User not login");
}
QXError invalidGroupId() {
  // The code is the core's own, unlike those of the two errors beside it, which the interface
  // defines.
  return QXError(quillon::QXError::GROUP_INVALID_ID, "Group id is invalid");
}
QXError invalidUsername() {
  return QXError(QXError::kInvalidUsername, "User name is illegal");
}

// Lets callers pass a null pointer when they do not want the error. On success it writes nullopt,
// which clears an error left in the same place by an earlier call.
void store(std::optional<QXError>* place, const std::optional<QXError>& error) {
  if (place)
    *place = error;
}

// The names the core gets: every non-empty entry, in order.
Names coreNames(const Names& names) {
  // The names a, "", b become a, b, and repeated names stay. A list of nothing but empty names
  // becomes an empty list, and the operation still goes to the core.
  Names out;
  for (const auto& name : names) {
    if (!name.empty())
      out.push_back(name);
  }
  return out;
}

}  // namespace

QXGroupManager::QXGroupManager(std::shared_ptr<quillon::QXChatClient> client,
                               std::shared_ptr<QXReachability> reachability)
    : QXManager(std::move(client), std::move(reachability)),
      listener_(std::make_unique<qxsdk::QXGroupManagerListener>()) {
  // The listener is made with or without a core client, so delegates can be added in both cases;
  // only the registration needs the client.
  if (client_)
    core().addListener(listener_.get());
}

// Defined here, where the listener's type is complete, because unique_ptr needs the full type to
// delete it.
QXGroupManager::~QXGroupManager() = default;

// Must run before the manager is destroyed. The core was given a plain pointer to the listener,
// the listener dies with the manager, and the destructor does not unregister it.
void QXGroupManager::removeGroupListener() {
  if (client_ && listener_)
    core().removeListener(listener_.get());
}

// Needs client_ to be set. Callers get here after testing client_ themselves or after a passed
// login check, and a new caller has to do the same.
quillon::QXGroupManagerInterface& QXGroupManager::core() const {
  return *client_->getGroupManager();
}

// ---- delegates ----

void QXGroupManager::addDelegate(const std::weak_ptr<QXGroupManagerDelegate>& delegate,
                                 std::shared_ptr<dispatch::Queue> delegateQueue) {
  // Delegates are kept by the listener, the same object the core was given, so the manager has no
  // list of its own to keep in step.
  listener_->addDelegate(delegate, std::move(delegateQueue));
}

void QXGroupManager::removeDelegate(const QXGroupManagerDelegate* delegate) {
  listener_->removeDelegate(delegate);
}

std::shared_ptr<QXMulticastDelegate<QXGroupManagerDelegate>> QXGroupManager::delegates() const {
  return listener_->delegates();
}

// ---- checks and the shapes of the calls ----

std::optional<QXError> QXGroupManager::checkLoggedIn() const {
  if (!_isLoggedIn())
    return notLogin();
  return std::nullopt;
}

std::optional<QXError> QXGroupManager::checkLoggedInAndId(const std::string& groupId) const {
  // Login is tested before the id, so a logged-out call with an empty id reports the missing
  // login.
  if (auto failed = checkLoggedIn())
    return failed;
  if (groupId.empty())
    return invalidGroupId();
  return std::nullopt;
}

std::optional<QXError> QXGroupManager::checkNameIdAndLogin(const std::string& name,
                                                           const std::string& groupId) const {
  // The order here is name, id, login, so a logged-out call with an empty name reports the name.
  // Only emptiness is tested; a malformed name or id goes on to the core.
  if (name.empty())
    return invalidUsername();
  if (groupId.empty())
    return invalidGroupId();
  return checkLoggedIn();
}

// The common path of the operations that answer a group. The caller evaluates the check and passes
// its result in, so a failed one is stored and the core is not called. alsoOnError says whether a
// group that the core returned together with an error is still handed over. As error is set in
// both cases, a non-null group proves success only where alsoOnError is false.
template <class Operation>
IQXGroupManager::GroupPtr QXGroupManager::groupOperation(std::optional<QXError> failedCheck,
                                                         bool alsoOnError,
                                                         std::optional<QXError>* error,
                                                         Operation operation) {
  if (failedCheck) {
    store(error, failedCheck);
    return nullptr;
  }
  quillon::QXError coreError;
  std::shared_ptr<quillon::QXGroup> group = operation(core(), coreError);
  const auto converted = QXError::errorWithCoreError(&coreError);
  store(error, converted);
  // With a core error, joinPublicGroup passes false and gives nullptr, while leaveGroup passes
  // true and gives whatever group the core returned.
  if (converted && !alsoOnError)
    return nullptr;
  // A core call that reports no error but returns no group also ends in nullptr, with error set to
  // nullopt.
  return QXGroup::groupWithCoreImpl(std::move(group));
}

// The counterpart of groupOperation for calls without a group. Anything the operation returns is
// dropped, and the core error alone decides the outcome.
template <class Operation>
std::optional<QXError> QXGroupManager::plainOperation(std::optional<QXError> failedCheck,
                                                      Operation operation) {
  if (failedCheck)
    return failedCheck;
  quillon::QXError coreError;
  operation(core(), coreError);
  return QXError::errorWithCoreError(&coreError);
}

template <class Operation, class Success>
void QXGroupManager::async(Operation operation, Success success, Failure failure) {
  // weak_from_this hands over a reference that does not keep the manager alive. It is empty unless
  // a shared_ptr owns the manager, so a manager made on the stack could not use the asynchronous
  // calls.
  qxsdk::asyncCall(weak_from_this(), std::move(operation), std::move(success), std::move(failure));
}

// ---- reads ----

std::shared_ptr<QXGroup> QXGroupManager::_getGroupWithId(const std::string& groupId) {
  // No login, an empty id and an id for which the core has no group all give nullptr, and no error
  // tells them apart.
  if (!_isLoggedIn() || groupId.empty())
    return nullptr;
  return QXGroup::groupWithCoreImpl(core().groupWithId(groupId));
}

std::optional<IQXGroupManager::GroupList> QXGroupManager::getAllGroups() {
  if (!_isLoggedIn())
    return std::nullopt;
  quillon::QXError coreError;
  auto groups = core().allMyGroups(coreError);
  // A core error is not passed on, and any groups that came with it are dropped. nullopt therefore
  // means no login or a failed read, while an empty list is a successful answer.
  if (coreError.code != quillon::QXError::QX_NO_ERROR)
    return std::nullopt;
  return QXGroup::groupsWithCoreImpls(groups);
}

std::optional<IQXGroupManager::GroupList> QXGroupManager::loadAllMyGroupsFromDB() {
  if (!_isLoggedIn())
    return std::nullopt;
  GroupList groups;
  // initWithCoreImpl makes a group for each entry, even an empty one, so this list is as long as
  // the core's; getAllGroups leaves empty entries out.
  for (auto& impl : core().loadAllMyGroupsFromDB())
    groups.push_back(QXGroup::initWithCoreImpl(std::move(impl)));
  return groups;
}

std::optional<Names> QXGroupManager::getAllIgnoredGroupIds() {
  if (!_isLoggedIn())
    return std::nullopt;
  // The core's login name (lower case): the name the list is stored under.
  const std::string username = client_->loginInfo().userName();
  if (username.empty())
    return std::nullopt;
  // The list comes from the user defaults on this device, so reading it makes no server call.
  const auto stored =
      ns::UserDefaults::standard()->stringForKey(QXPushOptions::ignoredGroupIdsKey(username));
  // Nothing stored, an empty text and no login all give nullopt, which
  // QXGroup::isPushNotificationEnabled takes as nothing being ignored.
  if (!stored || stored->empty())
    return std::nullopt;
  Names ids;
  // The ids are stored as one text with commas between them: "g1,g2" gives g1 and g2.
  quillon::splitString(*stored, ",", ids);
  return ids;
}

// ---- server operations ----

std::optional<IQXGroupManager::GroupList> QXGroupManager::getMyGroupsFromServerWithError(
    std::optional<QXError>* error) {
  if (auto failed = checkLoggedIn()) {
    store(error, failed);
    return std::nullopt;
  }
  quillon::QXError coreError;
  auto groups = core().fetchAllMyGroups(coreError);
  // A core error does not hold back the list: the groups the core returned are still converted.
  // Callers have to look at error to notice a failed fetch, as nullopt is given only when there is
  // no login.
  store(error, QXError::errorWithCoreError(&coreError));
  return QXGroup::groupsWithCoreImpls(groups);
}

std::shared_ptr<QXCursorResult> QXGroupManager::getPublicGroupsFromServerWithCursor(
    const std::string& cursor,
    int64_t pageSize,
    std::optional<QXError>* error) {
  if (auto failed = checkLoggedIn()) {
    store(error, failed);
    return nullptr;
  }
  quillon::QXError coreError;
  // pageSize is narrowed to int for the core, so callers have to keep it within that range.
  auto page = core().getPublicGroupsFromServer(cursor, static_cast<int>(pageSize), coreError);
  const auto converted = QXError::errorWithCoreError(&coreError);
  store(error, converted);
  // A failed fetch gives no page at all, where getMyGroupsFromServerWithError would still give a
  // list.
  if (converted)
    return nullptr;
  QXCursorResult::List list;
  // No page and no error together give an empty list with an empty cursor, not nullptr.
  if (page) {
    for (const auto& entry : page->result()) {
      // Page entries have a more general type than a group. One that is not a group fails the
      // cast, becomes nullptr and is skipped, so the list can be shorter than the page.
      if (auto group =
              QXGroup::groupWithCoreImpl(std::dynamic_pointer_cast<quillon::QXGroup>(entry)))
        list.push_back(std::move(group));
    }
  }
  return QXCursorResult::cursorResultWithList(
      std::move(list), page ? QXStringUtil::stdToNSString(page->cursor()) : std::string());
}

IQXGroupManager::GroupPtr QXGroupManager::searchPublicGroupWithId(const std::string& groupId,
                                                                  std::optional<QXError>* error) {
  // Capturing by reference works here and in the calls below because groupOperation runs the
  // operation before it returns. The asynchronous calls cannot do this and copy instead.
  return groupOperation(checkLoggedInAndId(groupId), false, error, [&](auto& core, auto& e) {
    return core.searchPublicGroupWithId(groupId, e);
  });
}

IQXGroupManager::GroupPtr QXGroupManager::createGroupWithSubject(
    const std::string& subject,
    const std::string& description,
    const Names& invitees,
    const std::string& message,
    const std::shared_ptr<QXGroupOptions>& setting,
    std::optional<QXError>* error) {
  // The group has no id yet, so login is the only check. Subject and description go to the core
  // untested, empty names are taken out of the invitees, and a null setting is replaced by the
  // default one in translateGroupSetting.
  return groupOperation(checkLoggedIn(), false, error, [&](auto& core, auto& e) {
    return core.createGroup(subject, description, message, QXGroup::translateGroupSetting(setting),
                            coreNames(invitees), e);
  });
}

IQXGroupManager::GroupPtr QXGroupManager::fetchGroupInfo(const std::string& groupId,
                                                         bool includeMembersList,
                                                         std::optional<QXError>* error) {
  // Passes true for alsoOnError, so after a failed fetch the caller can still receive the group
  // the core returned, with error set beside it.
  return groupOperation(checkLoggedInAndId(groupId), true, error, [&](auto& core, auto& e) {
    return core.fetchGroupInfo(groupId, e, includeMembersList);
  });
}

std::optional<Names> QXGroupManager::fetchGroupBansList(const std::string& groupId,
                                                        std::optional<QXError>* error) {
  if (auto failed = checkLoggedInAndId(groupId)) {
    store(error, failed);
    return std::nullopt;
  }
  quillon::QXError coreError;
  auto bans = core().fetchGroupBansList(groupId, coreError);
  store(error, QXError::errorWithCoreError(&coreError));
  // Once the check has passed, the answer is a list in every case, empty when the core gave none.
  // An empty list can thus mean no bans or a failed fetch, and error tells which; nullopt means
  // that the check failed.
  Names names;
  if (bans) {
    for (const auto& name : *bans)
      names.push_back(QXStringUtil::stdToNSString(name));
  }
  return names;
}

IQXGroupManager::GroupPtr QXGroupManager::addOccupants(const Names& occupants,
                                                       const std::string& toGroup,
                                                       const std::string& welcomeMessage,
                                                       std::optional<QXError>* error) {
  // Only login and the group id are checked. The welcome message may be empty, and so may the list
  // of names that is left after coreNames.
  return groupOperation(checkLoggedInAndId(toGroup), true, error, [&](auto& core, auto& e) {
    return core.addOccupants(toGroup, coreNames(occupants), welcomeMessage, e);
  });
}

IQXGroupManager::GroupPtr QXGroupManager::removeOccupants(const Names& occupants,
                                                          const std::string& fromGroup,
                                                          std::optional<QXError>* error) {
  return groupOperation(checkLoggedInAndId(fromGroup), true, error, [&](auto& core, auto& e) {
    return core.removeOccupants(fromGroup, coreNames(occupants), e);
  });
}

IQXGroupManager::GroupPtr QXGroupManager::blockOccupants(const Names& occupants,
                                                         const std::string& fromGroup,
                                                         std::optional<QXError>* error) {
  return groupOperation(checkLoggedInAndId(fromGroup), true, error, [&](auto& core, auto& e) {
    return core.blockOccupants(fromGroup, coreNames(occupants), e, std::string());
  });
}

IQXGroupManager::GroupPtr QXGroupManager::unblockOccupants(const Names& occupants,
                                                           const std::string& forGroup,
                                                           std::optional<QXError>* error) {
  return groupOperation(checkLoggedInAndId(forGroup), true, error, [&](auto& core, auto& e) {
    return core.unblockOccupants(forGroup, coreNames(occupants), e);
  });
}

IQXGroupManager::GroupPtr QXGroupManager::changeGroupSubject(const std::string& subject,
                                                             const std::string& forGroup,
                                                             std::optional<QXError>* error) {
  // The core takes the group id first, while this method takes the subject first. Both are texts,
  // so swapping them would still compile.
  return groupOperation(checkLoggedInAndId(forGroup), true, error, [&](auto& core, auto& e) {
    return core.changeGroupSubject(forGroup, subject, e);
  });
}

IQXGroupManager::GroupPtr QXGroupManager::changeDescription(const std::string& description,
                                                            const std::string& forGroup,
                                                            std::optional<QXError>* error) {
  // The same turn of arguments as in changeGroupSubject. An empty description passes the check and
  // reaches the core.
  return groupOperation(checkLoggedInAndId(forGroup), true, error, [&](auto& core, auto& e) {
    return core.changeDescription(forGroup, description, e);
  });
}

IQXGroupManager::GroupPtr QXGroupManager::leaveGroup(const std::string& groupId,
                                                     std::optional<QXError>* error) {
  // A returned group does not prove that the user has left: it can come with a core error, so
  // error has to be read.
  return groupOperation(checkLoggedInAndId(groupId), true, error,
                        [&](auto& core, auto& e) { return core.leaveGroup(groupId, e); });
}

IQXGroupManager::GroupPtr QXGroupManager::destroyGroup(const std::string& groupId,
                                                       std::optional<QXError>* error) {
  // Whether the user owns the group is not tested here, only login and a non-empty id.
  return groupOperation(checkLoggedInAndId(groupId), true, error,
                        [&](auto& core, auto& e) { return core.destroyGroup(groupId, e); });
}

IQXGroupManager::GroupPtr QXGroupManager::blockGroup(const std::string& groupId,
                                                     std::optional<QXError>* error) {
  // Acts on the group as a whole, whereas blockOccupants acts on named members of it.
  return groupOperation(checkLoggedInAndId(groupId), true, error,
                        [&](auto& core, auto& e) { return core.blockGroup(groupId, e); });
}

IQXGroupManager::GroupPtr QXGroupManager::unblockGroup(const std::string& groupId,
                                                       std::optional<QXError>* error) {
  return groupOperation(checkLoggedInAndId(groupId), true, error,
                        [&](auto& core, auto& e) { return core.unblockGroup(groupId, e); });
}

IQXGroupManager::GroupPtr QXGroupManager::joinPublicGroup(const std::string& groupId,
                                                          std::optional<QXError>* error) {
  // Passes false, so a non-null group does mean that the core reported no error.
  return groupOperation(checkLoggedInAndId(groupId), false, error,
                        [&](auto& core, auto& e) { return core.joinPublicGroup(groupId, e); });
}

IQXGroupManager::GroupPtr QXGroupManager::applyJoinPublicGroup(const std::string& groupId,
                                                               const std::string& message,
                                                               std::optional<QXError>* error) {
  // The application's message is not checked and may be empty. As with joinPublicGroup, a core
  // error leaves no group to return.
  return groupOperation(checkLoggedInAndId(groupId), false, error, [&](auto& core, auto& e) {
    return core.applyJoinPublicGroup(groupId, std::string(), message, e);
  });
}

std::optional<QXError> QXGroupManager::acceptJoinApplication(const std::string& groupId,
                                                             const std::string& applicant) {
  // There is no group to return, so the error itself is the return value. The applicant is checked
  // before the group id and the login.
  return plainOperation(checkNameIdAndLogin(applicant, groupId), [&](auto& core, auto& e) {
    core.acceptJoinApplication(groupId, applicant, e);
  });
}

std::optional<QXError> QXGroupManager::declineJoinApplication(const std::string& groupId,
                                                              const std::string& applicant,
                                                              const std::string& reason) {
  // The reason is passed on unchecked, so a refusal may go out without one.
  return plainOperation(checkNameIdAndLogin(applicant, groupId), [&](auto& core, auto& e) {
    core.declineJoinApplication(groupId, applicant, reason, e);
  });
}

IQXGroupManager::GroupPtr QXGroupManager::acceptInvitationFromGroup(const std::string& groupId,
                                                                    const std::string& inviter,
                                                                    std::optional<QXError>* error) {
  // An empty inviter is reported even without a login, because this check tests the name first.
  return groupOperation(
      checkNameIdAndLogin(inviter, groupId), false, error,
      [&](auto& core, auto& e) { return core.acceptInvitationFromGroup(groupId, inviter, e); });
}

std::optional<QXError> QXGroupManager::declineInvitationFromGroup(const std::string& groupId,
                                                                  const std::string& inviter,
                                                                  const std::string& reason) {
  // Declining leaves no group to hand back, hence plainOperation here and groupOperation for
  // accepting.
  return plainOperation(checkNameIdAndLogin(inviter, groupId), [&](auto& core, auto& e) {
    core.declineInvitationFromGroup(groupId, inviter, reason, e);
  });
}

// Sends the change for one group to the server, then stores the ignored groups found in the
// server's answer instead of editing the local list. getAllIgnoredGroupIds, and through it
// QXGroup::isPushNotificationEnabled, reads what is stored here.
std::optional<QXError> QXGroupManager::ignoreGroupPush(const std::string& groupId, bool ignore) {
  // The id is tested before the login, the reverse of checkLoggedInAndId, so an empty id is
  // reported even when nobody is logged in.
  if (groupId.empty())
    return invalidGroupId();
  if (auto failed = checkLoggedIn())
    return failed;
  // Not ignoring sends an empty text, not false.
  quillon::QXChatClient::PushConfigs configs;
  configs.set(QXPushOptions::ignoreGroupKey(groupId),
              ignore ? quillon::QXAttributeValue(true) : quillon::QXAttributeValue(std::string()));
  quillon::QXError coreError;
  const std::string answer = client_->updatePushConfigsToServer(coreError, configs);
  // Returning before anything is stored keeps the old list when the server call fails.
  if (auto converted = QXError::errorWithCoreError(&coreError))
    return converted;
  // Stored under the core's login name, the name getAllIgnoredGroupIds reads.
  const ns::Value entity = QXPushOptions::lastEntityOfAnswer(answer);
  // An answer without an entity leaves the stored list as it was, and the call still counts as a
  // success.
  if (!entity.isNil())
    QXPushOptions::setIgnoredGroupIdsWithDictionary(entity, client_->loginInfo().userName());
  return std::nullopt;
}

// ---- asynchronous twins ----

using Error = std::optional<QXError>*;

// The calls from here on wrap their synchronous twins and check nothing themselves. A call without
// a login is still handed to asyncCall, and the synchronous method finds the error when it runs.
void QXGroupManager::asyncGetMyGroupsFromServer(GroupListSuccess success, Failure failure) {
  async([](QXGroupManager& m, Error e) { return m.getMyGroupsFromServerWithError(e); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncGetPublicGroupsFromServerWithCursor(const std::string& cursor,
                                                              int64_t pageSize,
                                                              PageSuccess success,
                                                              Failure failure) {
  // [=] copies the cursor, since the caller's text may be gone when the operation runs. The lambda
  // works on m and not on members of its own: naming a member would capture this as a plain
  // pointer and get round the weak reference that async hands over.
  async([=](QXGroupManager& m,
            Error e) { return m.getPublicGroupsFromServerWithCursor(cursor, pageSize, e); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncSearchPublicGroupWithId(const std::string& groupId,
                                                  GroupSuccess success,
                                                  Failure failure) {
  async([=](QXGroupManager& m, Error e) { return m.searchPublicGroupWithId(groupId, e); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncCreateGroupWithSubject(const std::string& subject,
                                                 const std::string& description,
                                                 const Names& invitees,
                                                 const std::string& message,
                                                 const std::shared_ptr<QXGroupOptions>& setting,
                                                 GroupSuccess success,
                                                 Failure failure) {
  // The texts and invitees are copied, but setting is a shared_ptr, so only the pointer is.
  // Changes made to the options before the operation runs still take effect, so callers should
  // leave them alone after the call.
  async(
      [=](QXGroupManager& m, Error e) {
        return m.createGroupWithSubject(subject, description, invitees, message, setting, e);
      },
      std::move(success), std::move(failure));
}

void QXGroupManager::asyncFetchGroupInfo(const std::string& groupId,
                                         bool includeMembersList,
                                         GroupSuccess success,
                                         Failure failure) {
  // fetchGroupInfo can return a group and set e in the same run, so e, and not the returned group,
  // marks a failure.
  async(
      [=](QXGroupManager& m, Error e) { return m.fetchGroupInfo(groupId, includeMembersList, e); },
      std::move(success), std::move(failure));
}

void QXGroupManager::asyncFetchGroupBansList(const std::string& groupId,
                                             NamesSuccess success,
                                             Failure failure) {
  // After a core error the synchronous method still returns a list, so here too e alone shows that
  // the fetch failed.
  async([=](QXGroupManager& m, Error e) { return m.fetchGroupBansList(groupId, e); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncAddOccupants(const Names& occupants,
                                       const std::string& toGroup,
                                       const std::string& welcomeMessage,
                                       GroupSuccess success,
                                       Failure failure) {
  // The whole list of names is copied, so the caller may change or drop its own once this returns.
  // Empty names are taken out later, inside addOccupants.
  async([=](QXGroupManager& m,
            Error e) { return m.addOccupants(occupants, toGroup, welcomeMessage, e); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncRemoveOccupants(const Names& occupants,
                                          const std::string& fromGroup,
                                          GroupSuccess success,
                                          Failure failure) {
  async([=](QXGroupManager& m, Error e) { return m.removeOccupants(occupants, fromGroup, e); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncBlockOccupants(const Names& occupants,
                                         const std::string& fromGroup,
                                         GroupSuccess success,
                                         Failure failure) {
  async([=](QXGroupManager& m, Error e) { return m.blockOccupants(occupants, fromGroup, e); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncUnblockOccupants(const Names& occupants,
                                           const std::string& forGroup,
                                           GroupSuccess success,
                                           Failure failure) {
  async([=](QXGroupManager& m, Error e) { return m.unblockOccupants(occupants, forGroup, e); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncChangeGroupSubject(const std::string& subject,
                                             const std::string& forGroup,
                                             GroupSuccess success,
                                             Failure failure) {
  // Subject and group id are both texts and have to stay in the order changeGroupSubject declares,
  // not the core's order.
  async([=](QXGroupManager& m, Error e) { return m.changeGroupSubject(subject, forGroup, e); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncChangeDescription(const std::string& description,
                                            const std::string& forGroup,
                                            GroupSuccess success,
                                            Failure failure) {
  async([=](QXGroupManager& m, Error e) { return m.changeDescription(description, forGroup, e); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncLeaveGroup(const std::string& groupId,
                                     GroupSuccess success,
                                     Failure failure) {
  // As leaveGroup can return a group along with an error, a group coming out of this lambda is no
  // sign of success by itself.
  async([=](QXGroupManager& m, Error e) { return m.leaveGroup(groupId, e); }, std::move(success),
        std::move(failure));
}

void QXGroupManager::asyncDestroyGroup(const std::string& groupId,
                                       GroupSuccess success,
                                       Failure failure) {
  async([=](QXGroupManager& m, Error e) { return m.destroyGroup(groupId, e); }, std::move(success),
        std::move(failure));
}

void QXGroupManager::asyncBlockGroup(const std::string& groupId,
                                     GroupSuccess success,
                                     Failure failure) {
  async([=](QXGroupManager& m, Error e) { return m.blockGroup(groupId, e); }, std::move(success),
        std::move(failure));
}

void QXGroupManager::asyncUnblockGroup(const std::string& groupId,
                                       GroupSuccess success,
                                       Failure failure) {
  async([=](QXGroupManager& m, Error e) { return m.unblockGroup(groupId, e); }, std::move(success),
        std::move(failure));
}

void QXGroupManager::asyncJoinPublicGroup(const std::string& groupId,
                                          GroupSuccess success,
                                          Failure failure) {
  async([=](QXGroupManager& m, Error e) { return m.joinPublicGroup(groupId, e); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncApplyJoinPublicGroup(const std::string& groupId,
                                               const std::string& message,
                                               GroupSuccess success,
                                               Failure failure) {
  // The message is copied with the id and, as in the synchronous call, may be empty.
  async([=](QXGroupManager& m, Error e) { return m.applyJoinPublicGroup(groupId, message, e); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncAcceptJoinApplication(const std::string& groupId,
                                                const std::string& applicant,
                                                Done success,
                                                Failure failure) {
  // acceptJoinApplication returns its error instead of taking a place for it, so the lambda stores
  // it in *e; without that assignment a failure would be lost. Unlike store, this does not test
  // the pointer, so asyncCall has to supply a place.
  async([=](QXGroupManager& m, Error e) { *e = m.acceptJoinApplication(groupId, applicant); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncDeclineJoinApplication(const std::string& groupId,
                                                 const std::string& applicant,
                                                 const std::string& reason,
                                                 Done success,
                                                 Failure failure) {
  // Id, applicant and reason are all texts, so the compiler would not notice a wrong order.
  async([=](QXGroupManager& m,
            Error e) { *e = m.declineJoinApplication(groupId, applicant, reason); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncAcceptInvitationFromGroup(const std::string& groupId,
                                                    const std::string& inviter,
                                                    GroupSuccess success,
                                                    Failure failure) {
  // Accepting returns the joined group and takes e as an argument, so nothing is assigned here, in
  // contrast to the declining call below.
  async(
      [=](QXGroupManager& m, Error e) { return m.acceptInvitationFromGroup(groupId, inviter, e); },
      std::move(success), std::move(failure));
}

void QXGroupManager::asyncDeclineInvitationFromGroup(const std::string& groupId,
                                                     const std::string& inviter,
                                                     const std::string& reason,
                                                     Done success,
                                                     Failure failure) {
  // The returned error goes into *e, as in asyncAcceptJoinApplication, and success takes no value
  // because there is no group.
  async([=](QXGroupManager& m,
            Error e) { *e = m.declineInvitationFromGroup(groupId, inviter, reason); },
        std::move(success), std::move(failure));
}

void QXGroupManager::asyncIgnoreGroupPush(const std::string& groupId,
                                          bool ignore,
                                          Done success,
                                          Failure failure) {
  // ignoreGroupPush asks the server and stores its answer in one run, so once the lambda has
  // returned without an error, getAllIgnoredGroupIds already reads the list the server sent, if
  // the answer held one.
  async([=](QXGroupManager& m, Error e) { *e = m.ignoreGroupPush(groupId, ignore); },
        std::move(success), std::move(failure));
}
