#pragma once
// Chat events for the app. Every method is optional (an empty body); calls
// arrive on the queue the delegate registered with. Lists are never empty,
// except the conversation list, which also arrives empty.

#include <memory>
#include <optional>
#include <vector>

#include "im/client/QXError.h"

class QXConversation;
class QXMessage;

class QXChatManagerDelegate {
 public:
  using Messages = std::vector<std::shared_ptr<QXMessage>>;

  virtual ~QXChatManagerDelegate() = default;
  virtual void didUpdateConversationList(
      const std::vector<std::shared_ptr<QXConversation>>& /*aConversationList*/) {}
  virtual void didReceiveMessages(const Messages& /*aMessages*/) {}
  virtual void didReceiveCmdMessages(const Messages& /*aCmdMessages*/) {}
  virtual void didReceiveHasReadAcks(const Messages& /*aMessages*/) {}
  virtual void didReceiveHasDeliveredAcks(const Messages& /*aMessages*/) {}
  virtual void didMessageStatusChanged(const std::shared_ptr<QXMessage>& /*aMessage*/,
                                       const std::optional<QXError>& /*aError*/) {}
  virtual void didMessageAttachmentsStatusChanged(const std::shared_ptr<QXMessage>& /*aMessage*/,
                                                  const std::optional<QXError>& /*aError*/) {}
};
