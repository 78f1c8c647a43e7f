#pragma once
// Repeating and one-shot timers on the clock. A timer first fires `interval`
// after it is scheduled; a repeating one then fires every `interval` (a real
// clock that falls behind skips the missed beats rather than firing in a
// burst). A scheduled timer keeps itself alive until it is invalidated or,
// for a one-shot timer, until it has fired.

#include <functional>
#include <memory>
#include <mutex>

#include "platform/dispatch/Clock.h"

namespace dispatch {

class Queue;

class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Callback = std::function<void(Timer&)>;
  // Intervals below this are raised to it.
  static constexpr Clock::Duration kMinInterval = std::chrono::microseconds(100);

  // Fires on the main run loop.
  static std::shared_ptr<Timer> scheduled(Clock::Duration interval, bool repeats, Callback cb);
  // Fires on `queue`, which must live as long as the timer (the main and
  // global queues do).
  static std::shared_ptr<Timer> scheduledOn(Queue& queue, Clock::Duration interval, bool repeats,
                                            Callback cb);
  // Fires on a queue held weakly: the timer ends when the queue goes away.
  static std::shared_ptr<Timer> scheduledOn(const std::shared_ptr<Queue>& queue,
                                            Clock::Duration interval, bool repeats, Callback cb);

  // Stops the timer for good; safe from any thread and from its own callback.
  void invalidate();
  bool isValid() const;
  // Runs the callback now on the calling thread without changing the
  // schedule; a one-shot timer is invalidated afterwards. Nothing happens on
  // an invalid timer.
  void fire();
  Clock::Duration interval() const { return interval_; }
  bool repeats() const { return repeats_; }
  // When it fires next (meaningless once invalid).
  Clock::TimePoint fireDate() const;

  // Use the scheduled*() factories.
  struct Private {};
  Timer(Private, Clock::Duration interval, bool repeats, Callback cb);

 private:
  struct Firing;
  void arm(Clock::TimePoint when);  // with mu_ held
  void onDeadline();
  // The pending firing's task was dropped without running (a run loop or
  // delayed-task reset): nothing fires the timer again, so it stops.
  void dropUnrun();
  Clock::TimePoint nextAfter(Clock::TimePoint firedAt) const;
  void runCallback(Callback& cb);

  const Clock::Duration interval_;
  const bool repeats_;
  mutable std::mutex mu_;
  Callback cb_;
  bool valid_ = true;
  Clock::TimePoint next_{};
  uint64_t entry_ = 0;
  bool onMainLoop_ = false;
  Queue* queue_ = nullptr;
  std::weak_ptr<Queue> weakQueue_;
  bool weak_ = false;
};

}  // namespace dispatch
