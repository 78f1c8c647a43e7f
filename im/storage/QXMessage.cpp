/*
 * Builds messages, draws their ids and implements the locked access to their fields. The
 * constructors delegate towards the four-argument one, which fills the id, the chat type and both
 * times; the two factories then set the sides, the conversation and the direction. Drawing ids
 * uses process-wide state with its own mutex, separate from the one each message carries. The
 * attribute setters build their value first and meet in putAttribute, which takes the message's
 * lock.
 */
#include "im/storage/QXMessage.h"

#include <atomic>
#include <mutex>

#include "im/runtime/QXUtils.h"
#include "im/storage/QXCallback.h"
#include "im/storage/QXMessageBody.h"
#include "im/storage/QXMessagePrivate.h"

namespace quillon {

namespace {
std::atomic<uint16_t> gIdCounter{0};
// The last id handed out and the time it was drawn at.
std::mutex gIdMutex;
int64_t gLastId = 0;
int64_t gLastMillis = 0;
}  // namespace

// The creation time followed by three digits of a counter and a random
// digit. More than a thousand ids in one millisecond (or the counter
// wrapping) would draw an id given out already, and a second message under
// a stored id is dropped by the database and by the server: an id drawn not
// above the last one becomes the last one plus one. (A clock set back draws
// from its own time again.)
std::string QXMessage::generateMsgId() {
  int64_t t = currentTimeMillis();
  uint16_t s = gIdCounter.fetch_add(1, std::memory_order_relaxed);  // wraps at 65536
  int64_t r = randomInt(10);
  // Four decimal places are freed for the counter and the random digit: time 1700000000123,
  // counter 1042 and digit 7 give 17000000001230427.
  int64_t id = t * 10000 + static_cast<int64_t>(s % 1000) * 10 + r;
  // The counter was drawn before this lock, so threads may arrive here in another order than they
  // drew.
  std::lock_guard<std::mutex> lk(gIdMutex);
  // With an id ending in 0427 as the last one, a draw ending in 0005 in the same millisecond
  // becomes 0428. Ids pushed past the end of their millisecond are covered too, since later draws
  // are compared with the id itself.
  if (id <= gLastId && t >= gLastMillis)
    id = gLastId + 1;
  gLastId = id;
  // The clock reading is kept, not the time inside the id, which may have run ahead.
  gLastMillis = t;
  return int64ToString(id);
}

// The id is drawn first and the delegated constructor reads the clock again, so localTime_ can be
// slightly later than the time in the id.
QXMessage::QXMessage(ChatType chatType) : QXMessage(generateMsgId(), chatType) {}

QXMessage::QXMessage(const std::string& msgId, ChatType chatType)
    : QXMessage(msgId, chatType, currentTimeMillis(), 0) {
  // The 0 passed above is only a placeholder; copying makes both times equal, which a second clock
  // reading would not guarantee.
  timestamp_ = localTime_;
}

// d_ is declared last, so the other members are already built when it receives this. The address
// stays good because a message can be neither copied nor moved.
QXMessage::QXMessage(const std::string& msgId,
                     ChatType chatType,
                     int64_t localTime,
                     int64_t timestamp)
    : msgId_(msgId), chatType_(chatType), localTime_(localTime), timestamp_(timestamp), d_(this) {}

QXMessage::~QXMessage() = default;

std::shared_ptr<QXMessage> QXMessage::createSendMessage(const std::string& from,
                                                        const std::string& to,
                                                        const std::shared_ptr<QXMessageBody>& body,
                                                        ChatType chatType) {
  auto m = std::make_shared<QXMessage>(chatType);
  // These direct writes need no lock: the object is still known to this function alone. A null
  // body leaves the list empty.
  m->from_ = from;
  m->to_ = to;
  m->isRead_ = true;
  m->addBody(body);
  m->conversationId_ = to;
  m->direction_ = SEND;
  return m;
}

std::shared_ptr<QXMessage> QXMessage::createReceiveMessage(
    const std::string& from,
    const std::string& to,
    const std::shared_ptr<QXMessageBody>& body,
    ChatType chatType,
    const std::string& msgId) {
  auto m = std::make_shared<QXMessage>(msgId.empty() ? generateMsgId() : msgId, chatType);
  m->from_ = from;
  m->to_ = to;
  m->addBody(body);
  m->status_ = SUCCESS;
  m->conversationId_ = from;
  m->direction_ = RECEIVE;
  return m;
}

// For class types: the setter takes a reference, and the getter's copy is finished before the
// guard releases the lock.
#define QX_ACCESSORS(Type, getter, setter, field)     \
  Type QXMessage::getter() const {                    \
    std::lock_guard<std::recursive_mutex> lk(mutex_); \
    return field;                                     \
  }                                                   \
  void QXMessage::setter(const Type& v) {             \
    std::lock_guard<std::recursive_mutex> lk(mutex_); \
    field = v;                                        \
  }

#define QX_VALUE_ACCESSORS(Type, getter, setter, field) \
  Type QXMessage::getter() const {                      \
    std::lock_guard<std::recursive_mutex> lk(mutex_);   \
    return field;                                       \
  }                                                     \
  void QXMessage::setter(Type v) {                      \
    std::lock_guard<std::recursive_mutex> lk(mutex_);   \
    field = v;                                          \
  }

// Each line defines one getter and setter pair declared in the header. The enums are spelled with
// QXMessage:: because a return type stands outside the class scope.
QX_ACCESSORS(std::string, msgId, setMsgId, msgId_)
QX_ACCESSORS(std::string, from, setFrom, from_)
QX_ACCESSORS(std::string, to, setTo, to_)
QX_ACCESSORS(std::string, conversationId, setConversationId, conversationId_)
QX_ACCESSORS(std::shared_ptr<QXCallback>, callback, setCallback, callback_)
QX_VALUE_ACCESSORS(QXMessage::MessageStatus, status, setStatus, status_)
QX_VALUE_ACCESSORS(QXMessage::ChatType, chatType, setChatType, chatType_)
QX_VALUE_ACCESSORS(QXMessage::Direction, msgDirection, setMsgDirection, direction_)
QX_VALUE_ACCESSORS(bool, isRead, setIsRead, isRead_)
QX_VALUE_ACCESSORS(bool, isListened, setIsListened, isListened_)
QX_VALUE_ACCESSORS(bool, isReadAcked, setIsReadAcked, isReadAcked_)
QX_VALUE_ACCESSORS(bool, isDeliverAcked, setIsDeliverAcked, isDeliverAcked_)
QX_VALUE_ACCESSORS(int64_t, localTime, setLocalTime, localTime_)
QX_VALUE_ACCESSORS(int64_t, timestamp, setTimestamp, timestamp_)

#undef QX_ACCESSORS
#undef QX_VALUE_ACCESSORS

bool QXMessage::isInConversation(const std::string& id) const {
  std::lock_guard<std::recursive_mutex> lk(mutex_);
  return conversationId_ == id;
}

QXMessage::BodyList QXMessage::bodies() const {
  std::lock_guard<std::recursive_mutex> lk(mutex_);
  // Only the pointers are copied; the bodies stay shared, so a change to one shows through earlier
  // lists too.
  return bodies_;
}

void QXMessage::addBody(const std::shared_ptr<QXMessageBody>& body) {
  if (!body)
    return;
  std::lock_guard<std::recursive_mutex> lk(mutex_);
  bodies_.push_back(body);
}

void QXMessage::clearBodies() {
  std::lock_guard<std::recursive_mutex> lk(mutex_);
  bodies_.clear();
}

// Attribute values are never changed once in the map: a new value object
// replaces the old one, so snapshots handed out stay as they were.
void QXMessage::putAttribute(const std::string& key, std::shared_ptr<QXAttributeValue> value) {
  std::lock_guard<std::recursive_mutex> lk(mutex_);
  // Inserts the key or replaces its pointer; the old value lives on while a snapshot holds it.
  ext_[key] = std::move(value);
}

void QXMessage::setAttribute(const std::string& key, bool value) {
  putAttribute(key, std::make_shared<QXAttributeValue>(value));
}
void QXMessage::setAttribute(const std::string& key, int32_t value) {
  putAttribute(key, std::make_shared<QXAttributeValue>(value));
}
void QXMessage::setAttribute(const std::string& key, uint32_t value) {
  putAttribute(key, std::make_shared<QXAttributeValue>(value));
}
void QXMessage::setAttribute(const std::string& key, int64_t value) {
  putAttribute(key, std::make_shared<QXAttributeValue>(value));
}
void QXMessage::setAttribute(const std::string& key, float value) {
  putAttribute(key, std::make_shared<QXAttributeValue>(value));
}
void QXMessage::setAttribute(const std::string& key, double value) {
  putAttribute(key, std::make_shared<QXAttributeValue>(value));
}
void QXMessage::setAttribute(const std::string& key, const std::string& value) {
  putAttribute(key, std::make_shared<QXAttributeValue>(value));
}
// Without this overload a string literal would pick the bool one, as pointer to bool is a built-in
// conversion and ranks above building a std::string.
void QXMessage::setAttribute(const std::string& key, const char* value) {
  putAttribute(key, std::make_shared<QXAttributeValue>(value));
}
void QXMessage::setAttribute(const std::string& key, const QXJsonString& value) {
  putAttribute(key, std::make_shared<QXAttributeValue>(value));
}

QXMessage::AttributeMap QXMessage::ext() const {
  std::lock_guard<std::recursive_mutex> lk(mutex_);
  return ext_;
}

void QXMessage::clearAttributes() {
  std::lock_guard<std::recursive_mutex> lk(mutex_);
  ext_.clear();
}

}  // namespace quillon
