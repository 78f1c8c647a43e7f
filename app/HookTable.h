#pragma once
// A process-wide set of replaceable functions (`Slots`, a struct of
// std::function members) behind one mutex. get() hands out a copy, so the
// caller runs it without the lock held (it may install functions itself).

#include <mutex>
#include <utility>

template <class Slots>
class HookTable {
 public:
  template <class F>
  F get(F Slots::*slot) {
    std::lock_guard lock(mu_);
    return slots_.*slot;
  }

  template <class F>
  void set(F Slots::*slot, F f) {
    std::lock_guard lock(mu_);
    slots_.*slot = std::move(f);
  }

  // Every slot back to empty.
  void reset() {
    std::lock_guard lock(mu_);
    slots_ = Slots{};
  }

 private:
  std::mutex mu_;
  Slots slots_;
};
