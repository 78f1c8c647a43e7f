#pragma once
// Chat events of the core's chat manager, raised on the session's callback
// thread in posting order. Every operation is optional.

#include <memory>
#include <vector>

namespace quillon {

class QXConversation;
class QXError;
class QXMessage;

class QXChatManagerListener {
 public:
  using MessageList = std::vector<std::shared_ptr<QXMessage>>;
  using ConversationList = std::vector<std::shared_ptr<QXConversation>>;

  virtual ~QXChatManagerListener() = default;
  virtual void onReceiveMessages(const MessageList& /*messages*/) {}
  virtual void onReceiveCmdMessages(const MessageList& /*messages*/) {}
  // Two status slots: the chat manager raises only the second; a listener
  // that implements the first handles it like the second.
  virtual void onMessageStatusChanged(std::shared_ptr<const QXMessage> /*message*/,
                                      std::shared_ptr<const QXError> /*error*/) {}
  virtual void onMessageStatusChanged(const std::shared_ptr<QXMessage>& /*message*/,
                                      const std::shared_ptr<QXError>& /*error*/) {}
  virtual void onMessageAttachmentsStatusChanged(const std::shared_ptr<QXMessage>& /*message*/,
                                                 const std::shared_ptr<QXError>& /*error*/) {}
  virtual void onReceiveHasReadAcks(const MessageList& /*messages*/) {}
  virtual void onReceiveHasDeliveredAcks(const MessageList& /*messages*/) {}
  virtual void onUpdateConversationList(const ConversationList& /*conversations*/) {}
};

}  // namespace quillon
