#pragma once
// What the client tells the app about its connection and account. Every
// method is optional (an empty body); calls arrive on the queue the delegate
// registered with.

#include <cstdint>
#include <optional>

#include "im/client/QXError.h"

enum QXConnectionState : int32_t {
  QXConnectionConnected = 0,
  QXConnectionDisconnected = 1,
};

class QXClientDelegate {
 public:
  virtual ~QXClientDelegate() = default;
  // Connected (0), or disconnected for any reason but the two below (1).
  virtual void didConnectionStateChanged(QXConnectionState /*aConnectionState*/) {}
  // The automatic login at start finished: no error on success.
  virtual void didAutoLoginWithError(const std::optional<QXError>& /*aError*/) {}
  // The account signed in on another device; the client has logged out.
  virtual void didLoginFromOtherDevice() {}
  // The account was removed on the service; the client has logged out.
  virtual void didRemovedFromServer() {}
};
