#pragma once
// A server that takes connections and never answers, as a host behind a
// firewall that drops packets does: a request to it stays open until its
// time-out, or until the server goes and its connections are reset.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/Eventually.h"

namespace ovtest {

// Listens on a free loopback port with the given backlog. Returns the socket
// (-1 when it could not listen) and fills in its address.
inline int listenOnLoopback(int backlog, sockaddr_in& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(fd, backlog) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    return fd;
  if (fd >= 0)
    ::close(fd);
  return -1;
}

class SilentServer {
 public:
  SilentServer() {
    sockaddr_in address;
    fd_ = listenOnLoopback(16, address);
    if (fd_ >= 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentServer() {
    for (int c : taken_)
      ::close(c);
    if (fd_ >= 0)
      ::close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Waits for a connection, within kFarLimit (a child process starting on a
  // loaded machine under a sanitizer took over 30 s), and keeps it unanswered.
  bool takeOne() {
    pollfd p{fd_, POLLIN, 0};
    const int limitMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kFarLimit).count());
    if (port_ == 0 || ::poll(&p, 1, limitMs) <= 0)
      return false;
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0)
      return false;
    taken_.push_back(c);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> taken_;
};

}  // namespace ovtest
