#pragma once
// The app-facing chatroom manager over the core's: lists the application's
// chatrooms, joins and leaves them (on the caller's thread, or on the global
// queue in the asynchronous forms), and carries the core's chatroom events
// to its delegates through its adaptor, registered with the core from
// construction until removeChatroomListener (the client calls it before the
// core goes).

#include <memory>
#include <optional>
#include <string>

#include "im/client/IQXChatroomManager.h"
#include "im/client/QXManager.h"

namespace qxsdk {
class QXChatroomManagerListener;
}

class QXChatroomManager : public QXManager,
                          public IQXChatroomManager,
                          public std::enable_shared_from_this<QXChatroomManager> {
 public:
  QXChatroomManager(std::shared_ptr<quillon::QXChatClient> client,
                    std::shared_ptr<QXReachability> reachability);
  ~QXChatroomManager() override;

  // Unregisters the adaptor from the core; events stop reaching delegates.
  void removeChatroomListener();

  void addDelegate(const std::weak_ptr<QXChatroomManagerDelegate>& delegate,
                   std::shared_ptr<dispatch::Queue> delegateQueue) override;
  void removeDelegate(const QXChatroomManagerDelegate* delegate) override;
  std::shared_ptr<QXMulticastDelegate<QXChatroomManagerDelegate>> delegates() const override;

  std::optional<ChatroomList> getAllChatroomsFromServerWithError(
      std::optional<QXError>* pError) override;
  std::shared_ptr<QXChatroom> joinChatroom(const std::string& aChatroomId,
                                           std::optional<QXError>* pError) override;
  std::shared_ptr<QXChatroom> leaveChatroom(const std::string& aChatroomId,
                                            std::optional<QXError>* pError) override;

  void asyncGetAllChatroomsFromServer(std::function<void(ChatroomList)> aSuccessBlock,
                                      Failure aFailureBlock) override;
  void asyncJoinChatroom(const std::string& aChatroomId,
                         std::function<void(std::shared_ptr<QXChatroom>)> aSuccessBlock,
                         Failure aFailureBlock) override;
  void asyncLeaveChatroom(const std::string& aChatroomId,
                          std::function<void(std::shared_ptr<QXChatroom>)> aSuccessBlock,
                          Failure aFailureBlock) override;

  // The core's live chatroom of the id (one holding only the id when none
  // lives); nullptr when not logged in or the id is empty.
  std::shared_ptr<QXChatroom> _getCharroomWithId(const std::string& aChatroomId);

 private:
  // Join or leave: `call` is the core operation, `harmless` the core code
  // that is no error for it (already joined, not joined).
  template <class Call>
  std::shared_ptr<QXChatroom> joinOrLeave(const std::string& chatroomId,
                                          int32_t harmless,
                                          std::optional<QXError>* pError,
                                          Call call);

  std::unique_ptr<qxsdk::QXChatroomManagerListener> chatroomListener_;
};
