// The chat manager's sending side: sends with their retries, the server's
// answers, resends, read receipts and the log upload.

#include <charconv>
#include <chrono>
#include <thread>

#include <rapidjson/document.h>

#include "im/protocol/ChatClient.h"
#include "im/protocol/JID.h"
#include "im/protocol/KeyValue.h"
#include "im/protocol/Message.h"
#include "im/protocol/MessageBody.h"
#include "im/protocol/MessageBodyContent.h"
#include "im/protocol/Status.h"
#include "im/protocol/SyncDL.h"
#include "im/runtime/QXConstants.h"
#include "im/runtime/QXError.h"
#include "im/runtime/QXHttpRequest.h"
#include "im/runtime/QXJsonReader.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXSemaphoreTracker.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXConfigManager.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXCallback.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "platform/dispatch/Clock.h"

namespace quillon {

namespace {

constexpr int64_t kConnectWaitMs = 20000;
constexpr int64_t kAnswerWaitMs = 30000;
constexpr int kSendAttempts = 3;
constexpr int64_t kLogUploadSeconds = 40;
// Outcomes that land this soon after the first one queued join its commit.
constexpr auto kOutcomeGather = std::chrono::milliseconds(1);


std::shared_ptr<QXError> errorOf(int32_t code) { return std::make_shared<QXError>(code); }

int wireChatType(QXMessage::ChatType type) {
  switch (type) {
    case QXMessage::GROUPCHAT:
      return protocol::MessageBody::kGroupChat;
    case QXMessage::CHATROOM:
      return protocol::MessageBody::kChatRoom;
    default:
      return protocol::MessageBody::kChat;
  }
}

void fillFile(protocol::MessageBodyContent& c, const QXFileMessageBody& f) {
  c.setDisplayName(f.displayName());
  c.setRemotePath(f.remotePath());
  c.setSecretKey(f.secretKey());
  c.setFileLength(static_cast<int32_t>(f.fileLength()));
}

std::unique_ptr<protocol::MessageBodyContent> contentOf(const QXMessageBody& body) {
  using Content = protocol::MessageBodyContent;
  std::unique_ptr<Content> c;
  switch (body.type()) {
    case QXMessageBody::TEXT:
      c = std::make_unique<Content>(Content::kText);
      c->setText(static_cast<const QXTextMessageBody&>(body).text());
      break;
    case QXMessageBody::IMAGE: {
      const auto& b = static_cast<const QXImageMessageBody&>(body);
      c = std::make_unique<Content>(Content::kImage);
      fillFile(*c, b);
      c->setThumbnailDisplayName(b.thumbnailDisplayName());
      c->setThumbnailSize(b.thumbnailSize().width, b.thumbnailSize().height);
      c->setSize(b.size().width, b.size().height);
      break;
    }
    case QXMessageBody::VIDEO: {
      const auto& b = static_cast<const QXVideoMessageBody&>(body);
      c = std::make_unique<Content>(Content::kVideo);
      fillFile(*c, b);
      c->setThumbnailRemotePath(b.thumbnailRemotePath());
      c->setThumbnailSecretKey(b.thumbnailSecretKey());
      c->setDuration(b.duration());
      c->setSize(b.thumbnailSize().width, b.thumbnailSize().height);
      break;
    }
    case QXMessageBody::LOCATION: {
      const auto& b = static_cast<const QXLocationMessageBody&>(body);
      c = std::make_unique<Content>(Content::kLocation);
      c->setLatitude(b.latitude());
      c->setLongitude(b.longitude());
      c->setAddress(b.address());
      break;
    }
    case QXMessageBody::VOICE: {
      const auto& b = static_cast<const QXVoiceMessageBody&>(body);
      c = std::make_unique<Content>(Content::kVoice);
      fillFile(*c, b);
      c->setDuration(b.duration());
      break;
    }
    case QXMessageBody::FILE:
      c = std::make_unique<Content>(Content::kFile);
      fillFile(*c, static_cast<const QXFileMessageBody&>(body));
      break;
    case QXMessageBody::COMMAND: {
      const auto& b = static_cast<const QXCmdMessageBody&>(body);
      c = std::make_unique<Content>(Content::kCommand);
      c->setAction(b.action());
      for (const auto& [key, value] : b.params())
        c->addParam(std::make_unique<protocol::KeyValue>(key, value));
      break;
    }
  }
  return c;
}

std::unique_ptr<protocol::KeyValue> extensionOf(const std::string& key,
                                                const QXAttributeValue& v) {
  using KV = protocol::KeyValue;
  switch (v.type()) {
    case QXAttributeValue::BOOL:
      return std::make_unique<KV>(key, v.boolValue());
    case QXAttributeValue::INT32:
      return std::make_unique<KV>(key, v.int32Value());
    case QXAttributeValue::UINT32:
      return std::make_unique<KV>(key, v.uint32Value());
    case QXAttributeValue::INT64:
      return std::make_unique<KV>(key, v.int64Value());
    case QXAttributeValue::FLOAT:
      return std::make_unique<KV>(key, v.floatValue());
    case QXAttributeValue::DOUBLE:
      return std::make_unique<KV>(key, v.doubleValue());
    case QXAttributeValue::STRING:
      return std::make_unique<KV>(key, v.stringValue());
    case QXAttributeValue::JSONSTRING: {
      auto kv = std::make_unique<KV>(key, v.stringValue());
      kv->setType(KV::kJsonString);
      return kv;
    }
  }
  return nullptr;
}

}  // namespace

bool QXChatManager::metaIdOf(const std::string& messageId, uint64_t& metaId) {
  if (messageId.empty()) return false;
  const char* end = messageId.data() + messageId.size();
  const auto [ptr, ec] = std::from_chars(messageId.data(), end, metaId);
  // 0 would make the wire message draw an id of its own.
  return ec == std::errc() && ptr == end && metaId != 0;
}

bool QXChatManager::isCmdMessage(const std::shared_ptr<QXMessage>& message) {
  if (!message) return false;
  for (const auto& body : message->bodies())
    if (body->type() == QXMessageBody::COMMAND) return true;
  return false;
}

void QXChatManager::storeMessage(const std::shared_ptr<QXMessage>& message,
                                 bool createConversation) {
  if (auto conversation = conversationForMessage(message, createConversation))
    conversation->insertMessage(message);
  else
    conversationManager_->insertMessage(message);
}

// ---- sending ----

void QXChatManager::sendMessage(const std::shared_ptr<QXMessage>& message) {
  queueSend(message, true);
}

void QXChatManager::resendMessage(const std::shared_ptr<QXMessage>& message) {
  queueSend(message, false);
}

void QXChatManager::queueSend(const std::shared_ptr<QXMessage>& message, bool fresh) {
  if (!message) return;
  uint64_t metaId = 0;
  if (message->bodies().empty() || !metaIdOf(message->msgId(), metaId)) {
    callbackError(message->callback(), message, errorOf(QXError::MESSAGE_INVALID), false);
    return;
  }
  if (sessionManager_->loginState() != QXSessionManager::LOGGED_IN) {
    callbackError(message->callback(), message, errorOf(QXError::USER_NOT_LOGIN), false);
    return;
  }
  // A resend is stored already and keeps its status until its loop starts.
  if (fresh && !isCmdMessage(message)) storeMessage(message, true);
  cacheSendingMessage(message);
  if (fresh) message->setStatus(QXMessage::DELIVERING);
  auto& queue = hasFileBody(*message) ? attachmentSendQueue_ : sendQueue_;
  queue->addTask([this, message] { asyncSendMessage(message); });
}

void QXChatManager::asyncSendMessage(const std::shared_ptr<QXMessage>& message) {
  bool restarted = false;
  {
    // A logout since the send was queued has ended it as failed (and dropped
    // it from the sending cache): it does not start again.
    std::lock_guard<std::recursive_mutex> lk(sendingCache_.mutex());
    if (!sendingCache_.contains(message->msgId())) return;
    answers_.emplace(message->msgId(), std::nullopt);
    if (message->status() != QXMessage::DELIVERING) {
      message->setStatus(QXMessage::DELIVERING);
      restarted = true;
    }
  }
  if (restarted) callbackMessageStatusChanged(message, errorOf(QXError::QX_NO_ERROR));
  const std::string id = message->msgId();
  const bool single = message->chatType() == QXMessage::CHAT;
  const std::string user = configManager_->loginUserName();
  uint64_t metaId = 0;
  if (!metaIdOf(id, metaId)) {
    // sendMessage refuses such ids; a message renamed in between ends here.
    message->setStatus(QXMessage::FAIL);
    callbackError(message->callback(), message, errorOf(QXError::MESSAGE_INVALID), false);
  }
  const std::string connectKey = "ReconnectIdentifer_" + id;

  int counter = metaId ? kSendAttempts : 0;
  bool uploaded = false;
  // The connection an unanswered upload went out on: the next upload waits
  // for the one replacing it rather than go out on a connection given up on.
  uint64_t givenUp = 0;
  // A loss of connection costs one attempt: the losses counted so far are
  // paid (one before this send started costs it nothing).
  uint64_t paidLosses = sessionManager_->lossCount();
  while (counter > 0) {
    --counter;
    infoLog() << "asyncSendMessage: " << id << " retry = " << (counter + 1);
    if (!isLoggedInAs(user)) {
      infoLog() << "asyncSendMessage failed: user not login";
      break;
    }
    const ConnectionWait connection = waitForConnection(connectKey, givenUp, paidLosses);
    if (connection == ConnectionWait::kLoggedOut) {
      infoLog() << "asyncSendMessage wait connect failed, user logout";
      break;
    }
    if (connection == ConnectionWait::kNone) {
      infoLog() << "asyncSendMessage wait connect timeout or disconnected, try again";
      continue;
    }

    if (!uploaded) {
      bool final = false;
      if (!uploadAttachments(message, counter != 0, final)) {
        if (final) break;
        continue;
      }
    }
    if (!isLoggedInAs(user)) {
      infoLog() << "asyncSendMessage failed: user logout";
      break;
    }
    protocol::JID to(message->to(), std::string(), single ? std::string() : conferenceDomain_,
                     std::string());
    protocol::Message wire(to, nullptr, metaId);
    fillMessageBody(message, wire);
    // The answer's key is registered before the upload leaves, so an
    // answer that outruns the wait below is kept for it.
    tracker_->prepare(id);
    const uint64_t sentOn = sessionManager_->connectionCount();
    sessionManager_->chatClient().send(wire, this, -1, true);
    uploaded = true;
    int32_t answer = 0;
    const AnswerWait ended = waitForAnswer(id, sentOn, answer);
    if (ended == AnswerWait::kAnswered || ended == AnswerWait::kLoggedOut) {
      if (ended == AnswerWait::kLoggedOut) infoLog() << "asyncSendMessage failed, user logout";
      break;
    }
    if (ended == AnswerWait::kConnectionChanged) {
      // This attempt pays for the loss that cut it off (its news may
      // come late or more than once).
      paidLosses = sessionManager_->lossCount();
      infoLog() << "asyncSendMessage connect or disconnect, try again: " << counter;
      continue;
    }
    infoLog() << "asyncSendMessage wait server ack timeout, reconnect and then try again: "
              << counter;
    // Only the connection the upload went out on is given up: one that
    // replaced it meanwhile may carry other sends' answers.
    if (sessionManager_->connectionCount() == sentOn) {
      sessionManager_->reconnect();
      givenUp = sentOn;
    }
  }

  // The answer decides, in one step with a logout's sweep of the cache: a
  // sweep before this has set the status from the same answer (or failed
  // the unanswered send) and stored it; one after finds the status set.
  bool answered = false;
  int32_t answer = 0;
  {
    std::lock_guard<std::recursive_mutex> lk(sendingCache_.mutex());
    auto it = answers_.find(id);
    if (it != answers_.end()) {
      if (it->second) {
        answered = true;
        answer = *it->second;
      }
      answers_.erase(it);
    }
    if (answered && sendingCache_.contains(id))
      message->setStatus(answer <= 0 ? QXMessage::SUCCESS : QXMessage::FAIL);
  }
  // Announced once stored, by storeOutcomes.
  if (answered && answer > 0) infoLog() << "asyncSendMessage failed, error: " << answer;
  // The next message goes out while this one's outcome is stored.
  queueOutcome({message, id, user, answered, answer});
}

QXChatManager::ConnectionWait QXChatManager::waitForConnection(const std::string& key,
                                                               uint64_t givenUp,
                                                               uint64_t& paidLosses) {
  auto usable = [&] {
    return sessionManager_->connectState() == QXSessionManager::CONNECTED &&
           sessionManager_->connectionCount() != givenUp;
  };
  const auto deadline =
      (dispatch::Clock::now() + std::chrono::milliseconds(kConnectWaitMs)).time_since_epoch();
  for (;;) {
    // Registered before the state is read, so a connect in between is kept,
    // and so is a logout's cancel (a logout ends the login first).
    tracker_->prepare(key);
    if (sessionManager_->loginState() != QXSessionManager::LOGGED_IN) {
      tracker_->forget(key);
      return ConnectionWait::kLoggedOut;
    }
    if (usable()) {
      tracker_->forget(key);
      return ConnectionWait::kConnected;
    }
    int32_t result = 0;
    const int32_t state = tracker_->waitUntil(key, result, deadline);
    const bool cancelled = state == QXSemaphoreTracker::QXSemaphore::CANCELLED;
    if (cancelled && result == kCancelLogout) return ConnectionWait::kLoggedOut;
    // The news may be older than the state: a connection made meanwhile
    // serves, whatever woke the wait.
    if (usable()) return ConnectionWait::kConnected;
    if (state == QXSemaphoreTracker::QXSemaphore::WAITING) return ConnectionWait::kNone;
    if (cancelled && result == kCancelDisconnected) {
      const uint64_t losses = sessionManager_->lossCount();
      if (losses != paidLosses) {
        paidLosses = losses;
        return ConnectionWait::kNone;
      }
    }
    // News of a connection that is not there (the one given up on, or one
    // lost again since), or of a loss paid for already: wait on for the
    // rest of the time.
  }
}

QXChatManager::AnswerWait QXChatManager::waitForAnswer(const std::string& id, uint64_t sentOn,
                                                       int32_t& answer) {
  const auto deadline =
      (dispatch::Clock::now() + std::chrono::milliseconds(kAnswerWaitMs)).time_since_epoch();
  // A near server answers sooner than a sleeping thread wakes.
  const auto watch = answerWatch_.next();
  const auto waitFrom = std::chrono::steady_clock::now();
  for (bool first = true;; first = false) {
    int32_t result = 0;
    const int32_t state =
        tracker_->waitUntil(id, result, deadline, first ? watch : std::chrono::microseconds{});
    if (first) {
      if (state == QXSemaphoreTracker::QXSemaphore::NOTIFIED)
        answerWatch_.ended(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - waitFrom),
                           watch);
      else
        answerWatch_.missed(watch);
    }
    answerWaitEnded();
    // What the answer said is kept under the cache's lock (handleSyncTrack):
    // it counts however the wait ended, even when connection news overtook
    // the wake-up or the time ran out just as it came.
    {
      std::lock_guard<std::recursive_mutex> lk(sendingCache_.mutex());
      auto it = answers_.find(id);
      if (it != answers_.end() && it->second) {
        answer = *it->second;
        return AnswerWait::kAnswered;
      }
      // Swept from the cache by a logout, which failed the send.
      if (!sendingCache_.contains(id)) return AnswerWait::kLoggedOut;
    }
    if (state == QXSemaphoreTracker::QXSemaphore::CANCELLED && result == kCancelLogout)
      return AnswerWait::kLoggedOut;
    if (state == QXSemaphoreTracker::QXSemaphore::WAITING) return AnswerWait::kTimedOut;
    if (sessionManager_->connectState() != QXSessionManager::CONNECTED ||
        sessionManager_->connectionCount() != sentOn)
      return AnswerWait::kConnectionChanged;
    // Old news: the upload's connection is still the session's. Wait on for
    // the rest of the time, registered again first (so a logout's cancel
    // from now on is kept; one before it ended the login); an answer that
    // came in between is in the record.
    tracker_->prepare(id);
    {
      std::lock_guard<std::recursive_mutex> lk(sendingCache_.mutex());
      auto it = answers_.find(id);
      if (it != answers_.end() && it->second) {
        tracker_->forget(id);
        answer = *it->second;
        return AnswerWait::kAnswered;
      }
    }
    if (sessionManager_->loginState() != QXSessionManager::LOGGED_IN) {
      tracker_->forget(id);
      return AnswerWait::kLoggedOut;
    }
  }
}

void QXChatManager::setAnswerWaitEndedHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lk(answerWaitEndedHookMutex_);
  answerWaitEndedHook_ = std::move(hook);
  hasAnswerWaitEndedHook_.store(static_cast<bool>(answerWaitEndedHook_));
}

void QXChatManager::answerWaitEnded() {
  if (!hasAnswerWaitEndedHook_.load()) return;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lk(answerWaitEndedHookMutex_);
    hook = answerWaitEndedHook_;
  }
  if (hook) hook();
}

void QXChatManager::queueOutcome(SendOutcome outcome) {
  bool post = false;
  {
    std::lock_guard<std::mutex> lk(outcomesMutex_);
    outcomes_.push_back(std::move(outcome));
    post = !outcomesQueued_;
    outcomesQueued_ = true;
  }
  // One task takes every outcome queued by the time it runs, so a store
  // that falls behind catches up in one commit.
  if (post) outcomeQueue_->addTask([this] { storeOutcomes(); });
}

void QXChatManager::storeOutcomes() {
  // A burst of sends answers every few tens of microseconds: waiting a
  // moment stores it in a few commits instead of one per message, and the
  // caller's next sends wait less for the database.
  std::this_thread::sleep_for(kOutcomeGather);
  std::vector<SendOutcome> outcomes;
  {
    std::lock_guard<std::mutex> lk(outcomesMutex_);
    outcomes.swap(outcomes_);
    outcomesQueued_ = false;
  }
  std::vector<bool> loggedIn;
  for (const SendOutcome& o : outcomes) loggedIn.push_back(isLoggedInAs(o.user));
  std::vector<std::pair<std::string, std::shared_ptr<QXMessage>>> rows;
  std::vector<const std::string*> stored;
  std::vector<bool> unanswered(outcomes.size(), false);
  {
    // In one step with a logout's sweep: what it swept it has stored.
    std::lock_guard<std::recursive_mutex> lk(sendingCache_.mutex());
    for (size_t i = 0; i < outcomes.size(); ++i) {
      const SendOutcome& o = outcomes[i];
      if (!loggedIn[i] || !sendingCache_.contains(o.sentId)) continue;
      if (o.message->status() == QXMessage::DELIVERING) {
        o.message->setStatus(QXMessage::FAIL);
        unanswered[i] = true;
      }
      // The server's id, the status and the server's time.
      if (!isCmdMessage(o.message)) rows.emplace_back(o.sentId, o.message);
      stored.push_back(&o.sentId);
    }
  }
  conversationManager_->updateSentMessages(rows);
  // Out of the cache once stored (until then it finds them under either
  // id): an answer from now on renames the row itself.
  {
    std::lock_guard<std::recursive_mutex> lk(sendingCache_.mutex());
    for (const std::string* id : stored) sendingCache_.erase(*id);
  }
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const SendOutcome& o = outcomes[i];
    if (unanswered[i])
      callbackError(o.message->callback(), o.message, errorOf(QXError::SERVER_NOT_REACHABLE),
                    false);
    else if (o.answered && o.answer <= 0)
      callbackSuccess(o.message->callback(), o.message, false);
    else if (o.answered)
      callbackError(o.message->callback(), o.message, errorOf(o.answer), false);
  }
}

void QXChatManager::fillMessageBody(const std::shared_ptr<QXMessage>& message,
                                    protocol::Message& out) {
  if (message->from().empty()) message->setFrom(configManager_->loginUserName());
  auto body = std::make_unique<protocol::MessageBody>(wireChatType(message->chatType()),
                                                      protocol::JID(message->from()),
                                                      protocol::JID(message->to()), nullptr);
  for (const auto& b : message->bodies())
    if (auto content = contentOf(*b)) body->addContent(std::move(content));
  message->forEachAttribute([&body](const std::string& key, const QXAttributeValue& value) {
    if (auto kv = extensionOf(key, value)) body->addExt(std::move(kv));
  });
  out.setBody(std::move(body));
}

void QXChatManager::handleSyncTrack(const protocol::SyncDL& answer, int /*operation*/) {
  const std::string key = std::to_string(answer.metaId());
  // One step against the send loop acting on the answer and a logout's
  // sweep of the sending cache: the answer is kept for a send under way
  // before its loop is woken, so whichever comes later sees it.
  std::lock_guard<std::recursive_mutex> lk(sendingCache_.mutex());
  int32_t code = QXError::QX_NO_ERROR;
  const protocol::Status* status = answer.status();
  if (status && status->errorCode() > 0) {
    code = QXError::SERVER_UNKNOWN_ERROR;
    if (status->errorCode() == protocol::Status::kRefused) {
      if (status->reason() == "blocked") {
        auto message = findMessage(key);
        if (!message)
          code = QXError::QX_NO_ERROR;
        else if (message->chatType() == QXMessage::GROUPCHAT)
          code = QXError::GROUP_PERMISSION_DENIED;
        else if (message->chatType() == QXMessage::CHATROOM)
          code = QXError::CHATROOM_PERMISSION_DENIED;
        else
          code = QXError::USER_PERMISSION_DENIED;
      } else if (status->reason() == "group not found") {
        code = QXError::GROUP_NOT_EXIST;
      }
    }
  } else {
    // A message still being sent keeps its row's id until its sender stores
    // the outcome (new id, status and time in one commit); the cache's lock
    // keeps that sender from storing in between.
    const bool sending = sendingCache_.contains(key);
    if (auto message = findMessage(key)) {
      const std::string newId = std::to_string(answer.serverId());
      message->setMsgId(newId);
      if (answer.timestamp() != 0)
        message->setTimestamp(static_cast<int64_t>(answer.timestamp()));
      if (!sending) conversationManager_->updateMessageId(key, newId);
    }
  }
  auto running = answers_.find(key);
  if (running != answers_.end() && sendingCache_.contains(key)) running->second = code;
  tracker_->notify(key, code);
}

// ---- receipts ----

bool QXChatManager::sendMessageAck(const std::shared_ptr<QXMessage>& message, bool delivery) {
  if (!message || message->msgDirection() == QXMessage::SEND) return false;
  if (delivery ? message->isDeliverAcked() : message->isReadAcked()) return false;
  uint64_t ackId = 0;
  if (!metaIdOf(message->msgId(), ackId) || message->chatType() != QXMessage::CHAT ||
      sessionManager_->loginState() != QXSessionManager::LOGGED_IN ||
      sessionManager_->connectState() != QXSessionManager::CONNECTED)
    return false;
  if (delivery) message->setIsDeliverAcked(true);
  const int type = delivery ? protocol::MessageBody::kDeliverAck : protocol::MessageBody::kReadAck;
  const protocol::JID sender(message->from());
  auto body = std::make_unique<protocol::MessageBody>(type, protocol::JID(message->to()), sender,
                                                      ackId);
  protocol::Message wire(sender, std::move(body), 0);
  sessionManager_->chatClient().send(wire, nullptr, 0, false);
  return true;
}

void QXChatManager::sendReadAckForMessage(const std::shared_ptr<QXMessage>& message) {
  if (!message) return;
  attachmentSendQueue_->addTask([this, message] {
    {
      // The queue has two workers: check, send and mark under the message's
      // lock, so two requests for one message send one receipt.
      std::lock_guard<std::recursive_mutex> lk(message->mutex());
      if (!sendMessageAck(message, false)) return;
      message->setIsReadAcked(true);
    }
    conversationManager_->updateMessage(message);
  });
}

// ---- log upload ----

void QXChatManager::uploadLog() {
  // Without a log folder there is nothing to send (and no place for the archive).
  if (QXLog::getInstance().getLogPath().empty()) return;
  const std::string archive =
      QXLog::getInstance().compressLogFiles("log" + currentTimeMillisString() + ".gz");
  if (archive.empty() || !fileExists(archive)) return;
  const std::string url = configManager_->restBaseUrl(false, false) + "/quillon/logger/chatfiles";
  QXHttpRequest request(url, {"Authorization:" + configManager_->authorizationHeaderValue(false)},
                        archive, kLogUploadSeconds);
  request.setScope(configManager_->transferScope());
  std::string response;
  const int result = request.upload(response);
  infoLog() << "QXChatManager::uploadLog() return code: " << result
            << " and response : " << response;
  std::string uuid;
  if (result >= 200 && result <= 299) {
    rapidjson::Document doc;
    if (QXJsonReader::parse(doc, response) && doc.IsObject() && doc.HasMember(kKeyEntities) &&
        doc[kKeyEntities].IsArray() && !doc[kKeyEntities].Empty()) {
      const auto& first = doc[kKeyEntities][0];
      if (first.IsObject() && first.HasMember(kKeyUuid) && first[kKeyUuid].IsString())
        uuid.assign(first[kKeyUuid].GetString(), first[kKeyUuid].GetStringLength());
    }
  }
  if (!uuid.empty()) uploadLogUUID(uuid);
  removePath(archive);
}

void QXChatManager::uploadLogUUID(const std::string& uuid) {
  const auto configs = configManager_->getChatConfigs();
  QXHttpRequest::Parameters parameters;
  parameters.set("model", intToString(configs ? configs->osType : 0));
  parameters.set("logfile_uuid", QXHttpRequest::jsonQuote(uuid));
  parameters.set("sdk_version", QXHttpRequest::jsonQuote(configManager_->sdkVersion()));
  parameters.set("os_version", QXHttpRequest::jsonQuote(configs ? configs->osVersion : ""));
  parameters.set("login_username",
                 QXHttpRequest::jsonQuote(configManager_->loginUserName()));
  parameters.set("appkey", QXHttpRequest::jsonQuote(configManager_->appKey()));
  parameters.set("uploadDate", QXHttpRequest::jsonQuote(currentDateTimeString()));
  const std::string url =
      configManager_->restBaseUrl(false, false) + "/quillon/logger/devicelogs";
  QXHttpRequest request(url, {}, parameters, kLogUploadSeconds);
  request.setScope(configManager_->transferScope());
  std::string response;
  const int result = request.performWithMethod(response, "POST");
  infoLog() << "QXChatManager::uploadLogUUID return code: " << result
            << " and response : " << response;
}

}  // namespace quillon
