#pragma once
// The core's record of one instant message. Always held through shared
// ownership, never copied as a whole. Every accessor takes the message's
// own recursive mutex; texts, the body list and the attribute map come back
// as copies made under it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/storage/QXAttributeValue.h"
#include "im/storage/QXJsonString.h"
#include "im/storage/QXMessagePrivate.h"

namespace quillon {

class QXCallback;
class QXMessageBody;

class QXMessage {
 public:
  // Stored in the database; values must not change.
  enum ChatType : int32_t { CHAT = 0, GROUPCHAT = 1, CHATROOM = 2 };
  enum Direction : int32_t { SEND = 0, RECEIVE = 1 };
  enum MessageStatus : int32_t { NEW = 0, DELIVERING = 1, SUCCESS = 2, FAIL = 3 };

  using BodyList = std::vector<std::shared_ptr<QXMessageBody>>;
  // Keys in byte-wise order.
  using AttributeMap = std::map<std::string, std::shared_ptr<QXAttributeValue>>;

  // A generated id.
  explicit QXMessage(ChatType chatType = CHAT);
  // Exactly the id given, even when empty.
  explicit QXMessage(const std::string& msgId, ChatType chatType = CHAT);
  // Exactly the id and times given (a stored message read back).
  QXMessage(const std::string& msgId, ChatType chatType, int64_t localTime, int64_t timestamp);
  virtual ~QXMessage();
  QXMessage(const QXMessage&) = delete;
  QXMessage& operator=(const QXMessage&) = delete;

  // An outgoing message: read, filed under the recipient, status NEW.
  static std::shared_ptr<QXMessage> createSendMessage(const std::string& from,
                                                      const std::string& to,
                                                      const std::shared_ptr<QXMessageBody>& body,
                                                      ChatType chatType);
  // A received message: unread, filed under the sender, status SUCCESS. An
  // empty id is replaced by a generated one.
  static std::shared_ptr<QXMessage> createReceiveMessage(const std::string& from,
                                                         const std::string& to,
                                                         const std::shared_ptr<QXMessageBody>& body,
                                                         ChatType chatType,
                                                         const std::string& msgId);

  // A new id: the current time in milliseconds followed by three digits of a
  // process-wide 16-bit counter and one random digit.
  static std::string generateMsgId();

  std::string msgId() const;
  void setMsgId(const std::string& v);
  std::string from() const;
  void setFrom(const std::string& v);
  std::string to() const;
  void setTo(const std::string& v);
  std::string conversationId() const;
  // Whether the message is filed under exactly this id, without a copy.
  bool isInConversation(const std::string& id) const;
  void setConversationId(const std::string& v);
  MessageStatus status() const;
  void setStatus(MessageStatus v);
  ChatType chatType() const;
  void setChatType(ChatType v);
  Direction msgDirection() const;
  void setMsgDirection(Direction v);
  bool isRead() const;
  void setIsRead(bool v);
  bool isListened() const;
  void setIsListened(bool v);
  bool isReadAcked() const;
  void setIsReadAcked(bool v);
  bool isDeliverAcked() const;
  void setIsDeliverAcked(bool v);
  int64_t localTime() const;
  void setLocalTime(int64_t v);
  int64_t timestamp() const;
  void setTimestamp(int64_t v);
  std::shared_ptr<QXCallback> callback() const;
  void setCallback(const std::shared_ptr<QXCallback>& v);

  BodyList bodies() const;
  // An empty reference is ignored.
  void addBody(const std::shared_ptr<QXMessageBody>& body);
  void clearBodies();

  // Each sets a new attribute value of the argument's kind under the key,
  // replacing whatever value and kind the key had.
  void setAttribute(const std::string& key, bool value);
  void setAttribute(const std::string& key, int32_t value);
  void setAttribute(const std::string& key, uint32_t value);
  void setAttribute(const std::string& key, int64_t value);
  void setAttribute(const std::string& key, float value);
  void setAttribute(const std::string& key, double value);
  void setAttribute(const std::string& key, const std::string& value);
  void setAttribute(const std::string& key, const char* value);
  void setAttribute(const std::string& key, const QXJsonString& value);
  // A snapshot: later changes to the message do not show in it.
  AttributeMap ext() const;
  // Calls visit(key, value) for each attribute in key order under the
  // message's lock, without copying the map; visit must not change the
  // message's attributes.
  template <typename Visit>
  void forEachAttribute(Visit&& visit) const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    for (const auto& [key, value] : ext_)
      if (value) visit(key, *value);
  }
  // Calls visit(value) with the attribute under `key`, if there is one,
  // under the message's lock without copying it; answers whether there was.
  // visit must not change the message's attributes.
  template <typename Visit>
  bool withAttribute(const std::string& key, Visit&& visit) const {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    const auto it = ext_.find(key);
    if (it == ext_.end() || !it->second)
      return false;
    visit(*it->second);
    return true;
  }
  void clearAttributes();

  // The message's recursive mutex, for callers that need several accessors
  // to see one state.
  std::recursive_mutex& mutex() const { return mutex_; }
  QXMessagePrivate& privateCompanion() const { return d_; }

 private:
  // The companion writes the message JSON straight from the fields, under
  // the lock, without copying them.
  friend class QXMessagePrivate;

  void putAttribute(const std::string& key, std::shared_ptr<QXAttributeValue> value);

  mutable std::recursive_mutex mutex_;
  std::string msgId_;
  std::string from_;
  std::string to_;
  std::string conversationId_;
  MessageStatus status_ = NEW;
  ChatType chatType_;
  Direction direction_ = SEND;
  bool isRead_ = false;
  bool isListened_ = false;
  bool isReadAcked_ = false;
  bool isDeliverAcked_ = false;
  int64_t localTime_;
  int64_t timestamp_;
  BodyList bodies_;
  AttributeMap ext_;
  std::shared_ptr<QXCallback> callback_;
  // Part of the message itself: a read message costs no allocation for it.
  mutable QXMessagePrivate d_;
};

}  // namespace quillon
