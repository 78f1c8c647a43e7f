#pragma once
// Worker threads of the IM core. A QXTaskQueueThread runs its tasks one at a
// time, first in first out; a QXTaskQueue is a pool of at most N of them,
// created on demand, each task going to the least loaded worker.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon {

class QXTaskQueue {
 public:
  using Task = std::function<void()>;

  class QXTaskQueueThread {
   public:
    // Starts the thread; throws std::runtime_error("thread constructor
    // failed") when the system cannot start one.
    QXTaskQueueThread();
    // Drops pending tasks, lets a running task finish and joins; called from
    // one of its own tasks it detaches instead (that task still completes).
    virtual ~QXTaskQueueThread();
    QXTaskQueueThread(const QXTaskQueueThread&) = delete;
    QXTaskQueueThread& operator=(const QXTaskQueueThread&) = delete;

    void addTask(Task task);
    // As addTask, and the task holds the piece of work the calling thread
    // carries (dispatch::PendingWork), if any, until it has run, running
    // carrying it: a listener's call that reports what a page of a pull
    // brought keeps that pull open until its answers reached the main queue.
    // Not for tasks that post themselves again: they would hold it for ever.
    void addCarriedTask(Task task);
    // Pending tasks including the one running.
    size_t pendingCount() const;
    // Drops every pending task. Called from another thread it returns once
    // the running task (if any) has finished; called from the worker's own
    // running task it keeps that task and drops what is queued behind it.
    void clear();
    // Drops every pending task and takes no more: later tasks are ignored.
    // Waits for the running task as clear() does. For teardown, when what the
    // queued tasks refer to is about to go.
    void stop();
    // True on the worker's own thread.
    bool isCurrentThread() const;

   private:
    struct State;
    static void run(std::shared_ptr<State> s);
    std::shared_ptr<State> s_;
    std::thread thread_;
  };

  // A maximum of 0 or less becomes 1. No thread is made before the first task.
  explicit QXTaskQueue(int32_t maximum = 1);
  virtual ~QXTaskQueue();
  QXTaskQueue(const QXTaskQueue&) = delete;
  QXTaskQueue& operator=(const QXTaskQueue&) = delete;

  void addTask(Task task);
  // stop() on every worker; later tasks are ignored (no worker is made).
  void stop();
  void clear();
  int32_t maximum() const { return maximum_; }
  size_t workerCount() const;
  // Pending tasks of every worker, running ones included.
  size_t pendingCount() const;

 private:
  mutable std::recursive_mutex mu_;
  int32_t maximum_;
  std::atomic<bool> stopped_{false};
  std::vector<std::unique_ptr<QXTaskQueueThread>> workers_;
  // With a maximum of 1, the one worker once made: every task goes to it, so
  // adding one needs neither the lock nor the choice.
  std::atomic<QXTaskQueueThread*> only_{nullptr};
};

using QXTaskQueueThread = QXTaskQueue::QXTaskQueueThread;

}  // namespace quillon
