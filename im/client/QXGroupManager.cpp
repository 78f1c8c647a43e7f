#include "im/client/QXGroupManager.h"

void QXGroupManager::addDelegate(const std::weak_ptr<QXGroupManagerDelegate>& delegate,
                                 std::shared_ptr<dispatch::Queue> delegateQueue) {
  delegates_->addDelegate(delegate, delegateQueue ? std::move(delegateQueue) : QXMainQueue());
}

void QXGroupManager::removeDelegate(const QXGroupManagerDelegate* delegate) {
  delegates_->removeDelegate(delegate);
}

void QXGroupManager::notifyLeavedGroup(const std::shared_ptr<QXGroup>& group, int32_t reason) {
  delegates_->invoke(&QXGroupManagerDelegate::didReceiveLeavedGroup, group, reason);
}
