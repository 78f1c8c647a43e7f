#pragma once
// All time in the app and the IM core goes through dispatch::Clock.
// Production uses the real clocks. Tests switch to a virtual clock and move it
// with advance(): due main-queue timers and delayed tasks fire in deadline
// order, and threads in timed waits wake once virtual time passes their deadline.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace dispatch {

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  // Monotonic time (steady_clock epoch in real mode).
  using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
  using WallTime = std::chrono::time_point<std::chrono::system_clock, Duration>;

  // Something that holds timed work to run when virtual time passes it
  // (the main run loop registers itself).
  class Scheduler {
   public:
    virtual ~Scheduler() = default;
    // Earliest pending deadline, if any.
    virtual std::optional<TimePoint> nextDeadline() = 0;
    // Runs everything due at or before `now`.
    virtual void runDue(TimePoint now) = 0;
  };

  static TimePoint now();
  static WallTime wallNow();
  // Seconds since 1970 as a double (NSDate's timeIntervalSince1970).
  static double wallSeconds();
  // Milliseconds since 1970.
  static int64_t wallMillis();

  // Virtual mode: time stands still until advance(). Starts at the current
  // real times unless set.
  static void useVirtual();
  static void useReal();
  static bool isVirtual();
  // Virtual mode only: sets the wall-clock reading (monotonic time unaffected).
  static void setWallTime(WallTime t);
  // Virtual mode only: moves time forward by `d`, stepping through every
  // scheduler deadline inside the interval in order and running what is due.
  // Call it from the main thread in tests.
  static void advance(Duration d);

  static void addScheduler(Scheduler* s);
  static void removeScheduler(Scheduler* s);

  // Timed waits that honour virtual time. Return pred()'s final value.
  template <class Pred>
  static bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk,
                        TimePoint deadline, Pred pred) {
    return waitLoop(cv, lk, deadline, pred);
  }
  template <class Pred>
  static bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, Duration d,
                      Pred pred) {
    return waitUntil(cv, lk, now() + d, pred);
  }
  template <class Lock, class Pred>
  static bool waitUntil(std::condition_variable_any& cv, Lock& lk, TimePoint deadline, Pred pred) {
    return waitLoop(cv, lk, deadline, pred);
  }
  // Sleeps the calling thread for `d` of clock time.
  static void sleepFor(Duration d);

 private:
  static constexpr std::chrono::milliseconds kVirtualPoll{1};
  // The wait behind both waitUntil() forms: virtual time is polled, real time
  // waited for up to the deadline.
  template <class Cv, class Lock, class Pred>
  static bool waitLoop(Cv& cv, Lock& lk, TimePoint deadline, Pred& pred) {
    while (!pred()) {
      if (now() >= deadline) return pred();
      if (isVirtual()) {
        cv.wait_for(lk, kVirtualPoll);
      } else {
        cv.wait_until(lk, toSteady(deadline));
      }
    }
    return true;
  }
  static std::chrono::steady_clock::time_point toSteady(TimePoint t) {
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(t.time_since_epoch()));
  }
};

// Convenience: seconds as a clock duration (accepts fractions, e.g. 0.05).
inline Clock::Duration seconds(double s) {
  return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
}

}  // namespace dispatch
