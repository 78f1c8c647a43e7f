#pragma once
// Work started for the user on another thread whose result the screen waits
// for (a camera capture, a clip being prepared). Whoever runs a command and
// wants to print its outcome takes a mark, then waits while work begun since
// that mark is still open. Thread-safe.

#include <cstdint>

namespace dispatch {

class PendingWork {
 public:
  // Opens a piece of work; the answer closes it with end().
  static uint64_t begin();
  static void end(uint64_t id);
  // A mark taken now, and whether work begun since that mark is still open.
  static uint64_t mark();
  static bool pendingSince(uint64_t mark);
};

}  // namespace dispatch
