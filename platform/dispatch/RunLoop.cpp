#include "platform/dispatch/RunLoop.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/DelayedTasks.h"
#include "platform/dispatch/PendingWork.h"

namespace dispatch {

namespace {

int64_t ticks(Clock::TimePoint t) { return t.time_since_epoch().count(); }

// A task that throws must not take the main thread down with it. What it
// handed to worker queues is one piece of work, ended with the task.
void runGuarded(RunLoop::Task& t) {
  try {
    t();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "main queue task threw: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "main queue task threw an unknown exception\n");
  }
  PendingWork::endTurn();
}

// A timer's firing or a delayed task is no one's command: what it hands to a
// worker queue opens no work.
void runTimed(RunLoop::Task& t) {
  PendingWork::Unopened unopened;
  runGuarded(t);
}

}  // namespace

struct RunLoop::Impl final : Clock::Scheduler {
  using Key = std::pair<int64_t, uint64_t>;  // deadline ns, sequence

  mutable std::mutex mu;
  std::condition_variable cv;
  std::deque<Task> tasks;
  std::map<Key, Task> timed;
  std::unordered_map<uint64_t, int64_t> deadlines;
  uint64_t nextSeq = 1;
  bool stopRequested = false;
  // Deadlines up to here were handed to the pumping thread by an advance() on
  // another thread; advance() no longer waits for them.
  int64_t releasedUpTo = INT64_MIN;
  std::atomic<std::thread::id> mainId{};     // the claimed main thread
  std::atomic<std::thread::id> initialId{};  // the initial thread, once it asked
  Task turnEnd;  // set on the main thread, run only there

  void endTurn() {
    if (turnEnd) runGuarded(turnEnd);
  }

  void claimMain();

  // A claim lasts as long as its thread: a thread made later may get the
  // ended one's id.
  static void dropClaimAtThreadEnd(void* impl) {
    auto self = std::this_thread::get_id();
    static_cast<Impl*>(impl)->mainId.compare_exchange_strong(self, std::thread::id{});
  }

  bool onMain() {
    const auto current = mainId.load(std::memory_order_acquire);
    if (current != std::thread::id{})
      return current == std::this_thread::get_id();
    return onInitialThread();
  }

  // The process's initial thread, whose kernel id is the process's: noted by
  // its first ask, so that a program that never claims asks the kernel no
  // more than once there.
  bool onInitialThread() {
    const auto self = std::this_thread::get_id();
    const auto known = initialId.load(std::memory_order_acquire);
    if (known != std::thread::id{})
      return known == self;
    if (static_cast<pid_t>(::syscall(SYS_gettid)) != ::getpid())
      return false;
    initialId.store(self, std::memory_order_release);
    return true;
  }

  // Runs the tasks queued at entry, then the timers due at entry (those
  // scheduled while the pass runs wait for the next pass). Returns whether
  // anything ran.
  bool runPass() {
    std::deque<Task> batch;
    uint64_t seqLimit;
    {
      std::lock_guard<std::mutex> lk(mu);
      batch.swap(tasks);
      seqLimit = nextSeq;
    }
    bool ran = !batch.empty();
    for (Task& t : batch) runGuarded(t);
    batch.clear();
    const int64_t now = ticks(Clock::now());
    for (;;) {
      Task t;
      {
        std::lock_guard<std::mutex> lk(mu);
        auto it = timed.begin();
        while (it != timed.end() && it->first.first <= now && it->first.second >= seqLimit) ++it;
        if (it == timed.end() || it->first.first > now) break;
        deadlines.erase(it->first.second);
        t = std::move(it->second);
        timed.erase(it);
      }
      ran = true;
      runTimed(t);
    }
    endTurn();
    return ran;
  }

  bool hasWorkNow() const {
    std::lock_guard<std::mutex> lk(mu);
    return !tasks.empty() || (!timed.empty() && timed.begin()->first.first <= ticks(Clock::now()));
  }

  // Waits (real time) until work is posted, the next real-mode deadline comes,
  // stop() is called or `until` passes.
  void waitForWork(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lk(mu);
    if (!tasks.empty() || stopRequested) return;
    auto limit = until;
    if (!timed.empty()) {
      const int64_t first = timed.begin()->first.first;
      const int64_t now = ticks(Clock::now());
      if (first <= now) return;
      if (!Clock::isVirtual()) {
        limit = std::min(limit, std::chrono::steady_clock::now() + std::chrono::nanoseconds(first - now));
      }
    }
    // Bounded so a switch of clock mode is noticed (posts and advance() notify).
    const auto cap = Clock::isVirtual() ? std::chrono::milliseconds(20) : std::chrono::milliseconds(1000);
    limit = std::min(limit, std::chrono::steady_clock::now() + cap);
    cv.wait_until(lk, limit);
  }

  std::optional<Clock::TimePoint> nextDeadline() override {
    std::lock_guard<std::mutex> lk(mu);
    for (const auto& [key, task] : timed) {
      if (key.first > releasedUpTo) return Clock::TimePoint(Clock::Duration(key.first));
    }
    return std::nullopt;
  }

  void runDue(Clock::TimePoint now) override {
    if (onMain()) {
      runPass();
      // Work the fired timers queued for the main queue runs before later deadlines.
      std::deque<Task> batch;
      {
        std::lock_guard<std::mutex> lk(mu);
        batch.swap(tasks);
      }
      for (Task& t : batch) runGuarded(t);
      if (!batch.empty()) endTurn();
      return;
    }
    // Not on the main thread: leave the work to whoever pumps the loop.
    std::lock_guard<std::mutex> lk(mu);
    releasedUpTo = std::max(releasedUpTo, ticks(now));
    cv.notify_all();
  }
};

namespace {

pthread_key_t claimEndKey() {
  static const pthread_key_t key = [] {
    pthread_key_t k;
    if (pthread_key_create(&k, &RunLoop::Impl::dropClaimAtThreadEnd) != 0)
      std::abort();
    return k;
  }();
  return key;
}
// Made as the program starts, among the first keys, whose values sit in the
// thread's own descriptor rather than a block on the heap.
const pthread_key_t kClaimEndKeyAtStart = claimEndKey();

}  // namespace

void RunLoop::Impl::claimMain() {
  mainId.store(std::this_thread::get_id(), std::memory_order_release);
  pthread_setspecific(claimEndKey(), this);
}

RunLoop::RunLoop() : impl_(new Impl()) { Clock::addScheduler(impl_); }

RunLoop& RunLoop::main() {
  // Leaked on purpose: worker threads may post to it during exit.
  static RunLoop* loop = new RunLoop();
  return *loop;
}

void RunLoop::post(Task t) {
  // Work a worker carries stays open until the task has run on the main thread.
  t = PendingWork::held(std::move(t), false);
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->tasks.push_back(std::move(t));
  impl_->cv.notify_all();
}

RunLoop::TimerId RunLoop::schedule(Clock::TimePoint when, Task t) {
  std::lock_guard<std::mutex> lk(impl_->mu);
  const uint64_t id = impl_->nextSeq++;
  impl_->timed.emplace(Impl::Key{ticks(when), id}, std::move(t));
  impl_->deadlines.emplace(id, ticks(when));
  impl_->cv.notify_all();
  return id;
}

bool RunLoop::cancel(TimerId id) {
  Task dropped;  // destroyed after the lock is released
  std::lock_guard<std::mutex> lk(impl_->mu);
  auto it = impl_->deadlines.find(id);
  if (it == impl_->deadlines.end()) return false;
  auto e = impl_->timed.find(Impl::Key{it->second, id});
  if (e != impl_->timed.end()) {
    dropped = std::move(e->second);
    impl_->timed.erase(e);
  }
  impl_->deadlines.erase(it);
  return true;
}

size_t RunLoop::pendingCount() const {
  std::lock_guard<std::mutex> lk(impl_->mu);
  return impl_->tasks.size() + impl_->timed.size();
}

void RunLoop::run() {
  impl_->claimMain();
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(impl_->mu);
      if (impl_->stopRequested) {
        impl_->stopRequested = false;
        return;
      }
    }
    impl_->runPass();
    impl_->waitForWork(std::chrono::steady_clock::now() + std::chrono::hours(1));
  }
}

void RunLoop::stop() {
  std::lock_guard<std::mutex> lk(impl_->mu);
  impl_->stopRequested = true;
  impl_->cv.notify_all();
}

bool RunLoop::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  impl_->claimMain();
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    impl_->runPass();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    if (!impl_->hasWorkNow()) impl_->waitForWork(end);
  }
}

void RunLoop::drain() {
  impl_->claimMain();
  for (int i = 0; i < kMaxDrainPasses; ++i) {
    impl_->runPass();
    if (!impl_->hasWorkNow()) return;
  }
}

void RunLoop::setTurnEndHook(Task hook) { impl_->turnEnd = std::move(hook); }

void RunLoop::claimMainThread() { impl_->claimMain(); }

bool RunLoop::isMainThread() const { return impl_->onMain(); }

void RunLoop::forgetClaimForTesting() { impl_->mainId.store(std::thread::id{}); }

void RunLoop::discardPending() {
  // The tasks are destroyed outside the lock: a destructor may cancel a timer
  // or queue a task. What those queue goes in a later pass, up to the drain's
  // bound of passes (a destructor that queues again each time would be a
  // cycle of its own).
  for (int pass = 0; pass < kMaxDrainPasses; ++pass) {
    std::deque<Task> tasks;
    std::map<Impl::Key, Task> timed;
    {
      std::lock_guard<std::mutex> lk(impl_->mu);
      if (impl_->tasks.empty() && impl_->timed.empty())
        return;
      tasks.swap(impl_->tasks);
      timed.swap(impl_->timed);
      impl_->deadlines.clear();
    }
  }
}

void RunLoop::resetForTesting() {
  discardPending();
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->stopRequested = false;
    impl_->releasedUpTo = INT64_MIN;
  }
  DelayedTasks::shared().clear();
}

}  // namespace dispatch
