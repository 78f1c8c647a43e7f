/*
 * Gives the app the core's contact list and block list, and the operations on a single user.
 * Synchronous calls go through plainList, serverList or userOperation, which check the login
 * before touching the core; the public methods mostly just pick the core function. The
 * asynchronous forms hand those same synchronous methods to asyncCall with a weak reference to the
 * manager. Delegates are kept by the contact listener, which the constructor registers with the
 * core and removeContactListener() takes back.
 */
#include "im/client/QXContactManager.h"

#include "im/chatclient/QXChatClient.h"
#include "im/client/QXAsyncCall.h"
#include "im/client/QXContactManagerListener.h"
#include "im/client/QXStringUtil.h"
#include "im/runtime/QXError.h"

namespace {

// The answer of serverList and userOperation without a login; plainList has no error to give and
// answers nullopt instead.
QXError notLogin() {
  return QXError::errorWithDescription("User not login", QXError::kNotLogin);
}

// Core names as interface texts, in the core's order.
IQXContactManager::NameList texts(IQXContactManager::NameList names) {
  // The list is taken by value and rewritten in place, so a caller that moves its names in pays
  // for no second vector.
  for (auto& name : names)
    name = QXStringUtil::stdToNSString(name);
  return names;
}

}  // namespace

// The core receives a bare pointer while this object owns the listener, so removeContactListener()
// has to be called before the manager is destroyed. Without a client the listener still exists,
// but nothing is registered.
QXContactManager::QXContactManager(std::shared_ptr<quillon::QXChatClient> client,
                                   std::shared_ptr<QXReachability> reachability)
    : QXManager(std::move(client), std::move(reachability)),
      contactListener_(std::make_unique<qxsdk::QXContactManagerListener>()) {
  if (client_)
    client_->getContactManager()->addContactListener(contactListener_.get());
}

// Defined where the listener's type is complete, as deleting it requires. It does not unregister
// the listener; that is a separate, earlier step.
QXContactManager::~QXContactManager() = default;

// Undoes the constructor's registration and does nothing when there was no client. The listener
// object itself stays, so adding, removing and reading delegates still works afterwards.
void QXContactManager::removeContactListener() {
  if (client_ && contactListener_)
    client_->getContactManager()->removeContactListener(contactListener_.get());
}

// Delegates go straight to the listener, so they can be added without a login or even without a
// client.
void QXContactManager::addDelegate(const std::weak_ptr<QXContactManagerDelegate>& delegate,
                                   std::shared_ptr<dispatch::Queue> delegateQueue) {
  contactListener_->addDelegate(delegate, std::move(delegateQueue));
}

void QXContactManager::removeDelegate(const QXContactManagerDelegate* delegate) {
  contactListener_->removeDelegate(delegate);
}

std::shared_ptr<QXMulticastDelegate<QXContactManagerDelegate>> QXContactManager::delegates() const {
  return contactListener_->delegates();
}

// ---- lists ----

std::optional<IQXContactManager::NameList> QXContactManager::plainList(CoreList read) {
  // Keeps two cases apart: nullopt means nobody is logged in, while an empty list means the core
  // had no names to give. The check also has to come before client_ is used below.
  if (!_isLoggedIn())
    return std::nullopt;
  // The core's signature wants an error object, but this path has no way to pass it on: whatever
  // list the core returns is the answer.
  quillon::QXError error;
  return texts((client_->getContactManager()->*read)(error));
}

std::optional<IQXContactManager::NameList> QXContactManager::serverList(
    CoreList read,
    std::optional<QXError>* pError) {
  // At most one of these two ends up filled: a failure leaves the list nullopt, a success leaves
  // the failure nullopt.
  std::optional<QXError> failure;
  std::optional<NameList> list;
  if (!_isLoggedIn()) {
    failure = notLogin();
  } else {
    quillon::QXError error;
    NameList names = (client_->getContactManager()->*read)(error);
    // A successful core call converts to nullopt, which is what the test below relies on. After a
    // failure the names are dropped, even if the core returned some.
    failure = QXError::errorWithCoreError(&error);
    if (!failure)
      list = texts(std::move(names));
  }
  // Written on success too, so an error left in the caller's variable by an earlier call is
  // cleared. A null pError is allowed and merely loses the reason.
  if (pError)
    *pError = failure;
  return list;
}

// This getter and the next three differ only in the core function they name, so a change in
// plainList reaches all four.
std::optional<IQXContactManager::NameList> QXContactManager::getContacts() {
  return plainList(&quillon::QXContactManagerInterface::allContacts);
}

std::optional<IQXContactManager::NameList> QXContactManager::getContactsFromDB() {
  return plainList(&quillon::QXContactManagerInterface::getContactsFromDB);
}

std::optional<IQXContactManager::NameList> QXContactManager::getBlackList() {
  return plainList(&quillon::QXContactManagerInterface::blacklist);
}

std::optional<IQXContactManager::NameList> QXContactManager::getBlackListFromDB() {
  return plainList(&quillon::QXContactManagerInterface::getBlackListFromDB);
}

// A failure becomes an empty list here, so only pError tells it from a user without contacts; the
// block list version below keeps nullopt for that.
IQXContactManager::NameList QXContactManager::getContactsFromServerWithError(
    std::optional<QXError>* pError) {
  return serverList(&quillon::QXContactManagerInterface::getContactsFromServer, pError)
      .value_or(NameList{});
}

std::optional<IQXContactManager::NameList> QXContactManager::getBlackListFromServerWithError(
    std::optional<QXError>* pError) {
  return serverList(&quillon::QXContactManagerInterface::getBlackListFromServer, pError);
}

// ---- single-user operations ----

std::optional<QXError> QXContactManager::userOperation(const std::string& username,
                                                       const UserOperation& operation) {
  // The login is checked before the name, so a blank name without a login answers kNotLogin, not
  // kInvalidUsername.
  if (!_isLoggedIn())
    return notLogin();
  // The core sees only the trimmed name: " bob " is sent as "bob", and a name of spaces alone
  // becomes empty and stops here.
  const std::string name = QXStringUtil::trimWhiteSpace(username);
  if (name.empty())
    return QXError::errorWithDescription("User name is illegal.", QXError::kInvalidUsername);
  // The operation returns nothing and reports through this object alone; no error in it becomes
  // nullopt, the sign of success.
  quillon::QXError error;
  operation(*client_->getContactManager(), name, error);
  return QXError::errorWithCoreError(&error);
}

std::optional<QXError> QXContactManager::addContact(const std::string& aUsername,
                                                    const std::string& aMessage) {
  // Capturing by reference is fine because userOperation runs the lambda before it returns. Only
  // the name is trimmed and checked; the message goes to the core as given, even when empty.
  return userOperation(aUsername,
                       [&](quillon::QXContactManagerInterface& core, const std::string& name,
                           quillon::QXError& error) { core.inviteContact(name, aMessage, error); });
}

std::optional<QXError> QXContactManager::deleteContact(const std::string& aUsername) {
  return userOperation(aUsername,
                       [](quillon::QXContactManagerInterface& core, const std::string& name,
                          quillon::QXError& error) { core.deleteContact(name, error); });
}

std::optional<QXError> QXContactManager::addUserToBlackList(const std::string& aUsername,
                                                            bool aBoth) {
  return userOperation(
      aUsername, [aBoth](quillon::QXContactManagerInterface& core, const std::string& name,
                         quillon::QXError& error) { core.addToBlackList(name, aBoth, error); });
}

std::optional<QXError> QXContactManager::removeUserFromBlackList(const std::string& aUsername) {
  return userOperation(aUsername,
                       [](quillon::QXContactManagerInterface& core, const std::string& name,
                          quillon::QXError& error) { core.removeFromBlackList(name, error); });
}

std::optional<QXError> QXContactManager::acceptInvitationForUsername(const std::string& aUsername) {
  return userOperation(aUsername,
                       [](quillon::QXContactManagerInterface& core, const std::string& name,
                          quillon::QXError& error) { core.acceptInvitation(name, error); });
}

std::optional<QXError> QXContactManager::declineInvitationForUsername(
    const std::string& aUsername) {
  return userOperation(aUsername,
                       [](quillon::QXContactManagerInterface& core, const std::string& name,
                          quillon::QXError& error) { core.declineInvitation(name, error); });
}

// ---- asynchronous forms ----

void QXContactManager::asyncGetContactsFromServer(std::function<void(NameList)> aSuccessBlock,
                                                  Failure aFailureBlock) {
  // The weak reference works only for a manager owned by a shared_ptr. The lambda receives the
  // manager as an argument and captures nothing, so a waiting call holds no bare pointer to it.
  qxsdk::asyncCall(
      weak_from_this(),
      [](QXContactManager& self, std::optional<QXError>* error) {
        return self.getContactsFromServerWithError(error);
      },
      std::move(aSuccessBlock), std::move(aFailureBlock));
}

void QXContactManager::asyncGetBlackListFromServer(std::function<void(NameList)> aSuccessBlock,
                                                   Failure aFailureBlock) {
  // The lambda yields an optional list while the success block takes a plain NameList, so
  // asyncCall has to bridge the two.
  qxsdk::asyncCall(
      weak_from_this(),
      [](QXContactManager& self, std::optional<QXError>* error) {
        return self.getBlackListFromServerWithError(error);
      },
      std::move(aSuccessBlock), std::move(aFailureBlock));
}

void QXContactManager::asyncUserOperation(
    std::function<std::optional<QXError>(QXContactManager&)> operation,
    Success success,
    Failure failure) {
  // For operations without a result: the lambda returns nothing and leaves the outcome in *error,
  // nullopt meaning success. The operation is moved into the lambda because it must outlive this
  // method's parameters.
  qxsdk::asyncCall(
      weak_from_this(),
      [operation = std::move(operation)](QXContactManager& self, std::optional<QXError>* error) {
        *error = operation(self);
      },
      std::move(success), std::move(failure));
}

void QXContactManager::asyncAddContact(const std::string& aUsername,
                                       const std::string& aMessage,
                                       Success aSuccessBlock,
                                       Failure aFailureBlock) {
  // Copies both texts, unlike the reference capture in addContact, since the caller's strings may
  // be gone when this runs. The manager comes in as m; capturing this instead would defeat the
  // weak reference.
  asyncUserOperation([=](QXContactManager& m) { return m.addContact(aUsername, aMessage); },
                     std::move(aSuccessBlock), std::move(aFailureBlock));
}

void QXContactManager::asyncDeleteContact(const std::string& aUsername,
                                          Success aSuccessBlock,
                                          Failure aFailureBlock) {
  asyncUserOperation([=](QXContactManager& m) { return m.deleteContact(aUsername); },
                     std::move(aSuccessBlock), std::move(aFailureBlock));
}

void QXContactManager::asyncAddUserToBlackList(const std::string& aUsername,
                                               bool aBoth,
                                               Success aSuccessBlock,
                                               Failure aFailureBlock) {
  asyncUserOperation([=](QXContactManager& m) { return m.addUserToBlackList(aUsername, aBoth); },
                     std::move(aSuccessBlock), std::move(aFailureBlock));
}

void QXContactManager::asyncRemoveUserFromBlackList(const std::string& aUsername,
                                                    Success aSuccessBlock,
                                                    Failure aFailureBlock) {
  asyncUserOperation([=](QXContactManager& m) { return m.removeUserFromBlackList(aUsername); },
                     std::move(aSuccessBlock), std::move(aFailureBlock));
}

void QXContactManager::asyncAcceptInvitationForUsername(const std::string& aUsername,
                                                        Success aSuccessBlock,
                                                        Failure aFailureBlock) {
  asyncUserOperation([=](QXContactManager& m) { return m.acceptInvitationForUsername(aUsername); },
                     std::move(aSuccessBlock), std::move(aFailureBlock));
}

void QXContactManager::asyncDeclineInvitationForUsername(const std::string& aUsername,
                                                         Success aSuccessBlock,
                                                         Failure aFailureBlock) {
  // The login and name checks happen when the operation runs, not here: a blank name is still
  // handed over, and kInvalidUsername arises only inside declineInvitationForUsername. The same
  // holds for the other single-user forms above.
  asyncUserOperation([=](QXContactManager& m) { return m.declineInvitationForUsername(aUsername); },
                     std::move(aSuccessBlock), std::move(aFailureBlock));
}
