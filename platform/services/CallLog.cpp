/*
 * Stores calls in order for one service and, while echo is on, turns each into one line of text
 * for a sink or stdout. Each log guards its list with its own mutex, while the echo switch and the
 * sink are shared by the whole process. A call is formatted first, then stored, then printed, with
 * no lock held while the line is written out.
 */
#include "platform/services/CallLog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/foundation/QuotedText.h"

namespace svc {

namespace {

std::atomic<bool> gEcho{false};
std::mutex gSinkMu;
CallLog::Sink gSink;

void appendValue(std::string& out, const ns::Value& v) {
  switch (v.kind()) {
    case ns::ValueKind::Nil:
      out += "nil";
      break;
    case ns::ValueKind::Null:
      out += "null";
      break;
    case ns::ValueKind::Number:
      // A boolean has the kind Number too, so it is told apart first to print as true or false.
      if (v.isBool())
        out += v.boolValue() ? "true" : "false";
      else
        out += v.stringValue();
      break;
    case ns::ValueKind::String:
      ns::appendQuotedText(out, v.string());
      break;
    case ns::ValueKind::Data:
      out += "<" + std::to_string(v.dataValue().size()) + " bytes>";
      break;
    case ns::ValueKind::Date:
      // The cast drops the fraction: 12.9 prints as date(12).
      out += "date(" + std::to_string(static_cast<int64_t>(v.dateValue())) + ")";
      break;
    case ns::ValueKind::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.items()) {
        if (!first)
          out += ", ";
        first = false;
        appendValue(out, item);
      }
      out += ']';
      break;
    }
    case ns::ValueKind::Dictionary: {
      out += '{';
      bool first = true;
      for (const auto& [k, item] : v.entries()) {
        if (!first)
          out += ", ";
        first = false;
        out += k;
        out += ": ";
        appendValue(out, item);
      }
      out += '}';
      break;
    }
    case ns::ValueKind::Object:
      out += "<object>";
      break;
  }
}

}  // namespace

std::string describeValue(const ns::Value& v) {
  std::string out;
  appendValue(out, v);
  return out;
}

std::string Call::describe(const std::vector<std::string>& hidden) const {
  std::string out = service + "." + name;
  if (args.isNil())
    return out;
  ns::Value shown = args;
  if (shown.isDictionary()) {
    for (const auto& key : hidden) {
      // Without this test, set() would show an argument that was never passed. With appKey hidden,
      // a start can read: analytics.start {appKey: "***", reportPolicy: 0}.
      if (shown.contains(key))
        shown.set(key, "***");
    }
  }
  out += ' ';
  appendValue(out, shown);
  return out;
}

void CallLog::record(std::string name,
                     ns::Value args,
                     std::initializer_list<std::string_view> secretKeys) {
  Call call{service_, std::move(name), std::move(args)};
  std::string line;
  if (gEcho.load()) {
    std::vector<std::string> hidden(secretKeys.begin(), secretKeys.end());
    // The text is made before the call is moved into the list, since a moved-from call can no
    // longer be described.
    line = call.describe(hidden);
  }
  {
    std::lock_guard<std::mutex> l(mu_);
    calls_.push_back(std::move(call));
  }
  // Empty means echo was off: a described call has at least the dot between service and name.
  if (line.empty())
    return;
  Sink sink;
  {
    std::lock_guard<std::mutex> l(gSinkMu);
    // Copied under the lock and run outside it, so a sink can record calls or replace itself
    // without deadlock.
    sink = gSink;
  }
  if (sink) {
    sink(line);
  } else {
    std::printf("[svc] %s\n", line.c_str());
    std::fflush(stdout);
  }
}

std::vector<Call> CallLog::calls() const {
  std::lock_guard<std::mutex> l(mu_);
  return calls_;
}

std::vector<Call> CallLog::calls(std::string_view name) const {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<Call> out;
  for (const auto& c : calls_) {
    if (c.name == name)
      out.push_back(c);
  }
  return out;
}

size_t CallLog::count(std::string_view name) const {
  std::lock_guard<std::mutex> l(mu_);
  return static_cast<size_t>(
      std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.name == name; }));
}

std::vector<std::string> CallLog::names() const {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<std::string> out;
  out.reserve(calls_.size());
  for (const auto& c : calls_)
    out.push_back(c.name);
  return out;
}

Call CallLog::last(std::string_view name) const {
  std::lock_guard<std::mutex> l(mu_);
  // Searches from the newest call back, so the first match is the last one made.
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
    if (it->name == name)
      return *it;
  }
  return Call{service_, {}, {}};
}

void CallLog::clear() {
  std::lock_guard<std::mutex> l(mu_);
  calls_.clear();
}

void CallLog::setEcho(bool on) {
  // A record() that has already read the switch finishes with the old setting.
  gEcho.store(on);
}

bool CallLog::echo() {
  return gEcho.load();
}

void CallLog::setEchoSink(Sink sink) {
  std::lock_guard<std::mutex> l(gSinkMu);
  gSink = std::move(sink);
}

}  // namespace svc
