/*
 * Signals and waits share one mutex-guarded count, and a successful wait takes one from it.
 */
#include "platform/dispatch/Semaphore.h"

namespace dispatch {

void Semaphore::signal() {
  std::lock_guard<std::mutex> lk(mu_);
  ++value_;
  cv_.notify_one();
}

void Semaphore::wait() {
  std::unique_lock<std::mutex> lk(mu_);
  // The count is rechecked under the lock, so a spurious wake-up cannot take it below zero.
  cv_.wait(lk, [this] { return value_ > 0; });
  --value_;
}

// Fixing the deadline once keeps early wake-ups from extending the timeout.
bool Semaphore::waitFor(Clock::Duration timeout) { return waitUntil(Clock::now() + timeout); }

bool Semaphore::waitUntil(Clock::TimePoint deadline) {
  std::unique_lock<std::mutex> lk(mu_);
  if (!Clock::waitUntil(cv_, lk, deadline, [this] { return value_ > 0; })) return false;
  --value_;
  return true;
}

long Semaphore::value() const {
  std::lock_guard<std::mutex> lk(mu_);
  return value_;
}

}  // namespace dispatch
