#pragma once
// What the app may ask of the chatroom manager: chatroom events through
// delegates, the chatrooms on the server, joining and leaving. Synchronous
// calls block until the server answered (the app calls them off the main
// queue); their asynchronous forms run on the global queue and call their
// blocks there.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "im/client/QXChatroomManagerDelegate.h"
#include "im/client/QXError.h"
#include "im/client/QXMulticastDelegate.h"

class QXChatroom;

class IQXChatroomManager {
 public:
  using ChatroomList = std::vector<std::shared_ptr<QXChatroom>>;
  using Failure = std::function<void(const QXError&)>;

  virtual ~IQXChatroomManager() = default;

  // A freed delegate is ignored; a missing queue means the main queue.
  virtual void addDelegate(const std::weak_ptr<QXChatroomManagerDelegate>& delegate,
                           std::shared_ptr<dispatch::Queue> delegateQueue) = 0;
  virtual void removeDelegate(const QXChatroomManagerDelegate* delegate) = 0;
  // The registered delegates (there from the start).
  virtual std::shared_ptr<QXMulticastDelegate<QXChatroomManagerDelegate>> delegates() const = 0;

  // The application's chatrooms; nullopt with the error (201 logged out, or
  // the core's).
  virtual std::optional<ChatroomList> getAllChatroomsFromServerWithError(
      std::optional<QXError>* pError) = 0;
  // Joining a joined chatroom and leaving one not joined are no errors.
  // Checks: 201 logged out, then 700 for an empty id. Any other failure is
  // the core's error, with no chatroom.
  virtual std::shared_ptr<QXChatroom> joinChatroom(const std::string& aChatroomId,
                                                   std::optional<QXError>* pError) = 0;
  virtual std::shared_ptr<QXChatroom> leaveChatroom(const std::string& aChatroomId,
                                                    std::optional<QXError>* pError) = 0;

  virtual void asyncGetAllChatroomsFromServer(std::function<void(ChatroomList)> aSuccessBlock,
                                              Failure aFailureBlock) = 0;
  virtual void asyncJoinChatroom(const std::string& aChatroomId,
                                 std::function<void(std::shared_ptr<QXChatroom>)> aSuccessBlock,
                                 Failure aFailureBlock) = 0;
  virtual void asyncLeaveChatroom(const std::string& aChatroomId,
                                  std::function<void(std::shared_ptr<QXChatroom>)> aSuccessBlock,
                                  Failure aFailureBlock) = 0;
};
