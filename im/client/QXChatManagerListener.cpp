/*
 * Turns each core event into one multicast call on the app's delegates. The four message-list
 * events share one path, sendMessages, and differ only in the delegate method they name; the two
 * single-message events and the conversation list build their calls themselves. Each path asks for
 * the multicast before wrapping anything, so an event that comes before there is one costs no
 * wrapper objects.
 */
#include "im/client/QXChatManagerListener.h"

#include "im/client/QXConversation.h"
#include "im/client/QXMessage.h"
#include "im/runtime/QXError.h"

namespace qxsdk {

void QXChatManagerListener::sendMessages(
    void (QXChatManagerDelegate::*method)(const QXChatManagerDelegate::Messages&),
    const MessageList& messages) {
  if (messages.empty())
    return;
  auto multicast = delegates();
  if (!multicast)
    return;
  auto wrapped = QXMessage::initWithCoreMessages(messages);
  // Tested again after wrapping, because the wrapped list is the one the delegates get and they
  // are promised a list that is never empty.
  if (!wrapped.empty())
    multicast->invoke(method, wrapped);
}

void QXChatManagerListener::onReceiveMessages(const MessageList& messages) {
  sendMessages(&QXChatManagerDelegate::didReceiveMessages, messages);
}

void QXChatManagerListener::onReceiveCmdMessages(const MessageList& messages) {
  sendMessages(&QXChatManagerDelegate::didReceiveCmdMessages, messages);
}

void QXChatManagerListener::onReceiveHasReadAcks(const MessageList& messages) {
  sendMessages(&QXChatManagerDelegate::didReceiveHasReadAcks, messages);
}

void QXChatManagerListener::onReceiveHasDeliveredAcks(const MessageList& messages) {
  sendMessages(&QXChatManagerDelegate::didReceiveHasDeliveredAcks, messages);
}

// The first slot carries read-only objects; the wrapper is made alike.
void QXChatManagerListener::onMessageStatusChanged(
    std::shared_ptr<const quillon::QXMessage> message,
    std::shared_ptr<const quillon::QXError> error) {
  // The casts strip const so that the call resolves to the other overload, which does the null
  // check and the delivery; with the const pointers it would call itself. They copy no object: the
  // new pointers share ownership with the ones passed in.
  onMessageStatusChanged(std::const_pointer_cast<quillon::QXMessage>(message),
                         std::const_pointer_cast<quillon::QXError>(error));
}

void QXChatManagerListener::onMessageStatusChanged(
    const std::shared_ptr<quillon::QXMessage>& message,
    const std::shared_ptr<quillon::QXError>& error) {
  // An error that comes without a message is dropped, since the delegate method reports on a
  // message.
  if (!message)
    return;
  if (auto multicast = delegates())
    multicast->invoke(&QXChatManagerDelegate::didMessageStatusChanged,
                      QXMessage::initWithCoreMessage(message), QXError::errorWithCoreError(error));
}

void QXChatManagerListener::onMessageAttachmentsStatusChanged(
    const std::shared_ptr<quillon::QXMessage>& message,
    const std::shared_ptr<quillon::QXError>& error) {
  if (!message)
    return;
  if (auto multicast = delegates())
    multicast->invoke(&QXChatManagerDelegate::didMessageAttachmentsStatusChanged,
                      QXMessage::initWithCoreMessage(message), QXError::errorWithCoreError(error));
}

// Sent also for an empty list: the app clears its list then.
void QXChatManagerListener::onUpdateConversationList(const ConversationList& conversations) {
  auto multicast = delegates();
  if (!multicast)
    return;
  auto wrapped = QXConversation::initWithCoreConversations(conversations);
  multicast->invoke(&QXChatManagerDelegate::didUpdateConversationList, wrapped);
}

void QXChatManagerListener::addDelegate(const std::weak_ptr<QXChatManagerDelegate>& delegate,
                                        std::shared_ptr<dispatch::Queue> queue) {
  delegates_.add(delegate, std::move(queue));
}

void QXChatManagerListener::removeDelegate(const QXChatManagerDelegate* delegate) {
  delegates_.remove(delegate);
}

}  // namespace qxsdk
