/*
 * Keeps the server address and passes log text on, leaving connecting and data transfer to derived
 * classes.
 */
#include "im/protocol/ConnectionBase.h"

#include "im/protocol/LogSink.h"

namespace quillon::protocol {

ConnectionBase::ConnectionBase(ConnectionDataHandler* handler, LogSink* logSink)
    : handler_(handler), logSink_(logSink) {}

ConnectionBase::~ConnectionBase() = default;

void ConnectionBase::setServer(const std::string& host, int32_t port) {
  host_ = host;
  port_ = port;
}

std::string ConnectionBase::host() const {
  return host_;
}

int32_t ConnectionBase::port() const {
  return port_;
}

// Text is dropped when no sink is set, so callers need not check.
void ConnectionBase::log(int level, const std::string& text) const {
  if (logSink_ != nullptr)
    logSink_->log(level, LogSink::kAreaConnection, text);
}

}  // namespace quillon::protocol
