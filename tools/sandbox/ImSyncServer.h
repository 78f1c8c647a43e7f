#pragma once
// Loopback IM sync server: the server side of the framed sync protocol, for
// tests (in-process, ephemeral port) and for orvanta-sandbox.
//
// It accepts PROVISION (scriptable: ok, failure code, redirect, compression
// offer; a second connection of a connected user pushes STATISTIC 2 to the
// first, takes over what was paged to it and not acknowledged, and is the
// only one paged from then on), answers UNREAD pings with the user's queue while it holds anything
// not yet acknowledged, and the server's clock, and pages queues on SYNC
// requests, read by their key: a page that carries metas always names a next
// key (the page after the last is an empty one marked last), a request with
// that key acknowledges the chat messages paged to the session before it,
// and a request with key 0 begins the queue again, so what was paged to the
// session and not acknowledged is paged again (a page lost on the wire, or
// with its connection, is not lost; a closed session's messages go back to
// the queue; events leave the queue when paged). It sends NOTICE when a meta
// lands in a connected user's queue, acknowledges uploads with their meta id and a server id (or a
// scripted answer), and turns MUC and roster uploads into changes of the
// shared ImModel and events in the users' queues. Fault knobs act on outgoing
// frames: close mid-frame, reset, duplicate, drop, hold back until
// released; or make the server go silent (read and answer nothing).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/sandbox/PortHold.h"

namespace quillon::pb {
class JID;
class Meta;
}  // namespace quillon::pb

namespace sandbox {

class ImModel;

// One frame the server received.
struct ImFrame {
  int session = 0;
  std::string user;  // name of the session's identity ("" before PROVISION)
  int command = -1;  // -1: the frame did not decode or had no command
  bool compressed = false;
  std::string auth;     // PROVISION only
  std::string jid;      // the frame's identity, "appkey_name@domain/resource" ("" when none)
  uint32_t deviceId = 0;
  std::string payload;  // the command's body, decompressed
};

// The answer to one upload, scripted for its meta id.
struct ImUploadAnswer {
  int errorCode = 0;  // non-zero: a status with this code and reason, nothing routed
  std::string reason;
  uint64_t serverId = 0;   // 0: the next server id
  uint64_t timestamp = 0;  // 0: now
  bool silent = false;     // no answer at all, nothing routed
};

// A STATISTIC upload, as parsed.
struct ImStatistic {
  std::string user;
  int operation = -1;
  uint32_t imTime = 0, chatTime = 0;
};

enum class ImFault {
  kCloseMidFrame,   // write half of the frame, then close the connection
  kReset,           // abort the connection (RST) instead of writing the frame
  kDuplicateFrame,  // write the frame twice
  kDropAnswer,      // write nothing
  kHold,            // keep the frame back until releaseHeld(): later frames overtake it
};

struct ImProvisionReply {
  int errorCode = 0;  // 0: accepted; 2: authentication failed; 5: redirect; others as given
  std::string reason;
  std::vector<std::pair<std::string, int>> redirects;  // host, port (with code 5)
  int compressType = 0;  // offered compression: 1 makes the server compress its frames
};

class ImSyncServer {
 public:
  static constexpr int kCommandSync = 0;
  static constexpr int kCommandUnread = 1;
  static constexpr int kCommandNotice = 2;
  static constexpr int kCommandProvision = 3;
  // A fault's command that picks the answers to uploads alone (SYNC frames
  // carrying a meta id), not the SYNC pages.
  static constexpr int kUploadAnswer = 100;
  // A fault's command that picks the SYNC pages alone, not the upload answers.
  static constexpr int kSyncPage = 101;
  // A fault's command that picks the pages that end a pull (marked last).
  static constexpr int kLastPage = 102;
  // The received frames kept for inspection: the latest this many (the
  // counts go on over every frame).
  static constexpr size_t kFrameWindow = 20000;

  // Over its own empty model, or over the model it shares with the REST side.
  ImSyncServer();
  explicit ImSyncServer(std::shared_ptr<ImModel> model);
  ~ImSyncServer();
  ImSyncServer(const ImSyncServer&) = delete;
  ImSyncServer& operator=(const ImSyncServer&) = delete;

  bool start(const std::string& host = "127.0.0.1", int port = 0, std::string* error = nullptr);
  void stop();
  // Stops as stop() does but keeps the port from every other socket until
  // the hold is released (see PortHold). An empty hold, with `error` set,
  // when the port could not be kept; the server stops all the same.
  PortHold stopHoldingPort(std::string* error = nullptr);
  int port() const { return port_; }
  const std::string& host() const { return host_; }

  // ---- scripting ----
  void setProvisionReply(ImProvisionReply reply);
  // Users of the model must PROVISION with "$t$" + a token the REST side
  // issued them. Other users must carry the token set here, when one is set,
  // and are accepted with any token otherwise. A wrong token is answered
  // with code 2.
  void setToken(const std::string& user, const std::string& token);
  // One-shot status of the next upload answer (SYNC answer with a meta id).
  void scriptUploadStatus(int errorCode, const std::string& reason = {});
  // Which uploads a one-shot status is for: told the uploading user and the
  // meta as uploaded, on the server's thread with its lock held (it must not
  // call back into the server).
  using UploadMatch = std::function<bool(const std::string& user, const quillon::pb::Meta&)>;
  // As above, for the next upload `match` accepts alone: other uploads (a
  // login's statistics, receipts) pass it by and are answered as usual.
  void scriptUploadStatus(int errorCode, const std::string& reason, UploadMatch match);
  // The answer to every upload of this meta id until reset (before the
  // one-shot statuses), e.g. {1, "blocked"} or {1, "group not found"}.
  void scriptUploadAnswer(uint64_t metaId, ImUploadAnswer answer);
  // One-shot status code of the answer body of the next MUC operation of this
  // number (-1: any): the body with that status goes to the actor alone and
  // the model is left unchanged.
  void scriptMucStatus(int errorCode, int operation = -1);
  // One-shot status of the next UNREAD answer (5 with redirects moves the client).
  void scriptUnreadStatus(int errorCode, std::vector<std::pair<std::string, int>> redirects = {});
  // Metas per SYNC page (default 10).
  void setPageSize(int metas);
  // Added to the server's clock in UNREAD answers and meta timestamps.
  void setClockSkew(std::chrono::milliseconds skew);
  // Whether MUC uploads produce events (default true); without events a
  // CREATE, JOIN, ... is only acknowledged.
  void setMucEvents(bool on);
  // Told of every group chat message routed (sender, meta as routed), on the
  // server's thread with its lock held: it must not call back into the
  // server. Kept by reset().
  using ChatListener = std::function<void(const std::string& from, const quillon::pb::Meta&)>;
  void setChatListener(ChatListener listener);

  // ---- faults ----
  // Applies to the next `times` frames of `command` (-1: any; kUploadAnswer:
  // upload answers; kSyncPage: SYNC pages) the server writes, to `user`'s connections only when a
  // user is given.
  void setFault(ImFault fault, int times = 1, int command = -1, const std::string& user = {});
  // Silent: connections stay open, nothing is read or written.
  void setSilent(bool silent);
  void clearFaults();
  // Writes the frames a kHold fault kept back, in their order; the count.
  size_t releaseHeld();
  size_t heldCount() const;
  // Closes every connection of the user now (reset: abortive close).
  void closeUser(const std::string& user, bool reset = false);

  // ---- data ----
  // Appends a copy of the meta to the user's queue (server id and, when
  // missing, timestamp filled in) and sends a NOTICE to the user's connections.
  uint64_t deliver(const std::string& user, const quillon::pb::Meta& meta);
  // The metas appended at once, so a SYNC of the user finds them all on its
  // page (up to the page size). The first server id.
  uint64_t deliver(const std::string& user, const std::vector<quillon::pb::Meta>& metas);
  // A STATISTIC order (1 removed, 2 signed in elsewhere) into the user's queue.
  uint64_t deliverStatistic(const std::string& user, int operation);
  // Writes a frame (command, body; compressed when asked and it shrinks) to
  // every connection of the user. False when the user has none.
  bool sendFrame(const std::string& user,
                 int command,
                 const std::string& body,
                 bool compress = false);
  // Writes raw bytes to every connection of the user.
  bool sendRaw(const std::string& user, const std::string& bytes);

  // ---- inspection ----
  // The latest frames received (up to the window), oldest first.
  std::vector<ImFrame> received() const;
  std::vector<ImFrame> received(int command) const;
  // Every frame received since the start (or reset), also those the window
  // no longer holds.
  size_t receivedCount() const;
  // Another window: a smaller one for tests of the window itself, a larger
  // one for a run that inspects every frame it made.
  void setFrameWindow(size_t frames);
  // Blocks until `count` frames of `command` (-1: any) arrived.
  bool waitForFrames(int command,
                     size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool waitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Metas waiting for the user: queued and not on their way to a connection.
  size_t queueSize(const std::string& user) const;
  bool isConnected(const std::string& user) const;
  // Whether a signed-in connection has metas still to fetch or to
  // acknowledge: what the server sent it is not yet through the client.
  bool deliveriesPending() const;
  size_t connectionCount() const;
  // Members of a group (or chatroom) of the model.
  std::set<std::string> members(const std::string& group) const;
  std::vector<ImStatistic> statistics() const;
  // Sessions accepted since start (including closed ones).
  int acceptedCount() const;
  // The keys of the metas still in the user's queue: waiting, or paged and
  // not yet acknowledged (what deliver() answered for them).
  std::set<uint64_t> queuedKeys(const std::string& user) const;
  // The id the next meta gets. A restarted service carries it on, so that no
  // id it hands out repeats one a client already holds; it is only raised.
  uint64_t nextServerId() const;
  void raiseNextServerId(uint64_t id);
  // Scripts, faults, queues, groups and the frame record back to the start.
  void reset();

 private:
  struct Session;
  struct Fault {
    ImFault kind;
    int remaining;
    int command;
    std::string user;
  };
  // What a written frame is, for the faults' choice.
  enum class Written { kFrame, kUploadAnswer, kLastPage };
  struct QueueEntry {
    uint64_t key;
    std::string meta;        // serialized pb::Meta
    int inFlight = 0;        // the session it was paged to, until that session acknowledges it
  };

  void run();
  void acceptOne();
  // Makes the server thread's poll return (a new session set, a close, the stop).
  void wake();
  void readSession(Session& session);
  void handleFrame(Session& session, const std::string& frame);
  void handleProvision(Session& session,
                       const std::string& frameAuth,
                       const quillon::pb::JID* guid,
                       const std::string& body);
  void handleUnread(Session& session);
  void handleSync(Session& session, const std::string& body);
  void handleUpload(Session& session, const quillon::pb::Meta& meta);
  void routeChat(Session& session, const quillon::pb::Meta& meta);
  // A group operation applied to the model; the events it makes, each with
  // its recipient, go out once the upload is answered.
  using MucEvents = std::vector<std::pair<std::string, quillon::pb::Meta>>;
  MucEvents applyMuc(Session& session, const quillon::pb::Meta& meta);
  // A KICK in a model group from anyone but its owner.
  bool kickByNonOwnerLocked(const Session& session, const quillon::pb::Meta& meta) const;
  void routeRoster(Session& session, const quillon::pb::Meta& meta);
  void routeModelRoster(Session& session, const quillon::pb::Meta& meta);
  void pushStatisticLocked(Session& session, int operation);
  uint64_t enqueueLocked(const std::string& user, const quillon::pb::Meta& meta);
  // Metas of the user's queue on no session's way; with a session, also
  // those paged to it and not acknowledged.
  size_t waitingLocked(const std::string& user, int session = 0) const;
  void recordLocked(ImFrame record);
  void noticeLocked(const std::string& user);
  void writeFrameLocked(Session& session,
                        int command,
                        const std::string& body,
                        Written written = Written::kFrame);
  void writeLocked(Session& session, const std::string& bytes, int command, Written written);
  bool writeAllLocked(Session& session, const std::string& bytes);
  // Metas paged to the session and not acknowledged go back to its user's
  // queue; whether there were any.
  bool takeBackLocked(Session& session);
  void closeLocked(Session& session, bool reset);
  std::string userJidBytes(const std::string& user) const;
  int64_t nowMillis() const;

  std::shared_ptr<ImModel> model_;
  std::string host_;
  int port_ = 0;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
  std::atomic<bool> running_{false};

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::map<int, std::unique_ptr<Session>> sessions_;  // by socket
  int nextSession_ = 1;
  std::deque<ImFrame> received_;
  size_t frameWindow_ = kFrameWindow;
  size_t receivedTotal_ = 0;
  std::map<int, size_t> receivedByCommand_;
  ImProvisionReply provisionReply_;
  std::map<std::string, std::string> tokens_;
  struct ScriptedStatus {
    int errorCode = 0;
    std::string reason;
    UploadMatch match;  // empty: any upload
  };
  std::vector<ScriptedStatus> uploadStatuses_;
  std::map<uint64_t, ImUploadAnswer> uploadAnswers_;
  std::vector<std::pair<int, int>> mucStatuses_;  // code, operation
  std::vector<ImStatistic> statistics_;
  std::vector<std::pair<int, std::vector<std::pair<std::string, int>>>> unreadStatuses_;
  int pageSize_ = 10;
  int64_t skewMillis_ = 0;
  bool mucEvents_ = true;
  ChatListener chatListener_;
  std::vector<Fault> faults_;
  bool silent_ = false;
  std::map<std::string, std::vector<QueueEntry>> queues_;
  std::map<std::string, std::string> identities_;  // user -> serialized pb::JID seen at PROVISION
  uint64_t nextServerId_ = 1000;
};

}  // namespace sandbox
