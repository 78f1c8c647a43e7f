#pragma once
// The call record every outside-service stand-in keeps: tests read what the
// app asked of a service, and the runner sees one line per call while the
// process-wide echo switch is on. Thread-safe; calls may come from any thread.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace svc {

struct Call {
  std::string service;  // "push", "analytics", "share", "wechat", ...
  std::string name;     // the operation, e.g. "setTags"
  ns::Value args;       // a dictionary of the arguments (nil when none)

  // "<service>.<name> {key: value, ...}" with `hidden` keys shown as "***".
  std::string describe(const std::vector<std::string>& hidden = {}) const;
};

// Compact one-line text of a value: strings quoted, data as "<N bytes>",
// arrays "[a, b]", dictionaries "{k: v}" in key order.
std::string describeValue(const ns::Value& v);

class CallLog {
 public:
  using Sink = std::function<void(const std::string& line)>;

  explicit CallLog(std::string service) : service_(std::move(service)) {}
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  const std::string& service() const { return service_; }

  // Records a call. While echo is on, writes its one-line description to the
  // echo sink with the values of `secretKeys` replaced by "***" (the record
  // itself keeps them for tests).
  void record(std::string name,
              ns::Value args = {},
              std::initializer_list<std::string_view> secretKeys = {});

  std::vector<Call> calls() const;
  // Only the calls of that name, in order.
  std::vector<Call> calls(std::string_view name) const;
  size_t count(std::string_view name) const;
  // Operation names in call order.
  std::vector<std::string> names() const;
  // The last call of that name; a call with nil args and empty name when none.
  Call last(std::string_view name) const;
  void clear();

  // Process-wide: print one line per call. Off by default; the runner turns it on.
  static void setEcho(bool on);
  static bool echo();
  // Where echo lines go; an empty sink restores the default (stdout, with a
  // "[svc] " prefix).
  static void setEchoSink(Sink sink);

 private:
  const std::string service_;
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

}  // namespace svc
