#pragma once
// A process-wide struct of values behind one mutex: replaceable functions
// (app hooks, frame links) or settings. get() hands out a copy, so a caller
// runs a function without the lock held (it may install functions itself);
// reset() puts a default-constructed struct back.

#include <mutex>
#include <utility>

template <class Slots>
class LockedTable {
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
