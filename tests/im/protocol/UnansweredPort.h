#pragma once
// A loopback port whose connects are never answered, as a host that drops
// packets: it listens with the smallest backlog and connects of its own fill
// the queue that nobody accepts from, so the kernel drops every later SYN
// and a connect waits out its whole limit.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "tests/support/Eventually.h"
#include "tests/support/SilentServer.h"

namespace ovtest {

class UnansweredPort {
 public:
  UnansweredPort() {
    sockaddr_in a;
    listenFd_ = listenOnLoopback(0, a);
    if (listenFd_ < 0)
      return;
    port_ = ntohs(a.sin_port);
    // Connects until one stays unanswered for a while: the queue is full.
    const auto until = std::chrono::steady_clock::now() + kFarLimit;
    while (std::chrono::steady_clock::now() < until) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0)
        return;
      fillers_.push_back(fd);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
        return;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 500) == 0) {
        stalls_ = true;
        return;
      }
    }
  }
  ~UnansweredPort() {
    for (int fd : fillers_)
      ::close(fd);
    if (listenFd_ >= 0)
      ::close(listenFd_);
  }
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;

  int port() const { return port_; }
  // Whether a connect to the port was seen going unanswered.
  bool stalls() const { return stalls_; }

 private:
  int listenFd_ = -1;
  int port_ = 0;
  bool stalls_ = false;
  std::vector<int> fillers_;
};

}  // namespace ovtest
