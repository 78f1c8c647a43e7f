/*
 * Keeps a TCP port bound through one file descriptor while no server listens on it. A hold begins
 * either as a fresh socket on a port the system picks, or as a second descriptor of a server's
 * listening socket. From there seal() shuts the port to other sockets and tests that it is shut,
 * openForServer() lets a server bind beside it again, and release() closes the descriptor. A
 * descriptor of -1 means nothing is held, and moving a hold hands the descriptor over.
 */
#include "tools/sandbox/PortHold.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace sandbox {

namespace {

void setReuse(int fd, int on) {
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
}

// The socket's own IPv4 address, or false.
bool localAddress(int fd, sockaddr_in* address) {
  // getsockname() reads this length as the room available and writes back the size used, so it
  // must be set before the call.
  socklen_t length = sizeof *address;
  return ::getsockname(fd, reinterpret_cast<sockaddr*>(address), &length) == 0 &&
         address->sin_family == AF_INET;
}

}  // namespace

PortHold::~PortHold() {
  release();
}

// The source keeps its port number but gets -1 as descriptor, so its destructor closes nothing.
PortHold::PortHold(PortHold&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

PortHold& PortHold::operator=(PortHold&& other) noexcept {
  if (this != &other) {
    // The socket held so far is closed first, or its descriptor would leak. The self-check above
    // keeps an object from closing the descriptor it is about to take.
    release();
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

PortHold PortHold::pickFree(const std::string& host, std::string* error) {
  auto fail = [&](const char* what) {
    if (error)
      *error =
          std::string("no free port on ") + host + ": cannot " + what + ": " + std::strerror(errno);
    return PortHold();
  };
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    // inet_pton() returns 0 for malformed text without setting errno, and fail() builds its
    // message from errno.
    errno = EINVAL;
    return fail("read the address");
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return fail("make a socket");
  // Bound without reuse options, so the port is one no socket has at all;
  // SO_REUSEADDR afterwards lets the server bind beside.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      !localAddress(fd, &address)) {
    const int why = errno;
    ::close(fd);
    // close() may overwrite errno, so the bind error is put back for fail() to report.
    errno = why;
    return fail("bind");
  }
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  return PortHold(fd, ntohs(address.sin_port));
}

PortHold PortHold::adopt(int listener, int port) {
  sockaddr_in address{};
  if (listener < 0 || !localAddress(listener, &address) || ntohs(address.sin_port) != port)
    return PortHold();
  // A second descriptor of the same socket outlives the server's own.
  const int fd = ::fcntl(listener, F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? PortHold() : PortHold(fd, ntohs(address.sin_port));
}

bool PortHold::seal(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error)
      *error = "port " + std::to_string(port_) + " cannot be held: " + why;
    release();
    return false;
  };
  if (fd_ < 0)
    return fail("no socket holds it");
  ::shutdown(fd_, SHUT_RDWR);  // no longer listening; a closed server did so already
  // The options belong to the socket and not to the descriptor, so this also holds for a socket
  // taken by adopt().
  setReuse(fd_, 0);
  // The proof: a socket that allows every reuse cannot bind the port now.
  sockaddr_in address{};
  if (!localAddress(fd_, &address) || ntohs(address.sin_port) != port_)
    return fail("the socket lost it");
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0)
    return fail(std::string("cannot make a socket to check it: ") + std::strerror(errno));
  setReuse(probe, 1);
  const bool taken = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const int why = errno;
  ::close(probe);
  if (taken)
    return fail("another socket can still bind it");
  // EADDRINUSE alone proves the port is kept. Another error, such as EACCES, says nothing about
  // who has it.
  if (why != EADDRINUSE)
    return fail(std::string("cannot check it: ") + std::strerror(why));
  return true;
}

void PortHold::openForServer() {
  if (fd_ >= 0) {
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
}

void PortHold::release() {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

}  // namespace sandbox
