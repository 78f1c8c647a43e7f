#pragma once
// Receiver of protocol-layer log lines (see LogSink).

#include <functional>
#include <string>

namespace quillon::protocol {

class LogHandler {
 public:
  // Makes a line's text from copies taken when the line was logged; it may
  // run later, on another thread, and more than once.
  using TextMaker = std::function<std::string()>;

  virtual ~LogHandler() = default;
  virtual void handleLog(int level, int area, const std::string& text) = 0;
  // A line whose text is made only when it is written (a frame dump): a
  // handler that writes on a thread of its own makes it there, off the
  // logging thread. By default it is made at once.
  virtual void handleLogLater(int level, int area, const TextMaker& text) {
    handleLog(level, area, text());
  }
};

}  // namespace quillon::protocol
