#pragma once
// The client form of the TCP connection: name lookup and a connect with a
// time limit, trying each address of the host in turn.

#include <atomic>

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
  // The owner's end: a connect under way gives up at once (its wait wakes)
  // and every later one fails as it starts, with kCut. From any thread,
  // without the connection's mutexes, which a connect under way holds.
  void cutConnects();
  bool connectsCut() const { return cut_.load(); }

 private:
  // The connected socket, or -4 / -5 / -6.
  int connectSocket(const std::string& host, int32_t port, int timeoutSeconds);
  int connectSocketToPort(const std::string& host, int32_t port, int timeoutSeconds);
  // 0 or the error number of the failure.
  int connectWithTimeout(int fd, const void* address, unsigned length, int timeoutSeconds);

  std::atomic<bool> cut_{false};
  // Readable once cut (never read): the connect's wait polls it with the socket.
  int cutFd_ = -1;
};

}  // namespace quillon::protocol
