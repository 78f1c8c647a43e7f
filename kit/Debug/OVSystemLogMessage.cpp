/*
 * Builds log lines from plain text or from a record of string fields, and formats them for
 * display.
 */
#include "kit/Debug/OVSystemLogMessage.h"

#include <charconv>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/DateFormatter.h"

OVSystemLogMessage OVSystemLogMessage::netMessageFromASLMessage(const std::string& text) {
  OVSystemLogMessage m;
  m.date = dispatch::Clock::wallSeconds();
  m.messageText = text;
  return m;
}

namespace {
// The whole string must be a decimal number: "12" gives 12, while "12a", "+12" and a value too
// large for int64_t give nothing.
std::optional<int64_t> parseInt(const ns::Value& v) {
  if (!v.isString())
    return std::nullopt;
  const std::string& s = v.string();
  int64_t out = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || p != s.data() + s.size())
    return std::nullopt;
  return out;
}
}  // namespace

OVSystemLogMessage OVSystemLogMessage::logMessageFromASLMessage(const ns::Value& record) {
  OVSystemLogMessage m;
  if (!record.isDictionary())
    return m;
  if (auto secs = parseInt(record["Time"])) {
    // Missing or unreadable nanoseconds count as zero: "100" with "500000000" gives 100.5, and
    // "100" alone gives 100.
    double nanos = static_cast<double>(parseInt(record["TimeNanoSec"]).value_or(0));
    m.date = static_cast<double>(*secs) + nanos / 1e9;
  }
  if (record["Sender"].isString())
    m.sender = record["Sender"].string();
  if (record["Message"].isString())
    m.messageText = record["Message"].string();
  if (auto id = parseInt(record["ASLMessageID"]))
    m.messageID = *id;
  return m;
}

std::string OVSystemLogMessage::displayedText() const {
  std::string datePart;
  if (date) {
    ns::DateFormatter f("yyyy-MM-dd HH:mm:ss.SSS");
    datePart = f.stringFromDate(*date);
  }
  // The blank stays even without a date.
  return datePart + " " + messageText;
}
