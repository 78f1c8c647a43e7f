#pragma once
// Delayed hand-offs to worker queues. A timer thread waits for the earliest
// deadline (real mode); on the virtual clock Clock::advance() runs them in
// deadline order through the Scheduler interface. Each entry's task only
// hands work to a queue, so it must be quick and must not block.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/dispatch/Clock.h"

namespace dispatch {

class DelayedTasks final : public Clock::Scheduler {
 public:
  using Task = std::function<void()>;
  static DelayedTasks& shared();

  // Returns an id (never 0) for cancel().
  uint64_t schedule(Clock::TimePoint when, Task handOff);
  bool cancel(uint64_t id);
  void clear();

  std::optional<Clock::TimePoint> nextDeadline() override;
  void runDue(Clock::TimePoint now) override;

 private:
  DelayedTasks();
  void loop();
  using Key = std::pair<int64_t, uint64_t>;  // deadline ns, sequence
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<Key, Task> entries_;
  std::unordered_map<uint64_t, int64_t> deadlines_;
  uint64_t nextSeq_ = 1;
  std::thread thread_;
};

}  // namespace dispatch
