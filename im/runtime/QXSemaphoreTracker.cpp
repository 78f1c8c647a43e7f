/*
 * Lets threads block under a text key until another thread settles that key with a state and an
 * integer result. A wait finds or registers a shared semaphore under the map's lock, blocks on it
 * without that lock, then removes the entry and returns the state. Notifying and cancelling look
 * the semaphore up under the same lock and settle it, so an answer given after registration but
 * before the wait is kept. The map's lock is taken before a semaphore's own mutex or the
 * waiter-count mutex.
 */
#include "im/runtime/QXSemaphoreTracker.h"

#include <chrono>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"

namespace quillon {

using QXSemaphore = QXSemaphoreTracker::QXSemaphore;

QXSemaphore::QXSemaphore() = default;

QXSemaphore::~QXSemaphore() { cancel(); }

void QXSemaphore::settle(int32_t state, const int32_t* result) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    state_ = state;
    // Without a result the previous value stays, initially 0.
    if (result) result_ = *result;
  }
  cv_.notify_all();
}

void QXSemaphore::arm() {
  std::lock_guard<std::mutex> lk(mu_);
  state_ = WAITING;
}

int32_t QXSemaphore::waitArmed(int32_t* result, int64_t timeoutMs) {
  std::unique_lock<std::mutex> lk(mu_);
  // An already settled semaphore passes this test at once, and a spurious wake-up goes back to
  // sleep.
  auto done = [this] { return state_ != WAITING; };
  if (timeoutMs <= 0) {
    cv_.wait(lk, done);
  } else {
    dispatch::Clock::waitFor(cv_, lk, std::chrono::milliseconds(timeoutMs), done);
  }
  // Written on a timeout too: if nothing was delivered, the caller's variable becomes 0.
  if (result) *result = result_;
  return state_;
}

int32_t QXSemaphore::waitArmedUntil(int32_t* result, std::chrono::nanoseconds deadline,
                                    std::chrono::microseconds watch) {
  if (watch.count() > 0) {
    const auto until = std::chrono::steady_clock::now() + watch;
    while (state_.load(std::memory_order_acquire) == WAITING &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
  }
  // settle() stores the state before the result, so a change seen while watching does not yet mean
  // the result is there. Taking the mutex waits for settle() to finish both.
  std::unique_lock<std::mutex> lk(mu_);
  dispatch::Clock::waitUntil(cv_, lk, dispatch::Clock::TimePoint(deadline),
                             [this] { return state_ != WAITING; });
  if (result) *result = result_;
  return state_;
}

int32_t QXSemaphore::wait(int64_t timeoutMs) {
  // Arming discards an answer that came earlier; waitArmed() alone keeps it.
  arm();
  return waitArmed(nullptr, timeoutMs);
}

int32_t QXSemaphore::wait(int32_t& result, int64_t timeoutMs) {
  arm();
  return waitArmed(&result, timeoutMs);
}

void QXSemaphore::cancel() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    // An idle semaphore stays idle here, whereas cancel(result) settles it from any state.
    if (state_ == IDLE) return;
    state_ = CANCELLED;
  }
  cv_.notify_all();
}

void QXSemaphore::notify() { settle(NOTIFIED, nullptr); }
void QXSemaphore::notify(int32_t result) { settle(NOTIFIED, &result); }
void QXSemaphore::cancel(int32_t result) { settle(CANCELLED, &result); }

int32_t QXSemaphore::state() const {
  std::lock_guard<std::mutex> lk(mu_);
  return state_;
}

QXSemaphoreTracker::QXSemaphoreTracker() = default;

QXSemaphoreTracker::~QXSemaphoreTracker() {
  cancelAll();
  // Taken only after cancelAll() has released the map's lock, because departing waiters need both
  // to get out.
  std::unique_lock<std::mutex> lk(waitersMu_);
  waitersGone_.wait(lk, [this] { return waiters_ == 0; });
}

size_t QXSemaphoreTracker::waiterCount() const {
  std::lock_guard<std::mutex> lk(waitersMu_);
  return waiters_;
}

bool QXSemaphoreTracker::prepare(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lk(waits_.mutex());
  if (closed_) return false;
  auto& m = waits_.data();
  auto it = m.find(key);
  // A registration whose answer is already in but was never collected is
  // stale for a new request: replace it.
  if (it != m.end() && it->second->state() == QXSemaphore::WAITING) return false;
  auto sem = std::make_shared<QXSemaphore>();
  sem->arm();
  // Replacing the entry drops only the map's reference; a waiter still returning from the old
  // semaphore holds its own.
  m[key] = sem;
  return true;
}

bool QXSemaphoreTracker::forget(const std::string& key) {
  std::shared_ptr<QXSemaphore> sem;
  {
    std::lock_guard<std::recursive_mutex> lk(waits_.mutex());
    auto& m = waits_.data();
    auto it = m.find(key);
    if (it == m.end()) return false;
    sem = it->second;
    m.erase(it);
  }
  // The local reference keeps the semaphore alive after the erase, so blocked waiters can still be
  // woken.
  sem->cancel();
  return true;
}

int32_t QXSemaphoreTracker::wait(const std::string& key, int64_t timeoutMs) {
  int32_t ignored = 0;
  return wait(key, ignored, timeoutMs);
}

int32_t QXSemaphoreTracker::wait(const std::string& key, int32_t& result, int64_t timeoutMs,
                                 std::chrono::microseconds watch) {
  // With no deadline the watch time is not used.
  if (timeoutMs <= 0) return waitOn(key, result, nullptr, watch);
  // The limit counts from the call, before registration.
  const auto deadline =
      (dispatch::Clock::now() + std::chrono::milliseconds(timeoutMs)).time_since_epoch();
  // A 300 ms limit at clock time 1000 gives 1300; 20 ms spent getting the map's lock leaves 280 to
  // wait.
  return waitOn(key, result, &deadline, watch);
}

int32_t QXSemaphoreTracker::waitUntil(const std::string& key, int32_t& result,
                                      std::chrono::nanoseconds deadlineSinceEpoch,
                                      std::chrono::microseconds watch) {
  return waitOn(key, result, &deadlineSinceEpoch, watch);
}

int32_t QXSemaphoreTracker::waitOn(const std::string& key, int32_t& result,
                                   const std::chrono::nanoseconds* deadline,
                                   std::chrono::microseconds watch) {
  std::shared_ptr<QXSemaphore> sem;
  {
    std::lock_guard<std::recursive_mutex> lk(waits_.mutex());
    if (closed_) {
      result = closedResult_;
      return QXSemaphore::CANCELLED;
    }
    auto& m = waits_.data();
    auto it = m.find(key);
    if (it != m.end()) {
      sem = it->second;  // prepared earlier, or shared with another waiter
    } else {
      // Armed while the lock is held, so an answer right after registration
      // is never lost.
      sem = std::make_shared<QXSemaphore>();
      sem->arm();
      m.emplace(key, sem);
    }
    // Counted before the map's lock is released, so once the destructor's cancelAll() has reached
    // this entry, its waiter is already in the count.
    std::lock_guard<std::mutex> wl(waitersMu_);
    ++waiters_;
  }
  const int32_t state =
      deadline ? sem->waitArmedUntil(&result, *deadline, watch) : sem->waitArmed(&result, 0);
  {
    std::lock_guard<std::recursive_mutex> lk(waits_.mutex());
    auto& m = waits_.data();
    auto it = m.find(key);
    // Waiters can share a semaphore: the first to leave erases it, and a new request may then
    // register the same key. Comparing pointers keeps the second from erasing that newer entry.
    if (it != m.end() && it->second == sem) m.erase(it);
  }
  {
    std::lock_guard<std::mutex> lk(waitersMu_);
    --waiters_;
    // Signalled with the mutex held, so the destructor cannot see zero and destroy the condition
    // variable during this call.
    waitersGone_.notify_all();
  }
  return state;
}

std::shared_ptr<QXSemaphore> QXSemaphoreTracker::lookup(const std::string& key) const {
  std::shared_ptr<QXSemaphore> sem;
  // An absent key leaves the pointer null, which callers test.
  waits_.find(key, sem);
  return sem;
}

bool QXSemaphoreTracker::hasKey(const std::string& key) const { return waits_.contains(key); }

bool QXSemaphoreTracker::notify(const std::string& key) {
  // Held across lookup and settling, so the entry cannot be removed or replaced in between;
  // lookup() locks again, which the recursive mutex allows. True means the key was registered, not
  // that a wait will collect the answer.
  std::lock_guard<std::recursive_mutex> lk(waits_.mutex());
  auto sem = lookup(key);
  if (!sem) return false;
  sem->notify();
  return true;
}

bool QXSemaphoreTracker::notify(const std::string& key, int32_t result) {
  std::lock_guard<std::recursive_mutex> lk(waits_.mutex());
  auto sem = lookup(key);
  if (!sem) return false;
  sem->notify(result);
  return true;
}

bool QXSemaphoreTracker::cancel(const std::string& key, int32_t result) {
  std::lock_guard<std::recursive_mutex> lk(waits_.mutex());
  auto sem = lookup(key);
  if (!sem) return false;
  sem->cancel(result);
  return true;
}

size_t QXSemaphoreTracker::size() const { return waits_.size(); }

void QXSemaphoreTracker::cancelAll() {
  waits_.withLock([&] {
    // Entries stay in the map; each waiter removes its own on leaving.
    for (auto& entry : waits_.data()) entry.second->cancel();
  });
}

void QXSemaphoreTracker::cancelAll(int32_t result) {
  waits_.withLock([&] {
    for (auto& entry : waits_.data()) entry.second->cancel(result);
  });
}

void QXSemaphoreTracker::close(int32_t result) {
  waits_.withLock([&] {
    // Set in the same locked step as the cancelling: a wait has either registered already and is
    // cancelled below, or finds the flag and returns at once.
    closed_ = true;
    closedResult_ = result;
    for (auto& entry : waits_.data()) entry.second->cancel(result);
  });
}

}  // namespace quillon
