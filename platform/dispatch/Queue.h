#pragma once
// Dispatch queues: the main queue (pumped by the main run loop), global
// concurrent queues and serial queues on worker threads.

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
  // Runs `t` on this queue and waits for it (runs inline when already on it).
  virtual void sync(Task t) = 0;
  // Runs `t` on this queue once `d` of clock time has passed.
  virtual void after(Clock::Duration d, Task t) = 0;
  // True when the calling thread is running this queue's work.
  virtual bool isCurrent() const = 0;
  virtual const std::string& label() const = 0;

  // The main queue: work runs on the thread that pumps RunLoop::main().
  static Queue& main();
  // Process-wide concurrent queues.
  static Queue& global(Priority p = Priority::Default);
  // A new serial queue with its own worker thread.
  static std::shared_ptr<Queue> serial(const std::string& label);
};

// Shorthands.
inline void async(Queue& q, Task t) { q.async(std::move(t)); }
inline void after(Clock::Duration d, Queue& q, Task t) { q.after(d, std::move(t)); }
inline void onMain(Task t) { Queue::main().async(std::move(t)); }

}  // namespace dispatch
