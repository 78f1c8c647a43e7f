#include "platform/dispatch/DelayedTasks.h"

#include "platform/dispatch/PendingWork.h"

#include <vector>

namespace dispatch {

DelayedTasks& DelayedTasks::shared() {
  // Leaked on purpose: the timer thread may outlive static destruction.
  static DelayedTasks* d = new DelayedTasks();
  return *d;
}

DelayedTasks::DelayedTasks() {
  Clock::addScheduler(this);
  thread_ = std::thread([this] { loop(); });
  thread_.detach();
}

uint64_t DelayedTasks::schedule(Clock::TimePoint when, Task handOff) {
  std::lock_guard<std::mutex> lk(mu_);
  const uint64_t id = nextSeq_++;
  const int64_t ns = when.time_since_epoch().count();
  entries_.emplace(Key{ns, id}, std::move(handOff));
  deadlines_.emplace(id, ns);
  cv_.notify_all();
  return id;
}

bool DelayedTasks::cancel(uint64_t id) {
  Task dropped;  // destroyed outside the lock
  std::lock_guard<std::mutex> lk(mu_);
  auto it = deadlines_.find(id);
  if (it == deadlines_.end()) return false;
  auto e = entries_.find(Key{it->second, id});
  if (e != entries_.end()) {
    dropped = std::move(e->second);
    entries_.erase(e);
  }
  deadlines_.erase(it);
  return true;
}

void DelayedTasks::clear() {
  std::map<Key, Task> dropped;
  std::lock_guard<std::mutex> lk(mu_);
  dropped.swap(entries_);
  deadlines_.clear();
}

std::optional<Clock::TimePoint> DelayedTasks::nextDeadline() {
  std::lock_guard<std::mutex> lk(mu_);
  if (entries_.empty()) return std::nullopt;
  return Clock::TimePoint(Clock::Duration(entries_.begin()->first.first));
}

void DelayedTasks::runDue(Clock::TimePoint now) {
  std::vector<Task> due;
  {
    std::lock_guard<std::mutex> lk(mu_);
    const int64_t limit = now.time_since_epoch().count();
    while (!entries_.empty() && entries_.begin()->first.first <= limit) {
      auto it = entries_.begin();
      deadlines_.erase(it->first.second);
      due.push_back(std::move(it->second));
      entries_.erase(it);
    }
  }
  // On the virtual clock this runs on the thread that moves time, often the
  // main thread: what falls due is delayed work, which opens none.
  PendingWork::Unopened unopened;
  for (Task& t : due) t();
}

void DelayedTasks::loop() {
  std::unique_lock<std::mutex> lk(mu_);
  for (;;) {
    if (entries_.empty()) {
      // Woken by schedule(); the time-out also notices a switch of clock mode.
      cv_.wait_for(lk, std::chrono::milliseconds(50));
      continue;
    }
    const int64_t first = entries_.begin()->first.first;
    // On the virtual clock only advance() runs entries, so it sees every
    // re-armed deadline in order.
    if (!Clock::isVirtual() && Clock::now().time_since_epoch().count() >= first) {
      lk.unlock();
      runDue(Clock::now());
      lk.lock();
      continue;
    }
    if (Clock::isVirtual()) {
      // Poll only to notice a switch back to the real clock.
      cv_.wait_for(lk, std::chrono::milliseconds(20));
    } else {
      const auto wait = std::chrono::nanoseconds(first - Clock::now().time_since_epoch().count());
      cv_.wait_for(lk, std::min<std::chrono::nanoseconds>(wait, std::chrono::milliseconds(50)));
    }
  }
}

}  // namespace dispatch
