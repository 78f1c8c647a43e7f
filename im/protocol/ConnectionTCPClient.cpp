/*
 * Opens a TCP connection by resolving the host and trying its addresses in turn, each with a time
 * limit. Inner steps return a descriptor or a negated reason code, and connect() turns that into
 * stored state plus one handler callback. A flag and an event descriptor, shared with the thread
 * that calls cutConnects(), let a pending attempt end early. Both connection mutexes are held
 * during the attempt and released before the handler runs.
 */
#include "im/protocol/ConnectionTCPClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "im/protocol/ConnectionDataHandler.h"
#include "im/protocol/LogSink.h"

namespace quillon::protocol {

ConnectionTCPClient::ConnectionTCPClient(ConnectionDataHandler* handler, LogSink* logSink)
    : ConnectionTCPBase(handler, logSink) {
  port_ = kDefaultPort;
  cutFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ConnectionTCPClient::~ConnectionTCPClient() {
  if (cutFd_ >= 0)
    ::close(cutFd_);
}

// The flag must be set before the write: a woken poll checks it next, and finding it unset would
// take the pending socket for a finished one. Nothing here clears the flag or reads the
// descriptor, so later connects end as cut too.
void ConnectionTCPClient::cutConnects() {
  cut_.store(true);
  if (cutFd_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(cutFd_, &one, sizeof one);
  }
}

int ConnectionTCPClient::connect(int timeoutSeconds) {
  int result = 0;
  {
    MutexGuard recvGuard(recvMutex_);
    MutexGuard sendGuard(sendMutex_);
    if (handler_ == nullptr)
      return kNotConnected;
    if (socket_.load() < 0) {
      setState(kConnecting);
      const int t = timeoutSeconds == -1 ? 40 : timeoutSeconds;
      result = cut_.load() ? -kCut : connectSocket(host_, port_, t);
      if (result >= 0)
        socket_.store(result);
    } else {
      // An open socket already in use answers success without a second handleConnect().
      if (state() == kConnecting || state() == kConnected)
        return kOk;
      setState(kConnecting);
      result = socket_.load();
    }
  }
  // Reasons travel negated to stay apart from descriptors: -6 from a timeout is reported and
  // returned as 6.
  if (result < 0) {
    switch (result) {
      case -kConnectTimeout:
        log(LogSink::kError, "connect(): connect timeout");
        break;
      case -kHostNotFound:
        log(LogSink::kError, "connect(): host not found");
        break;
      case -kRefused:
        log(LogSink::kError, "connect(): connection refused");
        break;
      case -kCut:
        log(LogSink::kNormal, "connect(): cut");
        break;
      default:
        log(LogSink::kError, "connect(): Unkown error condition");
        break;
    }
    handler_->handleDisconnect(this, -result);
    return -result;
  }
  // Both are set before the callback because send() refuses unless connected and recv() refuses
  // while stopped, and the handler may use either at once.
  setState(kConnected);
  stopped_.store(false);
  handler_->handleConnect(this);
  return kOk;
}

int ConnectionTCPClient::connectSocket(const std::string& host, int32_t port, int timeoutSeconds) {
  if (port == -1) {
    log(LogSink::kDetail, "connectSocket() ");
    if (host.empty())
      return -kHostNotFound;
    const int rc = connectSocketToPort(host, kFallbackPort, timeoutSeconds);
    // On the fallback port every failure but a cut becomes kRefused, so a failed lookup gives 4
    // here, not 5.
    return rc < 0 && rc != -kCut ? -kRefused : rc;
  }
  if (host.empty())
    return -kHostNotFound;
  return connectSocketToPort(host, port, timeoutSeconds);
}

int ConnectionTCPClient::connectSocketToPort(const std::string& host,
                                             int32_t port,
                                             int timeoutSeconds) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr)
    return -kHostNotFound;

  int connected = -1;
  int lastError = 0;
  // The last address that failed decides the reason: a timeout followed by a refusal gives 4, the
  // reverse gives 6. The time limit applies to each address separately, and a cut ends the loop.
  for (addrinfo* a = list; a != nullptr && lastError != ECANCELED; a = a->ai_next) {
    const int fd = getSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0)
      continue;
    if (a->ai_family == AF_INET6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(a->ai_addr);
      if (v6->sin6_port == 0)
        v6->sin6_port = htons(static_cast<uint16_t>(port));
    }
    log(LogSink::kNormal, "connectSocket(): start to connecting...");
    const int error = connectWithTimeout(fd, a->ai_addr, a->ai_addrlen, timeoutSeconds);
    if (error == 0) {
      connected = fd;
      break;
    }
    lastError = error;
    log(LogSink::kError, "connectSocket(): " + host + " error: " + errnoText(error));
    ::close(fd);
  }
  log(LogSink::kNormal, "connectSocket(): connect finished");
  ::freeaddrinfo(list);
  if (connected >= 0)
    return connected;
  if (lastError == ECANCELED)
    return -kCut;
  return lastError == ETIMEDOUT ? -kConnectTimeout : -kRefused;
}

int ConnectionTCPClient::connectWithTimeout(int fd,
                                            const void* address,
                                            unsigned length,
                                            int timeoutSeconds) {
  if (cut_.load())
    return ECANCELED;
  // Non-blocking mode lasts only for the connect; success restores the old flags, since later
  // sends count on blocking writes bounded by the send time limit.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    return errno != 0 ? errno : EINVAL;
  if (::connect(fd, static_cast<const sockaddr*>(address), length) == 0) {
    (void)::fcntl(fd, F_SETFL, flags);
    return 0;
  }
  if (errno != EINPROGRESS)
    return errno;
  // The socket with the cut's descriptor, so the owner's end need not wait
  // out the limit (a host that drops packets answers nothing for 40 s).
  pollfd p[2] = {{fd, POLLIN | POLLOUT, 0}, {cutFd_, POLLIN, 0}};
  const int waitMs = timeoutSeconds > 0 ? timeoutSeconds * 1000 : -1;
  int ready;
  do {
    ready = ::poll(p, cutFd_ >= 0 ? 2 : 1, waitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0)
    return errno;
  // Tested ahead of the timeout and the socket's result, so a cut wins even over a connect that
  // has just succeeded; the caller then closes the descriptor.
  if (cut_.load())
    return ECANCELED;
  if (ready == 0)
    return ETIMEDOUT;
  // Readiness only says the attempt has ended; SO_ERROR tells how, with 0 for success or a code
  // such as ECONNREFUSED.
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
    return errno;
  if (error != 0)
    return error;
  (void)::fcntl(fd, F_SETFL, flags);
  return 0;
}

}  // namespace quillon::protocol
