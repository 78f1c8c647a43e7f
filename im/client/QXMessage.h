#pragma once
// A message as the app sees it: a thin wrapper over the core message, which
// holds every field (and locks its own). The wrapper's own state is its body
// object only; several wrappers of one core message see the same fields but
// keep their own body objects. One thread at a time per wrapper.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "im/client/QXEnumerations.h"
#include "im/client/QXMessageBody.h"
#include "platform/foundation/Value.h"

namespace quillon {
class QXMessage;
}

class QXMessage {
 public:
  explicit QXMessage(std::shared_ptr<quillon::QXMessage> coreObject);

  // A new outgoing single-chat message: pending, read, no receipts, a fresh
  // id, local and server time now, filed under `conversationId` or, when
  // that is empty, under the recipient. A non-empty `ext` is applied as
  // `setExt` does.
  static std::shared_ptr<QXMessage> initWithConversationID(const std::string& conversationId,
                                                           const std::string& from,
                                                           const std::string& to,
                                                           std::shared_ptr<QXMessageBody> body,
                                                           const ns::Value& ext);
  // Wraps a core message; its first core body, wrapped in the class of its
  // kind, becomes `body` (none without bodies).
  static std::shared_ptr<QXMessage> initWithCoreMessage(std::shared_ptr<quillon::QXMessage> core);
  // Each core message of the list wrapped, in list order (null entries
  // skipped).
  static std::vector<std::shared_ptr<QXMessage>> initWithCoreMessages(
      const std::vector<std::shared_ptr<quillon::QXMessage>>& cores);
  std::shared_ptr<quillon::QXMessage> getCoreMessage() const { return coreObject_; }

  std::string messageId() const;
  void setMessageId(const std::string& messageId);
  std::string conversationId() const;
  void setConversationId(const std::string& conversationId);
  // A `QXMessageDirection`.
  int32_t direction() const;
  void setDirection(int32_t direction);
  std::string from() const;
  void setFrom(const std::string& from);
  std::string to() const;
  void setTo(const std::string& to);
  // Local time, milliseconds since 1970.
  int64_t timestamp() const;
  void setTimestamp(int64_t milliseconds);
  // The server's time, milliseconds since 1970.
  int64_t serverTime() const;
  void setServerTime(int64_t milliseconds);
  // A `QXChatType`.
  int32_t chatType() const;
  void setChatType(int32_t chatType);
  // A `QXMessageStatus`.
  int32_t status() const;
  void setStatus(int32_t status);
  bool isReadAcked() const;
  void setIsReadAcked(bool value);
  bool isDeliverAcked() const;
  void setIsDeliverAcked(bool value);
  bool isRead() const;
  void setIsRead(bool value);

  const std::shared_ptr<QXMessageBody>& body() const { return body_; }
  // A different body replaces the core message's body list with its core
  // body (an empty list for none); the same body changes nothing.
  void setBody(std::shared_ptr<QXMessageBody> body);

  // The attributes as a dictionary; nil (not an empty dictionary) when the
  // message has none.
  ns::Value ext() const;
  // The values under `keys`, each what ext()[key] gives, read together under
  // the message's lock without building the dictionary (a row's height reads
  // a few keys of it). `out` holds one value per key.
  void extValues(std::span<const std::string> keys, std::span<ns::Value> out) const;
  // Replaces every attribute by the dictionary's entries, typed as below;
  // nil or an empty dictionary leaves none.
  void setExt(const ns::Value& ext);

  // The dictionary rule on a core message: texts are text attributes,
  // arrays and dictionaries JSON texts, null the JSON text "null", numbers
  // by their C type (a bool, or a char of 0 or 1, a bool; other chars,
  // shorts and ints 32-bit; unsigned ones unsigned 32-bit; long longs
  // 64-bit; floats and doubles as themselves). Values JSON cannot hold are
  // dropped and the others still stored.
  static void setExtOfCoreMessage(quillon::QXMessage& core, const ns::Value& ext);
  // And back: JSON texts are parsed (null reads as NSNull), a text that
  // does not parse is left out.
  static ns::Value extOfCoreMessage(const quillon::QXMessage& core);

 private:
  std::shared_ptr<quillon::QXMessage> coreObject_;
  std::shared_ptr<QXMessageBody> body_;
};
