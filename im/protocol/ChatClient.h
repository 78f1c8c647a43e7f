#pragma once
// The protocol engine of the IM core: one TCP connection, the frame parser and
// the zlib compressor, speaking the sync protocol (PROVISION at connect,
// UNREAD as ping, queue sync page by page, NOTICE, tracked uploads) and
// dispatching chat, MUC, roster and connection events to registered handlers.
//
// Handlers, listeners, track handlers and MUC objects are borrowed: each
// removes itself before it goes away. The whole receive path runs on the
// thread that calls receive(); uploads may come from any thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "im/protocol/CommandHandler.h"
#include "im/protocol/CompressionZlib.h"
#include "im/protocol/ConnectionDataHandler.h"
#include "im/protocol/JID.h"
#include "im/protocol/LogSink.h"
#include "im/protocol/Mutex.h"
#include "im/protocol/Parser.h"
#include "im/protocol/Provision.h"

namespace quillon::protocol {

class BaseNode;
class ChatHandler;
class ConnectionListener;
class ConnectionTCPClient;
class MSync;
class MUC;
class MUCMeta;
class Meta;
class MucEventHandler;
class RosterEventHandler;
class RosterMeta;
class Status;
class SyncTrackHandler;

class ChatClient : public ConnectionDataHandler, public CommandHandler {
 public:
  // Disconnect reasons beyond the connection's own (ConnectionBase::Reason).
  enum DisconnectReason : int {
    kReasonAuthFailed = 11,
    kReasonUserRemoved = 12,
    kReasonLoginAnotherDevice = 13,
    kReasonQuiet = 14,  // a caller's own disconnect: never reported to listeners
  };
  // A queue asked for with key 0 is not asked for again within this time;
  // a request whose page has not come within it is asked again (key 0).
  static constexpr int64_t kSyncRepeatSeconds = 20;

  ChatClient();
  ~ChatClient() override;
  ChatClient(const ChatClient&) = delete;
  ChatClient& operator=(const ChatClient&) = delete;

  // Set-up.
  void setLoginInfo(const JID& jid, const std::string& token);
  void setServer(const std::string& host, int32_t port);
  void setDeviceId(int32_t id);
  // The client's own PROVISION request; fill os type and version before connecting.
  Provision& provision();
  LogSink& logSink() { return logSink_; }

  void registerConnectionListener(ConnectionListener* listener);
  void removeConnectionListener(ConnectionListener* listener);
  void registerChatHandler(ChatHandler* handler);
  void removeChatHandler(ChatHandler* handler);
  void registerRosterEventHandler(RosterEventHandler* handler);
  void removeRosterEventHandler(RosterEventHandler* handler);
  void registerMucEventHandler(MucEventHandler* handler);
  void removeMucEventHandler(MucEventHandler* handler);

  // Connection. True when connected (PROVISION sent) or already connecting;
  // false for an empty host or a failed connect (already reported to the
  // listeners with reason 4, 5 or 6). A blocking connect runs the receive
  // loop until the connection stops.
  bool connect(bool blocking, int timeoutSeconds);
  // The owner's end: a connect under way gives up at once and later ones
  // return false as they start; neither is reported to the listeners.
  void endConnects();
  void disconnect(int reason);
  // One receive step: 15 without connection or while idle, else the
  // connection's recv() result.
  int receive(int64_t timeoutMicros);
  void sendPing();
  // Local milliseconds minus server milliseconds; 0 while not measured.
  int64_t timeDiff() const;

  // Uploads one meta in a SYNC frame. With a track handler the track is
  // recorded before anything is sent, so the answer can never outrun it.
  // False when the frame was not written (no provisioned connection).
  bool send(const Meta& meta, SyncTrackHandler* trackHandler, int tag, bool once);
  void sendRosterOperation(const std::vector<JID>& tos,
                           int operation,
                           const std::string& reason,
                           SyncTrackHandler* trackHandler,
                           int tag,
                           bool biDirection,
                           bool once);
  void removeMucOperations(SyncTrackHandler* trackHandler);
  void registerMuc(MUC* muc);
  void removeMuc(MUC* muc);

  // ConnectionDataHandler.
  void handleReceivedData(ConnectionBase* connection, std::string_view bytes) override;
  void handleConnect(ConnectionBase* connection) override;
  void handleDisconnect(ConnectionBase* connection, int reason) override;

  // CommandHandler.
  void handleSync(const SyncDL& syncDL) override;
  void handleUnread(const UnreadDL& unreadDL) override;
  void handleNotice(const Notice& notice) override;
  void handleProvision(const Provision& provision) override;
  void handleError() override;
  void logReceived(const std::string& text) override;
  void logReceivedLater(const std::function<std::string()>& text) override;

  // State for callers and tests.
  bool isProvisioned() const { return provisioned_.load(); }
  // Compression type of every frame after the PROVISION answer.
  int compressType() const { return compressType_.load(); }
  // Null before the first connect.
  ConnectionTCPClient* connection() const { return connectionPtr_.load(); }
  size_t pendingTrackCount() const;
  bool isQueueInSync(const JID& queue) const;
  JID ownJid() const;

 private:
  struct Track {
    SyncTrackHandler* handler;
    int32_t tag;
    bool once;
  };

  void log(int level, const std::string& text) const;
  // A line whose text `make` builds when the log writes it.
  void logLater(int level, std::function<std::string()> make) const;
  bool logging() const;
  // Packs, logs ("SEND:") and writes the frame; false when nothing was written.
  bool sendFrame(MSync& frame, const BaseNode& payload);
  // Asks for a page of the queue (key 0: from its beginning); `notice`: the
  // server announced new data in it.
  void syncQueue(const JID& queue, uint64_t key, bool notice = false);
  void handleStatistic(int operation);
  void notifyMucEvent(const MUCMeta& mucMeta);
  void notifyRosterEvent(const RosterMeta& rosterMeta);
  void redirect(const Status& status);
  static bool failed(const Status* status);

  LogSink logSink_;  // declared first: the connection logs into it until destroyed
  std::unique_ptr<CompressionZlib> compressor_;
  Parser parser_;

  mutable Mutex configMutex_;  // own identity, token, host, port, provision, connection creation
  JID ownJid_;
  std::string token_;
  std::string host_;
  int32_t port_ = -1;
  bool connectsEnded_ = false;
  std::atomic<int32_t> deviceId_{0};
  Provision provision_;
  std::atomic<int> compressType_{0};
  std::atomic<bool> blocking_{false};
  std::atomic<bool> provisioned_{false};

  mutable Mutex handlerMutex_;
  std::vector<ConnectionListener*> connectionListeners_;
  std::vector<ChatHandler*> chatHandlers_;
  std::vector<RosterEventHandler*> rosterHandlers_;
  std::vector<MucEventHandler*> mucEventHandlers_;

  mutable Mutex tracksMutex_;
  std::map<uint64_t, Track> pendingTracks_;

  mutable Mutex mucMutex_;
  std::map<std::string, MUC*> mucs_;

  // The last page request of a queue in sync on this connection.
  struct QueueSync {
    int64_t askedAt = 0;    // wall seconds
    uint64_t key = 0;       // the key it asked for
    bool awaiting = false;  // its page has not arrived yet
    bool noticed = false;   // a notice came while a page was on its way
    // Open from the pull's first request until its last page has been
    // handled, and carried while a page is: whoever prints the app's screen
    // waits for what the pull brings (see dispatch::PendingWork).
    std::shared_ptr<const void> work;
  };
  mutable Mutex queuesMutex_;
  std::map<std::string, QueueSync> queuesInSync_;  // by bare queue

  mutable Mutex clockMutex_;
  int64_t pingSentAt_ = 0;  // wall milliseconds
  int64_t clockOffset_ = 0;

  std::unique_ptr<ConnectionTCPClient> connection_;  // destroyed first
  std::atomic<ConnectionTCPClient*> connectionPtr_{nullptr};
};

}  // namespace quillon::protocol
