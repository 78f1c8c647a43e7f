#pragma once
// A connection to the message server, driven by explicit steps: connect, one
// receive step after another, sends from any thread, stop and clean-up.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::protocol {

class ConnectionDataHandler;
class LogSink;

class ConnectionBase {
 public:
  enum State : int { kIdle = 0, kConnecting = 1, kConnected = 2 };

  // Results of connect/recv and reasons passed to handleDisconnect.
  enum Reason : int {
    kOk = 0,
    kIoError = 1,         // a send or receive call failed
    kStreamClosed = 3,    // the server closed the connection
    kRefused = 4,         // no socket, or no address accepted the connection
    kHostNotFound = 5,    // empty host or failed name lookup
    kConnectTimeout = 6,  // the connect timed out
    kNotConnected = 15,   // stopped, no socket, not connected, or no data handler
    kCut = 16,            // the connect was cut by its owner's end (not a failure)
  };

  ConnectionBase(ConnectionDataHandler* handler, LogSink* logSink);
  virtual ~ConnectionBase();
  ConnectionBase(const ConnectionBase&) = delete;
  ConnectionBase& operator=(const ConnectionBase&) = delete;

  // 0 success or already connecting/connected; 4, 5, 6 failure; 15 without
  // data handler; 16 cut. -1 means 40 seconds, 0 no limit.
  virtual int connect(int timeoutSeconds) = 0;
  // One receive step: 0 nothing in time or bytes delivered; 1 read failed;
  // 3 closed by the server; 15 stopped, no socket or not connected. -1 waits
  // without limit.
  virtual int recv(int64_t timeoutMicros) = 0;
  // True when every byte was written.
  virtual bool send(std::string_view bytes) = 0;
  // Receive steps of one second until stopped or a step answers non-zero.
  virtual int receive() = 0;
  virtual void stop() = 0;
  virtual void cleanup() = 0;

  void setDataHandler(ConnectionDataHandler* handler) { handler_ = handler; }
  ConnectionDataHandler* dataHandler() const { return handler_; }
  void setLogSink(LogSink* sink) { logSink_ = sink; }
  LogSink* logSink() const { return logSink_; }
  int state() const { return state_.load(); }
  void setServer(const std::string& host, int32_t port);
  std::string host() const;
  int32_t port() const;

 protected:
  void setState(int state) { state_.store(state); }
  void log(int level, const std::string& text) const;

  ConnectionDataHandler* handler_;
  LogSink* logSink_;
  std::atomic<int> state_{kIdle};
  std::string host_;
  int32_t port_ = -1;
};

}  // namespace quillon::protocol
