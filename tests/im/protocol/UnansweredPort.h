#pragma once
// A loopback port whose connects are never answered, as a host that drops
// packets: it listens with the smallest backlog and connects of its own fill
// the queue that nobody accepts from, so the kernel drops every later SYN
// and a connect waits out its whole limit.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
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
    // Connects until the kernel counts the accept queue over its limit,
    // from when it drops every SYN. The kernel's own count decides, not a
    // connect left unanswered for a while: on a loaded machine an answer
    // can come late, and a port taken for silent would then answer.
    const auto until = std::chrono::steady_clock::now() + kFarLimit;
    while (std::chrono::steady_clock::now() < until) {
      if (queueFull()) {
        stalls_ = true;
        return;
      }
      if (fillers_.size() < kMostFillers) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
          return;
        fillers_.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
          return;
      } else {
        // Enough SYNs are out: their answers are being handled.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
  // Whether the port's accept queue is full, so that connects go unanswered.
  bool stalls() const { return stalls_; }

 private:
  // Far more than a queue of backlog 0 holds.
  static constexpr size_t kMostFillers = 8;

  // A listening socket's TCP_INFO holds its accept queue's length and limit;
  // the kernel drops SYNs once the length is over the limit.
  bool queueFull() const {
    tcp_info info{};
    socklen_t size = sizeof info;
    return ::getsockopt(listenFd_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
           info.tcpi_unacked > info.tcpi_sacked;
  }

  int listenFd_ = -1;
  int port_ = 0;
  bool stalls_ = false;
  std::vector<int> fillers_;
};

}  // namespace ovtest
