#pragma once
// The app-facing contact manager over the core's: the roster and the
// blacklist as texts, the single-user roster operations with the name
// trimmed, and the core's contact events carried to its delegates through
// its adaptor, registered with the core from construction until
// removeContactListener (the client calls it before the core goes).

#include <memory>
#include <optional>
#include <string>

#include "im/client/IQXContactManager.h"
#include "im/client/QXManager.h"

namespace qxsdk {
class QXContactManagerListener;
}
namespace quillon {
class QXContactManagerInterface;
class QXError;
}  // namespace quillon

class QXContactManager : public QXManager,
                         public IQXContactManager,
                         public std::enable_shared_from_this<QXContactManager> {
 public:
  QXContactManager(std::shared_ptr<quillon::QXChatClient> client,
                   std::shared_ptr<QXReachability> reachability);
  ~QXContactManager() override;

  // Unregisters the adaptor from the core; events stop reaching delegates.
  void removeContactListener();

  void addDelegate(const std::weak_ptr<QXContactManagerDelegate>& delegate,
                   std::shared_ptr<dispatch::Queue> delegateQueue) override;
  void removeDelegate(const QXContactManagerDelegate* delegate) override;
  std::shared_ptr<QXMulticastDelegate<QXContactManagerDelegate>> delegates() const override;

  std::optional<NameList> getContacts() override;
  std::optional<NameList> getContactsFromDB() override;
  std::optional<NameList> getBlackList() override;
  std::optional<NameList> getBlackListFromDB() override;
  NameList getContactsFromServerWithError(std::optional<QXError>* pError) override;
  std::optional<NameList> getBlackListFromServerWithError(std::optional<QXError>* pError) override;

  std::optional<QXError> addContact(const std::string& aUsername,
                                    const std::string& aMessage) override;
  std::optional<QXError> deleteContact(const std::string& aUsername) override;
  std::optional<QXError> addUserToBlackList(const std::string& aUsername, bool aBoth) override;
  std::optional<QXError> removeUserFromBlackList(const std::string& aUsername) override;
  std::optional<QXError> acceptInvitationForUsername(const std::string& aUsername) override;
  std::optional<QXError> declineInvitationForUsername(const std::string& aUsername) override;

  void asyncGetContactsFromServer(std::function<void(NameList)> aSuccessBlock,
                                  Failure aFailureBlock) override;
  void asyncGetBlackListFromServer(std::function<void(NameList)> aSuccessBlock,
                                   Failure aFailureBlock) override;
  void asyncAddContact(const std::string& aUsername,
                       const std::string& aMessage,
                       Success aSuccessBlock,
                       Failure aFailureBlock) override;
  void asyncDeleteContact(const std::string& aUsername,
                          Success aSuccessBlock,
                          Failure aFailureBlock) override;
  void asyncAddUserToBlackList(const std::string& aUsername,
                               bool aBoth,
                               Success aSuccessBlock,
                               Failure aFailureBlock) override;
  void asyncRemoveUserFromBlackList(const std::string& aUsername,
                                    Success aSuccessBlock,
                                    Failure aFailureBlock) override;
  void asyncAcceptInvitationForUsername(const std::string& aUsername,
                                        Success aSuccessBlock,
                                        Failure aFailureBlock) override;
  void asyncDeclineInvitationForUsername(const std::string& aUsername,
                                         Success aSuccessBlock,
                                         Failure aFailureBlock) override;

 private:
  using CoreList = NameList (quillon::QXContactManagerInterface::*)(quillon::QXError&);
  using UserOperation = std::function<
      void(quillon::QXContactManagerInterface&, const std::string&, quillon::QXError&)>;

  // A list read without an error: nullopt while logged out.
  std::optional<NameList> plainList(CoreList read);
  // A server read: the list, or nullopt with the error in `pError`.
  std::optional<NameList> serverList(CoreList read, std::optional<QXError>* pError);
  // The checks and the core call of a single-user operation.
  std::optional<QXError> userOperation(const std::string& username, const UserOperation& operation);
  // Runs a single-user operation on the global queue.
  void asyncUserOperation(std::function<std::optional<QXError>(QXContactManager&)> operation,
                          Success success,
                          Failure failure);

  std::unique_ptr<qxsdk::QXContactManagerListener> contactListener_;
};
