#pragma once
// Carries the core's chat events to the chat delegates, as new interface
// objects built on the core's callback thread: message lists (never empty
// ones) to didReceiveMessages, didReceiveCmdMessages, didReceiveHasReadAcks
// and didReceiveHasDeliveredAcks; a status change of a message (either
// status slot) or of its attachments with the converted error; and the
// conversation list, also when it is empty. Events before the first
// registration reach nobody.

#include <memory>

#include "im/client/QXAdaptorDelegates.h"
#include "im/client/QXChatManagerDelegate.h"
#include "im/session/QXChatManagerListener.h"

namespace qxsdk {

class QXChatManagerListener : public quillon::QXChatManagerListener {
 public:
  void onReceiveMessages(const MessageList& messages) override;
  void onReceiveCmdMessages(const MessageList& messages) override;
  void onMessageStatusChanged(std::shared_ptr<const quillon::QXMessage> message,
                              std::shared_ptr<const quillon::QXError> error) override;
  void onMessageStatusChanged(const std::shared_ptr<quillon::QXMessage>& message,
                              const std::shared_ptr<quillon::QXError>& error) override;
  void onMessageAttachmentsStatusChanged(const std::shared_ptr<quillon::QXMessage>& message,
                                         const std::shared_ptr<quillon::QXError>& error) override;
  void onReceiveHasReadAcks(const MessageList& messages) override;
  void onReceiveHasDeliveredAcks(const MessageList& messages) override;
  void onUpdateConversationList(const ConversationList& conversations) override;

  // A missing queue means the main queue.
  virtual void addDelegate(const std::weak_ptr<QXChatManagerDelegate>& delegate,
                           std::shared_ptr<dispatch::Queue> queue);
  virtual void removeDelegate(const QXChatManagerDelegate* delegate);

  // The multicast, or nullptr before the first registration.
  std::shared_ptr<QXMulticastDelegate<QXChatManagerDelegate>> delegates() const {
    return delegates_.delegates();
  }

 private:
  void sendMessages(void (QXChatManagerDelegate::*method)(const QXChatManagerDelegate::Messages&),
                    const MessageList& messages);

  QXAdaptorDelegates<QXChatManagerDelegate> delegates_;
};

}  // namespace qxsdk
