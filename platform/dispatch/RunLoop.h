#pragma once
// The main run loop: the main thread pumps it (run()/runUntil()/drain()) and
// runs the main queue's work, delayed tasks and timers there.
//
// Which thread is the main thread is decided on purpose, never by who asks
// first: each program claims its main thread as it starts (claimMainThread(),
// on the thread main() runs on), and pumping claims it too. Without a claim
// (before the first, or once the claiming thread has ended) the process's
// initial thread is the main thread and no other: a worker that asks before
// the main thread has done anything (a transfer's completion at launch) is
// not taken for it, which would leave the work it hands on open for good,
// and code on the initial thread before the claim (a static initializer)
// is on the main thread as it will be after. (Answering false everywhere
// until a claim would send that code to a main queue that no one runs yet:
// a Queue::main().sync() there would wait for good.)
//
// Delayed work and timers are kept in deadline order (ties in posting order).
// In real mode they run when the loop is pumped and their time has come; on
// the virtual clock Clock::advance() steps through them in order.

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/dispatch/Clock.h"

namespace dispatch {

class RunLoop {
 public:
  using Task = std::function<void()>;
  // Identifies a scheduled task so it can be cancelled; 0 is never used.
  using TimerId = uint64_t;

  static RunLoop& main();

  // Runs until stop() is called (a stop() issued before run() ends the next
  // run() at once).
  void run();
  void stop();
  // Pumps the main queue until `pred` holds or `timeout` of real time passes
  // (real time, so it also bounds tests running on the virtual clock; the
  // default is generous so a loaded machine does not fail a slow wait).
  // Returns pred()'s final value.
  bool runUntil(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
  // Runs what is due now and returns. Each pass runs the tasks queued when the
  // pass began plus the timers due then; passes repeat while work keeps
  // arriving, at most kMaxDrainPasses times, so a task that re-posts itself
  // cannot keep drain() from returning.
  void drain();
  static constexpr int kMaxDrainPasses = 100;
  // Makes the calling thread the main thread. A program calls it first thing
  // in main() (the tests' support does so before any test). run(),
  // runUntil() and drain() claim the thread that calls them, as that thread
  // runs the main queue's work from then on: a thread pumping the loop
  // moves the main thread to itself. A claim ends with its thread.
  void claimMainThread();
  // True on the main thread: the thread that last claimed it (or pumped the
  // loop) while that thread runs, else the process's initial thread only.
  bool isMainThread() const;

  // Queues `t` to run on the main thread.
  void post(Task t);
  // Schedules `t` on the main thread at clock time `when`.
  TimerId schedule(Clock::TimePoint when, Task t);
  // Drops a scheduled task that has not started; false when it is unknown.
  bool cancel(TimerId id);
  // Number of queued plus scheduled tasks.
  size_t pendingCount() const;

  // Runs `hook` on the main thread at the end of every turn of the loop (each
  // pass of run(), runUntil(), drain() and of a virtual-clock step), before
  // the loop waits or returns: the UI layer lays out what needs it there.
  // One hook; a later call replaces it.
  void setTurnEndHook(Task hook);

  // A program's end: drops every task and timer the main queue still holds,
  // unrun, so what they hold (a screen a delayed call keeps alive) is
  // released now, on the calling thread, rather than held by the loop for
  // the rest of the process. A task queued while the dropped ones are
  // destroyed is dropped too.
  void discardPending();

  // Tests: drops every queued task and timer (main queue and delayed worker
  // tasks) and clears a pending stop().
  void resetForTesting();
  // Tests: forgets the claim, as at the process's start (the initial thread
  // is the main thread again until a claim).
  void forgetClaimForTesting();

  struct Impl;

 private:
  RunLoop();
  Impl* impl_;  // lives for the whole process
};

}  // namespace dispatch
