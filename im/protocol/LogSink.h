#pragma once
// Log fan-out of the protocol layer. Each registered handler gets the lines of
// at least its minimum level whose area shares a bit with its area mask.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "im/protocol/Mutex.h"

namespace quillon::protocol {

class LogHandler;

class LogSink {
 public:
  enum Level : int { kDetail = 0, kNormal = 1, kError = 2 };
  enum Area : int { kAreaClient = 1, kAreaConnection = 2 };

  LogSink();
  ~LogSink();
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;

  // Adds the handler or replaces its entry.
  void registerLogHandler(int32_t level, int32_t areaMask, LogHandler* handler);
  void removeLogHandler(LogHandler* handler);

  void log(int level, int area, const std::string& text) const;
  // A line whose text `make` builds when a handler writes it (see
  // LogHandler::handleLogLater).
  void logLater(int level, int area, const std::function<std::string()>& make) const;
  // Whether a line of this level and area would reach any handler; callers
  // skip building expensive lines (frame dumps) nobody reads.
  bool wants(int level, int area) const;

 private:
  struct Entry {
    int32_t level;
    int32_t areaMask;
  };
  mutable Mutex mutex_;
  std::map<LogHandler*, Entry> handlers_;
};

}  // namespace quillon::protocol
