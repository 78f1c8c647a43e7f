#pragma once
// What the app may ask of the contact manager: contact events through
// delegates, the roster and the blacklist (from memory, the database or the
// server), and the single-user roster operations. Synchronous calls block
// until the core returns (for a roster operation, the server's answer or up
// to 40 s), so callers keep them off the main queue; the asynchronous forms
// run on the global queue and call their blocks there.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "im/client/QXContactManagerDelegate.h"
#include "im/client/QXError.h"
#include "im/client/QXMulticastDelegate.h"

class IQXContactManager {
 public:
  using NameList = std::vector<std::string>;
  using Success = std::function<void()>;
  using Failure = std::function<void(const QXError&)>;

  virtual ~IQXContactManager() = default;

  // A freed delegate is ignored; a missing queue means the main queue.
  virtual void addDelegate(const std::weak_ptr<QXContactManagerDelegate>& delegate,
                           std::shared_ptr<dispatch::Queue> delegateQueue) = 0;
  virtual void removeDelegate(const QXContactManagerDelegate* delegate) = 0;
  // The registered delegates, nullptr before the first registration.
  virtual std::shared_ptr<QXMulticastDelegate<QXContactManagerDelegate>> delegates() const = 0;

  // The lists without an error: nullopt while logged out, else the core's
  // list (empty when its read failed).
  virtual std::optional<NameList> getContacts() = 0;
  virtual std::optional<NameList> getContactsFromDB() = 0;
  virtual std::optional<NameList> getBlackList() = 0;
  virtual std::optional<NameList> getBlackListFromDB() = 0;
  // The server's lists; the error 201 logged out, else the core's. The
  // roster is empty on any error, the blacklist nullopt.
  virtual NameList getContactsFromServerWithError(std::optional<QXError>* pError) = 0;
  virtual std::optional<NameList> getBlackListFromServerWithError(
      std::optional<QXError>* pError) = 0;

  // Single-user operations: 201 logged out; the name is trimmed of white
  // space and line ends, and 101 when nothing is left; else the core's error.
  virtual std::optional<QXError> addContact(const std::string& aUsername,
                                            const std::string& aMessage) = 0;
  virtual std::optional<QXError> deleteContact(const std::string& aUsername) = 0;
  virtual std::optional<QXError> addUserToBlackList(const std::string& aUsername, bool aBoth) = 0;
  virtual std::optional<QXError> removeUserFromBlackList(const std::string& aUsername) = 0;
  virtual std::optional<QXError> acceptInvitationForUsername(const std::string& aUsername) = 0;
  virtual std::optional<QXError> declineInvitationForUsername(const std::string& aUsername) = 0;

  virtual void asyncGetContactsFromServer(std::function<void(NameList)> aSuccessBlock,
                                          Failure aFailureBlock) = 0;
  virtual void asyncGetBlackListFromServer(std::function<void(NameList)> aSuccessBlock,
                                           Failure aFailureBlock) = 0;
  virtual void asyncAddContact(const std::string& aUsername,
                               const std::string& aMessage,
                               Success aSuccessBlock,
                               Failure aFailureBlock) = 0;
  virtual void asyncDeleteContact(const std::string& aUsername,
                                  Success aSuccessBlock,
                                  Failure aFailureBlock) = 0;
  virtual void asyncAddUserToBlackList(const std::string& aUsername,
                                       bool aBoth,
                                       Success aSuccessBlock,
                                       Failure aFailureBlock) = 0;
  virtual void asyncRemoveUserFromBlackList(const std::string& aUsername,
                                            Success aSuccessBlock,
                                            Failure aFailureBlock) = 0;
  virtual void asyncAcceptInvitationForUsername(const std::string& aUsername,
                                                Success aSuccessBlock,
                                                Failure aFailureBlock) = 0;
  virtual void asyncDeclineInvitationForUsername(const std::string& aUsername,
                                                 Success aSuccessBlock,
                                                 Failure aFailureBlock) = 0;
};
