// Holding a server's port while it is down: a socket bound to port 0 gives
// its port up when it stops listening, so a hold of it says it holds
// nothing rather than holding nothing silently; a port picked for a server
// is bound by number and held.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tools/sandbox/PortHold.h"

namespace port_hold_test {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A listening socket with SO_REUSEADDR, as the servers make theirs.
int listenOn(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int portOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// Whether a socket allowing SO_REUSEADDR binds and listens on `port`.
bool anotherServerTakes(int port) {
  const int fd = listenOn(port);
  if (fd >= 0)
    ::close(fd);
  return fd >= 0;
}

TEST(PortHoldTest, APortBoundByNumberIsHeldAndOneBoundAsZeroIsNot) {
  // Picked, bound by number, held, and the server back on it.
  std::string why;
  sandbox::PortHold picked = sandbox::PortHold::pickFree("127.0.0.1", &why);
  ASSERT_TRUE(picked.holding()) << why;
  const int port = picked.port();
  int server = listenOn(port);
  ASSERT_GE(server, 0);
  picked.release();
  sandbox::PortHold hold = sandbox::PortHold::adopt(server, port);
  ::close(server);
  ASSERT_TRUE(hold.seal(&why)) << why;
  EXPECT_FALSE(anotherServerTakes(port));
  hold.openForServer();
  server = listenOn(port);
  EXPECT_GE(server, 0);
  hold.release();
  ::close(server);

  // Bound as port 0, the socket loses its port as it stops listening: the
  // hold says so and holds nothing.
  server = listenOn(0);
  ASSERT_GE(server, 0);
  const int any = portOf(server);
  hold = sandbox::PortHold::adopt(server, any);
  ::close(server);
  EXPECT_FALSE(hold.seal(&why));
  EXPECT_EQ(why,
            "port " + std::to_string(any) + " cannot be held: another socket can still bind it");
  EXPECT_FALSE(hold.holding());

  // A socket that is not the one on that port is not taken for it.
  server = listenOn(0);
  EXPECT_FALSE(sandbox::PortHold::adopt(server, portOf(server) + 1).holding());
  EXPECT_FALSE(sandbox::PortHold::adopt(-1, port).holding());
  ::close(server);
}

}  // namespace port_hold_test
