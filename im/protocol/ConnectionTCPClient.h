#pragma once
// The client form of the TCP connection: name lookup and a connect with a
// time limit, trying each address of the host in turn.

#include "im/protocol/ConnectionTCPBase.h"

namespace quillon::protocol {

class ConnectionTCPClient : public ConnectionTCPBase {
 public:
  static constexpr int32_t kDefaultPort = 5222;
  // Used when the port is -1.
  static constexpr int32_t kFallbackPort = 433;

  ConnectionTCPClient(ConnectionDataHandler* handler, LogSink* logSink);
  ~ConnectionTCPClient() override;

  int connect(int timeoutSeconds) override;

 private:
  // The connected socket, or -4 / -5 / -6.
  int connectSocket(const std::string& host, int32_t port, int timeoutSeconds);
  int connectSocketToPort(const std::string& host, int32_t port, int timeoutSeconds);
  // 0 or the error number of the failure.
  int connectWithTimeout(int fd, const void* address, unsigned length, int timeoutSeconds);
};

}  // namespace quillon::protocol
