#pragma once
// Receiver of protocol-layer log lines (see LogSink).

#include <string>

namespace quillon::protocol {

class LogHandler {
 public:
  virtual ~LogHandler() = default;
  virtual void handleLog(int level, int area, const std::string& text) = 0;
};

}  // namespace quillon::protocol
