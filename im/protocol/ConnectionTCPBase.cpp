#include "im/protocol/ConnectionTCPBase.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "im/protocol/ConnectionDataHandler.h"
#include "im/protocol/LogSink.h"

namespace quillon::protocol {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Polls without sleeping until the socket is readable, `until` passes or
// `stopped` is set; the poll result (0: nothing came). Real time: a poll
// this short is never a timer of the virtual clock.
int pollBriefly(pollfd& p, SteadyClock::time_point until, const std::atomic<bool>& stopped) {
  timespec now{};
  int ready = 0;
  do {
    ready = ::ppoll(&p, 1, &now, nullptr);
  } while ((ready == 0 || (ready < 0 && errno == EINTR)) && !stopped.load() &&
           SteadyClock::now() < until);
  return ready < 0 ? 0 : ready;
}

}  // namespace

ConnectionTCPBase::ConnectionTCPBase(ConnectionDataHandler* handler, LogSink* logSink)
    : ConnectionBase(handler, logSink) {}

ConnectionTCPBase::~ConnectionTCPBase() {
  cleanup();
}

void ConnectionTCPBase::setSendTimeout(int milliseconds) {
  if (milliseconds <= 0)
    return;
  sendTimeoutMs_.store(milliseconds);
  MutexGuard guard(sendMutex_);
  const int fd = socket_.load();
  if (fd >= 0) {
    timeval limit{};
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
}

std::string ConnectionTCPBase::errnoText(int error) const {
  char text[256];
  const char* message = strerror_r(error, text, sizeof text);
  return std::to_string(error) + ": " + message;
}

int ConnectionTCPBase::getSocket(int family, int type, int protocol) {
  const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    const int error = errno;
    log(LogSink::kError, "getSocket(): getSocket( " + std::to_string(family) + ", " +
                             std::to_string(type) + ", " + std::to_string(protocol) +
                             " ) failed. errno: " + errnoText(error));
    return -ConnectionBase::kRefused;
  }
  const int one = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Frames are small and each one is awaited (an answer, a page): each goes
  // out at once rather than waiting for the previous one's acknowledgement.
  if (type == SOCK_STREAM && (family == AF_INET || family == AF_INET6))
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Linux has no per-socket "no SIGPIPE" option: every send passes MSG_NOSIGNAL.
  const int ms = sendTimeoutMs_.load();
  timeval limit{};
  limit.tv_sec = ms / 1000;
  limit.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  log(LogSink::kDetail, "getSocket(): " + std::to_string(fd));
  return fd;
}

int ConnectionTCPBase::recv(int64_t timeoutMicros) {
  std::unique_lock<Mutex> lock(recvMutex_);
  const int fd = socket_.load();
  if (stopped_.load() || fd < 0 || state() != kConnected)
    return kNotConnected;

  pollfd p{fd, POLLIN, 0};
  timespec limit{};
  timespec* limitPtr = nullptr;
  if (timeoutMicros >= 0) {
    limit.tv_sec = static_cast<time_t>(timeoutMicros / 1000000);
    limit.tv_nsec = static_cast<long>((timeoutMicros % 1000000) * 1000);
    limitPtr = &limit;
  }
  // Frames of a burst come sooner than a sleeping thread wakes.
  const auto watch = timeoutMicros != 0 ? readWatch_.next() : std::chrono::microseconds{};
  const auto waitFrom = SteadyClock::now();
  int ready = 0;
  if (watch.count() > 0)
    ready = pollBriefly(p, waitFrom + watch, stopped_);
  if (ready == 0) {
    do {
      ready = ::ppoll(&p, 1, limitPtr, nullptr);
    } while (ready < 0 && errno == EINTR);
  }
  if (timeoutMicros != 0) {
    if (ready > 0)
      readWatch_.ended(
          std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - waitFrom),
          watch);
    else
      readWatch_.missed(watch);
  }
  if (ready <= 0)
    return kOk;

  ssize_t n;
  do {
    n = ::recv(fd, buffer_.data(), static_cast<size_t>(bufferSize_), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    const int error = errno;
    lock.unlock();
    const int reason = n < 0 ? kIoError : kStreamClosed;
    if (n < 0) {
      cleanup();
      log(LogSink::kError, "recv(): recv() failed. errno: " + errnoText(error));
    }
    if (handler_ != nullptr)
      handler_->handleDisconnect(this, reason);
    return reason;
  }
  buffer_[static_cast<size_t>(n)] = '\0';
  const std::string bytes(buffer_.data(), static_cast<size_t>(n));
  lock.unlock();
  if (handler_ != nullptr)
    handler_->handleReceivedData(this, bytes);
  return kOk;
}

bool ConnectionTCPBase::send(std::string_view bytes) {
  int failedSocket = -1;
  int error = 0;
  {
    MutexGuard guard(sendMutex_);
    const int fd = socket_.load();
    if (bytes.empty() || fd < 0 || state() != kConnected)
      return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        // EAGAIN here is the send time limit running out.
        error = n < 0 ? errno : EPIPE;
        failedSocket = fd;
        break;
      }
      sent += static_cast<size_t>(n);
    }
    if (failedSocket < 0)
      return true;
  }
  log(LogSink::kNormal, "ConnectionTCPBase::send m_socket: " + std::to_string(failedSocket));
  cleanup();
  log(LogSink::kError, "send(): send() failed. errno: " + errnoText(error));
  if (handler_ != nullptr)
    handler_->handleDisconnect(this, kIoError);
  return false;
}

int ConnectionTCPBase::receive() {
  for (;;) {
    if (stopped_.load() || socket_.load() < 0)
      return kNotConnected;
    const int rc = recv(1000000);
    if (rc != kOk)
      return rc;
  }
}

void ConnectionTCPBase::stop() {
  // The flag first, without the mutex: a receive loop holds the mutex for
  // each step and takes it back at once between steps, so waiting for it
  // could last many steps on a busy machine; the loop reads the flag between
  // steps and ends after the current one. Then again under the mutex, which
  // the step under way releases: a connect that held it does not clear a
  // stop that came after it.
  stopped_.store(true);
  MutexGuard guard(recvMutex_);
  stopped_.store(true);
}

void ConnectionTCPBase::cleanup() {
  log(LogSink::kNormal, "cleanup() " + std::to_string(socket_.load()));
  MutexGuard recvGuard(recvMutex_);
  MutexGuard sendGuard(sendMutex_);
  const int fd = socket_.load();
  if (fd >= 0) {
    log(LogSink::kNormal, "closeSocket() " + std::to_string(fd));
    if (::close(fd) != 0) {
      const int error = errno;
      log(LogSink::kError, "closeSocket() failed. errno: " + errnoText(error));
    }
    socket_.store(-1);
  }
  setState(kIdle);
  stopped_.store(true);
}

}  // namespace quillon::protocol
