/*
 * Passes log lines to registered handlers, which are keyed by pointer so that each has one entry.
 * Handlers are called with the mutex held; once removeLogHandler() returns, no other thread is
 * still inside a call to that handler.
 */
#include "im/protocol/LogSink.h"

#include "im/protocol/LogHandler.h"

namespace quillon::protocol {

LogSink::LogSink() = default;
LogSink::~LogSink() = default;

void LogSink::registerLogHandler(int32_t level, int32_t areaMask, LogHandler* handler) {
  if (handler == nullptr)
    return;
  MutexGuard guard(mutex_);
  handlers_[handler] = Entry{level, areaMask};
}

void LogSink::removeLogHandler(LogHandler* handler) {
  MutexGuard guard(mutex_);
  handlers_.erase(handler);
}

void LogSink::log(int level, int area, const std::string& text) const {
  MutexGuard guard(mutex_);
  for (const auto& [handler, entry] : handlers_) {
    // An entry with level 1 and mask 2 takes level 2 in area 2, but neither level 0 nor area 1.
    if (entry.level <= level && (entry.areaMask & area) != 0)
      handler->handleLog(level, area, text);
  }
}

void LogSink::logLater(int level, int area, const std::function<std::string()>& make) const {
  MutexGuard guard(mutex_);
  for (const auto& [handler, entry] : handlers_) {
    // Each matching handler gets the same maker, so the text may be built once per handler.
    if (entry.level <= level && (entry.areaMask & area) != 0)
      handler->handleLogLater(level, area, make);
  }
}

bool LogSink::wants(int level, int area) const {
  MutexGuard guard(mutex_);
  for (const auto& [handler, entry] : handlers_) {
    if (entry.level <= level && (entry.areaMask & area) != 0)
      return true;
  }
  return false;
}

}  // namespace quillon::protocol
