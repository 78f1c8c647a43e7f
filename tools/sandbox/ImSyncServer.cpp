/*
 * Plays a messaging server over TCP: each frame is a four-byte length and a protobuf message, and
 * tests can script the answers and break the transport. One thread polls the listener, a wake
 * descriptor and the sessions, cuts the bytes into frames and hands them to the provision, unread
 * and sync handlers. Uploads change the shared model and put metas into per-user queues; a notice
 * announces a queue, and the client fetches it page by page, acknowledging by the next key it asks
 * for. mu_ guards sessions, queues and scripts: the handlers and the methods named Locked expect
 * it held, while the public ones take it themselves.
 */
#include "tools/sandbox/ImSyncServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "im/protocol/CompressionZlib.h"
#include "im/protocol/generated/jid.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "im/protocol/generated/mucbody.pb.h"
#include "im/protocol/generated/rosterbody.pb.h"
#include "im/protocol/generated/statisticsbody.pb.h"
#include "platform/dispatch/Clock.h"
#include "tools/sandbox/ImModel.h"

namespace sandbox {

namespace pb = quillon::pb;

namespace {
// Checked against the length prefix alone, so an oversized frame ends the connection before its
// body is buffered.
constexpr uint32_t kMaxFrame = 16u * 1024 * 1024;

// Most significant byte first: 300 is 0x12C and goes out as the bytes 00 00 01 2C.
void writeLength(uint32_t n, char* out) {
  out[0] = static_cast<char>(n >> 24);
  out[1] = static_cast<char>(n >> 16);
  out[2] = static_cast<char>(n >> 8);
  out[3] = static_cast<char>(n);
}

uint32_t readLength(const char* in) {
  // Read as unsigned, since a signed char of 0x80 or more would be sign-extended and spoil the
  // higher bytes.
  const auto* b = reinterpret_cast<const unsigned char*>(in);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// Text form app key "_" name "@" domain "/" resource, parts left out when unset.
std::string jidText(const pb::JID& jid) {
  // With app key "org#app", name "ann", domain "d" and resource "r" this gives "org#app_ann@d/r";
  // with the name alone it gives "ann".
  std::string out;
  if (jid.has_app_key()) out += jid.app_key() + "_";
  out += jid.name();
  if (jid.has_domain()) out += "@" + jid.domain();
  if (jid.has_resource()) out += "/" + jid.resource();
  return out;
}

std::vector<std::string> namesOf(const google::protobuf::RepeatedPtrField<pb::JID>& jids) {
  std::vector<std::string> out;
  for (const auto& jid : jids) out.push_back(jid.name());
  return out;
}

// A code the enum does not know is left unset instead of being cast into it. Callers pass
// mutable_status(), so the status is present in the answer even then.
void fillStatus(pb::Status* status,
                int code,
                const std::string& reason,
                const std::vector<std::pair<std::string, int>>& redirects) {
  if (pb::Status_ErrorCode_IsValid(code))
    status->set_error_code(static_cast<pb::Status_ErrorCode>(code));
  if (!reason.empty())
    status->set_reason(reason);
  for (const auto& [host, port] : redirects) {
    auto* info = status->add_redirect_info();
    info->set_host(host);
    info->set_port(static_cast<uint32_t>(port));
  }
}
}  // namespace

// One client connection, owned by sessions_. After closeLocked() it stays in the map, marked
// closed, until the server thread's next turn, so loops over sessions_ must test `closed` before
// they touch fd, whose number the system may have given to another socket.
struct ImSyncServer::Session {
  int id = 0;
  int fd = -1;
  bool closed = false;
  // Whether frames to this client are packed; handleProvision() sets it once the accepting answer
  // has been written.
  bool compress = false;
  bool provisioned = false;  // an accepted PROVISION
  bool replaced = false;     // the user signed in again on another connection
  std::string user;
  // Bytes received and not yet cut into frames; on an open session it begins at a length prefix
  // whenever readSession() returns.
  std::string buffer;
  std::vector<std::string> held;  // frames a kHold fault kept back
};

ImSyncServer::ImSyncServer() : ImSyncServer(std::make_shared<ImModel>()) {}

ImSyncServer::ImSyncServer(std::shared_ptr<ImModel> model) : model_(std::move(model)) {}

ImSyncServer::~ImSyncServer() {
  stop();
}

// A server that already runs returns true at once, whatever host and port are asked for. On
// failure the socket is closed and `error`, when given, says what went wrong.
bool ImSyncServer::start(const std::string& host, int port, std::string* error) {
  if (running_)
    return true;
  // The text is built before the close, because close() may change errno.
  auto fail = [&](const std::string& what) {
    if (error != nullptr)
      *error = "the IM sync server cannot " + what + ": " + std::strerror(errno);
    if (listenFd_ >= 0)
      ::close(listenFd_);
    listenFd_ = -1;
    return false;
  };
  const std::string where = host + ":" + std::to_string(port);
  // The port is bound by number even when any will do, so that the socket
  // keeps it when it stops listening (stopHoldingPort()).
  PortHold picked;
  if (port == 0) {
    std::string why;
    picked = PortHold::pickFree(host, &why);
    if (!picked.holding()) {
      if (error != nullptr)
        *error = "the IM sync server cannot listen on " + where + ": " + why;
      return false;
    }
    port = picked.port();
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0)
    return fail("make a socket");
  const int one = 1;
  // Lets a restart take the port back while its old connections wait in
  // TIME_WAIT, or beside the hold that kept it meanwhile. A port another
  // socket listens on is refused: no SO_REUSEPORT, which would let two
  // servers share it.
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // inet_pton() reports a malformed address by returning 0 without setting errno, so errno is set
  // here for the text fail() builds. It takes dotted IPv4 addresses, not host names.
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    errno = EINVAL;
    return fail("listen on " + where);
  }
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0)
    return fail("listen on " + where);
  // The picked port is given up only after this socket listens on it, which leaves no moment for
  // another process to take it.
  picked.release();
  port_ = port;
  host_ = host;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Set before the thread starts, since run() ends as soon as it finds the flag cleared; the wake
  // descriptor must exist by then too, as run() polls it.
  running_ = true;
  thread_ = std::thread([this] { run(); });
  return true;
}

// The exchange lets a single caller do the work; a second call returns at once. The thread is
// joined before mu_ is taken, because its loop needs mu_ to finish a turn and would deadlock
// otherwise. Queues and scripts survive, so a later start() goes on with them.
void ImSyncServer::stop() {
  if (!running_.exchange(false))
    return;
  wake();
  if (thread_.joinable())
    thread_.join();
  // Refused from now on, before the sessions drop and their clients come back
  // (a hold keeps the socket itself).
  ::shutdown(listenFd_, SHUT_RDWR);
  std::lock_guard<std::mutex> lock(mu_);
  // Done before wakeFd_ is closed, as closeLocked() writes to it through wake().
  for (auto& [id, session] : sessions_)
    closeLocked(*session, false);
  sessions_.clear();
  ::close(listenFd_);
  ::close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
  changed_.notify_all();
}

PortHold ImSyncServer::stopHoldingPort(std::string* error) {
  if (!running_) {
    if (error != nullptr)
      *error = "the IM sync server is not running";
    return {};
  }
  // Taken while the server still has its socket, and kept once it closed it.
  PortHold hold = PortHold::adopt(listenFd_, port_);
  stop();
  // A failed seal() only puts this server's name in front of the error text; the hold is returned
  // either way.
  if (!hold.seal(error) && error != nullptr)
    *error = "the IM sync server's " + *error;
  return hold;
}

// Each turn builds the poll list anew: the listener at 0, the wake descriptor at 1, and the
// session ids[i] at fds[i + 2]. The poll has no timeout, so whatever changes this list or running_
// from another thread must call wake().
void ImSyncServer::run() {
  while (running_) {
    std::vector<pollfd> fds{{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    std::vector<int> ids;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Closed sessions leave the map here and not in closeLocked(), which runs while other
      // methods iterate over sessions_ or hold a reference to one.
      std::erase_if(sessions_, [](const auto& entry) { return entry.second->closed; });
      // While silent the sessions are not polled: what clients send waits in the socket buffers
      // and is read when the silence ends. New connections are still accepted.
      if (!silent_) {
        for (const auto& [id, session] : sessions_) {
          fds.push_back({session->fd, POLLIN, 0});
          ids.push_back(id);
        }
      }
    }
    // mu_ is not held during the wait, so other threads can deliver and script meanwhile. After
    // EINTR all revents are still zero and the turn does nothing.
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
      break;
    if (fds[1].revents != 0) {
      // Reading resets the eventfd counter, so several wakes become one turn; left unread, it
      // would make each following poll return at once.
      uint64_t value;
      (void)!::read(wakeFd_, &value, sizeof value);
    }
    if (!running_)
      break;
    if (fds[0].revents & POLLIN)
      acceptOne();
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t i = 0; i < ids.size(); ++i) {
      if (fds[i + 2].revents == 0 || silent_)
        continue;
      // Looked up again by id, because the session may have been closed while mu_ was free during
      // the poll.
      auto it = sessions_.find(ids[i]);
      if (it != sessions_.end() && !it->second->closed)
        readSession(*it->second);
    }
  }
}

void ImSyncServer::acceptOne() {
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0)
    return;
  // Frames are sent with mu_ held, so a client that stops reading would block the whole server.
  // After two seconds the send fails instead and the session is closed.
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  // Each frame leaves at once, as a messaging server sends them.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::lock_guard<std::mutex> lock(mu_);
  auto session = std::make_unique<Session>();
  // Ids have to stay positive: in a queue entry's inFlight, 0 means not paged and -1 means an
  // event already delivered.
  session->id = nextSession_++;
  session->fd = fd;
  sessions_.emplace(session->id, std::move(session));
  changed_.notify_all();
}

// Takes one chunk per turn and handles every complete frame in the buffer. If more bytes wait in
// the socket, the next poll reports it again, so one busy client does not keep the others from
// their turn.
void ImSyncServer::readSession(Session& session) {
  char chunk[65536];
  // The socket itself blocks; MSG_DONTWAIT keeps a needless wakeup from stalling the thread while
  // it holds mu_.
  const ssize_t n = ::recv(session.fd, chunk, sizeof chunk, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    closeLocked(session, false);
    return;
  }
  if (n < 0)
    return;
  session.buffer.append(chunk, static_cast<size_t>(n));
  size_t offset = 0;
  // With 10 bytes buffered and a prefix of 3, the first 4 + 3 = 7 are taken; the 3 left are too
  // few for a prefix and wait for the next read. Handling a frame can close the session, hence the
  // test on each round.
  while (!session.closed && session.buffer.size() - offset >= 4) {
    const uint32_t length = readLength(session.buffer.data() + offset);
    if (length > kMaxFrame) {
      closeLocked(session, false);
      return;
    }
    // Cannot wrap below zero, since the loop condition guarantees at least 4 bytes after offset.
    if (session.buffer.size() - offset - 4 < length)
      break;
    const std::string frame = session.buffer.substr(offset + 4, length);
    offset += 4 + length;
    handleFrame(session, frame);
  }
  // Handled frames are cut off in one go after the loop, which spares moving the rest of the
  // buffer once per frame.
  if (!session.closed)
    session.buffer.erase(0, offset);
}

// Records the frame first and then decides whether to act on it, so tests also see frames that
// could not be decoded or inflated, or that came before the sign-in.
void ImSyncServer::handleFrame(Session& session, const std::string& bytes) {
  pb::MSync frame;
  ImFrame record;
  record.session = session.id;
  // The name the session had before this frame: empty for its first provision, whose sender shows
  // in record.jid.
  record.user = session.user;
  const bool decoded = frame.ParseFromString(bytes);
  if (decoded && frame.has_command())
    record.command = frame.command();
  record.compressed = frame.compress_algorimth() > 0;
  record.auth = frame.auth();
  if (frame.has_guid())
    record.jid = jidText(frame.guid());
  record.deviceId = frame.device_id();
  std::string body = frame.payload();
  bool usable = record.command >= 0;
  if (usable && record.compressed) {
    quillon::protocol::CompressionZlib zlib;
    std::string inflated;
    usable = zlib.uncompress(body, inflated);
    body.swap(inflated);
  }
  record.payload = body;
  // This wakes waiters, but they need mu_ to go on and so see the frame only after it has been
  // handled and its answer written or faulted.
  recordLocked(record);
  if (!usable)
    return;
  // Only the provision is read before the session signed in, as a real
  // server does: an upload without a user is no one's message.
  if (record.command != kCommandProvision && !session.provisioned)
    return;
  switch (record.command) {
    case kCommandProvision:
      handleProvision(session, frame.auth(), frame.has_guid() ? &frame.guid() : nullptr, body);
      break;
    case kCommandUnread:
      handleUnread(session);
      break;
    case kCommandSync:
      handleSync(session, body);
      break;
    // Other commands are recorded and get no answer.
    default:
      break;
  }
}

// Takes the identity from the guid, judges the token, answers, and on success retires the user's
// earlier sessions. A refused session stays open with provisioned unset, so handleFrame() acts on
// nothing from it but another provision.
void ImSyncServer::handleProvision(Session& session,
                                   const std::string& auth,
                                   const pb::JID* guid,
                                   const std::string&) {
  if (guid != nullptr) {
    session.user = guid->name();
    // Kept without the resource, so that the metas and queues the server names later carry the
    // same app key and domain the client gave, for all of the user's connections.
    pb::JID bare = *guid;
    bare.clear_resource();
    identities_[session.user] = bare.SerializeAsString();
  }
  // A copy, so that a token mismatch changes this answer and not the scripted reply for later
  // sign-ins.
  ImProvisionReply reply = provisionReply_;
  bool authentic = true;
  // A user of the model must send "$t$" and a token issued to them, so token "abc" arrives as
  // "$t$abc". For other users the whole auth string is compared with the one from setToken();
  // without such an entry any auth is accepted.
  if (model_->hasUser(session.user)) {
    const std::string prefix = "$t$";
    // The prefix test comes first because substr() throws when its start lies beyond the end of
    // the string.
    authentic = auth.rfind(prefix, 0) == 0 &&
                model_->userOfToken(auth.substr(prefix.size())) == session.user;
  } else if (auto token = tokens_.find(session.user); token != tokens_.end()) {
    authentic = token->second == auth;
  }
  // A scripted error wins over the mismatch, so a test gets exactly the code it asked for.
  if (reply.errorCode == 0 && !authentic) {
    reply.errorCode = 2;
    reply.reason = "token mismatch";
  }
  pb::Provision answer;
  // A plain success carries no status at all; a scripted reason or redirect is sent even with code
  // 0.
  if (reply.errorCode != 0 || !reply.reason.empty() || !reply.redirects.empty())
    fillStatus(answer.mutable_status(), reply.errorCode, reply.reason, reply.redirects);
  if (reply.errorCode == 0 && pb::Provision_CompressType_IsValid(reply.compressType) &&
      reply.compressType > 0) {
    answer.add_compress_type(static_cast<pb::Provision_CompressType>(reply.compressType));
  }
  // Written before session.compress changes below, so the answer that announces the compression is
  // not itself packed because of it.
  writeFrameLocked(session, kCommandProvision, answer.SerializeAsString());
  if (reply.errorCode == 0) {
    // Only type 1 makes the server pack its frames; another valid type is announced above and has
    // no further effect.
    session.compress = reply.compressType == 1;
    // The user's earlier connections learn that the account signed in
    // elsewhere, and this one takes over their queue: what was paged to them
    // and not acknowledged comes to it (its first unread answer lists it),
    // and they are paged nothing more. A connection the user's client has
    // left without closing it would otherwise hold those messages until it
    // ended.
    for (auto& [id, other] : sessions_) {
      // A failed write may close `other` here, which only marks it, so the loop over sessions_
      // stays valid.
      if (other.get() != &session && !other->closed && other->provisioned &&
          other->user == session.user && !other->replaced) {
        pushStatisticLocked(*other, pb::StatisticsBody_Operation_LOGIN_ANOTHER_DEVICE);
        takeBackLocked(*other);
        other->replaced = true;
      }
    }
    session.provisioned = true;
  }
  changed_.notify_all();
}

// Writes a one-meta page straight to the session, past the queue: it is not stored, counted as
// unread or sent again. That suits a session about to lose its queue. The page has no next key, so
// there is nothing for the client to acknowledge.
void ImSyncServer::pushStatisticLocked(Session& session, int operation) {
  pb::StatisticsBody body;
  body.set_operation(static_cast<pb::StatisticsBody_Operation>(operation));
  pb::CommSyncDL page;
  page.mutable_queue()->ParseFromString(userJidBytes(session.user));
  page.set_timestamp(static_cast<uint64_t>(nowMillis()));
  page.set_is_last(true);
  pb::Meta* meta = page.add_metas();
  meta->set_id(nextServerId_++);
  meta->set_ns(pb::Meta_NameSpace_STATISTIC);
  meta->set_timestamp(static_cast<uint64_t>(nowMillis()));
  meta->set_payload(body.SerializeAsString());
  writeFrameLocked(session, kCommandSync, page.SerializeAsString());
}

// Scripted statuses are used up one per request, in order, and such an answer lists no queue. A
// replaced session gets an answer without entries, since its queue belongs to the newer
// connection.
void ImSyncServer::handleUnread(Session& session) {
  pb::CommUnreadDL answer;
  answer.set_timestamp(static_cast<uint64_t>(nowMillis()));
  if (!unreadStatuses_.empty()) {
    auto [code, redirects] = unreadStatuses_.front();
    unreadStatuses_.erase(unreadStatuses_.begin());
    fillStatus(answer.mutable_status(), code, {}, redirects);
  } else if (!session.replaced) {
    // Also what was paged to this session and is not acknowledged: a page
    // lost on the wire is asked for again.
    if (const size_t waiting = waitingLocked(session.user, session.id); waiting != 0) {
      auto* entry = answer.add_unread();
      entry->mutable_queue()->ParseFromString(userJidBytes(session.user));
      entry->set_n(static_cast<uint32_t>(waiting));
    }
  }
  writeFrameLocked(session, kCommandUnread, answer.SerializeAsString());
}

// One command carries two things: a body with a meta is an upload, one without is a request for a
// page of a queue.
void ImSyncServer::handleSync(Session& session, const std::string& body) {
  pb::CommSyncUL request;
  if (!request.ParseFromString(body))
    return;
  if (request.has_meta()) {
    handleUpload(session, request.meta());
    return;
  }
  // The request is read by its key. Key 0 begins the queue again: what was
  // paged to this session and not acknowledged goes out again (its page may
  // be lost). Another key is the next key of a page the session received:
  // the chat messages paged to it before that key are acknowledged. Other
  // frames acknowledge nothing.
  const std::string user = request.queue().name();
  if (session.replaced) {
    // The queue is another connection's now: an empty last page.
    pb::CommSyncDL page;
    *page.mutable_queue() = request.queue();
    page.set_timestamp(static_cast<uint64_t>(nowMillis()));
    page.set_is_last(true);
    writeFrameLocked(session, kCommandSync, page.SerializeAsString(), Written::kLastPage);
    return;
  }
  auto& queue = queues_[user];
  const uint64_t from = request.key();
  if (from == 0) {
    for (auto& entry : queue) {
      if (entry.inFlight == session.id)
        entry.inFlight = 0;
    }
  } else {
    // If entries 5 and 7 were paged to this session, the page named next key 8, and a request with
    // key 8 removes both. Entries in flight to another session stay.
    std::erase_if(queue,
                  [&](const QueueEntry& e) { return e.inFlight == session.id && e.key < from; });
  }
  pb::CommSyncDL page;
  *page.mutable_queue() = request.queue();
  page.set_timestamp(static_cast<uint64_t>(nowMillis()));
  int paged = 0;
  std::optional<uint64_t> nextKey;
  for (auto& entry : queue) {
    if (entry.inFlight != 0 || entry.key < from)
      continue;
    // A full page names the first entry left out, otherwise the key is one past the last entry
    // paged. With page size 2 and keys 5, 7 and 9, the page holds 5 and 7 and names 9.
    if (paged == pageSize_) {
      nextKey = entry.key;
      break;
    }
    pb::Meta* meta = page.add_metas();
    meta->ParseFromString(entry.meta);
    // Chat messages wait for the acknowledgement (the client knows them again
    // by their ids); events count as delivered once paged.
    entry.inFlight = meta->ns() == pb::Meta_NameSpace_CHAT ? session.id : -1;
    nextKey = entry.key + 1;
    ++paged;
  }
  // Erased after the loop, as removing entries inside it would invalidate its iterators.
  std::erase_if(queue, [](const QueueEntry& e) { return e.inFlight == -1; });
  // A page with metas names the key after them, so the request for it
  // acknowledges them; the last page is the empty one.
  if (nextKey) {
    page.set_next_key(*nextKey);
  } else {
    page.set_is_last(true);
  }
  writeFrameLocked(session, kCommandSync, page.SerializeAsString(),
                   nextKey ? Written::kFrame : Written::kLastPage);
}

// Settles the outcome first (script, permission, model), then answers, then routes to others. A
// script for this meta id takes precedence over the one-shot statuses and stays in place, so an
// upload sent again under that id meets it again.
void ImSyncServer::handleUpload(Session& session, const pb::Meta& meta) {
  pb::CommSyncDL answer;
  answer.set_meta_id(meta.id());
  int code = 0;
  std::string reason;
  uint64_t serverId = 0, timestamp = 0;
  if (auto scripted = uploadAnswers_.find(meta.id()); scripted != uploadAnswers_.end()) {
    // A silent script leaves before the model is touched: the upload is neither stored, answered
    // nor routed.
    if (scripted->second.silent)
      return;
    code = scripted->second.errorCode;
    reason = scripted->second.reason;
    serverId = scripted->second.serverId;
    timestamp = scripted->second.timestamp;
  } else {
    // The first one-shot status meant for this upload, in scripted order.
    const auto status = std::find_if(
        uploadStatuses_.begin(), uploadStatuses_.end(),
        [&](const ScriptedStatus& s) { return !s.match || s.match(session.user, meta); });
    if (status != uploadStatuses_.end()) {
      code = status->errorCode;
      reason = status->reason;
      uploadStatuses_.erase(status);
    }
  }
  if (code == 0 && kickByNonOwnerLocked(session, meta)) {
    // Only the owner removes members of a group: the upload's answer says
    // "no permission" (7) and the group stays as it is.
    code = 7;
    reason = "permission denied";
  }
  // Zero stands for "not scripted", here and for the timestamp below, and the server picks the
  // value.
  if (serverId == 0)
    serverId = nextServerId_++;
  // A group operation is in the model before its answer leaves, as a real
  // server has it done when it answers.
  MucEvents mucEvents;
  if (code == 0 && meta.ns() == pb::Meta_NameSpace_MUC)
    mucEvents = applyMuc(session, meta);
  if (timestamp == 0)
    timestamp = static_cast<uint64_t>(nowMillis());
  // A chat message is stored once per sender's id, as a real server keeps it:
  // an upload sent again after a lost answer gets the first answer and goes
  // nowhere.
  bool fresh = true;
  if (code == 0 && meta.ns() == pb::Meta_NameSpace_CHAT) {
    const ImStoredMessage stored =
        model_->storeMessage(session.user, meta.id(), serverId, timestamp, &fresh);
    serverId = stored.serverId;
    timestamp = stored.timestamp;
  }
  answer.set_server_id(serverId);
  answer.set_timestamp(timestamp);
  if (code != 0 || !reason.empty())
    fillStatus(answer.mutable_status(), code, reason, {});
  // Written before anything is queued, so the sender's connection gets its answer ahead of the
  // notices its own upload causes.
  writeFrameLocked(session, kCommandSync, answer.SerializeAsString(), Written::kUploadAnswer);
  // `fresh` is changed for chat messages only, so another kind of upload that is sent again is
  // carried out again.
  if (code != 0 || !fresh)
    return;
  switch (meta.ns()) {
    case pb::Meta_NameSpace_CHAT: {
      // Recipients get the message under the id and time the sender was
      // answered with, so their receipts name the sender's renamed copy.
      pb::Meta routed = meta;
      routed.set_id(answer.server_id());
      routed.set_timestamp(answer.timestamp());
      routeChat(session, routed);
      break;
    }
    case pb::Meta_NameSpace_MUC:
      // The events were built with the room as it was when the operation ran; queueing them had to
      // wait for the answer.
      for (const auto& [user, event] : mucEvents)
        enqueueLocked(user, event);
      break;
    case pb::Meta_NameSpace_ROSTER:
      routeRoster(session, meta);
      break;
    // Statistics are kept for the tests and go to no one; an absent operation is stored as -1.
    case pb::Meta_NameSpace_STATISTIC: {
      pb::StatisticsBody body;
      if (body.ParseFromString(meta.payload()))
        statistics_.push_back(ImStatistic{session.user, body.has_operation() ? body.operation() : -1,
                                          body.im_time(), body.chat_time()});
      changed_.notify_all();
      break;
    }
    default:
      break;
  }
}

// The receiver's name is tried as a group, then as a chatroom, and otherwise taken as a user. In a
// room each member but the sender gets a queue entry of their own.
void ImSyncServer::routeChat(Session& session, const pb::Meta& meta) {
  pb::Meta copy = meta;
  if (!copy.has_from())
    copy.mutable_from()->ParseFromString(userJidBytes(session.user));
  const std::string to = meta.to().name();
  std::optional<ImGroup> group = model_->group(to);
  if (!group)
    group = model_->chatroom(to);
  if (!group) {
    enqueueLocked(to, copy);
    return;
  }
  for (const std::string& member : group->members) {
    if (member != session.user)
      enqueueLocked(member, copy);
  }
  // Called for room messages only, on the server thread with mu_ held: a listener that calls a
  // public method which locks mu_ would deadlock.
  if (chatListener_)
    chatListener_(session.user, copy);
}

namespace {

// Group style of a MUC setting as the REST flags.
void applyStyle(ImGroup& g, int style) {
  // Style 0 is private without invites, 1 private with invites, 2 public for members only, 3
  // public and open with invites.
  g.isPublic = style >= 2;
  g.membersOnly = style == 2;
  g.allowInvites = style == 1 || style == 3;
}

// Keeps the member list free of duplicates, so routeChat() queues a message once per member.
void addMember(ImGroup& g, const std::string& user) {
  if (!g.hasMember(user))
    g.members.push_back(user);
}

void removeMembers(ImGroup& g, const std::vector<std::string>& users) {
  for (const auto& user : users)
    std::erase(g.members, user);
}

}  // namespace

// True only for a KICK that parses, is not marked as a chatroom's, and names a group with a known
// owner other than the sender. It changes nothing, so a refused kick leaves no trace in the model.
bool ImSyncServer::kickByNonOwnerLocked(const Session& session, const pb::Meta& meta) const {
  if (meta.ns() != pb::Meta_NameSpace_MUC)
    return false;
  pb::MUCBody body;
  if (!body.ParseFromString(meta.payload()) || body.operation() != pb::MUCBody_Operation_KICK ||
      body.is_chatroom())
    return false;
  const std::optional<ImGroup> g = model_->group(body.muc_id().name());
  // A group the model knows no owner of (one made by an operation) is not guarded.
  return g && !g->owner.empty() && g->owner != session.user;
}

// Carries the operation out in the model and returns the events as pairs of user and meta, without
// queueing them. The result is empty when the body does not parse or events are switched off.
ImSyncServer::MucEvents ImSyncServer::applyMuc(Session& session, const pb::Meta& meta) {
  pb::MUCBody body;
  if (!body.ParseFromString(meta.payload()))
    return {};
  const std::string id = body.muc_id().name();
  // Clients never mark their uploads: an id the model knows as a chatroom
  // names one, and the events about it say so.
  const bool chatroom = body.is_chatroom() || model_->chatroom(id).has_value();
  if (chatroom)
    body.set_is_chatroom(true);
  const std::vector<std::string> tos = namesOf(body.tos());
  const std::string& actor = session.user;
  const int operation = body.operation();

  int scriptedCode = 0;
  // The first script that fits is used up, -1 fitting any operation. The break must follow the
  // erase, which invalidates the iterator.
  for (auto it = mucStatuses_.begin(); it != mucStatuses_.end(); ++it) {
    if (it->second == -1 || it->second == operation) {
      scriptedCode = it->first;
      mucStatuses_.erase(it);
      break;
    }
  }
  if (scriptedCode != 0) {
    // A refusal: the answer body carries the status and goes to the actor only.
    pb::MUCBody answer = body;
    if (!answer.has_from())
      answer.mutable_from()->ParseFromString(userJidBytes(actor));
    // A code the enum does not know still produces a status, just without an error code.
    if (pb::MUCBody_Status_ErrorCode_IsValid(scriptedCode))
      answer.mutable_status()->set_error_code(
          static_cast<pb::MUCBody_Status_ErrorCode>(scriptedCode));
    else
      answer.mutable_status();
    pb::Meta eventMeta;
    eventMeta.set_ns(pb::Meta_NameSpace_MUC);
    *eventMeta.mutable_from() = body.muc_id();
    eventMeta.mutable_to()->ParseFromString(userJidBytes(actor));
    eventMeta.set_payload(answer.SerializeAsString());
    return {{actor, eventMeta}};
  }

  // Because of the fallback, `fn` may get a room that has nothing but an id, so it must not count
  // on an owner or members.
  auto change = [&](const std::function<void(ImGroup&)>& fn) {
    const bool known = model_->changeRoom(chatroom, id, fn);
    if (!known) {
      // A room the model does not know is made on its first operation.
      ImGroup fresh;
      fresh.id = id;
      fn(fresh);
      model_->putRoom(chatroom, std::move(fresh));
    }
  };
  // A snapshot, so its place around change() decides who hears of the operation: read after a join
  // it includes the newcomer, read before a leave it still includes the leaver.
  auto members = [&] {
    const std::optional<ImGroup> g = model_->room(chatroom, id);
    return g ? std::set<std::string>(g->members.begin(), g->members.end()) : std::set<std::string>{};
  };
  // A set, so a user who is named twice gets one event.
  std::set<std::string> recipients;
  switch (operation) {
    case pb::MUCBody_Operation_CREATE: {
      ImGroup g;
      g.id = id;
      g.owner = actor;
      g.members.push_back(actor);
      if (body.has_setting()) {
        g.name = body.setting().name();
        g.description = body.setting().desc();
        if (body.setting().has_max_users())
          g.maxUsers = body.setting().max_users();
        applyStyle(g, body.setting().type());
      }
      for (const auto& to : tos)
        addMember(g, to);
      model_->putRoom(chatroom, g);
      recipients = members();
      break;
    }
    case pb::MUCBody_Operation_DESTROY:
      // Read while the room still exists; the actor is added in case they are not a member.
      recipients = members();
      recipients.insert(actor);
      model_->removeRoom(chatroom, id);
      break;
    case pb::MUCBody_Operation_UPDATE:
      change([&](ImGroup& g) {
        const auto& setting = body.setting();
        if (setting.has_name())
          g.name = setting.name();
        if (setting.has_desc())
          g.description = setting.desc();
        if (setting.has_max_users())
          g.maxUsers = setting.max_users();
        if (setting.has_type())
          applyStyle(g, setting.type());
        // A new owner becomes a member too, so that group messages reach them.
        if (setting.has_owner() && !setting.owner().empty()) {
          g.owner = setting.owner();
          addMember(g, g.owner);
        }
      });
      recipients = members();
      recipients.insert(actor);
      break;
    case pb::MUCBody_Operation_JOIN:
    case pb::MUCBody_Operation_INVITE_ACCEPT:
      change([&](ImGroup& g) { addMember(g, actor); });
      recipients = members();
      break;
    case pb::MUCBody_Operation_LEAVE:
      recipients = members();
      recipients.insert(actor);
      change([&](ImGroup& g) {
        removeMembers(g, {actor});
        // Leaving also clears the actor's block, so joining again starts without it.
        g.blocked.erase(actor);
      });
      break;
    case pb::MUCBody_Operation_APPLY_ACCEPT:
      change([&](ImGroup& g) {
        for (const auto& to : tos)
          addMember(g, to);
      });
      recipients.insert(tos.begin(), tos.end());
      break;
    case pb::MUCBody_Operation_KICK:
      change([&](ImGroup& g) { removeMembers(g, tos); });
      recipients.insert(tos.begin(), tos.end());
      break;
    case pb::MUCBody_Operation_BAN:
      change([&](ImGroup& g) {
        removeMembers(g, tos);
        // Newest bans stand first, and walking backwards keeps the order of the request: bans [x]
        // with targets [a, b] become [a, b, x]. The erase moves a user who is already banned
        // instead of listing them twice.
        for (auto it = tos.rbegin(); it != tos.rend(); ++it) {
          std::erase(g.bans, *it);
          g.bans.insert(g.bans.begin(), *it);
        }
      });
      recipients.insert(tos.begin(), tos.end());
      break;
    case pb::MUCBody_Operation_ALLOW:
      // Lifts the ban and no more; the user is not put back among the members.
      change([&](ImGroup& g) {
        for (const auto& to : tos)
          std::erase(g.bans, to);
      });
      recipients.insert(tos.begin(), tos.end());
      break;
    case pb::MUCBody_Operation_BLOCK:
    case pb::MUCBody_Operation_UNBLOCK:
      // The block belongs to the actor, not to the targets, and the members are not told of it.
      change([&](ImGroup& g) {
        if (operation == pb::MUCBody_Operation_BLOCK)
          g.blocked.insert(actor);
        else
          g.blocked.erase(actor);
      });
      recipients.insert(tos.begin(), tos.end());
      break;
    default:
      // Operations without a case of their own leave the room as it is and just travel to their
      // targets.
      recipients.insert(tos.begin(), tos.end());
      break;
  }
  // Switching the events off silences them only; the change to the model above stands.
  if (!mucEvents_)
    return {};
  pb::MUCBody event = body;
  if (!event.has_from())
    event.mutable_from()->ParseFromString(userJidBytes(actor));
  pb::Meta eventMeta;
  eventMeta.set_ns(pb::Meta_NameSpace_MUC);
  *eventMeta.mutable_from() = body.muc_id();
  eventMeta.set_payload(event.SerializeAsString());
  // In a chatroom the other members see a join or a leave as the actor's
  // presence or absence; the actor gets the operation back as its answer.
  pb::Meta presenceMeta;
  const bool presence = chatroom && (operation == pb::MUCBody_Operation_JOIN ||
                                     operation == pb::MUCBody_Operation_LEAVE);
  // The operation is replaced after eventMeta was serialised, so that copy keeps the original.
  // When cid joins a chatroom of ann and bob, cid gets JOIN while ann and bob get PRESENCE.
  if (presence) {
    event.set_operation(operation == pb::MUCBody_Operation_JOIN ? pb::MUCBody_Operation_PRESENCE
                                                                : pb::MUCBody_Operation_ABSENCE);
    presenceMeta = eventMeta;
    presenceMeta.set_payload(event.SerializeAsString());
  }
  MucEvents events;
  for (const std::string& user : recipients) {
    pb::Meta out = presence && user != actor ? presenceMeta : eventMeta;
    out.mutable_to()->ParseFromString(userJidBytes(user));
    events.emplace_back(user, std::move(out));
  }
  return events;
}

void ImSyncServer::routeRoster(Session& session, const pb::Meta& meta) {
  if (model_->hasUser(session.user)) {
    routeModelRoster(session, meta);
    return;
  }
  // Users the model does not know: the operation goes to its targets unchanged.
  pb::RosterBody body;
  if (!body.ParseFromString(meta.payload()))
    return;
  if (!body.has_from())
    body.mutable_from()->ParseFromString(userJidBytes(session.user));
  pb::Meta eventMeta;
  eventMeta.set_ns(pb::Meta_NameSpace_ROSTER);
  eventMeta.mutable_from()->ParseFromString(userJidBytes(session.user));
  eventMeta.set_payload(body.SerializeAsString());
  for (const auto& to : body.tos()) {
    *eventMeta.mutable_to() = to;
    enqueueLocked(to.name(), eventMeta);
  }
}

// Applies the operation to the model for each target in turn and queues events for whoever has to
// hear of it.
void ImSyncServer::routeModelRoster(Session& session, const pb::Meta& meta) {
  pb::RosterBody body;
  if (!body.ParseFromString(meta.payload()))
    return;
  const std::string& actor = session.user;
  // One event: `operation` about `other`, into `to`'s queue with to's version.
  auto push = [&](const std::string& to, int operation, const std::string& other,
                  const std::string& reason) {
    pb::RosterBody event;
    event.set_operation(static_cast<pb::RosterBody_Operation>(operation));
    event.mutable_from()->ParseFromString(userJidBytes(other));
    event.add_tos()->ParseFromString(userJidBytes(to));
    if (!reason.empty())
      event.set_reason(reason);
    // Read after the model has changed, so the event carries the version that the change led to.
    // Each call of push() must therefore follow its model call.
    event.set_roster_ver(model_->roster(to).version);
    pb::Meta eventMeta;
    eventMeta.set_ns(pb::Meta_NameSpace_ROSTER);
    eventMeta.mutable_from()->ParseFromString(userJidBytes(other));
    eventMeta.mutable_to()->ParseFromString(userJidBytes(to));
    eventMeta.set_payload(event.SerializeAsString());
    enqueueLocked(to, eventMeta);
  };
  for (const std::string& other : namesOf(body.tos())) {
    switch (body.operation()) {
      case pb::RosterBody_Operation_ADD:
        // Only the invitation is recorded; the two become contacts when the other side sends
        // ACCEPT.
        model_->invite(actor, other);
        push(other, pb::RosterBody_Operation_ADD, actor, body.reason());
        break;
      case pb::RosterBody_Operation_ACCEPT:
        model_->addContacts(actor, other);
        // Both sides hear of it under different operations: ACCEPT for the user who accepted,
        // REMOTE_ACCEPT for the one who had asked.
        push(actor, pb::RosterBody_Operation_ACCEPT, other, {});
        push(other, pb::RosterBody_Operation_REMOTE_ACCEPT, actor, {});
        break;
      case pb::RosterBody_Operation_DECLINE:
        model_->decline(actor, other);
        push(other, pb::RosterBody_Operation_REMOTE_DECLINE, actor, body.reason());
        break;
      case pb::RosterBody_Operation_REMOVE:
        model_->removeContacts(actor, other);
        // Only the actor's queue gets this event; the removed contact is not told.
        push(actor, pb::RosterBody_Operation_REMOVE, other, {});
        break;
      case pb::RosterBody_Operation_BAN:
        model_->block(actor, other);
        // With bi_direction the block is also entered the other way round, though still only the
        // actor gets an event.
        if (body.bi_direction())
          model_->block(other, actor);
        push(actor, pb::RosterBody_Operation_BAN, other, {});
        break;
      case pb::RosterBody_Operation_ALLOW:
        model_->unblock(actor, other);
        push(actor, pb::RosterBody_Operation_ALLOW, other, {});
        break;
      default:
        break;
    }
  }
}

// Appends to the user's queue, connected or not, and returns the key. Keys come from one rising
// counter, so a queue is always in key order, which the paging in handleSync() relies on. A meta
// that already has an id keeps it, so id and key can differ.
uint64_t ImSyncServer::enqueueLocked(const std::string& user, const pb::Meta& meta) {
  pb::Meta copy = meta;
  const uint64_t key = nextServerId_++;
  if (!copy.has_id())
    copy.set_id(key);
  if (!copy.has_timestamp())
    copy.set_timestamp(static_cast<uint64_t>(nowMillis()));
  queues_[user].push_back(QueueEntry{key, copy.SerializeAsString()});
  noticeLocked(user);
  changed_.notify_all();
  return key;
}

// Counts entries not paged to anyone, and with a session id also those in flight to it. With one
// entry free, one at session 4 and one at session 5, the count is 1 without a session and 2 for
// session 4.
size_t ImSyncServer::waitingLocked(const std::string& user, int session) const {
  auto it = queues_.find(user);
  if (it == queues_.end())
    return 0;
  return static_cast<size_t>(
      std::count_if(it->second.begin(), it->second.end(), [&](const QueueEntry& e) {
        return e.inFlight == 0 || (session != 0 && e.inFlight == session);
      }));
}

// The counters go on when old frames drop out of the window, so waitForFrames() does not depend on
// the window's size.
void ImSyncServer::recordLocked(ImFrame record) {
  ++receivedTotal_;
  ++receivedByCommand_[record.command];
  received_.push_back(std::move(record));
  while (received_.size() > frameWindow_)
    received_.pop_front();
  changed_.notify_all();
}

// Announces that the queue has something and sends no content; the client has to ask for it. The
// body is shared, but each session frames it itself, as compression differs between them.
void ImSyncServer::noticeLocked(const std::string& user) {
  pb::CommNotice notice;
  notice.mutable_queue()->ParseFromString(userJidBytes(user));
  const std::string body = notice.SerializeAsString();
  for (auto& [id, session] : sessions_) {
    if (!session->closed && !session->replaced && session->user == user && !silent_)
      writeFrameLocked(*session, kCommandNotice, body);
  }
}

// Packs the body if the session wants it. When packing fails the body goes out plain and the
// compression field stays unset, so the receiver can still tell how to read it.
void ImSyncServer::writeFrameLocked(Session& session,
                                    int command,
                                    const std::string& body,
                                    Written written) {
  pb::MSync frame;
  frame.set_version(pb::MSync_Version_MSYNC_V1);
  frame.set_command(static_cast<pb::MSync_Command>(command));
  std::string payload = body;
  if (session.compress) {
    quillon::protocol::CompressionZlib zlib;
    std::string packed;
    if (zlib.compress(body, packed)) {
      payload.swap(packed);
      frame.set_compress_algorimth(1);
    }
  }
  frame.set_payload(payload);
  const std::string serialized = frame.SerializeAsString();
  std::string bytes(4, '\0');
  // The prefix does not count itself: a message of 300 bytes takes 304 on the wire.
  writeLength(static_cast<uint32_t>(serialized.size()), bytes.data());
  bytes += serialized;
  writeLocked(session, bytes, command, written);
}

// Goes on after partial sends. False means the peer is gone or the send timed out, perhaps with
// part of a frame already out, so callers close the session. MSG_NOSIGNAL turns a broken pipe into
// an error instead of a signal that would end the process.
bool ImSyncServer::writeAllLocked(Session& session, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(session.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Every frame passes here on its way out, except those releaseHeld() sends. The first fault that
// fits, in the order they were set, decides what happens to it; later ones wait for another frame.
void ImSyncServer::writeLocked(Session& session,
                               const std::string& bytes,
                               int command,
                               Written written) {
  if (session.closed)
    return;
  std::optional<ImFault> fault;
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    const bool uploadAnswer = written == Written::kUploadAnswer;
    // kSyncPage fits sync frames that are not upload answers, and kLastPage those tagged as last
    // pages. An upload answer is also met by a fault for kCommandSync itself.
    const bool commandMatches =
        it->command == -1 || it->command == command ||
        (it->command == kUploadAnswer && uploadAnswer) ||
        (it->command == kSyncPage && command == kCommandSync && !uploadAnswer) ||
        (it->command == kLastPage && written == Written::kLastPage);
    if (commandMatches && (it->user.empty() || it->user == session.user)) {
      fault = it->kind;
      // A fault set for two times drops to 1 on its first match and is removed on its second.
      // `fault` was copied before, because the entry may go here.
      if (--it->remaining <= 0)
        faults_.erase(it);
      break;
    }
  }
  if (!fault) {
    if (!writeAllLocked(session, bytes))
      closeLocked(session, false);
    return;
  }
  switch (*fault) {
    case ImFault::kCloseMidFrame:
      // Of a 304-byte frame 152 bytes leave, so the prefix promises more than the client ever
      // gets.
      writeAllLocked(session, bytes.substr(0, bytes.size() / 2));
      closeLocked(session, false);
      break;
    case ImFault::kReset:
      closeLocked(session, true);
      break;
    case ImFault::kDuplicateFrame:
      if (!writeAllLocked(session, bytes) || !writeAllLocked(session, bytes))
        closeLocked(session, false);
      break;
    // The caller carries on as if the frame had gone out, so paged chat messages stay in flight
    // until the client begins again with key 0 or the session ends.
    case ImFault::kDropAnswer:
      break;
    case ImFault::kHold:
      // Frames written after this one are not kept back by it and overtake it.
      session.held.push_back(bytes);
      break;
  }
}

// Frees what was paged to this session and not acknowledged, and tells whether there was any, so
// that closeLocked() knows if a notice is due.
bool ImSyncServer::takeBackLocked(Session& session) {
  auto queue = queues_.find(session.user);
  if (queue == queues_.end())
    return false;
  bool any = false;
  for (auto& entry : queue->second) {
    if (entry.inFlight == session.id) {
      entry.inFlight = 0;
      any = true;
    }
  }
  return any;
}

void ImSyncServer::closeLocked(Session& session, bool reset) {
  if (session.closed)
    return;
  if (reset) {
    // Lingering for zero seconds makes close() send a reset instead of an orderly end, so the
    // client sees an aborted connection.
    linger abort{1, 0};
    ::setsockopt(session.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  ::close(session.fd);
  // The server thread's poll holds the socket until it returns: woken, it
  // lets the socket go, so the peer learns of the close now rather than at
  // the next frame that happens to come.
  wake();
  // Must be set before the notice below, which would otherwise write to the descriptor just
  // closed. That notice can close further sessions and re-enter this method; it ends because each
  // session closes once.
  session.closed = true;
  session.held.clear();
  // Metas paged to it and not acknowledged wait for the user's next request.
  if (takeBackLocked(session))
    noticeLocked(session.user);
  changed_.notify_all();
}

// Gives the serialised JID from the user's provision, or one with just the name for a user who has
// not connected yet.
std::string ImSyncServer::userJidBytes(const std::string& user) const {
  auto it = identities_.find(user);
  if (it != identities_.end())
    return it->second;
  pb::JID jid;
  jid.set_name(user);
  return jid.SerializeAsString();
}

int64_t ImSyncServer::nowMillis() const {
  return dispatch::Clock::wallMillis() + skewMillis_;
}

// ---- public API ----

void ImSyncServer::setProvisionReply(ImProvisionReply reply) {
  std::lock_guard<std::mutex> lock(mu_);
  provisionReply_ = std::move(reply);
}

// Compared with the whole auth string, and not consulted for users the model knows.
void ImSyncServer::setToken(const std::string& user, const std::string& token) {
  std::lock_guard<std::mutex> lock(mu_);
  tokens_[user] = token;
}

void ImSyncServer::scriptUploadStatus(int errorCode, const std::string& reason) {
  scriptUploadStatus(errorCode, reason, nullptr);
}

// Used by one upload and then dropped; a null `match` fits any upload. `match` runs with mu_ held,
// so it must not call back into methods that lock it.
void ImSyncServer::scriptUploadStatus(int errorCode, const std::string& reason, UploadMatch match) {
  std::lock_guard<std::mutex> lock(mu_);
  uploadStatuses_.push_back({errorCode, reason, std::move(match)});
}

void ImSyncServer::scriptUnreadStatus(int errorCode,
                                      std::vector<std::pair<std::string, int>> redirects) {
  std::lock_guard<std::mutex> lock(mu_);
  unreadStatuses_.emplace_back(errorCode, std::move(redirects));
}

// At least 1: with 0, handleSync() would send empty pages naming the same next key, and the client
// would never get further.
void ImSyncServer::setPageSize(int metas) {
  std::lock_guard<std::mutex> lock(mu_);
  pageSize_ = std::max(1, metas);
}

void ImSyncServer::setChatListener(ChatListener listener) {
  std::lock_guard lock(mu_);
  chatListener_ = std::move(listener);
}

void ImSyncServer::setClockSkew(std::chrono::milliseconds skew) {
  std::lock_guard<std::mutex> lock(mu_);
  skewMillis_ = skew.count();
}

void ImSyncServer::setMucEvents(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  mucEvents_ = on;
}

// `times` below 1 counts as once, and an empty user fits any session.
void ImSyncServer::setFault(ImFault fault, int times, int command, const std::string& user) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.push_back(Fault{fault, std::max(1, times), command, user});
}

// The thread may sit in a poll whose list was built under the old setting; the wake makes it build
// a new one.
void ImSyncServer::setSilent(bool silent) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    silent_ = silent;
  }
  wake();
}

void ImSyncServer::wake() {
  const uint64_t one = 1;
  if (wakeFd_ >= 0)
    (void)!::write(wakeFd_, &one, sizeof one);
}

// Writes past the fault list, so a kHold still in force does not catch the frames again. The count
// includes frames whose session closes during the release.
size_t ImSyncServer::releaseHeld() {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (auto& [id, session] : sessions_) {
    std::vector<std::string> held;
    // Moved out first, because closeLocked() clears session->held and would pull the list from
    // under the loop.
    held.swap(session->held);
    for (const std::string& bytes : held) {
      ++n;
      if (!session->closed && !writeAllLocked(*session, bytes))
        closeLocked(*session, false);
    }
  }
  return n;
}

size_t ImSyncServer::heldCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (const auto& [id, session] : sessions_)
    n += session->held.size();
  return n;
}

// The inner block frees mu_ before setSilent() locks it again; the mutex is not recursive.
void ImSyncServer::clearFaults() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    faults_.clear();
  }
  setSilent(false);
}

void ImSyncServer::closeUser(const std::string& user, bool reset) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [id, session] : sessions_) {
    if (session->user == user)
      closeLocked(*session, reset);
  }
}

uint64_t ImSyncServer::deliver(const std::string& user, const pb::Meta& meta) {
  std::lock_guard<std::mutex> lock(mu_);
  return enqueueLocked(user, meta);
}

// One lock covers the whole batch, so no page can be built from half of it. Returns the first key,
// or 0 for an empty list.
uint64_t ImSyncServer::deliver(const std::string& user, const std::vector<pb::Meta>& metas) {
  std::lock_guard<std::mutex> lock(mu_);
  uint64_t first = 0;
  for (const auto& meta : metas) {
    const uint64_t key = enqueueLocked(user, meta);
    if (first == 0)
      first = key;
  }
  return first;
}

// Goes through the queue, unlike pushStatisticLocked(), so it also reaches a user who connects
// later. An unknown operation leaves the field unset.
uint64_t ImSyncServer::deliverStatistic(const std::string& user, int operation) {
  pb::StatisticsBody body;
  if (pb::StatisticsBody_Operation_IsValid(operation))
    body.set_operation(static_cast<pb::StatisticsBody_Operation>(operation));
  pb::Meta meta;
  meta.set_ns(pb::Meta_NameSpace_STATISTIC);
  meta.set_payload(body.SerializeAsString());
  return deliver(user, meta);
}

// Borrows the session's compress flag for this one frame and puts it back. Faults still apply, so
// true means an open session was found, not that the frame arrived.
bool ImSyncServer::sendFrame(const std::string& user,
                             int command,
                             const std::string& body,
                             bool compress) {
  std::lock_guard<std::mutex> lock(mu_);
  bool any = false;
  for (auto& [id, session] : sessions_) {
    if (session->closed || session->user != user)
      continue;
    const bool saved = session->compress;
    session->compress = compress;
    writeFrameLocked(*session, command, body);
    session->compress = saved;
    any = true;
  }
  return any;
}

// The bytes go out as given, without a length prefix. Command -2 belongs to no real frame, so only
// faults set for any command (-1) can hit it.
bool ImSyncServer::sendRaw(const std::string& user, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  bool any = false;
  for (auto& [id, session] : sessions_) {
    if (session->closed || session->user != user)
      continue;
    writeLocked(*session, bytes, -2, Written::kFrame);
    any = true;
  }
  return any;
}

std::vector<ImFrame> ImSyncServer::received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {received_.begin(), received_.end()};
}

// Trims the log at once to the newest frames, keeping at least one; the counters are not touched.
void ImSyncServer::setFrameWindow(size_t frames) {
  std::lock_guard<std::mutex> lock(mu_);
  frameWindow_ = std::max<size_t>(frames, 1);
  while (received_.size() > frameWindow_)
    received_.pop_front();
}

std::vector<ImFrame> ImSyncServer::received(int command) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<ImFrame> result;
  for (const auto& frame : received_) {
    if (frame.command == command)
      result.push_back(frame);
  }
  return result;
}

size_t ImSyncServer::receivedCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return receivedTotal_;
}

// Counts from the last reset, not from this call: with two such frames already received, a wait
// for two returns immediately.
bool ImSyncServer::waitForFrames(int command,
                                 size_t count,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, timeout, [&] {
    if (command == -1)
      return receivedTotal_ >= count;
    auto it = receivedByCommand_.find(command);
    return it != receivedByCommand_.end() && it->second >= count;
  });
}

bool ImSyncServer::waitFor(const std::function<bool()>& condition,
                           std::chrono::milliseconds timeout) const {
  // The condition calls the public readers, which lock: poll it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition())
      return true;
    std::unique_lock<std::mutex> lock(mu_);
    // A change between the check and this wait would be missed, and not every change notifies, so
    // the wait is cut to 20 ms and the condition asked again. After the deadline it is asked one
    // last time.
    if (changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                         std::chrono::milliseconds(20))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      return condition();
    }
  }
}

// Leaves out messages that are paged and still unacknowledged; queuedKeys() includes them.
size_t ImSyncServer::queueSize(const std::string& user) const {
  std::lock_guard<std::mutex> lock(mu_);
  return waitingLocked(user);
}

// Looks only at signed-in sessions that still own their queue, so entries for absent users do not
// count as pending.
bool ImSyncServer::deliveriesPending() const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& [fd, session] : sessions_) {
    if (!session->closed && session->provisioned && !session->replaced && !session->user.empty() &&
        waitingLocked(session->user, session->id) != 0)
      return true;
  }
  return false;
}

bool ImSyncServer::isConnected(const std::string& user) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& [id, session] : sessions_) {
    if (!session->closed && session->user == user)
      return true;
  }
  return false;
}

size_t ImSyncServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (const auto& [id, session] : sessions_)
    n += session->closed ? 0 : 1;
  return n;
}

int ImSyncServer::acceptedCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return nextSession_ - 1;
}

std::set<std::string> ImSyncServer::members(const std::string& group) const {
  // Under the server's lock: an upload's answer and its effect come as one step.
  std::lock_guard<std::mutex> lock(mu_);
  std::optional<ImGroup> g = model_->group(group);
  if (!g)
    g = model_->chatroom(group);
  return g ? std::set<std::string>(g->members.begin(), g->members.end()) : std::set<std::string>{};
}

std::set<uint64_t> ImSyncServer::queuedKeys(const std::string& user) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::set<uint64_t> keys;
  if (auto it = queues_.find(user); it != queues_.end())
    for (const QueueEntry& e : it->second)
      keys.insert(e.key);
  return keys;
}

uint64_t ImSyncServer::nextServerId() const {
  std::lock_guard<std::mutex> lock(mu_);
  return nextServerId_;
}

// Never lowers the counter, since a repeated key would break the order and the uniqueness the
// queues depend on.
void ImSyncServer::raiseNextServerId(uint64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  nextServerId_ = std::max(nextServerId_, id);
}

std::vector<ImStatistic> ImSyncServer::statistics() const {
  std::lock_guard<std::mutex> lock(mu_);
  return statistics_;
}

// Stays in force for each upload with this meta id until reset().
void ImSyncServer::scriptUploadAnswer(uint64_t metaId, ImUploadAnswer answer) {
  std::lock_guard<std::mutex> lock(mu_);
  uploadAnswers_[metaId] = std::move(answer);
}

void ImSyncServer::scriptMucStatus(int errorCode, int operation) {
  std::lock_guard<std::mutex> lock(mu_);
  mucStatuses_.emplace_back(errorCode, operation);
}

// Clears scripts, logs, queues and the model, but leaves connections, known identities and the id
// counter alone: clients stay signed in and keys keep rising.
void ImSyncServer::reset() {
  std::lock_guard<std::mutex> lock(mu_);
  received_.clear();
  receivedTotal_ = 0;
  receivedByCommand_.clear();
  frameWindow_ = kFrameWindow;
  provisionReply_ = {};
  tokens_.clear();
  uploadStatuses_.clear();
  uploadAnswers_.clear();
  mucStatuses_.clear();
  statistics_.clear();
  unreadStatuses_.clear();
  pageSize_ = 10;
  skewMillis_ = 0;
  mucEvents_ = true;
  faults_.clear();
  silent_ = false;
  queues_.clear();
  model_->reset();
}

}  // namespace sandbox
