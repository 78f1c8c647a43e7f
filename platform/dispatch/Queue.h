#pragma once
// Dispatch queues: the main queue (pumped by the main run loop), global
// concurrent queues and serial queues on worker threads.
//
// Delayed work (`after`) follows the clock: on the virtual clock it is handed
// to its queue when Clock::advance() passes its deadline. A task that throws
// is reported on stderr and does not end the thread that ran it.

#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"

namespace dispatch {

using Task = std::function<void()>;

class Queue {
 public:
  enum class Priority { High, Default, Low, Background };

  virtual ~Queue() = default;
  // Runs `t` later on this queue.
  virtual void async(Task t) = 0;
  // Runs `t` on this queue and waits for it (runs inline when already on it;
  // on a global queue it always runs on the calling thread).
  virtual void sync(Task t) = 0;
  // Runs `t` on this queue once `d` of clock time has passed. A serial queue
  // destroyed before then drops the task.
  virtual void after(Clock::Duration d, Task t) = 0;
  // True when the calling thread is running this queue's work.
  virtual bool isCurrent() const = 0;
  virtual const std::string& label() const = 0;

  // The main queue: work runs on the thread that pumps RunLoop::main().
  static Queue& main();
  // Process-wide concurrent queues. They share one pool of worker threads
  // that grows while every worker is busy (up to kMaxGlobalThreads); queued
  // work of a higher priority starts first.
  static Queue& global(Priority p = Priority::Default);
  static constexpr int kMaxGlobalThreads = 64;
  // A new serial queue with its own worker thread, running tasks one at a
  // time in FIFO order. Destroying the last reference finishes the tasks
  // already queued, then joins the thread (from a task of the queue itself the
  // thread is left to finish on its own instead).
  static std::shared_ptr<Queue> serial(const std::string& label);
  // The queue whose work the calling thread is running, or nullptr (the main
  // queue counts on the main thread).
  static Queue* current();
};

// Shorthands.
inline void async(Queue& q, Task t) { q.async(std::move(t)); }
inline void after(Clock::Duration d, Queue& q, Task t) { q.after(d, std::move(t)); }
inline void onMain(Task t) { Queue::main().async(std::move(t)); }

}  // namespace dispatch
