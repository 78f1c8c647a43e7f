#pragma once
// Work started for the user on another thread whose result the screen waits
// for (a camera capture, a clip being prepared). Whoever runs a command and
// wants to print its outcome takes a mark, then waits while work begun since
// that mark is still open. Thread-safe.
//
// Hops: an answer often reaches the main queue through a worker queue (a
// transfer's completion runs on a serial queue, which posts the result to the
// main queue). A worker thread that carries a token (Carry) passes it on to
// every task it posts with async(); the task holds it until it has run or was
// dropped, and a task on a worker queue carries it on in turn. Work on the
// main queue and delayed work (after(), timers) carry nothing on, so a token
// lives until its answer has reached the main queue and run there.
//
// Work the main thread hands to a worker queue (a login, a group join, a
// load of stored records) opens a piece of work of its own, carried the same
// way: what a tap or a reply's handler sets going off the main thread counts
// until its answers have run on the main queue.

#include <cstdint>
#include <functional>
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

  // Something whose last copy going away ends a piece of work (the token of
  // beginShared(), or one of the caller's own).
  using Token = std::shared_ptr<const void>;
  // While alive, the calling thread carries `token` (nullptr: nothing).
  class Carry {
   public:
    explicit Carry(Token token);
    ~Carry();
    Carry(const Carry&) = delete;
    Carry& operator=(const Carry&) = delete;

   private:
    Token saved_;
  };
  // While alive, what the calling thread hands to a worker queue opens no
  // work of its own: a delayed hand-off (a timer's firing) is no one's doing.
  class Unopened {
   public:
    Unopened();
    ~Unopened();
    Unopened(const Unopened&) = delete;
    Unopened& operator=(const Unopened&) = delete;

   private:
    bool saved_;
  };
  // For queues: `task` made to hold the calling thread's token, if any, until
  // it has run; `carryOn` runs it carrying the token (a worker queue's task).
  static std::function<void()> held(std::function<void()> task, bool carryOn);
  // For worker queues: as held(task, true), and on the main thread, which
  // carries nothing, the task opens a piece of work of its own first.
  static std::function<void()> heldOnWorker(std::function<void()> task);
};

}  // namespace dispatch
