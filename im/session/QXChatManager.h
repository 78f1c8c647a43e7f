#pragma once
// The core's chat manager: its queues (plain sends, sends with attachments
// and read receipts, downloads), the chat listeners and the callback
// delivery on the session's callback thread, the cache of messages being
// sent, the joined-group and joined-chatroom maps, the conversation manager
// and the encrypt provider.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <unordered_set>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "im/protocol/ChatHandler.h"
#include "im/protocol/SyncTrackHandler.h"
#include "im/runtime/QXBriefWatch.h"
#include "im/runtime/QXMap.h"
#include "im/runtime/QXSet.h"
#include "im/runtime/QXTaskQueue.h"
#include "im/session/QXChatManagerInterface.h"
#include "im/session/QXConnectionListener.h"
#include "im/session/QXGroupManagerListener.h"
#include "im/session/QXManagerBase.h"
#include "im/storage/QXConversationManager.h"

namespace quillon {

class QXCallback;
class QXChatManagerListener;
class QXChatroom;
class QXMessageBody;
class QXConfigManager;
class QXDatabase;
class QXError;
class QXGroupProvider;
class QXSemaphoreTracker;
class QXSessionManager;

class QXChatManager : public QXChatManagerInterface,
                      public QXConversationManagerListener,
                      public QXManagerBase,
                      public QXGroupManagerListener,
                      public protocol::ChatHandler,
                      public protocol::SyncTrackHandler,
                      public QXConnectionListener {
 public:
  // Results a send loop's keyed wait is cancelled with.
  static constexpr int32_t kCancelLogout = -1;
  static constexpr int32_t kCancelConnected = -2;
  static constexpr int32_t kCancelDisconnected = -3;

  using GroupMap = QXMap<std::string, std::shared_ptr<QXGroup>>;
  using ChatroomMap = QXMap<std::string, std::shared_ptr<QXChatroom>>;

  QXChatManager(std::shared_ptr<QXConfigManager> configManager,
                std::shared_ptr<QXSessionManager> sessionManager,
                std::shared_ptr<QXDatabase> database);
  ~QXChatManager() override;
  QXChatManager(const QXChatManager&) = delete;
  QXChatManager& operator=(const QXChatManager&) = delete;

  // ---- QXChatManagerInterface ----
  void sendMessage(const std::shared_ptr<QXMessage>& message) override;
  void sendReadAckForMessage(const std::shared_ptr<QXMessage>& message) override;
  void resendMessage(const std::shared_ptr<QXMessage>& message) override;
  void downloadMessageThumbnail(const std::shared_ptr<QXMessage>& message) override;
  void downloadMessageAttachments(const std::shared_ptr<QXMessage>& message) override;
  void removeConversation(const std::string& conversationId, bool deleteMessages) override;
  std::shared_ptr<QXConversation> conversationWithType(const std::string& conversationId,
                                                       int32_t type,
                                                       bool createIfNotExist) override;
  ConversationList getConversations() override;
  ConversationList loadAllConversationsFromDB() override;
  void addListener(QXChatManagerListener* listener) override;
  void removeListener(QXChatManagerListener* listener) override;
  void clearListeners() override;
  void setEncryptProvider(std::shared_ptr<QXEncryptProviderInterface> provider) override;
  std::shared_ptr<QXEncryptProviderInterface> getEncryptProvider(bool createIfMissing) override;
  bool importMessages(const MessageList& messages) override;
  std::shared_ptr<QXMessage> getMessage(const std::string& messageId) override;
  void uploadLog() override;

  // ---- the other bases ----
  // Posts the new list to every listener.
  void onUpdateConversationList(const ConversationList& conversations) override;
  void onLogin() override {}
  // Logout: conversations dropped from memory, waits cancelled, the joined
  // maps emptied, and messages still being sent stored as failed.
  void onDestroy() override;
  // Rebuilds the joined-group map (the first of a repeated id stays).
  void onUpdateMyGroupList(const GroupList& groups) override;
  void handleMessages(const std::vector<std::unique_ptr<protocol::Message>>& messages) override;
  void onConnect() override;
  // 201 (not logged in) leaves the waits to their limits or to logout.
  void onDisconnect(std::shared_ptr<QXError> error) override;
  void onPong() override {}

  // Checks a downloaded attachment before it takes its place: false refuses
  // it (a picture no decoder reads, an error page served as one), and the
  // download fails, its file dropped, so a later download fetches it again.
  // Called on the download thread with the body's type, whether it is the
  // thumbnail, and the whole file. Process-wide; none accepts every file.
  using DownloadCheck =
      std::function<bool(int32_t bodyType, bool thumbnail, const std::string& path)>;
  static void setDownloadCheck(DownloadCheck check);

  // ---- wiring ----
  // The group manager's receiving-side calls; borrowed, may be null.
  void setGroupManager(QXGroupProvider* groupManager);
  QXGroupProvider* groupManager() const { return groupManager_.load(); }
  // Rebuilds the joined-chatroom map (the first of a repeated id stays).
  void onUpdateJoinedChatrooms(const std::vector<std::shared_ptr<QXChatroom>>& chatrooms);

  // ---- used by the send, transfer and receive steps ----
  // The cached message being sent, else the stored one; none when unknown.
  std::shared_ptr<QXMessage> findMessage(const std::string& messageId);
  // Keeps the message under its id; an entry already cached stays.
  void cacheSendingMessage(const std::shared_ptr<QXMessage>& message);
  // Logged in, and as this (non-empty) user.
  bool isLoggedInAs(const std::string& userName) const;

  // Outcome delivery: to the callback when it handles it, else to every
  // listener as a status change (of the attachments when `attachment`).
  void callbackSuccess(const std::shared_ptr<QXCallback>& callback,
                       const std::shared_ptr<QXMessage>& message, bool attachment);
  void callbackError(const std::shared_ptr<QXCallback>& callback,
                     const std::shared_ptr<QXMessage>& message,
                     const std::shared_ptr<QXError>& error, bool attachment);
  void callbackProgress(const std::shared_ptr<QXCallback>& callback,
                        const std::shared_ptr<QXMessage>& message, int percent);
  void callbackMessageStatusChanged(const std::shared_ptr<QXMessage>& message,
                                    const std::shared_ptr<QXError>& error);
  void callbackMessageAttachmentsStatusChanged(const std::shared_ptr<QXMessage>& message,
                                               const std::shared_ptr<QXError>& error);
  void callbackMessageHasReadReceipts(const MessageList& messages);
  void callbackMessageDeliveryReceipts(const MessageList& messages);
  void callbackReceievedCmdMessages(const MessageList& messages);

  // ---- sending (the send loop runs on a send queue) ----
  // The send loop: up to three attempts, each waiting for a connection
  // and then for the server's answer; one outcome at the end.
  void asyncSendMessage(const std::shared_ptr<QXMessage>& message);
  // The end of a send, stored and announced on the outcome queue.
  struct SendOutcome {
    std::shared_ptr<QXMessage> message;
    std::string sentId;  // the id the row was stored under
    std::string user;    // who sent it
    bool answered = false;
    int32_t answer = 0;
  };
  void queueOutcome(SendOutcome outcome);
  // Every outcome queued by a moment after the first (so a burst of sends
  // shares commits): a message still unanswered is failed; the
  // rows take the server's ids, the statuses and the server's times in one
  // commit; then each outcome is announced, in the order they came.
  void storeOutcomes();
  // Gives the wire message its body: chat type, sender and recipient,
  // one content per body, one extension per attribute.
  void fillMessageBody(const std::shared_ptr<QXMessage>& message, protocol::Message& out);
  // The server's answer to an upload: renames an accepted message to its
  // server id and wakes the send loop with the result code.
  void handleSyncTrack(const protocol::SyncDL& answer, int operation);
  void onMetaAck(const protocol::SyncDL& answer, int tag) override {
    handleSyncTrack(answer, tag);
  }
  // Posts the log archive to the logger, then its device record.
  void uploadLogUUID(const std::string& uuid);
  // True when any body is a command body.
  static bool isCmdMessage(const std::shared_ptr<QXMessage>& message);
  // Into its conversation (created when asked), else into the database alone.
  void storeMessage(const std::shared_ptr<QXMessage>& message, bool createConversation);
  // A delivery (or read) receipt for a received single-chat message; false
  // when none was due or it could not go out.
  bool sendMessageAck(const std::shared_ptr<QXMessage>& message, bool delivery);
  // The message id as the decimal 64-bit meta id; false when it is not one
  // (or is 0).
  static bool metaIdOf(const std::string& messageId, uint64_t& metaId);

  // ---- receiving (on the connect queue; storing on the callback thread) ----
  // A received chat or group or chatroom message as a core message; none
  // for a wire message without a body or of another type.
  std::shared_ptr<QXMessage> messageFromProtocol(const protocol::Message& wire);
  // Runs the diagnostic action of the message's first body; false when it
  // carries none.
  bool handleDebugCommand(const std::shared_ptr<QXMessage>& message);
  // Whether the diagnostic command came from a sender the configs allow,
  // in single chat.
  bool obeysDiagnosticCommand(const QXMessage& message, const protocol::Message& wire) const;
  // Posts the store-and-report task of a page to the callback thread;
  // `stored` (when given) is set once the page is in the database.
  void callbackReceievedMessages(const MessageList& messages,
                                 std::shared_ptr<std::promise<void>> stored = nullptr);
  // Whether a received message belongs to a conversation of the user (the
  // group is fetched, and joined when it lists the user, when unknown).
  bool shouldCreateConversation(const std::shared_ptr<QXMessage>& message);
  // True when a body carries a file (image, video, voice or file).
  static bool hasFileBody(const QXMessage& message);
  // True when a body is an image, a video or a voice body.
  static bool needsAutoDownload(const std::shared_ptr<QXMessage>& message);
  // The conversation a message is stored in, created when asked; none when
  // there is none to store it in.
  std::shared_ptr<QXConversation> conversationForMessage(const std::shared_ptr<QXMessage>& message,
                                                         bool create);

  // ---- attachments ----
  // An empty path passes; a missing, empty or oversized file fails with
  // its text in `error`.
  static bool checkAttachmentFile(const std::string& path, std::string& error);
  // Uploads the files of the message's bodies. `final` is set when the
  // failure is one no retry can mend.
  bool uploadAttachments(const std::shared_ptr<QXMessage>& message, bool moreAttemptsLeft,
                         bool& final);
  // Local path and thumbnail path to upload; false for a body with no file.
  static bool attachmentUploadPaths(const QXMessageBody& body, std::string& localPath,
                                    std::string& thumbnailPath);
  // What to fetch for a body, on the current REST host; an empty URL when
  // there is nothing to fetch or its remote path names no REST file.
  void attachmentDownloadSource(const QXMessageBody& body, bool thumbnail, std::string& url,
                                std::string& secret, std::string& localPath);
  static void setAttachmentDownloadStatus(QXMessageBody& body, int32_t status, bool thumbnail);
  void downloadAttachments(const std::shared_ptr<QXMessage>& message, bool thumbnail,
                           bool notify);
  // Local file paths of a received message's attachments, inside its
  // conversation's folder; a name that would leave the folder gets none.
  void assignLocalPaths(const std::shared_ptr<QXMessage>& message);
  // Removes what the open user's downloads folder holds but no download
  // under way in this process owns: what a crash or a kill left.
  void removeDownloadLeftovers();

  // ---- parts for the steps and for inspection ----
  const std::shared_ptr<QXSemaphoreTracker>& semaphoreTracker() const { return tracker_; }
  const std::shared_ptr<QXTaskQueueThread>& callbackThread() const { return callbackThread_; }
  const std::shared_ptr<QXTaskQueue>& sendQueue() const { return sendQueue_; }
  const std::shared_ptr<QXTaskQueue>& attachmentSendQueue() const { return attachmentSendQueue_; }
  const std::shared_ptr<QXTaskQueue>& outcomeQueue() const { return outcomeQueue_; }
  const std::shared_ptr<QXTaskQueue>& downloadQueue() const { return downloadQueue_; }
  QXConversationManager& conversationManager() { return *conversationManager_; }
  const std::string& conferenceDomain() const { return conferenceDomain_; }
  GroupMap::Container joinedGroups() const { return joinedGroups_.snapshot(); }
  ChatroomMap::Container joinedChatrooms() const { return joinedChatrooms_.snapshot(); }
  size_t sendingCacheSize() const { return sendingCache_.size(); }
  // Test seam: runs on the send thread whenever a wait for a server answer
  // ends, before the send loop acts on how it ended. None by default.
  void setAnswerWaitEndedHook(std::function<void()> hook);

  // What an upload pass does after a failed request, by its result: whether
  // the request's error text is kept for the report, and how (if at all)
  // the request is repeated (once per pass).
  enum class UploadRepeat { kNone, kNewToken, kNextHost, kSameUrl };
  struct UploadFailureRule {
    bool keepsErrorText = false;
    UploadRepeat repeat = UploadRepeat::kNone;
  };
  static UploadFailureRule uploadFailureRule(int result);

 private:
  // Posts `call` for every listener to the callback thread.
  template <class Call>
  void notifyListeners(Call call);
  // Calls every listener, holding the set's lock: a removal on another
  // thread waits for the call under way. The walk runs over a copy of the
  // set, so a listener may add or remove listeners (itself included) from
  // inside a call; one added counts from the next notification, one removed
  // is not called again.
  void forEachListener(const std::function<void(QXChatManagerListener&)>& call);
  // Checks, stores (a fresh send), caches and queues a send or resend.
  void queueSend(const std::shared_ptr<QXMessage>& message, bool fresh);
  // A send loop's wait for a connection other than the one it gave up on,
  // at most one connection wait long. Connection news only wakes it: the
  // session's state decides, so news that comes late costs nothing. News of
  // a loss ends it (kNone) only when the session counts a loss past
  // `paidLosses`, the losses this send has paid an attempt for already.
  enum class ConnectionWait { kConnected, kNone, kLoggedOut };
  ConnectionWait waitForConnection(const std::string& key, uint64_t givenUp,
                                   uint64_t& paidLosses);
  // A send loop's wait for the answer to its upload, which went out on the
  // session's connection number `sentOn`. Connection news ends it only when
  // that connection is gone (news of it, or of one before it, is old).
  enum class AnswerWait { kAnswered, kTimedOut, kConnectionChanged, kLoggedOut };
  AnswerWait waitForAnswer(const std::string& id, uint64_t sentOn, int32_t& answer);
  // One file to the chat-file endpoint, repeated once on 401, -5 or -6.
  bool uploadFile(const std::string& path, bool withProgress,
                  const std::shared_ptr<QXMessage>& message, const char* logText,
                  std::string& remotePath, std::string& secret, std::string& error);
  void postStatusChange(const std::shared_ptr<QXMessage>& message,
                        const std::shared_ptr<QXError>& error, bool attachment);

  QXSet<QXChatManagerListener*> listeners_;
  std::shared_ptr<QXSemaphoreTracker> tracker_;
  QXMap<std::string, std::shared_ptr<QXMessage>> sendingCache_;
  // The sends whose loops run, by the id they went out with, each with the
  // server's answer once one came (none before). Guarded by the sending
  // cache's mutex, so an answer, the loop acting on it and a logout's sweep
  // of the cache each see what the others did before them.
  std::map<std::string, std::optional<int32_t>> answers_;
  // Ids of the last commands reported (commands are not stored): a page the
  // server delivers again, its acknowledgement lost with a connection, does
  // not report them twice.
  std::mutex recentCommandsMutex_;
  std::deque<std::string> recentCommandOrder_;
  std::unordered_set<std::string> recentCommands_;
  bool rememberCommand(const std::string& id);
  std::unique_ptr<QXConversationManager> conversationManager_;
  std::atomic<QXGroupProvider*> groupManager_{nullptr};
  std::shared_ptr<QXConfigManager> configManager_;
  std::shared_ptr<QXSessionManager> sessionManager_;
  GroupMap joinedGroups_;
  ChatroomMap joinedChatrooms_;
  std::shared_ptr<QXDatabase> database_;
  std::string conferenceDomain_;
  std::shared_ptr<QXTaskQueueThread> callbackThread_;
  std::shared_ptr<QXTaskQueue> downloadQueue_;
  class PartialDownload;
  // The temporary files of the downloads under way.
  std::mutex downloadsMutex_;
  std::set<std::string> downloadsUnderWay_;
  std::shared_ptr<QXTaskQueue> sendQueue_;
  std::shared_ptr<QXTaskQueue> attachmentSendQueue_;
  // Stores and announces the sends' outcomes in the order they came, so a
  // send queue goes on to its next message while the last one's row is
  // written.
  std::shared_ptr<QXTaskQueue> outcomeQueue_;
  std::mutex outcomesMutex_;
  std::vector<SendOutcome> outcomes_;
  bool outcomesQueued_ = false;  // a task to store them is on the queue
  // The test seam above; the flag keeps the send loop off the mutex.
  std::atomic<bool> hasAnswerWaitEndedHook_{false};
  std::mutex answerWaitEndedHookMutex_;
  std::function<void()> answerWaitEndedHook_;
  void answerWaitEnded();
  // Whether an upload watches for its answer a moment before sleeping.
  QXBriefWatch answerWatch_;
  std::mutex encryptMutex_;
  std::shared_ptr<QXEncryptProviderInterface> encryptProvider_;
};

}  // namespace quillon
