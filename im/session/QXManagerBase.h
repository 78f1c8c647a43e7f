#pragma once
// Base of the core's managers: hooks the core client runs around a login.

namespace quillon {

class QXManagerBase {
 public:
  // When a login begins (configuration and session managers) or has
  // succeeded (chat, group, chatroom and contact managers).
  virtual void onLogin() {}
  // At logout.
  virtual void onDestroy() {}
  virtual ~QXManagerBase() = default;
};

}  // namespace quillon
