// The chat manager's receiving side: a page of received chat messages is
// split into receipts, commands and messages on the connect queue; the
// messages are stored and reported by one task on the callback thread.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <unordered_set>

#include "im/protocol/ChatClient.h"
#include "im/protocol/JID.h"
#include "im/protocol/KeyValue.h"
#include "im/protocol/Message.h"
#include "im/protocol/MessageBody.h"
#include "im/protocol/MessageBodyContent.h"
#include "im/runtime/QXError.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXChatManagerListener.h"
#include "im/session/QXConfigManager.h"
#include "im/session/QXDNSManager.h"
#include "im/session/QXGroupProvider.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXJsonString.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "platform/foundation/Utf16.h"

namespace quillon {

namespace {

using Content = protocol::MessageBodyContent;

// The diagnostic actions the core runs itself, in the order they are tried.
enum DiagnosticAction : int {
  // The values index kDiagnosticActions, so both lists must keep the same order;
  // kDiagnosticActionCount stays last because it sizes that table.
  kRetrieveDns,
  kUploadDns,
  kChangeAppKey,
  kChangeServers,
  kStartDebug,
  kStopDebug,
  kUploadLog,
  kPrintUser,
  kDiagnosticActionCount
};
constexpr const char* kDiagnosticActions[kDiagnosticActionCount] = {
    "qx_retrieve_dns", "qx_upload_dns",  "qx_change_appkey", "qx_change_servers",
    "qx_start_debug",  "qx_stop_debug",  "qx_upload_log",    "qx_print_user"};

// The log level "qx_start_debug" replaced, put back by "qx_stop_debug".
std::atomic<int32_t> levelBeforeDebug{2};

// The diagnostic action of the message's first body, or -1.
int diagnosticActionOf(const QXMessage& message) {
  // Only the first body counts, and its action must equal a table entry exactly, case included. No
  // bodies, or a first body of another type, gives -1; the type check is also what makes the cast
  // below valid.
  const auto bodies = message.bodies();
  if (bodies.empty() || bodies.front()->type() != QXMessageBody::COMMAND) return -1;
  const std::string& action = static_cast<const QXCmdMessageBody&>(*bodies.front()).action();
  for (int i = 0; i < kDiagnosticActionCount; ++i)
    if (action == kDiagnosticActions[i]) return i;
  return -1;
}

// Texts on the wire are whatever the sender's client put in them (the
// schema's strings are not checked): each is made valid UTF-8 as it enters,
// U+FFFD standing for what does not decode (as browsers decode), so what
// the chat shows now and what the database gives back later agree.
std::string valid(const std::string& text) {
  return ns::toValidUtf8(text);
}

// Fills the fields that image, video, voice and file bodies share. The local path is not set here,
// since it depends on the conversation id, which messageFromProtocol works out only after the
// bodies are built.
void fillFile(QXFileMessageBody& body, const Content& c) {
  body.setDisplayName(valid(c.displayName()));
  body.setRemotePath(valid(c.remotePath()));
  body.setSecretKey(valid(c.secretKey()));
  body.setFileLength(c.fileLength());
}

QXMessageBody::Size sizeOf(const Content::Size& size) { return {size.width, size.height}; }

// One core body per wire content; none for a type we do not know.
std::shared_ptr<QXMessageBody> bodyOf(const Content& c) {
  switch (c.type()) {
    case Content::kText:
      return std::make_shared<QXTextMessageBody>(valid(c.text()));
    case Content::kImage: {
      auto b = std::make_shared<QXImageMessageBody>();
      fillFile(*b, c);
      b->setSize(sizeOf(c.size()));
      // Without a thumbnail of its own the image stands for its thumbnail.
      b->setThumbnailRemotePath(
          valid(c.thumbnailRemotePath().empty() ? c.remotePath() : c.thumbnailRemotePath()));
      // The key falls back as the path does: an image with path "a", key "k" and no thumbnail
      // fields gets "a" and "k" for its thumbnail too, so the borrowed path keeps the key that
      // belongs to it.
      b->setThumbnailSecretKey(
          valid(c.thumbnailSecretKey().empty() ? c.secretKey() : c.thumbnailSecretKey()));
      b->setThumbnailSize(sizeOf(c.thumbnailSize()));
      b->setThumbnailFileLength(c.thumbnailFileLength());
      b->setThumbnailDisplayName(valid(c.thumbnailDisplayName()));
      return b;
    }
    case Content::kVideo: {
      auto b = std::make_shared<QXVideoMessageBody>();
      fillFile(*b, c);
      // Unlike an image, a video cannot stand in for its own thumbnail: an empty thumbnail path
      // stays empty.
      b->setThumbnailRemotePath(valid(c.thumbnailRemotePath()));
      b->setThumbnailSecretKey(valid(c.thumbnailSecretKey()));
      b->setDuration(c.duration());
      b->setThumbnailSize(sizeOf(c.size()));
      return b;
    }
    case Content::kLocation:
      return std::make_shared<QXLocationMessageBody>(c.latitude(), c.longitude(),
                                                     valid(c.address()));
    case Content::kVoice: {
      auto b = std::make_shared<QXVoiceMessageBody>();
      fillFile(*b, c);
      b->setDuration(c.duration());
      return b;
    }
    case Content::kFile: {
      auto b = std::make_shared<QXFileMessageBody>();
      fillFile(*b, c);
      return b;
    }
    case Content::kCommand: {
      auto b = std::make_shared<QXCmdMessageBody>(valid(c.action()));
      QXCmdMessageBody::Params params;
      // Parameters that are not strings are left out; the others keep their wire order, repeated
      // keys included.
      for (const auto& p : c.params())
        if (p->type() == protocol::KeyValue::kString)
          params.emplace_back(valid(p->key()), valid(p->stringValue()));
      b->setParams(params);
      return b;
    }
    // The caller skips a null body, so one unknown content does not cost the message its other
    // bodies.
    default:
      return nullptr;
  }
}

// The wire type picks the setAttribute overload. JSON text is wrapped in QXJsonString to keep it
// distinct from a plain string, and a value of an unlisted type is dropped without failing the
// message.
void setAttribute(QXMessage& message, const protocol::KeyValue& kv) {
  using KV = protocol::KeyValue;
  const std::string key = valid(kv.key());
  switch (kv.type()) {
    case KV::kBool:
      return message.setAttribute(key, kv.boolValue());
    case KV::kInt:
      return message.setAttribute(key, kv.intValue());
    case KV::kUInt:
      return message.setAttribute(key, kv.uintValue());
    case KV::kInt64:
      return message.setAttribute(key, kv.int64Value());
    case KV::kFloat:
      return message.setAttribute(key, kv.floatValue());
    case KV::kDouble:
      return message.setAttribute(key, kv.doubleValue());
    case KV::kString:
      return message.setAttribute(key, valid(kv.stringValue()));
    case KV::kJsonString:
      return message.setAttribute(key, QXJsonString(valid(kv.stringValue())));
    default:
      return;
  }
}

}  // namespace

// Sorts the page into four lists in one pass, then posts them in a fixed order: delivery receipts,
// read receipts, commands, messages. Wire messages that are null, lack a body or cannot be
// converted are skipped, and the rest of the page still goes through.
void QXChatManager::handleMessages(const std::vector<std::unique_ptr<protocol::Message>>& messages) {
  MessageList delivered, read, commands, received;
  std::unordered_set<std::string> commandIds, messageIds;
  const auto configs = configManager_->getChatConfigs();
  // Read once, so one setting holds for the whole page; without configs no delivery receipts are
  // sent.
  const bool deliveryAcks = configs && configs->enableDeliveryAck.load();
  for (const auto& wire : messages) {
    const protocol::MessageBody* body = wire ? wire->body() : nullptr;
    if (!body) continue;
    const int type = body->type();
    if (type == protocol::MessageBody::kDeliverAck || type == protocol::MessageBody::kReadAck) {
      // A receipt for a message we do not know is dropped.
      auto message = findMessage(std::to_string(body->ackMessageId()));
      if (!message) continue;
      if (type == protocol::MessageBody::kDeliverAck) {
        message->setIsDeliverAcked(true);
        delivered.push_back(message);
      } else {
        message->setIsReadAcked(true);
        read.push_back(message);
      }
      // Must follow the flag set above, as this call passes the changed message on to the
      // conversation manager.
      conversationManager_->updateMessage(message);
      continue;
    }
    auto message = messageFromProtocol(*wire);
    if (!message) continue;
    // This comes before the command and duplicate checks, so commands and messages delivered again
    // reach sendMessageAck too; that call decides whether a receipt is due. Group and chatroom
    // messages are not acknowledged here.
    if (message->chatType() == QXMessage::CHAT && deliveryAcks) sendMessageAck(message, true);
    const std::string id = message->msgId();
    if (isCmdMessage(message)) {
      const int action = diagnosticActionOf(*message);
      if (action >= 0) {
        // Consumed either way: stored nowhere, reported to nobody.
        if (obeysDiagnosticCommand(*message, *wire))
          handleDebugCommand(message);
        else
          infoLog() << "ignored diagnostic command " << kDiagnosticActions[action] << " from "
                    << message->from();
        continue;
      }
      // The page's own set is asked first and has no size limit, so a repeat within one page is
      // caught even if rememberCommand has already let the id go. rememberCommand catches repeats
      // from earlier pages.
      if (commandIds.insert(id).second && rememberCommand(id)) commands.push_back(message);
      continue;
    }
    if (messageIds.count(id) != 0) continue;
    // A chatroom message already in the database is dropped here. Single and group chat messages
    // that are already stored go on, and the callback task filters them out through its fresh
    // flags.
    if (message->chatType() == QXMessage::CHATROOM && database_->messageExists(id)) continue;
    messageIds.insert(id);
    received.push_back(message);
  }
  if (!delivered.empty()) callbackMessageDeliveryReceipts(delivered);
  if (!read.empty()) callbackMessageHasReadReceipts(read);
  if (!commands.empty()) callbackReceievedCmdMessages(commands);
  // With nothing to store there is no page to wait for, so a page of receipts and commands alone
  // returns at once.
  if (received.empty()) return;
  // The request for the next page, sent once this returns, tells the server
  // the page arrived and it never sends these messages again: a process
  // killed before they are stored would lose them for good. So the receive
  // step waits until the callback task has stored the page; the wait is
  // bounded so a callback thread stuck elsewhere cannot stall the connection.
  auto stored = std::make_shared<std::promise<void>>();
  // The future is taken before the task is posted. The promise is shared with the task, so it
  // outlives this call if the wait below times out and the task fulfils it later.
  auto storedFuture = stored->get_future();
  callbackReceievedMessages(received, stored);
  if (storedFuture.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    infoLog() << "QXChatManager: a received page is not stored yet, reading on";
}

// The set answers whether an id is known and the deque remembers the order of arrival; both hold
// the same ids and change together under the mutex. Returns false for an id still remembered.
bool QXChatManager::rememberCommand(const std::string& id) {
  constexpr size_t kRemembered = 1000;
  std::lock_guard<std::mutex> lk(recentCommandsMutex_);
  if (!recentCommands_.insert(id).second) return false;
  recentCommandOrder_.push_back(id);
  // The oldest id makes room: the 1001st brings the size to 1001, its first entry is erased from
  // both containers, and 1000 remain. A command whose id has been dropped would count as new
  // again.
  if (recentCommandOrder_.size() > kRemembered) {
    recentCommands_.erase(recentCommandOrder_.front());
    recentCommandOrder_.pop_front();
  }
  return true;
}

std::shared_ptr<QXMessage> QXChatManager::messageFromProtocol(const protocol::Message& wire) {
  const protocol::MessageBody* body = wire.body();
  if (!body) return nullptr;
  const int wireType = body->type();
  if (wireType != protocol::MessageBody::kChat && wireType != protocol::MessageBody::kGroupChat &&
      wireType != protocol::MessageBody::kChatRoom)
    return nullptr;
  // The cast relies on each of the three wire types being exactly one above its
  // QXMessage::ChatType value. Renumbering either enum would give messages the wrong chat type.
  const auto chatType = static_cast<QXMessage::ChatType>(wireType - 1);
  const std::string user = configManager_->loginUserName();
  const std::string id = std::to_string(wire.id());
  const protocol::JID fromJid = body->from();
  const protocol::JID toJid = body->to();
  std::string from = valid(fromJid.name());
  std::string to = valid(toJid.name());

  std::shared_ptr<QXMessage> message;
  // Only the sender's name is lowercased; the login name is compared as held. The empty check
  // keeps a missing sender from matching an empty login name.
  if (!from.empty() && toLowerString(from) == user) {
    // Sent by this user from another device.
    message = QXMessage::createSendMessage(from, to, nullptr, chatType);
    // createSendMessage is given no id here, so the server's id is set by hand; the duplicate
    // checks and the database look messages up by it.
    message->setMsgId(id);
  } else {
    message = QXMessage::createReceiveMessage(from, to, nullptr, chatType, id);
  }
  const auto timestamp = static_cast<int64_t>(wire.timestamp());
  // Local time is the server's time shifted by the client's measured difference: a timestamp of
  // 1000000 with a timeDiff of -2500 gives 997500. The unshifted time is kept as the timestamp.
  message->setLocalTime(timestamp + sessionManager_->chatClient().timeDiff());
  message->setTimestamp(timestamp);
  for (const auto& content : body->contents())
    if (auto b = bodyOf(*content)) message->addBody(b);
  for (const auto& ext : body->exts()) setAttribute(*message, *ext);
  // The body's addresses take precedence and the envelope's only fill gaps. Both gaps must be
  // filled before the conversation id is derived from them below.
  if (from.empty()) {
    from = valid(wire.from().name());
    message->setFrom(from);
  }
  if (to.empty()) {
    to = valid(wire.to().name());
    message->setTo(to);
  }
  message->setStatus(QXMessage::SUCCESS);
  // The conversation is named after the other side. For user "bob", alice to bob gives "alice",
  // bob to alice gives "alice", and alice to group "g1" gives "g1". It must be set before
  // assignLocalPaths, which places files in the conversation's folder.
  message->setConversationId(to == user ? from : to);
  // Only files get local paths (and their conversation a folder).
  if (hasFileBody(*message)) assignLocalPaths(message);
  return message;
}

bool QXChatManager::obeysDiagnosticCommand(const QXMessage& message,
                                           const protocol::Message& wire) const {
  if (message.chatType() != QXMessage::CHAT) return false;
  const auto configs = configManager_->getChatConfigs();
  const std::string sender = message.from();
  // Without configs nobody is allowed, so the command is ignored.
  if (!configs || !configs->isDiagnosticCommandSender(sender)) return false;
  // The server names the uploader in the wire message: when it does, it
  // must be the sender the body claims.
  const std::string uploader = wire.from().name();
  return uploader.empty() || toLowerString(uploader) == toLowerString(sender);
}

// True means the action was recognised, not that it succeeded: a failed DNS fetch still returns
// true.
bool QXChatManager::handleDebugCommand(const std::shared_ptr<QXMessage>& message) {
  const int action = message ? diagnosticActionOf(*message) : -1;
  if (action < 0) return false;
  const char* name = kDiagnosticActions[action];
  infoLog() << "QX DEBUG : " << name;
  QXLog& log = QXLog::getInstance();
  switch (action) {
    case kRetrieveDns: {
      const auto dns = configManager_->dnsManager();
      // The old list is cleared before the fetch so that the host read afterwards comes from the
      // new one. If the fetch fails, the break skips the reconnect and the session is left as it
      // is.
      dns->clearDnsConfig();
      const auto error = dns->getDnsListFromServer();
      if (error && error->code != QXError::QX_NO_ERROR) {
        infoLog() << "QX DEBUG : " << name << " failed";
        break;
      }
      QXDNSManager::QXHost host;
      dns->getCurrentHost(QXDNSManager::MSYNC_IM, host);
      sessionManager_->reconnectToHost(host);
      break;
    }
    case kStartDebug:
      // The current level has to be saved before it is overwritten with 0, or there would be
      // nothing to go back to.
      levelBeforeDebug.store(log.getLogLevel());
      log.setLogLevel(0);
      break;
    case kStopDebug:
      // A stop with no start before it sets level 2, the initial value of levelBeforeDebug.
      log.setLogLevel(levelBeforeDebug.load());
      break;
    case kUploadLog:
      uploadLog();
      break;
    case kPrintUser:
      infoLog() << "print user: " << configManager_->loginInfo().userName()
                << " appkey: " << configManager_->appKey();
      break;
    default:
      break;
  }
  return true;
}

void QXChatManager::callbackReceievedMessages(const MessageList& messages,
                                              std::shared_ptr<std::promise<void>> stored) {
  // The lambda copies the list, so the task does not depend on the caller's vector, which may be
  // gone when a timed-out wait has let handleMessages return. The message objects themselves are
  // shared.
  callbackThread_->addCarriedTask([this, messages, stored] {
    const size_t count = messages.size();
    std::vector<bool> create(count, false);
    ConversationList conversations(count);
    for (size_t i = 0; i < count; ++i) {
      // This has to run before conversationForMessage: it may change the message's chat type to
      // CHATROOM, and the conversation's type is taken from that.
      create[i] = shouldCreateConversation(messages[i]);
      debugLog() << "operator()" << " : shouldCreate : " << (create[i] ? 1 : 0);
      conversations[i] = conversationForMessage(messages[i], create[i]);
    }
    // The page goes into the database in one transaction; the listeners
    // hear it only once it is stored.
    std::vector<bool> fresh;
    // On success the call has filled fresh with which messages were new. The fallback writes fresh
    // by index, so it relies on the call having sized it even when it returns false.
    if (!conversationManager_->insertMessages(messages, conversations, fresh)) {
      infoLog() << "QXChatManager: a received page could not be stored at once, one by one now";
      for (size_t i = 0; i < count; ++i) {
        // The check comes before the store; afterwards every stored message would look like an old
        // one and go unreported.
        fresh[i] = !database_->messageExists(messages[i]->msgId());
        storeMessage(messages[i], create[i]);
      }
    }
    // Set before the listeners run, so a slow listener does not hold up the receive step waiting
    // on it. It is reached after the fallback as well, and only once per task, as a promise can be
    // fulfilled just once.
    if (stored) stored->set_value();
    MessageList reported;
    for (size_t i = 0; i < count; ++i) {
      // A message stored before (delivered again) was downloaded and
      // reported then.
      if (!fresh[i]) continue;
      const auto& message = messages[i];
      // Only the thumbnail pass is queued, on the download queue, so the callback thread goes on.
      // The cast to bool matters: an element of vector<bool> is a proxy, and capturing it as it is
      // would leave the task referring to create after this lambda has ended.
      if (needsAutoDownload(message))
        downloadQueue_->addTask([this, message, notify = static_cast<bool>(create[i])] {
          downloadAttachments(message, true, notify);
        });
      // A message from a group or chatroom the user does not belong to is handled above but not
      // announced.
      if (create[i]) reported.push_back(message);
    }
    if (reported.empty()) return;
    forEachListener([&](QXChatManagerListener& listener) { listener.onReceiveMessages(reported); });
  });
}

// Single chats always qualify. Otherwise the two joined maps are tried first, as they need no
// request, and only then is an unknown group fetched.
bool QXChatManager::shouldCreateConversation(const std::shared_ptr<QXMessage>& message) {
  const auto chatType = message->chatType();
  if (chatType == QXMessage::CHAT) return true;
  const std::string id = message->conversationId();
  if (joinedGroups_.contains(id)) return true;
  if (joinedChatrooms_.contains(id)) {
    // The joined map outranks the type on the wire: a message marked as group chat whose id is a
    // joined chatroom is corrected here, and the caller's message object changes with it.
    message->setChatType(QXMessage::CHATROOM);
    return true;
  }
  QXGroupProvider* groups = groupManager_.load();
  // Only groups can be looked up; a chatroom that is not joined is refused, and so is everything
  // unknown when no group manager is set.
  if (chatType == QXMessage::CHATROOM || !groups) return false;
  QXError error;
  const auto group = groups->fetchGroupInfo(id, error, true);
  if (!group || error.code != QXError::QX_NO_ERROR) return false;
  const std::string user = configManager_->loginUserName();
  // The owner is checked apart from the member list, so an owner counts even when that list is
  // missing or does not name them. A null list otherwise means not a member.
  bool member = !user.empty() && group->groupOwner() == user;
  if (!member) {
    const auto members = group->groupMembers();
    member = members && std::find(members->begin(), members->end(), user) != members->end();
  }
  if (!member) return false;
  groups->addMyGroup(group);
  return true;
}

bool QXChatManager::hasFileBody(const QXMessage& message) {
  for (const auto& body : message.bodies()) {
    switch (body->type()) {
      case QXMessageBody::IMAGE:
      case QXMessageBody::VIDEO:
      case QXMessageBody::VOICE:
      case QXMessageBody::FILE:
        return true;
      default:
        break;
    }
  }
  return false;
}

// Plain file bodies are left out, which is the difference from hasFileBody: they get local paths
// but are not fetched on arrival.
bool QXChatManager::needsAutoDownload(const std::shared_ptr<QXMessage>& message) {
  for (const auto& body : message->bodies()) {
    const auto type = body->type();
    if (type == QXMessageBody::IMAGE || type == QXMessageBody::VIDEO ||
        type == QXMessageBody::VOICE)
      return true;
  }
  return false;
}

std::shared_ptr<QXConversation> QXChatManager::conversationForMessage(
    const std::shared_ptr<QXMessage>& message, bool create) {
  const int32_t chatType = message->chatType();
  // Chat types 0, 1 and 2 serve as the conversation type unchanged; anything from 3 up is treated
  // as 1, so 2 stays 2 and 5 becomes 1.
  const int32_t type = chatType < 3 ? chatType : 1;
  // The task may run after a logout; the conversation manager is then told not to persist the
  // conversation.
  const bool persist = sessionManager_->loginState() != QXSessionManager::LOGGED_OUT;
  return conversationManager_->conversationWithType(message->conversationId(), type, create,
                                                    persist);
}

}  // namespace quillon
