#pragma once
// The message JSON: the compact text form of a message's sender, recipient,
// bodies and extension attributes kept in the database's "msgbody" column,
// and its lenient reader.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "im/storage/QXAttributeValue.h"

namespace quillon {

class QXMessage;

class QXMessagePrivate {
 public:
  explicit QXMessagePrivate(QXMessage* message) : message_(message) {}
  virtual ~QXMessagePrivate();
  // Writes the members "from" and "to" under the message's lock.
  virtual void writeFromTo(QXJsonWriter& writer) const;

  // {"from","to","bodies"[,"ext"]} without whitespace; local state (local
  // paths, download states) only with `includeLocal`.
  static std::string bodiesToJson(const QXMessage& message, bool includeLocal);
  // The same text written into `writer`, for callers that reuse a buffer.
  static void writeJson(const QXMessage& message, bool includeLocal, QXJsonWriter& writer);
  // The kind of the first body as stored in the "bodytype" column; 0 for a
  // message without bodies.
  static int32_t firstBodyType(const QXMessage& message);
  // A new message (empty id, CHAT, defaults) from the text, or an empty
  // reference for text that does not parse, is not an object, has no
  // "bodies" or nests deeper than kMaxDepth. Members of unexpected types are
  // skipped one by one.
  static std::shared_ptr<QXMessage> messageFromJson(std::string_view json);
  // The same reading into `message` (its sender, receiver, bodies and
  // attributes are added to what it holds); false, with nothing added, for
  // text that would give no message, and then `error` (when given) says why.
  // The text is read as every JSON reader of the system reads it
  // (platform/foundation/JSONText.h), a number past the largest double
  // making it unreadable, except that text refused for its encoding is read
  // again repaired: invalid UTF-8 and lone surrogate escapes read as U+FFFD
  // (stored texts hold what peers sent, and no stored message is hidden for
  // its encoding).
  static bool readJson(std::string_view json, QXMessage& message, std::string* error = nullptr);

  static constexpr int kMaxDepth = 64;

 private:
  QXMessage* message_;  // not owned: the message owns its companion
};

}  // namespace quillon
