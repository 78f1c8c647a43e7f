#pragma once
// The main run loop: the thread that calls run()/runUntil()/drain() is the
// main thread and runs the main queue's work, delayed tasks and timers.

#include <functional>

#include "platform/dispatch/Clock.h"

namespace dispatch {

class RunLoop {
 public:
  static RunLoop& main();

  // Runs until stop() is called.
  void run();
  void stop();
  // Pumps the main queue until `pred` holds or `timeout` of real time passes
  // (real time, so it also bounds tests running on the virtual clock).
  // Returns pred()'s final value.
  bool runUntil(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Runs what is due now (queued tasks and timers whose time has come) and returns.
  void drain();
  // True on the thread that last pumped the main run loop (or the first thread
  // that asked, before any pumping).
  bool isMainThread() const;

 private:
  RunLoop() = default;
};

}  // namespace dispatch
