#include "im/protocol/ChatClient.h"

#include <random>

#include "im/protocol/ChatHandler.h"
#include "im/protocol/ConnectionListener.h"
#include "im/protocol/ConnectionTCPClient.h"
#include "im/protocol/MSync.h"
#include "im/protocol/MUC.h"
#include "im/protocol/MUCMeta.h"
#include "im/protocol/Message.h"
#include "im/protocol/MetaQueue.h"
#include "im/protocol/MucEventHandler.h"
#include "im/protocol/Notice.h"
#include "im/protocol/RosterEventHandler.h"
#include "im/protocol/RosterMeta.h"
#include "im/protocol/Statistics.h"
#include "im/protocol/Status.h"
#include "im/protocol/SyncDL.h"
#include "im/protocol/SyncTrackHandler.h"
#include "im/protocol/SyncUL.h"
#include "im/protocol/UnreadDL.h"
#include "im/protocol/UnreadUL.h"
#include "im/protocol/generated/msync.pb.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/PendingWork.h"

namespace quillon::protocol {

namespace {

// Adds a non-null entry to a handler list under its lock.
template <class T>
void addLocked(Mutex& mutex, std::vector<T*>& list, T* item) {
  MutexGuard guard(mutex);
  if (item != nullptr)
    list.push_back(item);
}

template <class T>
void removeLocked(Mutex& mutex, std::vector<T*>& list, T* item) {
  MutexGuard guard(mutex);
  std::erase(list, item);
}

// Calls fn on each item under the list's lock, by index on the live list, so a
// callback may register or remove entries on the same thread.
template <class T, class Fn>
void forEachLocked(Mutex& mutex, std::vector<T*>& list, Fn fn) {
  MutexGuard guard(mutex);
  for (size_t i = 0; i < list.size(); ++i)
    fn(list[i]);
}

}  // namespace

ChatClient::ChatClient()
    : compressor_(std::make_unique<CompressionZlib>()), parser_(this, &logSink_) {}

ChatClient::~ChatClient() = default;

void ChatClient::log(int level, const std::string& text) const {
  logSink_.log(level, LogSink::kAreaClient, text);
}

void ChatClient::logLater(int level, std::function<std::string()> make) const {
  logSink_.logLater(level, LogSink::kAreaClient, make);
}

bool ChatClient::logging() const {
  return logSink_.wants(LogSink::kNormal, LogSink::kAreaClient);
}

void ChatClient::setLoginInfo(const JID& jid, const std::string& token) {
  MutexGuard guard(configMutex_);
  ownJid_ = jid;
  token_ = token;
}

void ChatClient::setServer(const std::string& host, int32_t port) {
  MutexGuard guard(configMutex_);
  host_ = host;
  port_ = port;
}

void ChatClient::setDeviceId(int32_t id) {
  deviceId_.store(id);
}

Provision& ChatClient::provision() {
  return provision_;
}

JID ChatClient::ownJid() const {
  MutexGuard guard(configMutex_);
  return ownJid_;
}

void ChatClient::registerConnectionListener(ConnectionListener* listener) {
  addLocked(handlerMutex_, connectionListeners_, listener);
}
void ChatClient::removeConnectionListener(ConnectionListener* listener) {
  removeLocked(handlerMutex_, connectionListeners_, listener);
}
void ChatClient::registerChatHandler(ChatHandler* handler) {
  addLocked(handlerMutex_, chatHandlers_, handler);
}
void ChatClient::removeChatHandler(ChatHandler* handler) {
  removeLocked(handlerMutex_, chatHandlers_, handler);
}
void ChatClient::registerRosterEventHandler(RosterEventHandler* handler) {
  addLocked(handlerMutex_, rosterHandlers_, handler);
}
void ChatClient::removeRosterEventHandler(RosterEventHandler* handler) {
  removeLocked(handlerMutex_, rosterHandlers_, handler);
}
void ChatClient::registerMucEventHandler(MucEventHandler* handler) {
  addLocked(handlerMutex_, mucEventHandlers_, handler);
}
void ChatClient::removeMucEventHandler(MucEventHandler* handler) {
  removeLocked(handlerMutex_, mucEventHandlers_, handler);
}

bool ChatClient::connect(bool blocking, int timeoutSeconds) {
  log(LogSink::kDetail, "ChatClient::connect() ");
  ConnectionTCPClient* connection = nullptr;
  {
    MutexGuard guard(configMutex_);
    if (host_.empty() || connectsEnded_)
      return false;
    if (!connection_) {
      connection_ = std::make_unique<ConnectionTCPClient>(this, &logSink_);
      connectionPtr_.store(connection_.get());
    }
    connection = connection_.get();
    if (connection->state() == ConnectionBase::kConnecting ||
        connection->state() == ConnectionBase::kConnected)
      return true;
    blocking_.store(blocking);
    connection->setServer(host_, port_);
  }
  if (connection->connect(timeoutSeconds) != ConnectionBase::kOk)
    return false;
  if (blocking)
    connection->receive();
  return true;
}

void ChatClient::endConnects() {
  MutexGuard guard(configMutex_);
  connectsEnded_ = true;
  if (connection_)
    connection_->cutConnects();
}

void ChatClient::disconnect(int reason) {
  log(LogSink::kDetail, "ChatClient::disconnect()");
  if (ConnectionTCPClient* connection = connectionPtr_.load())
    handleDisconnect(connection, reason);
}

int ChatClient::receive(int64_t timeoutMicros) {
  ConnectionTCPClient* connection = connectionPtr_.load();
  if (connection == nullptr || connection->state() == ConnectionBase::kIdle)
    return ConnectionBase::kNotConnected;
  return connection->recv(timeoutMicros);
}

int64_t ChatClient::timeDiff() const {
  MutexGuard guard(clockMutex_);
  return clockOffset_;
}

bool ChatClient::sendFrame(MSync& frame, const BaseNode& payload) {
  // Only the provision may go out before the server accepted it: a frame
  // written on a connection still being set up (a send racing a reconnect)
  // would reach the server ahead of the login. Its sender learns of the
  // connection through the listeners and tries again.
  if (!provisioned_.load()) {
    log(LogSink::kError, "send: connection not provisioned, frame not sent");
    return false;
  }
  // The log shows the frame as built: packing drops the compression mark of a
  // payload that goes out plain. The dump is made from copies when the log
  // writes the line, off this thread.
  if (logging()) {
    logLater(LogSink::kNormal, [dump = frame.laterDump(payload.laterText())] {
      return "SEND:\n" + dump() + "\n";
    });
  }
  const std::string bytes = frame.pack(compressor_.get());
  ConnectionTCPClient* connection = connectionPtr_.load();
  if (connection == nullptr)
    return false;
  return connection->send(bytes);
}

void ChatClient::sendPing() {
  log(LogSink::kDetail, "sendPing");
  const UnreadUL unread;
  MSync frame(unread, deviceId_.load(), compressType_.load());
  {
    MutexGuard guard(clockMutex_);
    pingSentAt_ = dispatch::Clock::wallMillis();
  }
  sendFrame(frame, unread);
}

bool ChatClient::send(const Meta& meta, SyncTrackHandler* trackHandler, int tag, bool once) {
  if (trackHandler != nullptr) {
    MutexGuard guard(tracksMutex_);
    pendingTracks_[meta.id()] = Track{trackHandler, tag, once};
  }
  const SyncUL upload(meta);
  MSync frame(upload, deviceId_.load(), compressType_.load());
  return sendFrame(frame, upload);
}

void ChatClient::sendRosterOperation(const std::vector<JID>& tos,
                                     int operation,
                                     const std::string& reason,
                                     SyncTrackHandler* trackHandler,
                                     int tag,
                                     bool biDirection,
                                     bool once) {
  auto body = std::make_unique<RosterBody>();
  body->setOperation(operation);
  body->setReason(reason);
  body->setBiDirection(biDirection);
  const RosterMeta meta(tos, std::move(body));
  send(meta, trackHandler, tag, once);
}

void ChatClient::removeMucOperations(SyncTrackHandler* trackHandler) {
  MutexGuard guard(tracksMutex_);
  std::erase_if(pendingTracks_,
                [&](const auto& entry) { return entry.second.handler == trackHandler; });
}

size_t ChatClient::pendingTrackCount() const {
  MutexGuard guard(tracksMutex_);
  return pendingTracks_.size();
}

void ChatClient::registerMuc(MUC* muc) {
  if (muc == nullptr)
    return;
  MutexGuard guard(mucMutex_);
  mucs_[muc->group().name()] = muc;
}

void ChatClient::removeMuc(MUC* muc) {
  MutexGuard guard(mucMutex_);
  // Only this object's entry: a newer MUC for the same group may have replaced it.
  std::erase_if(mucs_, [&](const auto& entry) { return entry.second == muc; });
}

bool ChatClient::isQueueInSync(const JID& queue) const {
  MutexGuard guard(queuesMutex_);
  return queuesInSync_.count(queue.bareJid()) != 0;
}

// ---- connection events ----

void ChatClient::handleReceivedData(ConnectionBase*, std::string_view bytes) {
  parser_.feed(bytes, compressor_.get());
}

void ChatClient::handleConnect(ConnectionBase*) {
  parser_.reset();
  {
    // A new connection has no queue in sync, even one the last connection's
    // final frames asked for after it was gone.
    MutexGuard guard(queuesMutex_);
    queuesInSync_.clear();
  }
  std::unique_ptr<MSync> frame;
  {
    MutexGuard guard(configMutex_);
    frame = std::make_unique<MSync>(provision_, ownJid_, token_, deviceId_.load(), 0);
  }
  // Dump the provision under the lock: the receive thread may change its
  // compression type. The frame is logged as built, before packing.
  if (logging()) {
    std::string payloadText;
    {
      MutexGuard guard(configMutex_);
      payloadText = provision_.toString();
    }
    log(LogSink::kNormal, "SEND:\n" + frame->dump(payloadText) + "\n");
  }
  const std::string bytes = frame->pack(compressor_.get());
  if (ConnectionTCPClient* connection = connectionPtr_.load())
    connection->send(bytes);
}

void ChatClient::handleDisconnect(ConnectionBase*, int reason) {
  provisioned_.store(false);
  if (ConnectionTCPClient* connection = connectionPtr_.load()) {
    connection->stop();
    connection->cleanup();
  }
  compressor_->reset();
  log(LogSink::kError, "handleDisconnect:" + std::to_string(reason));
  // A cut connect is the owner's own end, as a quiet disconnect is.
  if (reason != kReasonQuiet && reason != ConnectionBase::kCut) {
    forEachLocked(handlerMutex_, connectionListeners_,
                  [&](ConnectionListener* l) { l->onDisConnect(reason); });
  }
  MutexGuard guard(queuesMutex_);
  queuesInSync_.clear();
}

// ---- commands ----

bool ChatClient::failed(const Status* status) {
  return status != nullptr && status->errorCode() > 0;
}

void ChatClient::handleProvision(const Provision& answer) {
  const Status* status = answer.status();
  if (failed(status)) {
    if (status->errorCode() == Status::kRedirect)
      redirect(*status);
    else if (status->errorCode() == Status::kUnauthorized)
      disconnect(kReasonAuthFailed);
    return;
  }
  if (provisioned_.load())
    return;
  {
    MutexGuard guard(configMutex_);
    provision_.setCompressType(answer.compressType());
    compressType_.store(provision_.compressType());
  }
  // Provisioned before the listeners hear of it: a send they start at once
  // goes out on this connection.
  provisioned_.store(true);
  forEachLocked(handlerMutex_, connectionListeners_, [](ConnectionListener* l) { l->onConnect(); });
  sendPing();
}

void ChatClient::handleUnread(const UnreadDL& answer) {
  const uint64_t timestamp = answer.timestamp();
  if (timestamp >= 1) {
    MutexGuard guard(clockMutex_);
    const int64_t now = dispatch::Clock::wallMillis();
    const int64_t rtt = now - pingSentAt_;
    if (rtt < 200 || (rtt < 400 && clockOffset_ == 0))
      clockOffset_ = now - static_cast<int64_t>(timestamp) - rtt / 2;
  }
  // A pong is only reported once the connection is provisioned.
  auto notifyPong = [this] {
    if (provisioned_.load()) {
      forEachLocked(handlerMutex_, connectionListeners_,
                    [](ConnectionListener* l) { l->onPong(); });
    }
  };
  const Status* status = answer.status();
  if (!failed(status)) {
    const int count = answer.unreadCount();
    for (int i = 0; i < count; ++i)
      syncQueue(MetaQueue(answer.unread(i)).queue(), 0);
    if (count == 0)
      log(LogSink::kDetail, "NO unread queue, an response for ping?");
    notifyPong();
    return;
  }
  if (status->errorCode() == Status::kRedirect) {
    notifyPong();
    redirect(*status);
  }
}

void ChatClient::handleNotice(const Notice& notice) {
  syncQueue(notice.queue(), 0, true);
}

void ChatClient::syncQueue(const JID& queue, uint64_t key, bool notice) {
  {
    MutexGuard guard(queuesMutex_);
    const int64_t now = dispatch::Clock::wallMillis() / 1000;
    const std::string bare = queue.bareJid();
    bool noticed = false;
    auto it = queuesInSync_.find(bare);
    if (it != queuesInSync_.end()) {
      QueueSync& sync = it->second;
      if (sync.awaiting) {
        // While a page is on its way, a notice or unread answer does not
        // ask again, and a next key already asked for comes from a page
        // delivered twice. The page may have left the server before what a
        // notice announced landed, so the notice is kept: once the pull
        // ends, the queue is asked for once more. A page that has not come
        // for the repeat time is taken as lost: a notice or unread answer
        // then asks for the queue from its beginning (key 0), and the server
        // pages again what it sent and was not acknowledged.
        const bool lost = key == 0 && now - sync.askedAt >= kSyncRepeatSeconds;
        if ((key == 0 || key == sync.key) && !lost) {
          sync.noticed = sync.noticed || notice;
          log(LogSink::kDetail, "sync of " + bare + " awaits its page");
          return;
        }
        if (lost) log(LogSink::kNormal, "sync of " + bare + ": no page came, asking again");
      } else if (key == 0 && now - sync.askedAt < kSyncRepeatSeconds) {
        return;
      }
      // The next page of a pull still owes the notices its pull kept.
      noticed = key != 0 && sync.noticed;
    }
    // A pull goes on with the work it opened; a new one opens its own.
    std::shared_ptr<const void> work;
    if (it != queuesInSync_.end())
      work = std::move(it->second.work);
    if (!work)
      work = dispatch::PendingWork::beginShared();
    queuesInSync_[bare] = QueueSync{now, key, true, noticed, std::move(work)};
  }
  const SyncUL request(queue, key);
  MSync frame(request, deviceId_.load(), compressType_.load());
  if (sendFrame(frame, request))
    return;
  // Not sent (no provisioned connection): the queue is not being synced, so
  // the next notice or unread answer asks for it at once.
  MutexGuard guard(queuesMutex_);
  queuesInSync_.erase(queue.bareJid());
}

void ChatClient::handleSync(const SyncDL& answer) {
  log(LogSink::kNormal, "ChatClient::handleSync begin");
  const uint64_t metaId = answer.metaId();
  if (metaId != 0) {
    {
      MutexGuard guard(tracksMutex_);
      auto it = pendingTracks_.find(metaId);
      if (it != pendingTracks_.end()) {
        const Track track = it->second;
        if (track.handler != nullptr) {
          if (track.tag < 0)
            track.handler->onMetaAck(answer, track.tag);
          else
            track.handler->onOperationAck(answer, track.tag);
        }
        // The handler may have removed or replaced tracks: look the id up again.
        if (track.once) {
          it = pendingTracks_.find(metaId);
          if (it != pendingTracks_.end() && it->second.handler == track.handler)
            pendingTracks_.erase(it);
        }
      }
    }
    log(LogSink::kNormal, "ChatClient::handleSync complete: response");
    return;
  }

  const JID queue(answer.queue());
  bool askAgain = false;
  std::shared_ptr<const void> work;
  {
    // The page answers the queue's last request, unless it repeats the page
    // whose next page was asked for (a page delivered twice). A page that
    // names no next page ends the pull; a notice that came during it asks
    // for the queue again.
    MutexGuard guard(queuesMutex_);
    auto it = queuesInSync_.find(queue.bareJid());
    if (it != queuesInSync_.end() &&
        !(answer.nextKey() != 0 && it->second.awaiting && it->second.key == answer.nextKey())) {
      it->second.awaiting = false;
      askAgain = answer.nextKey() == 0 && it->second.noticed;
    }
    if (it != queuesInSync_.end())
      work = it->second.work;
  }
  // The handlers run carrying the pull's work, and what they hand on holds it.
  dispatch::PendingWork::Carry carry(std::move(work));

  std::vector<std::unique_ptr<Message>> messages;
  const int count = answer.metaCount();
  for (int i = 0; i < count; ++i) {
    const pb::Meta& meta = answer.meta(i);
    if (!meta.has_ns())
      continue;
    switch (meta.ns()) {
      case pb::Meta_NameSpace_STATISTIC:
        handleStatistic(Statistics(meta).operation());
        break;
      case pb::Meta_NameSpace_CHAT:
        messages.push_back(std::make_unique<Message>(meta));
        break;
      case pb::Meta_NameSpace_MUC:
        notifyMucEvent(MUCMeta(meta));
        break;
      case pb::Meta_NameSpace_ROSTER:
        notifyRosterEvent(RosterMeta(meta));
        break;
      default:
        break;
    }
  }
  if (!messages.empty()) {
    log(LogSink::kNormal, "ChatClient::notifyChatEvent begin");
    forEachLocked(handlerMutex_, chatHandlers_,
                  [&](ChatHandler* h) { h->handleMessages(messages); });
    log(LogSink::kNormal, "ChatClient::notifyChatEvent complete");
    messages.clear();
  }
  // The request for the next page tells the server this page arrived: it
  // goes out only once the handlers are done with this one.
  if (answer.nextKey() != 0)
    syncQueue(queue, answer.nextKey());
  if (answer.isLast() || askAgain) {
    MutexGuard guard(queuesMutex_);
    queuesInSync_.erase(queue.bareJid());
  }
  if (askAgain) {
    log(LogSink::kNormal, "sync of " + queue.bareJid() + ": noticed during the pull, asking again");
    syncQueue(queue, 0);
  }
  log(LogSink::kNormal, "ChatClient::handleSync complete");
}

void ChatClient::handleStatistic(int operation) {
  log(LogSink::kNormal, "ChatClient::handleStatistic begin");
  if (operation == StatisticsBody::kUserRemoved)
    disconnect(kReasonUserRemoved);
  else if (operation == StatisticsBody::kLoginAnotherDevice)
    disconnect(kReasonLoginAnotherDevice);
  log(LogSink::kNormal, "ChatClient::handleStatistic complete");
}

void ChatClient::notifyMucEvent(const MUCMeta& mucMeta) {
  log(LogSink::kNormal, "ChatClient::notifyMucEvent begin");
  const MUCBody* body = mucMeta.body();
  if (body == nullptr) {
    log(LogSink::kNormal, "ChatClient::notifyMucEvent complete: invalid body");
    return;
  }
  const std::string ownName = ownJid().name();
  if (!ownName.empty() && body->from().name() == ownName) {
    MutexGuard guard(mucMutex_);
    auto it = mucs_.find(body->mucId().name());
    if (it != mucs_.end() && it->second->handleEvent(*body)) {
      log(LogSink::kNormal, "ChatClient::notifyMucEvent complete: operation result");
      return;
    }
  }
  forEachLocked(handlerMutex_, mucEventHandlers_,
                [&](MucEventHandler* h) { h->handleMucEvent(*body); });
  log(LogSink::kNormal, "ChatClient::notifyMucEvent complete");
}

void ChatClient::notifyRosterEvent(const RosterMeta& rosterMeta) {
  const RosterBody* body = rosterMeta.body();
  if (body == nullptr)
    return;
  if (logging()) {
    std::string line = "RosterEvent: ";
    if (const RosterBody::Status* status = body->status())
      line += "status code: " + std::to_string(status->errorCode()) + "\n";
    else
      line += "\n";
    log(LogSink::kNormal, line + body->toString());
  }
  const JID from = body->from();
  forEachLocked(handlerMutex_, rosterHandlers_, [&](RosterEventHandler* h) {
    h->handleRosterEvent(body->operation(), from, body->reason(), body->rosterVer());
  });
  log(LogSink::kNormal, "ChatClient::notifyRosterEvent complete");
}

void ChatClient::redirect(const Status& status) {
  const int count = status.redirectInfoCount();
  if (count <= 0)
    return;
  std::minstd_rand random(static_cast<uint32_t>(dispatch::Clock::wallMillis() / 1000));
  const Status::RedirectInfo info = status.redirectInfo(static_cast<int>(random() % count));
  if (ConnectionTCPClient* connection = connectionPtr_.load())
    connection->stop();
  forEachLocked(handlerMutex_, connectionListeners_,
                [&](ConnectionListener* l) { l->onRedirect(info.host, info.port); });
}

void ChatClient::handleError() {
  handleDisconnect(connectionPtr_.load(), ConnectionBase::kIoError);
}

void ChatClient::logReceived(const std::string& text) {
  log(LogSink::kNormal, "RECV:\n" + text + "\n");
}

void ChatClient::logReceivedLater(const std::function<std::string()>& text) {
  logLater(LogSink::kNormal, [text] { return "RECV:\n" + text() + "\n"; });
}

}  // namespace quillon::protocol
