/*
 * Turns the core's connection callbacks into client delegate calls by handing the matching method
 * to the multicast, which keeps the registrations and their queues. A disconnection leads to
 * exactly one of three methods, so a delegate told of a removal or a login elsewhere gets no state
 * change with it.
 */
#include "im/client/QXConnectionListener.h"

#include "im/runtime/QXError.h"

namespace qxsdk {

void QXConnectionListener::onConnect() {
  delegates_.invoke(&QXClientDelegate::didConnectionStateChanged, QXConnectionConnected);
}

void QXConnectionListener::onDisconnect(std::shared_ptr<quillon::QXError> error) {
  // A null error counts as QX_NO_ERROR and so lands in the plain disconnected branch.
  const int32_t code = error ? error->code : quillon::QXError::QX_NO_ERROR;
  if (code == quillon::QXError::USER_REMOVED) {
    delegates_.invoke(&QXClientDelegate::didRemovedFromServer);
  } else if (code == quillon::QXError::USER_LOGIN_ANOTHER_DEVICE) {
    delegates_.invoke(&QXClientDelegate::didLoginFromOtherDevice);
  } else {
    delegates_.invoke(&QXClientDelegate::didConnectionStateChanged, QXConnectionDisconnected);
  }
}

void QXConnectionListener::onPong() {}

void QXConnectionListener::addDelegate(const std::weak_ptr<QXClientDelegate>& delegate,
                                       std::shared_ptr<dispatch::Queue> queue) {
  delegates_.add(delegate, std::move(queue));
}

void QXConnectionListener::removeDelegate(const QXClientDelegate* delegate) {
  delegates_.remove(delegate);
}

}  // namespace qxsdk
