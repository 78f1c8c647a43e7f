#pragma once
// Keyed waits: a requesting thread waits under a text key until the thread
// that handles the answer notifies (or cancels) that key, or time runs out.
//
// Answers can arrive before the requester starts to wait, so requests use the
// register-then-wait form: prepare(key) before the request goes out, then
// wait(key, ...). A notify that lands in between is kept and returned by the
// wait at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "im/runtime/QXMap.h"

namespace quillon {

class QXSemaphoreTracker {
 public:
  class QXSemaphore {
   public:
    enum State : int32_t { IDLE = -1, NOTIFIED = 0, WAITING = 1, CANCELLED = 2 };

    QXSemaphore();
    // A semaphore that is not idle is cancelled first, waking every waiter.
    virtual ~QXSemaphore();
    QXSemaphore(const QXSemaphore&) = delete;
    QXSemaphore& operator=(const QXSemaphore&) = delete;

    // Enters the waiting state and blocks until notified, cancelled or the
    // timeout (ms; 0 or less: no limit) passes. Returns the final state:
    // 0 notified, 1 timed out, 2 cancelled.
    int32_t wait(int64_t timeoutMs);
    int32_t wait(int32_t& result, int64_t timeoutMs);
    // When not idle: cancelled, every waiter woken.
    void cancel();

    // Puts an idle semaphore into the waiting state without blocking, so a
    // notify or cancel from now on is kept for waitArmed().
    void arm();
    // Blocks while the state is waiting; does not reset a state already set.
    int32_t waitArmed(int32_t* result, int64_t timeoutMs);
    // As waitArmed, with an absolute deadline on dispatch::Clock. With
    // `watch`, watches the state that long (real time) before sleeping.
    int32_t waitArmedUntil(int32_t* result, std::chrono::nanoseconds deadlineSinceEpoch,
                           std::chrono::microseconds watch = {});
    void notify();
    void notify(int32_t result);
    void cancel(int32_t result);
    int32_t state() const;

   private:
    void settle(int32_t state, const int32_t* result);
    mutable std::mutex mu_;
    std::condition_variable cv_;
    // Written under mu_; read without it only by a watching waiter.
    std::atomic<int32_t> state_{IDLE};
    int32_t result_ = 0;
  };

  QXSemaphoreTracker();
  // Cancels every wait (without result) and returns once every waiter has
  // left, so none touches the tracker after it is gone.
  virtual ~QXSemaphoreTracker();

  // Registers a wait under `key` now; the later wait() picks it up. A key
  // that already has a live wait is shared. Returns true when a new
  // registration was made.
  bool prepare(const std::string& key);
  // Drops a registration made by prepare() that will not be waited on (the
  // request could not be sent). Waiters already blocked are cancelled.
  bool forget(const std::string& key);

  // Waits under the key; returns 0 notified, 1 timed out, 2 cancelled.
  // With `watch`, an answer expected within that much real time is watched
  // for before the thread sleeps (waking a sleeping thread costs more).
  int32_t wait(const std::string& key, int64_t timeoutMs);
  int32_t wait(const std::string& key, int32_t& result, int64_t timeoutMs,
               std::chrono::microseconds watch = {});
  // As wait(), until an absolute deadline on dispatch::Clock (since its
  // epoch); a deadline already past ends a wait not yet settled at once.
  int32_t waitUntil(const std::string& key, int32_t& result,
                    std::chrono::nanoseconds deadlineSinceEpoch,
                    std::chrono::microseconds watch = {});

  bool hasKey(const std::string& key) const;
  bool notify(const std::string& key);
  bool notify(const std::string& key, int32_t result);
  bool cancel(const std::string& key, int32_t result);
  size_t size() const;
  void cancelAll();
  void cancelAll(int32_t result);
  // Cancels every wait with `result`, and every later wait ends at once the
  // same way (prepare() registers nothing): for an owner going away while
  // its threads may still begin a wait, which would otherwise run its time.
  void close(int32_t result);
  // Threads currently inside wait().
  size_t waiterCount() const;

 private:
  // The waits above: until the deadline, or with no limit when there is none.
  int32_t waitOn(const std::string& key, int32_t& result, const std::chrono::nanoseconds* deadline,
                 std::chrono::microseconds watch);
  std::shared_ptr<QXSemaphore> lookup(const std::string& key) const;
  QXMap<std::string, std::shared_ptr<QXSemaphore>> waits_;
  mutable std::mutex waitersMu_;
  std::condition_variable waitersGone_;
  size_t waiters_ = 0;
  // Set under the waits' lock by close().
  bool closed_ = false;
  int32_t closedResult_ = 0;
};

}  // namespace quillon
