#include "im/runtime/QXTaskQueue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <numeric>
#include <stdexcept>
#include <system_error>

namespace quillon {

// Shared between the object and its thread, so a worker destroyed from one of
// its own tasks can still finish that task safely after detaching.
struct QXTaskQueue::QXTaskQueueThread::State {
  std::mutex mu;
  std::condition_variable wake;      // the worker sleeps on it
  std::condition_variable finished;  // clear() waits on it for the running task
  std::deque<Task> tasks;            // the running task stays at the front
  std::atomic<size_t> count{0};
  bool running = true;
  bool busy = false;      // the front task is running
  bool sleeping = false;  // the worker waits for work
  int clearWaiters = 0;
  uint64_t finishedRuns = 0;
  std::thread::id id;
};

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
  {
    std::lock_guard<std::mutex> lk(s_->mu);
    s_->running = false;
    if (s_->busy) {
      s_->tasks.erase(s_->tasks.begin() + 1, s_->tasks.end());
    } else {
      s_->tasks.clear();
    }
    s_->count = s_->tasks.size();
  }
  s_->wake.notify_all();
  if (thread_.get_id() == std::this_thread::get_id()) {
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
    // References to deque elements survive push_back, and only this thread
    // removes the front, so the task can run outside the lock.
    Task* task = &s.tasks.front();
    s.busy = true;
    lk.unlock();
    try {
      if (*task) (*task)();
    } catch (...) {
      // Tasks handle their own failures; one that escapes must not take the
      // worker (and every task queued behind it) down.
    }
    // Release the task's captures outside the lock: their destructors may
    // post to or even destroy this worker.
    *task = nullptr;
    lk.lock();
    s.tasks.pop_front();
    s.count.store(s.tasks.size(), std::memory_order_relaxed);
    s.busy = false;
    ++s.finishedRuns;
    if (s.clearWaiters > 0) s.finished.notify_all();
  }
}

void QXTaskQueue::QXTaskQueueThread::addTask(Task task) {
  bool wake;
  {
    std::lock_guard<std::mutex> lk(s_->mu);
    if (!s_->running) return;
    s_->tasks.push_back(std::move(task));
    s_->count.store(s_->tasks.size(), std::memory_order_relaxed);
    wake = s_->sleeping;
  }
  if (wake) s_->wake.notify_one();
}

size_t QXTaskQueue::QXTaskQueueThread::pendingCount() const {
  return s_->count.load(std::memory_order_relaxed);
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
  if (!s.busy) {
    s.tasks.clear();
    s.count = 0;
    return;
  }
  s.tasks.erase(s.tasks.begin() + 1, s.tasks.end());
  s.count = s.tasks.size();
  if (isCurrentThread()) return;  // the caller is the running task itself
  const uint64_t runs = s.finishedRuns;
  ++s.clearWaiters;
  s.finished.wait(lk, [&] { return s.finishedRuns != runs; });
  --s.clearWaiters;
}

QXTaskQueue::QXTaskQueue(int32_t maximum) : maximum_(maximum <= 0 ? 1 : maximum) {}

QXTaskQueue::~QXTaskQueue() {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  workers_.clear();
}

void QXTaskQueue::addTask(Task task) {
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
