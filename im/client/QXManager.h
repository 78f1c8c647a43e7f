#pragma once
// Base of the client's managers: the core client they wrap (shared: a call
// still running on another thread keeps the core alive when the client lets
// it go, as a reset does), the client's reachability and, for the managers
// that need it, the client itself (held weakly).

#include <memory>

namespace quillon {
class QXChatClient;
}
class QXClient;
class QXReachability;

class QXManager {
 public:
  // Both may be null (a manager made before the client was set up).
  QXManager(std::shared_ptr<quillon::QXChatClient> client = nullptr,
            std::shared_ptr<QXReachability> reachability = nullptr);
  virtual ~QXManager();
  QXManager(const QXManager&) = delete;
  QXManager& operator=(const QXManager&) = delete;

  void setSdkClient(std::weak_ptr<QXClient> client) { sdkClient_ = std::move(client); }
  std::shared_ptr<QXClient> sdkClient() const { return sdkClient_.lock(); }

 protected:
  // The core's login and connection states; false without a core client.
  bool _isLoggedIn() const;
  bool _isConnected() const;

  quillon::QXChatClient* client_;
  std::shared_ptr<QXReachability> _reachability;

 private:
  std::shared_ptr<quillon::QXChatClient> clientOwner_;
  std::weak_ptr<QXClient> sdkClient_;
};
