#pragma once
// One log line of the debug viewers: the web-page log, the process log.
// Two messages are equal when their messageID is; the hash is messageID.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class OVSystemLogMessage {
 public:
  std::optional<double> date;  // seconds since 1970
  std::string sender;
  std::string messageText;
  int64_t messageID = 0;

  // A web-page line: now, the text, no sender, id 0.
  static OVSystemLogMessage netMessageFromASLMessage(const std::string& text);
  // A process-log record: "Time" (whole seconds) + "TimeNanoSec" / 1e9 give
  // the date, "Sender", "Message", "ASLMessageID" (decimal). Each field only
  // when its key holds text.
  static OVSystemLogMessage logMessageFromASLMessage(const ns::Value& record);

  // "yyyy-MM-dd HH:mm:ss.SSS <text>" (the date part empty without a date).
  std::string displayedText() const;

  bool operator==(const OVSystemLogMessage& o) const { return messageID == o.messageID; }
  uint64_t hash() const { return static_cast<uint64_t>(messageID); }
};
