#pragma once
// The chat manager's operations offered to the client interface.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillon {

class QXChatManagerListener;
class QXConversation;
class QXEncryptProviderInterface;
class QXMessage;

class QXChatManagerInterface {
 public:
  using MessageList = std::vector<std::shared_ptr<QXMessage>>;
  using ConversationList = std::vector<std::shared_ptr<QXConversation>>;

  virtual ~QXChatManagerInterface() = default;

  // Sending and transfers: outcomes go to the message's callback, else to
  // the listeners, on the callback thread.
  virtual void sendMessage(const std::shared_ptr<QXMessage>& message) = 0;
  virtual void sendReadAckForMessage(const std::shared_ptr<QXMessage>& message) = 0;
  virtual void resendMessage(const std::shared_ptr<QXMessage>& message) = 0;
  virtual void downloadMessageThumbnail(const std::shared_ptr<QXMessage>& message) = 0;
  virtual void downloadMessageAttachments(const std::shared_ptr<QXMessage>& message) = 0;

  virtual void removeConversation(const std::string& conversationId, bool deleteMessages) = 0;
  // A conversation created here is stored and kept.
  virtual std::shared_ptr<QXConversation> conversationWithType(const std::string& conversationId,
                                                               int32_t type,
                                                               bool createIfNotExist) = 0;
  virtual ConversationList getConversations() = 0;
  virtual ConversationList loadAllConversationsFromDB() = 0;

  // Listeners are borrowed: remove one before it goes away.
  virtual void addListener(QXChatManagerListener* listener) = 0;
  virtual void removeListener(QXChatManagerListener* listener) = 0;
  virtual void clearListeners() = 0;

  virtual void setEncryptProvider(std::shared_ptr<QXEncryptProviderInterface> provider) = 0;
  // The held provider; without one a pass-through provider is made and held
  // when asked, else none.
  virtual std::shared_ptr<QXEncryptProviderInterface> getEncryptProvider(bool createIfMissing) = 0;

  virtual bool importMessages(const MessageList& messages) = 0;
  virtual std::shared_ptr<QXMessage> getMessage(const std::string& messageId) = 0;
  virtual void uploadLog() = 0;
};

}  // namespace quillon
