#pragma once
// A loopback TCP port kept from every other socket while its server is down,
// and a free port picked for a server that asks for none.
//
// A listening socket that was bound to its port by number keeps the port
// when it stops listening. With neither SO_REUSEADDR nor SO_REUSEPORT left
// on it, no other socket can bind the port then, not even one that sets
// both, and connections to it are refused as by a server that is down. A
// socket bound to port 0 gives its port up as it stops listening, so the
// servers that may be held always bind a number: pickFree() finds one.

#include <string>

namespace sandbox {

class PortHold {
 public:
  PortHold() = default;
  ~PortHold();
  PortHold(PortHold&& other) noexcept;
  PortHold& operator=(PortHold&& other) noexcept;
  PortHold(const PortHold&) = delete;
  PortHold& operator=(const PortHold&) = delete;

  // A free port of `host` (IPv4 text), held open for a server: it binds the
  // port by number beside the hold, then release(). Holds nothing (with
  // `error` set) when no port can be bound.
  static PortHold pickFree(const std::string& host, std::string* error = nullptr);
  // Holds `port`, that of a server's listening socket `listener`: call it
  // while the server still has the socket, then stop the server and seal()
  // the hold. Holds nothing when `listener` is no socket bound to `port`.
  static PortHold adopt(int listener, int port);

  // Stops the socket listening (connections are refused) and clears its
  // reuse options, so that no other socket can bind the port. False, holding
  // nothing, with a reason when the port could not be kept.
  bool seal(std::string* error = nullptr);
  // The server binds the port again: a socket with SO_REUSEADDR may bind and
  // listen beside the hold from now on. release() once it listens, or
  // seal() again when it could not.
  void openForServer();
  // Lets go of the port.
  void release();

  bool holding() const { return fd_ >= 0; }
  int port() const { return port_; }

 private:
  PortHold(int fd, int port) : fd_(fd), port_(port) {}

  int fd_ = -1;
  int port_ = 0;
};

}  // namespace sandbox
