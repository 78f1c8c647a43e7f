#include "im/runtime/QXTimer.h"

#include <future>
#include <mutex>

#include "im/runtime/QXSemaphoreTracker.h"
#include "im/runtime/QXTaskQueue.h"
#include "platform/dispatch/Clock.h"

namespace quillon {

using QXSemaphore = QXSemaphoreTracker::QXSemaphore;

// Runs hold this, not the timer, so a run never touches a destroyed timer.
struct QXTimer::Shared {
  std::mutex mu;
  Callback callback;
  std::shared_ptr<QXSemaphore> current;  // the armed run, if any
  QXTaskQueueThread worker;

  void post(std::shared_ptr<Shared> self, int32_t delayMs) {
    // Caller holds mu. The semaphore is armed now, so a cancel arriving
    // before the run starts to wait makes it report at once.
    auto sem = std::make_shared<QXSemaphore>();
    sem->arm();
    current = sem;
    Callback cb = callback;
    // The delay counts from now, not from when the worker gets to the run.
    const auto deadline =
        (dispatch::Clock::now() + std::chrono::milliseconds(delayMs)).time_since_epoch();
    worker.addTask([self, sem, cb, deadline] {
      const int32_t state = sem->waitArmedUntil(nullptr, deadline);
      if (cb) cb(state == QXSemaphore::WAITING ? TIMEOUT : CANCELLED);
      std::lock_guard<std::mutex> lk(self->mu);
      if (self->current == sem) self->current.reset();
    });
  }
  void cancelLocked() {
    if (current) {
      current->cancel();
      current.reset();
    }
  }
};

QXTimer::QXTimer(int32_t delayMs, Callback callback) : shared_(std::make_shared<Shared>()) {
  std::lock_guard<std::mutex> lk(shared_->mu);
  shared_->callback = std::move(callback);
  if (delayMs > 0) shared_->post(shared_, delayMs);
}

QXTimer::~QXTimer() {
  cancel();
  if (shared_->worker.isCurrentThread()) return;  // misuse: avoid a self-deadlock
  // Every run posted so far has reported once this barrier has run.
  std::promise<void> done;
  shared_->worker.addTask([&done] { done.set_value(); });
  done.get_future().wait();
  // Runs a callback may have posted meanwhile would keep the shared state
  // alive through their captures; drop them.
  shared_->worker.clear();
}

void QXTimer::start(int32_t delayMs, Callback callback) {
  std::lock_guard<std::mutex> lk(shared_->mu);
  shared_->cancelLocked();
  if (delayMs <= 0) return;
  shared_->callback = std::move(callback);
  shared_->post(shared_, delayMs);
}

void QXTimer::cancel() {
  std::lock_guard<std::mutex> lk(shared_->mu);
  shared_->cancelLocked();
}

bool QXTimer::isArmed() const {
  std::lock_guard<std::mutex> lk(shared_->mu);
  return shared_->current != nullptr;
}

}  // namespace quillon
