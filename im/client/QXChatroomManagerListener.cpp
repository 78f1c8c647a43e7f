/*
 * Receives three kinds of chatroom event from the core, turns their data into the app's types and
 * hands them to the delegate multicast. Each event wraps the core's chatroom anew, and delegates_
 * is the one piece of state, shared by the event methods and by the adding and removing of
 * delegates.
 */
#include "im/client/QXChatroomManagerListener.h"

#include "im/client/QXChatroom.h"
#include "im/client/QXStringUtil.h"

namespace qxsdk {

void QXChatroomManagerListener::onLeaveChatroom(
    const std::shared_ptr<quillon::QXChatroom>& chatroom,
    quillon::QXChatroom::QXChatroomLeaveReason reason) {
  // DESTROYED gives 1 and every other core reason gives 0, so a reason newly added to the core
  // would reach the delegates as 0.
  const int32_t why = reason == quillon::QXChatroom::DESTROYED ? 1 : 0;
  delegates_.invoke(&QXChatroomManagerDelegate::didReceiveKickedFromChatroom,
                    QXChatroom::chatroomWithCoreImpl(chatroom), why);
}

void QXChatroomManagerListener::onMemberJoinedChatroom(
    const std::shared_ptr<quillon::QXChatroom>& chatroom,
    const std::string& member) {
  delegates_.invoke(&QXChatroomManagerDelegate::didReceiveUserJoinedChatroom,
                    QXChatroom::chatroomWithCoreImpl(chatroom),
                    QXStringUtil::stdToNSString(member));
}

void QXChatroomManagerListener::onMemberLeftChatroom(
    const std::shared_ptr<quillon::QXChatroom>& chatroom,
    const std::string& member) {
  delegates_.invoke(&QXChatroomManagerDelegate::didReceiveUserLeavedChatroom,
                    QXChatroom::chatroomWithCoreImpl(chatroom),
                    QXStringUtil::stdToNSString(member));
}

void QXChatroomManagerListener::addDelegate(
    const std::weak_ptr<QXChatroomManagerDelegate>& delegate,
    std::shared_ptr<dispatch::Queue> queue) {
  delegates_.add(delegate, std::move(queue));
}

void QXChatroomManagerListener::removeDelegate(const QXChatroomManagerDelegate* delegate) {
  delegates_.remove(delegate);
}

}  // namespace qxsdk
