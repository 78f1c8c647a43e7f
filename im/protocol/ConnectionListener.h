#pragma once
// Connection events of the protocol client (implemented by the session manager).

#include <cstdint>
#include <string>

namespace quillon::protocol {

class ConnectionListener {
 public:
  virtual ~ConnectionListener() = default;
  // The server accepted the PROVISION of this connection.
  virtual void onConnect() {}
  // The connection ended. 1 I/O failure or unusable frame, 3 closed by the
  // server, 4 refused, 5 host not found, 6 connect timeout, 11 authentication
  // failed, 12 user removed, 13 signed in on another device; others are
  // passed through from ChatClient::disconnect (14 is never reported).
  virtual void onDisConnect(int reason) { (void)reason; }
  // An UNREAD answer arrived while provisioned.
  virtual void onPong() {}
  // The server asked the client to move to another server.
  virtual void onRedirect(const std::string& host, int32_t port) {
    (void)host;
    (void)port;
  }
};

}  // namespace quillon::protocol
