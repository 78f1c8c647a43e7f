#pragma once
// A counting semaphore whose timed waits follow the clock (virtual time too).

#include <condition_variable>
#include <mutex>

#include "platform/dispatch/Clock.h"

namespace dispatch {

class Semaphore {
 public:
  explicit Semaphore(long value = 0) : value_(value) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds one; wakes one waiter.
  void signal();
  // Takes one, waiting as long as it takes.
  void wait();
  // Takes one if it becomes available within `timeout` / before `deadline`
  // of clock time; false on time-out.
  bool waitFor(Clock::Duration timeout);
  bool waitUntil(Clock::TimePoint deadline);
  long value() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  long value_;
};

}  // namespace dispatch
