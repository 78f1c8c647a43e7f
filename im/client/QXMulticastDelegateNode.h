#pragma once
// One registration of a multicast delegate: the delegate, held weakly (it
// reads as none once freed or removed), and the queue its calls go to, held
// strongly. Nodes are shared with the enumerators made from the multicast, so
// a removal (which clears the delegate) is seen by them too.

#include <memory>
#include <mutex>

#include "platform/dispatch/Queue.h"

// A handle to the main queue for places that keep queues by shared pointer;
// the main queue lives for the whole process, so the handle owns nothing.
inline std::shared_ptr<dispatch::Queue> QXMainQueue() {
  return std::shared_ptr<dispatch::Queue>(std::shared_ptr<void>(), &dispatch::Queue::main());
}

template <class D>
class QXMulticastDelegateNode {
 public:
  QXMulticastDelegateNode(std::weak_ptr<D> delegate, std::shared_ptr<dispatch::Queue> delegateQueue)
      : delegate_(std::move(delegate)), delegateQueue_(std::move(delegateQueue)) {}

  std::shared_ptr<D> delegate() const {
    std::lock_guard lk(mu_);
    return delegate_.lock();
  }
  void setDelegate(std::weak_ptr<D> delegate) {
    std::lock_guard lk(mu_);
    delegate_ = std::move(delegate);
  }
  // True while the node holds `d` (compared by address, also once freed).
  bool holds(const D* d) const {
    std::lock_guard lk(mu_);
    auto live = delegate_.lock();
    return live && live.get() == d;
  }
  bool isGone() const {
    std::lock_guard lk(mu_);
    return delegate_.expired();
  }
  const std::shared_ptr<dispatch::Queue>& delegateQueue() const { return delegateQueue_; }

 private:
  mutable std::mutex mu_;
  std::weak_ptr<D> delegate_;
  const std::shared_ptr<dispatch::Queue> delegateQueue_;
};
