#pragma once
// Work a clock deadline handed to a worker queue (a timer's firing, a delayed
// task). On the virtual clock, Clock::advance() waits, within a short
// real-time bound, until such work has run, so what was due has happened when
// it returns. The token ends the hand-over when it is destroyed: when the task
// that holds it ran, or was dropped.

namespace dispatch {

class HandOver {
 public:
  HandOver();
  ~HandOver();
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  // Waits until no hand-over is open, or the bound passed.
  static void awaitAll();
};

}  // namespace dispatch
