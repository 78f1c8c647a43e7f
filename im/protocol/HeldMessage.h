#pragma once
// The wire message a node reads and writes. A node added to a parent hands
// its message to the parent's repeated field (no copy) and keeps reading it
// there; a change through the node after that first takes a copy of its
// own, so later changes never reach the parent.

#include <memory>

namespace quillon::protocol {

template <typename M>
class HeldMessage {
 public:
  explicit HeldMessage(std::unique_ptr<M> owned) : owned_(std::move(owned)), current_(owned_.get()) {}
  HeldMessage(const HeldMessage&) = delete;
  HeldMessage& operator=(const HeldMessage&) = delete;

  const M* operator->() const { return current_; }
  const M& operator*() const { return *current_; }

  // The message to change; a handed-over message is copied first.
  M* mutate() {
    if (!owned_) {
      owned_ = std::make_unique<M>(*current_);
      current_ = owned_.get();
    }
    return current_;
  }

  // Gives the message to the caller (a parent's repeated field) and keeps
  // reading it where it now lives. A message already handed over is copied.
  M* handOver() {
    if (!owned_) return new M(*current_);
    return owned_.release();
  }

 private:
  std::unique_ptr<M> owned_;
  M* current_;
};

}  // namespace quillon::protocol
