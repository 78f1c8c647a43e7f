#pragma once
// Carries the core's chatroom events to the chatroom delegates: the user out
// of a chatroom (reason 1 when it was destroyed, 0 for any other cause),
// members joining and leaving. The chatroom arrives as a new QXChatroom over
// the core's, also over an empty one. The multicast exists from the start.

#include <memory>
#include <string>

#include "im/client/QXAdaptorDelegates.h"
#include "im/client/QXChatroomManagerDelegate.h"
#include "im/groups/QXChatroomManagerInterface.h"

namespace qxsdk {

class QXChatroomManagerListener : public quillon::QXChatroomManagerListener {
 public:
  void onLeaveChatroom(const std::shared_ptr<quillon::QXChatroom>& chatroom,
                       quillon::QXChatroom::QXChatroomLeaveReason reason) override;
  void onMemberJoinedChatroom(const std::shared_ptr<quillon::QXChatroom>& chatroom,
                              const std::string& member) override;
  void onMemberLeftChatroom(const std::shared_ptr<quillon::QXChatroom>& chatroom,
                            const std::string& member) override;

  // A missing queue means the main queue.
  virtual void addDelegate(const std::weak_ptr<QXChatroomManagerDelegate>& delegate,
                           std::shared_ptr<dispatch::Queue> queue);
  virtual void removeDelegate(const QXChatroomManagerDelegate* delegate);

  std::shared_ptr<QXMulticastDelegate<QXChatroomManagerDelegate>> delegates() const {
    return delegates_.delegates();
  }

 private:
  QXAdaptorDelegates<QXChatroomManagerDelegate> delegates_{true};
};

}  // namespace qxsdk
