/*
 * Answers the app's chatroom requests by asking the core's chatroom manager and wrapping what it
 * returns. The blocking calls check the login, then the id where there is one, call the core and
 * convert its error for pError; joining and leaving share this path in joinOrLeave. The async
 * calls hand the blocking ones to qxsdk::asyncCall. The core gets the listener as a raw pointer,
 * so removeChatroomListener belongs before the manager's destruction.
 */
#include "im/client/QXChatroomManager.h"

#include "im/chatclient/QXChatClient.h"
#include "im/client/QXAsyncCall.h"
#include "im/client/QXChatroom.h"
#include "im/client/QXChatroomManagerListener.h"
#include "im/runtime/QXError.h"

namespace {

QXError notLogin() {
  return QXError::errorWithDescription("User not login", QXError::kNotLogin);
}
QXError invalidId() {
  return QXError::errorWithDescription("Chatroom ID invalid", 700);
}

// Callers may pass no place for the error. On success nullopt is written, so an error left from an
// earlier call does not survive.
void report(std::optional<QXError>* pError, std::optional<QXError> error) {
  if (pError)
    *pError = std::move(error);
}

}  // namespace

QXChatroomManager::QXChatroomManager(std::shared_ptr<quillon::QXChatClient> client,
                                     std::shared_ptr<QXReachability> reachability)
    : QXManager(std::move(client), std::move(reachability)),
      chatroomListener_(std::make_unique<qxsdk::QXChatroomManagerListener>()) {
  if (client_)
    client_->getChatroomManager()->addListener(chatroomListener_.get());
}

QXChatroomManager::~QXChatroomManager() = default;

void QXChatroomManager::removeChatroomListener() {
  if (client_ && chatroomListener_)
    client_->getChatroomManager()->removeListener(chatroomListener_.get());
}

void QXChatroomManager::addDelegate(const std::weak_ptr<QXChatroomManagerDelegate>& delegate,
                                    std::shared_ptr<dispatch::Queue> delegateQueue) {
  chatroomListener_->addDelegate(delegate, std::move(delegateQueue));
}

void QXChatroomManager::removeDelegate(const QXChatroomManagerDelegate* delegate) {
  chatroomListener_->removeDelegate(delegate);
}

std::shared_ptr<QXMulticastDelegate<QXChatroomManagerDelegate>> QXChatroomManager::delegates()
    const {
  return chatroomListener_->delegates();
}

std::optional<IQXChatroomManager::ChatroomList>
QXChatroomManager::getAllChatroomsFromServerWithError(std::optional<QXError>* pError) {
  if (!_isLoggedIn()) {
    report(pError, notLogin());
    return std::nullopt;
  }
  quillon::QXError error;
  const auto chatrooms = client_->getChatroomManager()->fetchAllChatroomsFromServer(error);
  // The conversion is itself the failure test: it yields nullopt when the core's error stands for
  // success.
  if (auto failure = QXError::errorWithCoreError(&error)) {
    report(pError, std::move(failure));
    return std::nullopt;
  }
  report(pError, std::nullopt);
  ChatroomList list;
  // Null entries are left out because chatroomWithCoreImpl would wrap them too, into chatrooms
  // without an id.
  for (const auto& chatroom : chatrooms)
    if (chatroom)
      list.push_back(QXChatroom::chatroomWithCoreImpl(chatroom));
  return list;
}

// The common course of joining and leaving. `harmless` is the one core error code that counts as
// success: if joining sets CHATROOM_ALREADY_JOINED, the code matches, the conversion is skipped,
// pError becomes nullopt and the room the core returned is wrapped.
template <class Call>
std::shared_ptr<QXChatroom> QXChatroomManager::joinOrLeave(const std::string& chatroomId,
                                                           int32_t harmless,
                                                           std::optional<QXError>* pError,
                                                           Call call) {
  if (!_isLoggedIn()) {
    report(pError, notLogin());
    return nullptr;
  }
  // Tested after the login, so a call with an empty id before login reports "User not login" and
  // not error 700.
  if (chatroomId.empty()) {
    report(pError, invalidId());
    return nullptr;
  }
  quillon::QXError error;
  auto chatroom = call(*client_->getChatroomManager(), error);
  if (error.code != harmless) {
    if (auto failure = QXError::errorWithCoreError(&error)) {
      report(pError, std::move(failure));
      return nullptr;
    }
  }
  report(pError, std::nullopt);
  // The result can be nullptr although the error was cleared, so failure is told by pError and not
  // by the result.
  return chatroom ? QXChatroom::chatroomWithCoreImpl(std::move(chatroom)) : nullptr;
}

std::shared_ptr<QXChatroom> QXChatroomManager::joinChatroom(const std::string& aChatroomId,
                                                            std::optional<QXError>* pError) {
  // The lambda may capture by reference, as joinOrLeave calls it before returning.
  return joinOrLeave(aChatroomId, quillon::QXError::CHATROOM_ALREADY_JOINED, pError,
                     [&](quillon::QXChatroomManagerInterface& core, quillon::QXError& error) {
                       return core.joinChatroom(aChatroomId, error);
                     });
}

std::shared_ptr<QXChatroom> QXChatroomManager::leaveChatroom(const std::string& aChatroomId,
                                                             std::optional<QXError>* pError) {
  // Leaving a chatroom that was not joined counts as done.
  return joinOrLeave(aChatroomId, quillon::QXError::CHATROOM_NOT_JOINED, pError,
                     [&](quillon::QXChatroomManagerInterface& core, quillon::QXError& error) {
                       return core.leaveChatroom(aChatroomId, error);
                     });
}

std::shared_ptr<QXChatroom> QXChatroomManager::_getCharroomWithId(const std::string& aChatroomId) {
  if (!_isLoggedIn() || aChatroomId.empty())
    return nullptr;
  // The core's answer is wrapped without a null test, so a returned object alone does not prove
  // that the core has the chatroom.
  return QXChatroom::chatroomWithCoreImpl(
      client_->getChatroomManager()->chatroomWithId(aChatroomId));
}

void QXChatroomManager::asyncGetAllChatroomsFromServer(
    std::function<void(ChatroomList)> aSuccessBlock,
    Failure aFailureBlock) {
  // Only a weak pointer is handed over, so the pending call does not by itself keep the manager
  // alive.
  qxsdk::asyncCall(
      weak_from_this(),
      [](QXChatroomManager& self, std::optional<QXError>* error) {
        return self.getAllChatroomsFromServerWithError(error);
      },
      std::move(aSuccessBlock), std::move(aFailureBlock));
}

void QXChatroomManager::asyncJoinChatroom(
    const std::string& aChatroomId,
    std::function<void(std::shared_ptr<QXChatroom>)> aSuccessBlock,
    Failure aFailureBlock) {
  // The id is captured by value because the lambda can outlive the caller's string.
  qxsdk::asyncCall(
      weak_from_this(),
      [aChatroomId](QXChatroomManager& self, std::optional<QXError>* error) {
        return self.joinChatroom(aChatroomId, error);
      },
      std::move(aSuccessBlock), std::move(aFailureBlock));
}

void QXChatroomManager::asyncLeaveChatroom(
    const std::string& aChatroomId,
    std::function<void(std::shared_ptr<QXChatroom>)> aSuccessBlock,
    Failure aFailureBlock) {
  qxsdk::asyncCall(
      weak_from_this(),
      [aChatroomId](QXChatroomManager& self, std::optional<QXError>* error) {
        return self.leaveChatroom(aChatroomId, error);
      },
      std::move(aSuccessBlock), std::move(aFailureBlock));
}
