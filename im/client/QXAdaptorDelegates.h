#pragma once
// The delegates of one event adaptor: a multicast, made at the first
// registration (or at once, for adaptors whose owner wants it from the
// start), and the lock that serialises registrations and removals at the
// adaptor. Events read the multicast and post to it without that lock.

#include <memory>
#include <mutex>

#include "im/client/QXMulticastDelegate.h"

namespace qxsdk {

template <class D>
class QXAdaptorDelegates {
 public:
  explicit QXAdaptorDelegates(bool createNow = false) {
    if (createNow)
      delegates_ = std::make_shared<QXMulticastDelegate<D>>();
  }

  // A freed delegate adds nothing; a missing queue means the main queue.
  void add(const std::weak_ptr<D>& delegate, std::shared_ptr<dispatch::Queue> delegateQueue) {
    std::lock_guard lk(delegatesLock_);
    if (!delegates_)
      delegates_ = std::make_shared<QXMulticastDelegate<D>>();
    if (delegate.expired())
      return;
    delegates_->addDelegate(delegate, delegateQueue ? std::move(delegateQueue) : QXMainQueue());
  }

  // Every node of the delegate, whatever its queue; nothing before the first
  // registration.
  void remove(const D* delegate) {
    std::lock_guard lk(delegatesLock_);
    if (delegate && delegates_)
      delegates_->removeDelegate(delegate);
  }

  // The multicast, or nullptr while there is none (its events are dropped).
  std::shared_ptr<QXMulticastDelegate<D>> delegates() const {
    std::lock_guard lk(delegatesLock_);
    return delegates_;
  }

  // Sends an event to the multicast when there is one.
  template <class... Params, class... Args>
  void invoke(void (D::*method)(Params...), Args&&... args) const {
    if (auto multicast = delegates())
      multicast->invoke(method, std::forward<Args>(args)...);
  }

 private:
  mutable std::mutex delegatesLock_;
  std::shared_ptr<QXMulticastDelegate<D>> delegates_;
};

}  // namespace qxsdk
