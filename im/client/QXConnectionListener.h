#pragma once
// Carries the core's connection events to the client delegates: connected
// gives didConnectionStateChanged(0); a disconnection with code 206 gives
// didLoginFromOtherDevice, with 207 didRemovedFromServer, with any other
// code (or none) didConnectionStateChanged(1); a pong gives nothing. Events
// before the first registration reach nobody.

#include <memory>

#include "im/client/QXAdaptorDelegates.h"
#include "im/client/QXClientDelegate.h"
#include "im/session/QXConnectionListener.h"

namespace qxsdk {

class QXConnectionListener : public quillon::QXConnectionListener {
 public:
  void onConnect() override;
  void onDisconnect(std::shared_ptr<quillon::QXError> error) override;
  void onPong() override;

  // A missing queue means the main queue.
  virtual void addDelegate(const std::weak_ptr<QXClientDelegate>& delegate,
                           std::shared_ptr<dispatch::Queue> queue);
  virtual void removeDelegate(const QXClientDelegate* delegate);

  // The multicast, or nullptr before the first registration.
  std::shared_ptr<QXMulticastDelegate<QXClientDelegate>> delegates() const {
    return delegates_.delegates();
  }

 private:
  QXAdaptorDelegates<QXClientDelegate> delegates_;
};

}  // namespace qxsdk
