#pragma once
// Walks a snapshot of a multicast delegate's nodes, taken when the
// enumerator was made: later registrations are not seen; a delegate removed
// or freed since reads as none and is skipped.

#include <cstdint>
#include <memory>
#include <vector>

#include "im/client/QXMulticastDelegateNode.h"

template <class D>
class QXMulticastDelegateEnumerator {
 public:
  using Node = QXMulticastDelegateNode<D>;

  explicit QXMulticastDelegateEnumerator(std::vector<std::shared_ptr<Node>> nodes)
      : delegateNodes_(std::move(nodes)) {}

  // Nodes in the snapshot, live or not.
  uint64_t count() const { return delegateNodes_.size(); }
  // Live delegates of the snapshot that are a C (or derive from it).
  template <class C>
  uint64_t countOfClass() const {
    uint64_t n = 0;
    for (auto& node : delegateNodes_)
      if (std::dynamic_pointer_cast<C>(node->delegate()))
        ++n;
    return n;
  }

  // The next live delegate and its queue (either out argument may be null);
  // false at the end.
  bool getNextDelegate(std::shared_ptr<D>* delegate, std::shared_ptr<dispatch::Queue>* delegateQueue) {
    return getNextDelegateOfClass<D>(delegate, delegateQueue);
  }
  // The same, skipping delegates that are not a C.
  template <class C>
  bool getNextDelegateOfClass(std::shared_ptr<C>* delegate,
                              std::shared_ptr<dispatch::Queue>* delegateQueue) {
    while (currentNodeIndex_ < delegateNodes_.size()) {
      auto& node = delegateNodes_[currentNodeIndex_++];
      auto match = std::dynamic_pointer_cast<C>(node->delegate());
      if (!match)
        continue;
      if (delegate)
        *delegate = std::move(match);
      if (delegateQueue)
        *delegateQueue = node->delegateQueue();
      return true;
    }
    return false;
  }

 private:
  const std::vector<std::shared_ptr<Node>> delegateNodes_;
  size_t currentNodeIndex_ = 0;
};
