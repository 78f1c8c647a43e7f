#pragma once
// Owner side of a connection: receives the bytes read, the connect event and
// every disconnect with its reason. Called with none of the connection's
// locks held.

#include <string_view>

namespace quillon::protocol {

class ConnectionBase;

class ConnectionDataHandler {
 public:
  virtual ~ConnectionDataHandler() = default;
  virtual void handleReceivedData(ConnectionBase* connection, std::string_view bytes) = 0;
  virtual void handleConnect(ConnectionBase* connection) = 0;
  virtual void handleDisconnect(ConnectionBase* connection, int reason) = 0;
};

}  // namespace quillon::protocol
