#include "platform/dispatch/Timer.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/dispatch/DelayedTasks.h"
#include "platform/dispatch/HandOver.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"

namespace dispatch {

// The timer's pending firing, held by the task that makes it. A task dropped
// unrun stops the timer: its callback, which may hold the timer's owner (a
// screen that holds the timer), is released instead of kept in a cycle.
struct Timer::Firing {
  explicit Firing(std::shared_ptr<Timer> t) : timer(std::move(t)) {}
  ~Firing() {
    if (!ran) timer->dropUnrun();
  }
  Firing(const Firing&) = delete;
  Firing& operator=(const Firing&) = delete;
  std::shared_ptr<Timer> timer;
  bool ran = false;
};

Timer::Timer(Private, Clock::Duration interval, bool repeats, Callback cb)
    : interval_(std::max(interval, kMinInterval)), repeats_(repeats), cb_(std::move(cb)) {}

std::shared_ptr<Timer> Timer::scheduled(Clock::Duration interval, bool repeats, Callback cb) {
  return scheduledOn(Queue::main(), interval, repeats, std::move(cb));
}

std::shared_ptr<Timer> Timer::scheduledOn(Queue& queue, Clock::Duration interval, bool repeats,
                                          Callback cb) {
  auto t = std::make_shared<Timer>(Private{}, interval, repeats, std::move(cb));
  std::lock_guard<std::mutex> lk(t->mu_);
  t->onMainLoop_ = &queue == &Queue::main();
  t->queue_ = &queue;
  t->arm(Clock::now() + t->interval_);
  return t;
}

std::shared_ptr<Timer> Timer::scheduledOn(const std::shared_ptr<Queue>& queue,
                                          Clock::Duration interval, bool repeats, Callback cb) {
  auto t = std::make_shared<Timer>(Private{}, interval, repeats, std::move(cb));
  std::lock_guard<std::mutex> lk(t->mu_);
  t->weakQueue_ = queue;
  t->weak_ = true;
  t->arm(Clock::now() + t->interval_);
  return t;
}

void Timer::arm(Clock::TimePoint when) {
  next_ = when;
  auto firing = std::make_shared<Firing>(shared_from_this());
  if (onMainLoop_) {
    entry_ = RunLoop::main().schedule(when, [firing] {
      firing->ran = true;
      firing->timer->onDeadline();
    });
    return;
  }
  // Other queues get the firing handed over when due. A repeating timer is
  // re-armed at hand-over, so a slow queue does not make it miss beats.
  entry_ = DelayedTasks::shared().schedule(when, [firing] {
    firing->ran = true;
    const std::shared_ptr<Timer>& self = firing->timer;
    std::shared_ptr<Queue> held;
    Queue* q = self->queue_;
    if (self->weak_) {
      held = self->weakQueue_.lock();
      q = held.get();
    }
    if (!q) {
      self->invalidate();
      return;
    }
    {
      std::lock_guard<std::mutex> lk(self->mu_);
      if (!self->valid_) return;
      self->entry_ = 0;
      if (self->repeats_) self->arm(self->nextAfter(self->next_));
    }
    // On the queue it runs as fire() does: one-shot timers end afterwards.
    auto handOver = std::make_shared<HandOver>();
    q->async([self, handOver] { self->fire(); });
  });
}

Clock::TimePoint Timer::nextAfter(Clock::TimePoint firedAt) const {
  Clock::TimePoint next = firedAt + interval_;
  const Clock::TimePoint now = Clock::now();
  if (next <= now) next = firedAt + ((now - firedAt) / interval_ + 1) * interval_;
  return next;
}

void Timer::runCallback(Callback& cb) {
  try {
    if (cb) cb(*this);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "timer callback threw: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "timer callback threw an unknown exception\n");
  }
}

// Main-loop firing: the callback runs first, then a repeating timer re-arms.
void Timer::onDeadline() {
  Callback cb;
  Clock::TimePoint firedAt;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (!valid_) return;
    entry_ = 0;
    firedAt = next_;
    cb = cb_;
  }
  runCallback(cb);
  Callback dropped;
  std::lock_guard<std::mutex> lk(mu_);
  if (!valid_ || entry_ != 0) return;  // invalidated, or re-armed meanwhile
  if (!repeats_) {
    valid_ = false;
    dropped = std::move(cb_);
    return;
  }
  arm(nextAfter(firedAt));
}

void Timer::dropUnrun() {
  Callback dropped;
  std::lock_guard<std::mutex> lk(mu_);
  if (!valid_) return;
  valid_ = false;
  entry_ = 0;
  dropped = std::move(cb_);
}

void Timer::invalidate() {
  Callback dropped;
  uint64_t entry;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (!valid_) return;
    valid_ = false;
    entry = entry_;
    entry_ = 0;
    dropped = std::move(cb_);
  }
  if (entry == 0) return;
  if (onMainLoop_) {
    RunLoop::main().cancel(entry);
  } else {
    DelayedTasks::shared().cancel(entry);
  }
}

bool Timer::isValid() const {
  std::lock_guard<std::mutex> lk(mu_);
  return valid_;
}

void Timer::fire() {
  Callback cb;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (!valid_) return;
    cb = cb_;
  }
  runCallback(cb);
  if (!repeats_) invalidate();
}

Clock::TimePoint Timer::fireDate() const {
  std::lock_guard<std::mutex> lk(mu_);
  return next_;
}

}  // namespace dispatch
