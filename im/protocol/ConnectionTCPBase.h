#pragma once
// A plain TCP socket connection: bounded reads handed to the data handler,
// complete writes with a time limit, stop and clean-up. Reads, connects and
// clean-ups hold the receive mutex; writes hold the send mutex; connect and
// cleanup take the receive mutex before the send mutex.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "im/protocol/ConnectionBase.h"
#include "im/protocol/Mutex.h"
#include "im/runtime/QXBriefWatch.h"

namespace quillon::protocol {

class ConnectionTCPBase : public ConnectionBase {
 public:
  static constexpr int kBufferSize = 8192;
  // Time limit of one blocking write; a write that stalls longer fails.
  static constexpr int kDefaultSendTimeoutMs = 5000;

  ConnectionTCPBase(ConnectionDataHandler* handler, LogSink* logSink);
  ~ConnectionTCPBase() override;

  int recv(int64_t timeoutMicros) override;
  bool send(std::string_view bytes) override;
  int receive() override;
  void stop() override;
  void cleanup() override;

  bool stopped() const { return stopped_.load(); }
  int socket() const { return socket_.load(); }
  // Send time limit (milliseconds, above 0) of the open socket and of later ones.
  void setSendTimeout(int milliseconds);
  int sendTimeout() const { return sendTimeoutMs_.load(); }

 protected:
  // Creates a socket with the address reuse and send time limit options; -4 on failure.
  int getSocket(int family, int type, int protocol);
  std::string errnoText(int error) const;

  Mutex sendMutex_;
  Mutex recvMutex_;
  std::array<char, kBufferSize + 1> buffer_{};
  int bufferSize_ = kBufferSize;
  // Whether a read polls a moment before it sleeps: while frames come close
  // together (a burst of pages, answers to back-to-back uploads).
  QXBriefWatch readWatch_;
  std::atomic<bool> stopped_{true};
  std::atomic<int> socket_{-1};
  std::atomic<int> sendTimeoutMs_{kDefaultSendTimeoutMs};
};

}  // namespace quillon::protocol
