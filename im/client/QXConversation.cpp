/*
 * Forwards the app's conversation calls to the core conversation, each call that reaches it first
 * checking that there is one. Messages going in are unwrapped with getCoreMessage, and messages
 * coming out are wrapped again by wrap or QXMessage::initWithCoreMessages. Only ext changes form
 * on the way, between an ns::Value and the JSON text the core stores. Without a core conversation,
 * reads fall back to a default value and page loads to an empty list.
 */
#include "im/client/QXConversation.h"

#include "im/client/QXMessage.h"
#include "im/client/QXStringUtil.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "platform/foundation/JSON.h"

using CoreConversation = quillon::QXConversation;

namespace {

// Keeps "no message" as a null pointer, so callers can test the result directly and never get a
// wrapper around nothing.
std::shared_ptr<QXMessage> wrap(std::shared_ptr<quillon::QXMessage> core) {
  return core ? QXMessage::initWithCoreMessage(std::move(core)) : nullptr;
}

// Two things can be missing: the wrapper itself, or the core message inside it. insertMessage and
// updateMessage rely on this check before they dereference the one and pass on the other.
bool hasCoreMessage(const std::shared_ptr<QXMessage>& message) {
  return message && message->getCoreMessage();
}

}  // namespace

QXConversation::QXConversation(std::shared_ptr<CoreConversation> coreObject)
    : coreObject_(std::move(coreObject)) {}

std::shared_ptr<QXConversation> QXConversation::initWithCoreConversation(
    std::shared_ptr<CoreConversation> core) {
  return std::make_shared<QXConversation>(std::move(core));
}

// The result can be shorter than `cores`, so positions need not match: from three entries with a
// null in the middle come two wrappers, the second one for the third entry.
std::vector<std::shared_ptr<QXConversation>> QXConversation::initWithCoreConversations(
    const std::vector<std::shared_ptr<CoreConversation>>& cores) {
  std::vector<std::shared_ptr<QXConversation>> conversations;
  conversations.reserve(cores.size());
  for (const auto& core : cores) {
    if (core)
      conversations.push_back(initWithCoreConversation(core));
  }
  return conversations;
}

std::string QXConversation::conversationId() const {
  return coreObject_ ? QXStringUtil::stdToNSString(coreObject_->conversationId()) : std::string();
}

// Without a core conversation this looks like a one-to-one chat, so the type alone does not tell
// whether a core conversation is present.
int32_t QXConversation::type() const {
  return coreObject_ ? coreObject_->conversationType() : QXConversationTypeChat;
}

int32_t QXConversation::unreadMessagesCount() const {
  return coreObject_ ? coreObject_->unreadMessagesCount() : 0;
}

std::shared_ptr<QXMessage> QXConversation::latestMessage() const {
  return coreObject_ ? wrap(coreObject_->latestMessage()) : nullptr;
}

std::shared_ptr<QXMessage> QXConversation::latestMessageFromOthers() const {
  return coreObject_ ? wrap(coreObject_->latestMessageFromOthers()) : nullptr;
}

ns::Value QXConversation::ext() const {
  if (!coreObject_)
    return {};
  // A local copy, so the empty test and the parse see the same text even if another wrapper of
  // this core conversation stores a new ext in between.
  const std::string text = coreObject_->extField();
  if (text.empty())
    return {};
  // Values parse into fresh containers, each one the caller's to change.
  return ns::JSON::parse(text).valueOr(ns::Value());
}

// `text` starts empty and is filled only for a dictionary with entries. Nil and an empty
// dictionary therefore both reach setExtField with the empty text, which clears the ext, while the
// two early returns leave the stored one alone.
void QXConversation::setExt(const ns::Value& ext) {
  if (!coreObject_)
    return;
  std::string text;
  if (ext.isDictionary() && ext.count() > 0) {
    auto json = ns::JSON::write(ext);
    // A dictionary JSON cannot hold is not stored in part: the previous ext
    // stays.
    if (!json.ok())
      return;
    text = json.value();
  } else if (!ext.isNil() && !ext.isDictionary()) {
    // Other kinds, such as an array or a number, stop here; falling through would store the empty
    // text and wipe the previous ext.
    return;
  }
  coreObject_->setExtField(text);
}

bool QXConversation::updateConversationExtToDB() {
  return true;
}

bool QXConversation::insertMessage(const std::shared_ptr<QXMessage>& aMessage) {
  if (!coreObject_ || !hasCoreMessage(aMessage))
    return false;
  return coreObject_->insertMessage(aMessage->getCoreMessage());
}

bool QXConversation::updateMessage(const std::shared_ptr<QXMessage>& aMessage) {
  if (!coreObject_ || !hasCoreMessage(aMessage))
    return false;
  return coreObject_->updateMessage(aMessage->getCoreMessage());
}

bool QXConversation::deleteMessageWithId(const std::string& aMessageId) {
  if (!coreObject_ || aMessageId.empty())
    return false;
  return coreObject_->removeMessage(aMessageId);
}

// The && keeps a missing core conversation from being dereferenced and makes the answer false;
// markAllMessagesAsRead works the same way.
bool QXConversation::deleteAllMessages() {
  return coreObject_ && coreObject_->clearAllMessages();
}

bool QXConversation::markMessageAsReadWithId(const std::string& aMessageId) {
  if (!coreObject_ || aMessageId.empty())
    return false;
  return coreObject_->markMessageAsRead(aMessageId, true);
}

bool QXConversation::markAllMessagesAsRead() {
  return coreObject_ && coreObject_->markAllMessagesAsRead(true);
}

std::shared_ptr<QXMessage> QXConversation::loadMessageWithId(const std::string& aMessageId) const {
  if (!coreObject_ || aMessageId.empty())
    return nullptr;
  return wrap(coreObject_->loadMessage(aMessageId));
}

// Unlike loadMessageWithId, an empty id is passed on, because here it is a valid request with no
// reference message. Only negative limits are replaced: -5 becomes 1, while 0 and 20 reach the
// core unchanged.
QXConversation::Messages QXConversation::loadMoreMessagesFromId(const std::string& aMessageId,
                                                                int32_t aLimit,
                                                                int32_t aDirection) const {
  if (!coreObject_)
    return {};
  return QXMessage::initWithCoreMessages(
      coreObject_->loadMoreMessages(aMessageId, aLimit < 0 ? 1 : aLimit, aDirection));
}

// aType 1 selects core kind 0 and aType 3 kind 2. The range is not checked before the cast, so
// callers must pass a value of the interface's enumeration. The limit goes to the core as given,
// without the adjustment loadMoreMessagesFromId makes.
QXConversation::Messages QXConversation::loadMoreMessagesWithType(int32_t aType,
                                                                  int64_t aTimestamp,
                                                                  int32_t aLimit,
                                                                  const std::string& aSender,
                                                                  int32_t aDirection) const {
  if (!coreObject_)
    return {};
  // The interface's body types count from 1, the core's kinds from 0.
  const auto kind = static_cast<quillon::QXMessageBody::BodyType>(aType - 1);
  return QXMessage::initWithCoreMessages(
      coreObject_->loadMoreMessages(kind, aTimestamp, aLimit, aSender, aDirection));
}

QXConversation::Messages QXConversation::loadMoreMessagesContain(const std::string& aKeywords,
                                                                 int64_t aTimestamp,
                                                                 int32_t aLimit,
                                                                 const std::string& aSender,
                                                                 int32_t aDirection) const {
  if (!coreObject_)
    return {};
  // The page loads share one core method name and are told apart by their arguments. The leading
  // string picks the text search here; loadMoreMessagesWithType passes a BodyType in that place,
  // so its cast also chooses the overload.
  return QXMessage::initWithCoreMessages(
      coreObject_->loadMoreMessages(aKeywords, aTimestamp, aLimit, aSender, aDirection));
}

QXConversation::Messages QXConversation::loadMoreMessagesFrom(int64_t aStartTimestamp,
                                                              int64_t aEndTimestamp,
                                                              int32_t aMaxCount) const {
  if (!coreObject_)
    return {};
  // Two times followed by a count select the time range overload; no sender or direction is
  // involved.
  return QXMessage::initWithCoreMessages(
      coreObject_->loadMoreMessages(aStartTimestamp, aEndTimestamp, aMaxCount));
}
