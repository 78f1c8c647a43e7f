#pragma once
// Polls a condition that other threads make true, in real time (for work
// done by worker threads, never for a timer: timers use the virtual clock).

#include <chrono>
#include <thread>

namespace ovtest {

// A bound far above the time any machine, however loaded, takes for work a
// test waits on: a wait that reaches it shows work that never ends, not a
// slow machine. Not for time limits the product itself keeps.
inline constexpr std::chrono::seconds kFarLimit{120};

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace ovtest
