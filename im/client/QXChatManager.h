#pragma once
// The app's chat manager: conversations, sending and resending, read
// receipts, attachment downloads and local imports, over the core's chat
// manager. It keeps no message or conversation of its own: every answer is
// a new wrapper over the core's objects.
//
// Sends and resends are prepared (attachment files moved out of the chat
// buffer into the conversation's folder, images re-encoded as JPEG) and
// handed to the core on the global queue; everything else runs on the
// caller's thread. Completion and progress blocks always run later on the
// main queue, never on the caller's stack; once the manager is gone, the
// callbacks it left with the core call nothing.
//
// Chat events reach QXChatManagerDelegate delegates through the chat
// adaptor, which the manager owns and registers with the core.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "im/client/QXChatManagerDelegate.h"
#include "im/client/QXError.h"
#include "im/client/QXManager.h"
#include "im/client/QXMulticastDelegate.h"
#include "im/storage/QXCallback.h"

namespace quillon {
class QXChatManagerInterface;
class QXMessage;
}  // namespace quillon
namespace qxsdk {
class QXChatManagerListener;
}
class QXConversation;
class QXMessage;

// What the app may ask of the chat manager.
class IQXChatManager {
 public:
  using Conversations = std::vector<std::shared_ptr<QXConversation>>;
  using Messages = std::vector<std::shared_ptr<QXMessage>>;
  // The attachment transfer's percentage.
  using Progress = std::function<void(int32_t)>;
  // The message given to the call (the same object) and the error, nullopt
  // on success.
  using Completion =
      std::function<void(const std::shared_ptr<QXMessage>&, const std::optional<QXError>&)>;

  virtual ~IQXChatManager() = default;

  // A freed delegate is ignored; a missing queue means the main queue.
  virtual void addDelegate(const std::weak_ptr<QXChatManagerDelegate>& delegate,
                           std::shared_ptr<dispatch::Queue> delegateQueue) = 0;
  virtual void removeDelegate(const QXChatManagerDelegate* delegate) = 0;
  // Unregisters the chat adaptor from the core (the client's teardown).
  virtual void removeChatListener() = 0;

  // The conversations the core holds in memory, in its order.
  virtual Conversations getAllConversations() = 0;
  // The conversations stored in the database.
  virtual Conversations loadAllConversationsFromDB() = 0;
  // Types other than group (1) and chatroom (2) ask for a single chat; nil
  // for an empty id or when the core has no such conversation.
  virtual std::shared_ptr<QXConversation> getConversation(const std::string& aConversationId,
                                                          int32_t aType,
                                                          bool aIfCreate) = 0;
  // YES whatever the core did (the app relies on it); an empty id deletes
  // nothing.
  virtual bool deleteConversation(const std::string& aConversationId, bool aDeleteMessages) = 0;
  virtual bool deleteConversations(const Conversations& aConversations, bool aDeleteMessages) = 0;
  // Stores the conversations (those without a core conversation are
  // skipped); YES when there is nothing to store.
  virtual bool importConversations(const Conversations& aConversations) = 0;
  // The conversation's attachment folder, made when missing; nullopt before
  // login or for an empty id (nothing made).
  virtual std::optional<std::string> getMessageAttachmentPath(
      const std::string& aConversationId) = 0;
  // Stores the messages in one transaction; nothing is sent. YES for none.
  virtual bool importMessages(const Messages& aMessages) = 0;
  // Rewrites the stored message (body and ext included); YES for a nil
  // message or one without core message.
  virtual bool updateMessage(const std::shared_ptr<QXMessage>& aMessage) = 0;

  // Queues the read receipt of a received message; outgoing ones get none.
  virtual void asyncSendReadAckForMessage(const std::shared_ptr<QXMessage>& aMessage) = 0;
  // Sets the status to delivering at once and sends from the global queue.
  // Without a completion neither block is called and the outcome reaches
  // the delegates as a status change.
  virtual void asyncSendMessage(const std::shared_ptr<QXMessage>& aMessage,
                                Progress aProgressBlock,
                                Completion aCompletionBlock) = 0;
  virtual void asyncResendMessage(const std::shared_ptr<QXMessage>& aMessage,
                                  Progress aProgressBlock,
                                  Completion aCompletionBlock) = 0;
  // Queued downloads; an outcome without a completion reaches the delegates
  // as an attachment status change.
  virtual void asyncDownloadMessageThumbnail(const std::shared_ptr<QXMessage>& aMessage,
                                             Progress aProgressBlock,
                                             Completion aCompletionBlock) = 0;
  virtual void asyncDownloadMessageAttachments(const std::shared_ptr<QXMessage>& aMessage,
                                               Progress aProgressBlock,
                                               Completion aCompletionBlock) = 0;
};

class QXChatManager : public QXManager,
                      public IQXChatManager,
                      public std::enable_shared_from_this<QXChatManager> {
 public:
  // Makes the chat adaptor and registers it with the core's chat manager.
  // The core client stays alive as long as the manager.
  QXChatManager(std::shared_ptr<quillon::QXChatClient> client,
                std::shared_ptr<QXReachability> reachability);
  ~QXChatManager() override;

  void addDelegate(const std::weak_ptr<QXChatManagerDelegate>& delegate,
                   std::shared_ptr<dispatch::Queue> delegateQueue) override;
  void removeDelegate(const QXChatManagerDelegate* delegate) override;
  void removeChatListener() override;

  Conversations getAllConversations() override;
  Conversations loadAllConversationsFromDB() override;
  std::shared_ptr<QXConversation> getConversation(const std::string& aConversationId,
                                                  int32_t aType,
                                                  bool aIfCreate) override;
  bool deleteConversation(const std::string& aConversationId, bool aDeleteMessages) override;
  bool deleteConversations(const Conversations& aConversations, bool aDeleteMessages) override;
  bool importConversations(const Conversations& aConversations) override;
  std::optional<std::string> getMessageAttachmentPath(const std::string& aConversationId) override;
  bool importMessages(const Messages& aMessages) override;
  bool updateMessage(const std::shared_ptr<QXMessage>& aMessage) override;

  void asyncSendReadAckForMessage(const std::shared_ptr<QXMessage>& aMessage) override;
  void asyncSendMessage(const std::shared_ptr<QXMessage>& aMessage,
                        Progress aProgressBlock,
                        Completion aCompletionBlock) override;
  void asyncResendMessage(const std::shared_ptr<QXMessage>& aMessage,
                          Progress aProgressBlock,
                          Completion aCompletionBlock) override;
  void asyncDownloadMessageThumbnail(const std::shared_ptr<QXMessage>& aMessage,
                                     Progress aProgressBlock,
                                     Completion aCompletionBlock) override;
  void asyncDownloadMessageAttachments(const std::shared_ptr<QXMessage>& aMessage,
                                       Progress aProgressBlock,
                                       Completion aCompletionBlock) override;

  // Tests: runs on the send's queue in the middle of each file move of a
  // message being sent (the file is at both places, the body names the new
  // one), to hold the send there; nullptr: none.
  static void setMidMoveHookForTesting(std::function<void()> hook);

  // The adaptor's multicast; nullptr before the first registration.
  std::shared_ptr<QXMulticastDelegate<QXChatManagerDelegate>> delegates() const;

  // The core type asked for an interface conversation type: group (1) and
  // chatroom (2) stay, anything else is a single chat (0).
  static int32_t _typeForCore(int32_t type);

  // The core message of the message; nullptr and "Message invalid" (500)
  // in `error` (when given) for a nil message or one without core message.
  static std::shared_ptr<quillon::QXMessage> _getCorePtrWithMessage(
      const std::shared_ptr<QXMessage>& aMessage,
      std::optional<QXError>* error);
  // Readies a message for sending: read, outgoing, and for attachment
  // bodies download status succeeded with the files from the chat buffer
  // moved into the conversation's folder (an image re-encoded as JPEG on
  // the way). A file is never moved onto an existing one; a failed move or
  // compression keeps the previous path. Files from elsewhere stay put.
  void _checkMessageBeforeSend(const std::shared_ptr<QXMessage>& aMessage);

 private:
  void send(const std::shared_ptr<QXMessage>& message,
            Progress progress,
            Completion completion,
            bool resend);
  void download(const std::shared_ptr<QXMessage>& message,
                Progress progress,
                Completion completion,
                bool thumbnail);
  // The callback of one operation on the message, built on handle_: it
  // reports to the blocks on the main queue, once; then it lets them go.
  std::shared_ptr<quillon::QXCallback> makeCallback(const std::shared_ptr<QXMessage>& message,
                                                    Progress progress,
                                                    Completion completion) const;
  quillon::QXChatManagerInterface* coreChat() const;

  std::unique_ptr<qxsdk::QXChatManagerListener> chatListener_;
  // Cleared when the manager goes: the callbacks it made then call nothing.
  quillon::QXCallbackObserverHandle handle_;
};
