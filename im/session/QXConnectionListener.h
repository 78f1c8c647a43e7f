#pragma once
// Connection events of the core, raised by the session manager on its
// callback thread: connected, disconnected (with the reason's error code)
// and a ping answered.

#include <memory>

#include "im/runtime/QXError.h"

namespace quillon {

class QXConnectionListener {
 public:
  virtual ~QXConnectionListener() = default;
  virtual void onConnect() = 0;
  virtual void onDisconnect(std::shared_ptr<QXError> error) = 0;
  virtual void onPong() = 0;
};

}  // namespace quillon
