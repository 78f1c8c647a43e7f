/*
 * Tells time from the system clocks or, in virtual mode, from two stored counters.
 * advanceUnlessStopped() moves the counters from one scheduler deadline to the next, runs what is
 * due at each, and finishes at the target. HandOver objects count work passed to worker queues;
 * after each step the loop waits, for a limited time, until none is left, so that what a timer set
 * off can finish before time moves on. The scheduler list and the count have separate locks.
 */
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSteps.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/HandOver.h"

namespace dispatch {
namespace {

struct State {
  std::mutex mu;
  std::atomic<bool> virt{false};
  std::atomic<int64_t> monoNs{0};  // virtual monotonic time
  std::atomic<int64_t> wallNs{0};  // virtual wall time
  std::vector<Clock::Scheduler*> schedulers;
  std::mutex schedMu;
  std::mutex handOverMu;
  std::condition_variable handOverCv;
  int handOvers = 0;  // handed to worker queues and not yet run
};

State& state() {
  static State& s = *new State();  // process-wide: never destroyed
  return s;
}

int64_t realMonoNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
int64_t realWallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Time never goes back: a target already passed changes nothing. The wall clock moves by the same
// amount, not to the same value, so an offset made by setWallTime() stays.
void moveTo(int64_t monoTarget) {
  State& s = state();
  int64_t delta = monoTarget - s.monoNs.load();
  if (delta <= 0) return;
  s.monoNs.store(monoTarget);
  s.wallNs.fetch_add(delta);
}

}  // namespace

Clock::TimePoint Clock::now() {
  State& s = state();
  return TimePoint(Duration(s.virt.load() ? s.monoNs.load() : realMonoNs()));
}

Clock::WallTime Clock::wallNow() {
  State& s = state();
  return WallTime(Duration(s.virt.load() ? s.wallNs.load() : realWallNs()));
}

double Clock::wallSeconds() {
  return std::chrono::duration<double>(wallNow().time_since_epoch()).count();
}

int64_t Clock::wallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(wallNow().time_since_epoch())
      .count();
}

void Clock::useVirtual() {
  State& s = state();
  // A second call must not reset time that has been advanced.
  if (s.virt.load()) return;
  s.monoNs.store(realMonoNs());
  s.wallNs.store(realWallNs());
  // Set last, so that a thread seeing virtual mode finds both counters filled.
  s.virt.store(true);
}

void Clock::useReal() { state().virt.store(false); }

bool Clock::isVirtual() { return state().virt.load(); }

void Clock::setWallTime(WallTime t) { state().wallNs.store(t.time_since_epoch().count()); }

void Clock::advance(Duration d) {
  advanceUnlessStopped(d, nullptr);
}

// False only when `stop` ended it early, with time left at the last step reached. In real mode it
// returns true at once and moves nothing.
bool advanceUnlessStopped(Clock::Duration d, const std::function<bool()>& stop) {
  using TimePoint = Clock::TimePoint;
  using Scheduler = Clock::Scheduler;
  State& s = state();
  if (!s.virt.load()) return true;
  const int64_t target = s.monoNs.load() + d.count();
  for (;;) {
    if (stop && stop()) return false;
    std::optional<TimePoint> next;
    std::vector<Scheduler*> scheds;
    {
      std::lock_guard<std::mutex> lk(s.schedMu);
      // Works on a copy, so schedMu is free while schedulers run and their work may add or remove
      // schedulers without a deadlock.
      scheds = s.schedulers;
    }
    Scheduler* owner = nullptr;
    for (Scheduler* sc : scheds) {
      auto n = sc->nextDeadline();
      // On equal deadlines the scheduler registered first goes first; the other has its turn in
      // the next round.
      if (n && (!next || *n < *next)) {
        next = n;
        owner = sc;
      }
    }
    // A deadline exactly at the target still runs. From 0 to 30 with deadlines at 10 and 25, time
    // stops at 10, 25 and then 30.
    if (!next || next->time_since_epoch().count() > target) break;
    // An overdue deadline leaves the time as it is, and its work runs now.
    moveTo(next->time_since_epoch().count());
    // Let worker threads whose deadlines passed run before main-queue work
    // that is due at the same instant.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    owner->runDue(Clock::now());
    HandOver::awaitAll();
  }
  moveTo(target);
  // Threads in virtual waits look at the time about every millisecond, so this gives them a chance
  // to notice the target before the last wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  HandOver::awaitAll();
  return true;
}

HandOver::HandOver() {
  State& s = state();
  std::lock_guard lk(s.handOverMu);
  // Counted from construction, so the object has to exist before the work can start elsewhere, or
  // awaitAll() could see zero too early.
  ++s.handOvers;
}

HandOver::~HandOver() {
  State& s = state();
  std::lock_guard lk(s.handOverMu);
  if (--s.handOvers == 0)
    s.handOverCv.notify_all();
}

// Bounded: a task that waits for the main thread (which is in advance())
// must not hang it.
void HandOver::awaitAll() {
  State& s = state();
  std::unique_lock lk(s.handOverMu);
  // After 250 ms it returns even if work is still counted.
  s.handOverCv.wait_for(lk, std::chrono::milliseconds(250), [&] { return s.handOvers == 0; });
}

void Clock::addScheduler(Scheduler* sc) {
  State& s = state();
  std::lock_guard<std::mutex> lk(s.schedMu);
  s.schedulers.push_back(sc);
}

void Clock::removeScheduler(Scheduler* sc) {
  State& s = state();
  std::lock_guard<std::mutex> lk(s.schedMu);
  s.schedulers.erase(std::remove(s.schedulers.begin(), s.schedulers.end(), sc),
                     s.schedulers.end());
}

void Clock::sleepFor(Duration d) {
  if (!isVirtual()) {
    std::this_thread::sleep_for(d);
    return;
  }
  // Virtual time does not pass by itself, so this ends only when another thread advances the clock
  // or changes its mode.
  const TimePoint deadline = now() + d;
  while (now() < deadline) std::this_thread::sleep_for(kVirtualPoll);
}

}  // namespace dispatch
