#pragma once
// A latch a test holds work at (a server's handler, a queue's task) until it
// lets it go. A wait ends after 10 s at the latest, so a test that fails
// before its release still ends.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ovtest {

class Latch {
 public:
  void wait() {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, std::chrono::seconds(10), [&] { return released_; });
  }
  void release() {
    std::lock_guard lk(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

}  // namespace ovtest
