#pragma once
// Work started for the user on another thread whose result the screen waits
// for (a camera capture, a clip being prepared). Whoever runs a command and
// wants to print its outcome takes a mark, then waits while work begun since
// that mark is still open. Thread-safe.

#include <cstdint>
#include <memory>

namespace dispatch {

class PendingWork {
 public:
  // Opens a piece of work; the answer closes it with end().
  static uint64_t begin();
  static void end(uint64_t id);
  // Opens a piece of work that ends when the last copy of the answer is gone
  // (a task holding it ran or was dropped); end(*answer) ends it sooner.
  static std::shared_ptr<const uint64_t> beginShared();
  // A mark taken now, and whether work begun since that mark is still open.
  static uint64_t mark();
  static bool pendingSince(uint64_t mark);
};

}  // namespace dispatch
