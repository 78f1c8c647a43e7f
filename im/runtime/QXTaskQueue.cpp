#include "im/runtime/QXTaskQueue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <numeric>
#include <stdexcept>
#include <system_error>

#include "platform/dispatch/PendingWork.h"

namespace quillon {

// Shared between the object and its thread, so a worker destroyed from one of
// its own tasks can still finish that task safely after detaching.
//
// The worker takes every queued task at once into its own batch and runs the
// batch without the lock, so posting does not contend with it task by task.
// A clear, stop or destruction from another thread bumps `epoch`; the worker
// reads it before each task of the batch and drops the rest of the batch when
// it changed. The task it already started counts as running and finishes.
struct QXTaskQueue::QXTaskQueueThread::State {
  std::mutex mu;
  std::condition_variable wake;      // the worker sleeps on it
  std::condition_variable finished;  // clear() waits on it for the running batch
  std::deque<Task> tasks;            // queued, not yet taken by the worker
  std::atomic<size_t> queued{0};     // tasks.size()
  bool running = true;
  bool busy = false;      // the worker runs a batch
  bool sleeping = false;  // the worker waits for work
  int clearWaiters = 0;
  uint64_t finishedBatches = 0;
  std::thread::id id;
  // Written by the worker thread only (and by clear() or the destructor when
  // called from a task of this worker), apart from `epoch`.
  alignas(64) std::deque<Task> batch;  // the running task is at the front
  std::atomic<size_t> batchLeft{0};    // batch.size()
  std::atomic<uint64_t> epoch{0};      // bumped under mu
};

namespace {

// Drops the batch behind its running task; only on the worker's own thread.
void dropBatchBehindRunning(std::deque<QXTaskQueue::Task>& batch, std::atomic<size_t>& left) {
  if (batch.size() <= 1) return;
  std::deque<QXTaskQueue::Task> rest(std::make_move_iterator(batch.begin() + 1),
                                     std::make_move_iterator(batch.end()));
  batch.erase(batch.begin() + 1, batch.end());
  left.store(batch.size(), std::memory_order_relaxed);
}

}  // namespace

QXTaskQueue::QXTaskQueueThread::QXTaskQueueThread() : s_(std::make_shared<State>()) {
  try {
    std::lock_guard<std::mutex> lk(s_->mu);
    thread_ = std::thread(&QXTaskQueueThread::run, s_);
    s_->id = thread_.get_id();
  } catch (const std::system_error&) {
    throw std::runtime_error("thread constructor failed");
  }
}

QXTaskQueue::QXTaskQueueThread::~QXTaskQueueThread() {
  const bool own = isCurrentThread();
  {
    std::lock_guard<std::mutex> lk(s_->mu);
    s_->running = false;
    s_->tasks.clear();
    s_->queued.store(0, std::memory_order_relaxed);
    s_->epoch.fetch_add(1, std::memory_order_release);
  }
  if (own) dropBatchBehindRunning(s_->batch, s_->batchLeft);
  s_->wake.notify_all();
  if (own) {
    thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
}

void QXTaskQueue::QXTaskQueueThread::run(std::shared_ptr<State> sp) {
  State& s = *sp;
  std::unique_lock<std::mutex> lk(s.mu);
  for (;;) {
    while (s.running && s.tasks.empty()) {
      s.sleeping = true;
      s.wake.wait(lk);
      s.sleeping = false;
    }
    if (!s.running) break;
    // The batch count goes up before the queued count goes down, so a reader
    // summing them never sees an idle worker that has work.
    s.batchLeft.store(s.tasks.size(), std::memory_order_release);
    s.batch.swap(s.tasks);
    s.queued.store(0, std::memory_order_release);
    s.busy = true;
    const uint64_t epoch = s.epoch.load(std::memory_order_relaxed);
    lk.unlock();
    while (!s.batch.empty()) {
      if (s.epoch.load(std::memory_order_acquire) != epoch) {
        // Cleared meanwhile: the rest of the batch goes, released outside
        // the lock and out of the batch (their destructors may clear again).
        std::deque<Task> dropped;
        dropped.swap(s.batch);
        s.batchLeft.store(0, std::memory_order_relaxed);
        break;
      }
      Task& task = s.batch.front();
      try {
        if (task) task();
      } catch (...) {
        // Tasks handle their own failures; one that escapes must not take the
        // worker (and every task queued behind it) down.
      }
      // Release the task's captures outside the lock, while it is still the
      // running one: their destructors may post to, clear or even destroy
      // this worker.
      task = nullptr;
      s.batch.pop_front();
      s.batchLeft.store(s.batch.size(), std::memory_order_relaxed);
    }
    lk.lock();
    s.busy = false;
    ++s.finishedBatches;
    if (s.clearWaiters > 0) s.finished.notify_all();
  }
}

void QXTaskQueue::QXTaskQueueThread::addTask(Task task) {
  // Once the lock is released the task may run and destroy this worker (and
  // with it `s_`): the wake-up goes through a copy taken under the lock.
  std::shared_ptr<State> wake;
  {
    std::lock_guard<std::mutex> lk(s_->mu);
    if (!s_->running) return;
    s_->tasks.push_back(std::move(task));
    s_->queued.store(s_->tasks.size(), std::memory_order_relaxed);
    if (s_->sleeping) {
      s_->sleeping = false;
      wake = s_;
    }
  }
  if (wake) wake->wake.notify_one();
}

void QXTaskQueue::QXTaskQueueThread::addCarriedTask(Task task) {
  addTask(dispatch::PendingWork::held(std::move(task), true));
}

size_t QXTaskQueue::QXTaskQueueThread::pendingCount() const {
  const size_t queued = s_->queued.load(std::memory_order_acquire);
  return queued + s_->batchLeft.load(std::memory_order_acquire);
}

bool QXTaskQueue::QXTaskQueueThread::isCurrentThread() const {
  return std::this_thread::get_id() == s_->id;
}

void QXTaskQueue::QXTaskQueueThread::stop() {
  {
    std::lock_guard<std::mutex> lk(s_->mu);
    s_->running = false;
  }
  // The worker leaves its loop once it sees `running` off (after the task it
  // runs); the destructor joins it.
  s_->wake.notify_all();
  clear();
}

void QXTaskQueue::QXTaskQueueThread::clear() {
  State& s = *s_;
  std::unique_lock<std::mutex> lk(s.mu);
  s.tasks.clear();
  s.queued.store(0, std::memory_order_relaxed);
  if (!s.busy) return;
  if (isCurrentThread()) {
    // The caller is the running task itself: it stays, the rest of its batch
    // goes (the batch is this thread's own).
    lk.unlock();
    dropBatchBehindRunning(s.batch, s.batchLeft);
    return;
  }
  s.epoch.fetch_add(1, std::memory_order_release);
  const uint64_t batches = s.finishedBatches;
  ++s.clearWaiters;
  s.finished.wait(lk, [&] { return s.finishedBatches != batches; });
  --s.clearWaiters;
}

QXTaskQueue::QXTaskQueue(int32_t maximum) : maximum_(maximum <= 0 ? 1 : maximum) {}

QXTaskQueue::~QXTaskQueue() {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  only_.store(nullptr, std::memory_order_relaxed);
  workers_.clear();
}

void QXTaskQueue::addTask(Task task) {
  if (QXTaskQueueThread* only = only_.load(std::memory_order_acquire)) {
    if (!stopped_.load(std::memory_order_acquire)) only->addTask(std::move(task));
    return;
  }
  std::lock_guard<std::recursive_mutex> lk(mu_);
  if (stopped_) return;
  QXTaskQueueThread* chosen = nullptr;
  if (workers_.size() > 1) {
    // Sort by one snapshot of the counts: the live counts change while we
    // sort, which would make the ordering inconsistent.
    std::vector<size_t> counts(workers_.size());
    for (size_t i = 0; i < workers_.size(); ++i) counts[i] = workers_[i]->pendingCount();
    std::vector<size_t> order(workers_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return counts[a] < counts[b]; });
    std::vector<std::unique_ptr<QXTaskQueueThread>> sorted;
    sorted.reserve(workers_.size());
    for (size_t i : order) sorted.push_back(std::move(workers_[i]));
    workers_.swap(sorted);
    if (counts[order[0]] == 0) chosen = workers_.front().get();
  } else if (!workers_.empty() && workers_.front()->pendingCount() == 0) {
    chosen = workers_.front().get();
  }
  if (!chosen) {
    if (static_cast<int32_t>(workers_.size()) >= maximum_) {
      chosen = workers_.front().get();
    } else {
      workers_.insert(workers_.begin(), std::make_unique<QXTaskQueueThread>());
      chosen = workers_.front().get();
      if (maximum_ == 1) only_.store(chosen, std::memory_order_release);
    }
  }
  chosen->addTask(std::move(task));
}

void QXTaskQueue::stop() {
  std::vector<QXTaskQueueThread*> workers;
  {
    std::lock_guard<std::recursive_mutex> lk(mu_);
    stopped_ = true;
    for (auto& w : workers_) workers.push_back(w.get());
  }
  for (auto* w : workers) w->stop();
}

void QXTaskQueue::clear() {
  // Each worker's clear waits for its running task, which may add a task to
  // this queue: wait without the queue's lock. Workers live as long as the
  // queue, so the pointers stay valid.
  std::vector<QXTaskQueueThread*> workers;
  {
    std::lock_guard<std::recursive_mutex> lk(mu_);
    for (auto& w : workers_) workers.push_back(w.get());
  }
  for (auto* w : workers) w->clear();
}

size_t QXTaskQueue::workerCount() const {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  return workers_.size();
}

size_t QXTaskQueue::pendingCount() const {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  size_t n = 0;
  for (const auto& worker : workers_) n += worker->pendingCount();
  return n;
}

}  // namespace quillon
