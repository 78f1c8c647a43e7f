/*
 * Maps the app's message onto a core message and translates attributes between typed core values
 * and dictionary values. Plain fields go straight to the core through accessors made by macros,
 * while the body is also held here as a wrapper object, and setBody brings the core's body list in
 * line with it. Attribute writes run from setExt through setExtOfCoreMessage to setAttribute;
 * reads run from ext or extValues to valueOf. Replacing bodies or attributes and reading several
 * keys happen under the core message's recursive mutex, so that each counts as one step for other
 * threads that take it.
 */
#include "im/client/QXMessage.h"

#include <mutex>

#include "im/client/QXStringUtil.h"
#include "im/storage/QXMessage.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Utf16.h"

using CoreMessage = quillon::QXMessage;

namespace {

// Stores one dictionary value as the attribute of its type; values of no
// attribute type are dropped.
void setAttribute(CoreMessage& core, const std::string& key, const ns::Value& value) {
  using ns::NumberType;
  switch (value.kind()) {
    case ns::ValueKind::String:
      core.setAttribute(key, value.string());
      return;
    case ns::ValueKind::Array:
    case ns::ValueKind::Dictionary: {
      // Containers are stored as text; the QXJsonString type keeps that text apart from a plain
      // string, so that valueOf parses it instead of returning it as it is.
      auto json = ns::JSON::write(value);
      if (json.ok() && !json.value().empty())
        core.setAttribute(key, quillon::QXJsonString(json.value()));
      return;
    }
    case ns::ValueKind::Null:
      core.setAttribute(key, quillon::QXJsonString("null"));
      return;
    case ns::ValueKind::Number:
      break;
    default:
      return;
  }
  // The argument's C++ type selects the setAttribute overload, so the accessor called in each case
  // decides which attribute type is stored and later read back. Changing floatValue to
  // doubleValue, for instance, would change the stored type.
  switch (value.numberType()) {
    case NumberType::Int64:
      core.setAttribute(key, value.longLongValue());
      return;
    case NumberType::UInt64:
      // The attribute types read by valueOf include no unsigned 64-bit one, so the value goes in
      // as signed: 5 stays 5, while 18446744073709551615 is stored as -1.
      core.setAttribute(key, static_cast<int64_t>(value.unsignedLongLongValue()));
      return;
    case NumberType::Bool:
      core.setAttribute(key, value.boolValue());
      return;
    case NumberType::Int8:
      // A boolean number and a char share one type code: a char of 0 or 1
      // reads as a boolean, any other char as a number.
      if (value.longLongValue() == 0 || value.longLongValue() == 1) {
        core.setAttribute(key, value.boolValue());
        return;
      }
      // A char of 5 arrives here and is stored as a 32-bit integer, like the shorts and ints.
      [[fallthrough]];
    case NumberType::Int16:
    case NumberType::Int32:
      core.setAttribute(key, value.intValue());
      return;
    case NumberType::UInt8:
    case NumberType::UInt16:
    case NumberType::UInt32:
      core.setAttribute(key, value.unsignedIntValue());
      return;
    case NumberType::Float:
      core.setAttribute(key, value.floatValue());
      return;
    case NumberType::Double:
      core.setAttribute(key, value.doubleValue());
      return;
  }
}

// One attribute as a dictionary value; nil for a JSON text that does not
// parse.
ns::Value valueOf(const quillon::QXAttributeValue& attribute) {
  using Type = quillon::QXAttributeValue::Type;
  switch (attribute.type()) {
    case Type::STRING:
      return QXStringUtil::stdToNSString(attribute.stringValue());
    case Type::INT64:
      return attribute.int64Value();
    case Type::INT32:
      return attribute.int32Value();
    case Type::UINT32:
      return attribute.uint32Value();
    case Type::FLOAT:
      return attribute.floatValue();
    case Type::DOUBLE:
      return attribute.doubleValue();
    case Type::BOOL:
      return attribute.boolValue();
    case Type::JSONSTRING: {
      const std::string& text = attribute.stringValue();
      if (text.empty())
        return {};
      // Fragments are allowed because the text may be a bare value instead of an array or object,
      // such as the "null" that setAttribute stores. A failed parse gives nil.
      return ns::JSON::parse(text, {.allowFragments = true}).valueOr(ns::Value());
    }
  }
  // Reached only for a type outside the cases above; the nil makes extOfCoreMessage leave the
  // entry out.
  return {};
}

}  // namespace

QXMessage::QXMessage(std::shared_ptr<CoreMessage> coreObject) : coreObject_(std::move(coreObject)) {
  if (!coreObject_)
    return;
  // Only the first core body gets a wrapper; further ones stay in the core list until setBody
  // clears it.
  auto bodies = coreObject_->bodies();
  if (!bodies.empty())
    body_ = QXMessageBody::bodyWithCoreBody(bodies.front());
}

std::shared_ptr<QXMessage> QXMessage::initWithConversationID(const std::string& conversationId,
                                                             const std::string& from,
                                                             const std::string& to,
                                                             std::shared_ptr<QXMessageBody> body,
                                                             const ns::Value& ext) {
  auto core = CoreMessage::createSendMessage(from, to, body ? body->getCoreBody() : nullptr,
                                             CoreMessage::CHAT);
  // Starting from a null core skips the constructor's wrapping, so the message keeps the caller's
  // own body object and not a second wrapper of the same core body.
  auto message = std::make_shared<QXMessage>(nullptr);
  message->coreObject_ = core;
  message->body_ = std::move(body);
  if (core) {
    if (ext.count() > 0)
      message->setExt(ext);
    // An empty id is not passed on, since it would overwrite the conversation id the new core
    // message already has.
    if (!conversationId.empty())
      core->setConversationId(conversationId);
  }
  return message;
}

std::shared_ptr<QXMessage> QXMessage::initWithCoreMessage(std::shared_ptr<CoreMessage> core) {
  return std::make_shared<QXMessage>(std::move(core));
}

std::vector<std::shared_ptr<QXMessage>> QXMessage::initWithCoreMessages(
    const std::vector<std::shared_ptr<CoreMessage>>& cores) {
  std::vector<std::shared_ptr<QXMessage>> messages;
  messages.reserve(cores.size());
  for (const auto& core : cores) {
    // Null entries leave no gap, so an index into the result need not match the same index in
    // `cores`.
    if (core)
      messages.push_back(initWithCoreMessage(core));
  }
  return messages;
}

// Plain fields: read and written through the core message; a wrapper without
// one reads empty values and ignores writes.
#define QX_TEXT_FIELD(getter, setter, coreGetter, coreSetter)                                    \
  std::string QXMessage::getter() const {                                                        \
    return coreObject_ ? QXStringUtil::stdToNSString(coreObject_->coreGetter()) : std::string(); \
  }                                                                                              \
  void QXMessage::setter(const std::string& value) {                                             \
    if (coreObject_)                                                                             \
      coreObject_->coreSetter(value);                                                            \
  }
// Enum fields are cast in both directions without a range check, so a number outside the core's
// enum is passed on as given.
#define QX_VALUE_FIELD(type, getter, setter, coreGetter, coreSetter, coreType)  \
  type QXMessage::getter() const {                                              \
    return coreObject_ ? static_cast<type>(coreObject_->coreGetter()) : type{}; \
  }                                                                             \
  void QXMessage::setter(type value) {                                          \
    if (coreObject_)                                                            \
      coreObject_->coreSetter(static_cast<coreType>(value));                    \
  }

// Two time names cross over below: the wrapper's timestamp is the core's localTime, while its
// serverTime is the core's timestamp. Pairing them by name would swap the local and the server
// time.
QX_TEXT_FIELD(messageId, setMessageId, msgId, setMsgId)
QX_TEXT_FIELD(conversationId, setConversationId, conversationId, setConversationId)
QX_TEXT_FIELD(from, setFrom, from, setFrom)
QX_TEXT_FIELD(to, setTo, to, setTo)
QX_VALUE_FIELD(int32_t,
               direction,
               setDirection,
               msgDirection,
               setMsgDirection,
               CoreMessage::Direction)
QX_VALUE_FIELD(int64_t, timestamp, setTimestamp, localTime, setLocalTime, int64_t)
QX_VALUE_FIELD(int64_t, serverTime, setServerTime, timestamp, setTimestamp, int64_t)
QX_VALUE_FIELD(int32_t, chatType, setChatType, chatType, setChatType, CoreMessage::ChatType)
QX_VALUE_FIELD(int32_t, status, setStatus, status, setStatus, CoreMessage::MessageStatus)
QX_VALUE_FIELD(bool, isReadAcked, setIsReadAcked, isReadAcked, setIsReadAcked, bool)
QX_VALUE_FIELD(bool, isDeliverAcked, setIsDeliverAcked, isDeliverAcked, setIsDeliverAcked, bool)
QX_VALUE_FIELD(bool, isRead, setIsRead, isRead, setIsRead, bool)

#undef QX_TEXT_FIELD
#undef QX_VALUE_FIELD

void QXMessage::setBody(std::shared_ptr<QXMessageBody> body) {
  // Compares the objects, not their contents: a separate body with equal fields still replaces the
  // core's list.
  if (body == body_)
    return;
  body_ = std::move(body);
  if (!coreObject_)
    return;
  // Held across clearing and adding, so that a thread taking the same lock never finds the list
  // empty between the two.
  std::lock_guard<std::recursive_mutex> lock(coreObject_->mutex());
  coreObject_->clearBodies();
  if (body_)
    coreObject_->addBody(body_->getCoreBody());
}

ns::Value QXMessage::ext() const {
  return coreObject_ ? extOfCoreMessage(*coreObject_) : ns::Value();
}

void QXMessage::extValues(std::span<const std::string> keys, std::span<ns::Value> out) const {
  // Cleared before anything else, so a key without an attribute, a missing core message or a
  // surplus slot leaves nil and not the caller's old value.
  for (auto& value : out)
    value = ns::Value();
  if (!coreObject_)
    return;
  std::lock_guard<std::recursive_mutex> lock(coreObject_->mutex());
  // Stops at the shorter of the two spans, so neither is read or written past its end.
  for (size_t i = 0; i < keys.size() && i < out.size(); ++i) {
    const std::string& key = keys[i];
    // The dictionary files an attribute whose name is not valid text under
    // "", so "" is answered from the whole dictionary and a key that is not
    // valid text finds nothing (checked only when the name matched).
    if (key.empty()) {
      out[i] = extOfCoreMessage(*coreObject_)[key];
      continue;
    }
    coreObject_->withAttribute(key, [&](const auto& attribute) {
      if (ns::isValidUtf8(key))
        out[i] = valueOf(attribute);
    });
  }
}

void QXMessage::setExt(const ns::Value& ext) {
  if (coreObject_)
    setExtOfCoreMessage(*coreObject_, ext);
}

void QXMessage::setExtOfCoreMessage(CoreMessage& core, const ns::Value& ext) {
  // One change as seen from other threads.
  std::lock_guard<std::recursive_mutex> lock(core.mutex());
  // Old attributes go first, so nothing is merged: a key absent from `ext`, or one whose new value
  // is dropped by setAttribute, loses its earlier value too.
  core.clearAttributes();
  for (const auto& [key, value] : ext.entries())
    setAttribute(core, key, value);
}

ns::Value QXMessage::extOfCoreMessage(const CoreMessage& core) {
  // Read in place under the message's lock (a row's height asks for it):
  // no snapshot of the attribute map is copied first.
  ns::Value::Dictionary entries;
  // Records that an attribute was seen, not that an entry was made. A message whose only attribute
  // is unparsable JSON text therefore gives an empty dictionary, and one without attributes gives
  // nil.
  bool any = false;
  core.forEachAttribute([&entries, &any](const std::string& name, const auto& attribute) {
    any = true;
    ns::Value value = valueOf(attribute);
    if (!value.isNil())
      entries.emplace_back(QXStringUtil::stdToNSString(name), std::move(value));
  });
  if (!any)
    return {};
  return ns::Value::dict(std::move(entries));
}
