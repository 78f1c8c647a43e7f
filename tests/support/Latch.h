#pragma once
// A latch a test holds work at (a server's handler, a queue's task) until it
// lets it go. A wait ends at the latest after the far bound, past any time a
// loaded machine takes to reach the release, and the latch lets its waiters
// go as it is destroyed, so a test that fails before its release still ends
// with the work it held.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/support/Eventually.h"

namespace ovtest {

class Latch {
 public:
  Latch() = default;
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;
  // Releases, then waits for the waiters to leave wait(): none of them
  // touches the latch once it has gone.
  ~Latch() {
    std::unique_lock lk(mu_);
    released_ = true;
    cv_.notify_all();
    cv_.wait_for(lk, kFarLimit, [&] { return waiting_ == 0; });
  }
  void wait() {
    std::unique_lock lk(mu_);
    ++waiting_;
    cv_.wait_for(lk, kFarLimit, [&] { return released_; });
    --waiting_;
    cv_.notify_all();
  }
  void release() {
    std::lock_guard lk(mu_);
    released_ = true;
    cv_.notify_all();
  }
  // How many are inside wait() now.
  int waiting() {
    std::lock_guard lk(mu_);
    return waiting_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  int waiting_ = 0;
};

}  // namespace ovtest
