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
// main queue carries nothing on, so a token lives until its answer has
// reached the main queue and run there.
//
// Work the main thread hands to a worker queue (a login, a group join, a
// load of stored records) opens a piece of work of its own, carried the same
// way: what a tap or a reply's handler sets going off the main thread counts
// until its answers have run on the main queue. The hand-offs of one
// main-queue task (or of one command, up to the next mark) share one piece,
// so handing off costs a reference count, not a piece each.
//
// Delayed work opens nothing: a main-queue timer or delayed task, and what a
// deadline hands to a worker queue, are no one's command (Unopened). Traffic
// no screen shows (log uploads, crash reports) is started under Unseen: it
// opens nothing and carries nothing on, and its transfers count for none.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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
  // Both end the calling thread's shared hand-off piece: hand-offs after them
  // open a new one.
  static uint64_t mark();
  static bool pendingSince(uint64_t mark);
  // The pieces begun since `mark` that are still open, and whether any of
  // `pieces` still is (work a print gave up on, looked at by the next one).
  static std::vector<uint64_t> openSince(uint64_t mark);
  static bool anyOpen(const std::vector<uint64_t>& pieces);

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
  // While alive, what the calling thread starts is traffic no screen shows:
  // it carries nothing on, opens no work, and transfers started count for
  // none (unseen() tells the transfer code).
  class Unseen {
   public:
    Unseen();
    ~Unseen();
    Unseen(const Unseen&) = delete;
    Unseen& operator=(const Unseen&) = delete;

   private:
    Token carried_;
    bool unopened_;
    bool unseen_;
  };
  static bool unseen();

  // For queues: `task` made to hold the calling thread's token, if any, until
  // it has run; `carryOn` runs it carrying the token (a worker queue's task).
  static std::function<void()> held(std::function<void()> task, bool carryOn);
  // For worker queues: the token a task posted now carries while it runs (run
  // it under Carry, and drop the task before the token): the calling
  // thread's, or on the main thread, which carries nothing, the piece of work
  // its hand-offs share. nullptr when nothing is to be carried.
  static Token handOff();
  // The main queue's turn ended: the next hand-off opens a new piece.
  static void endTurn();
};

}  // namespace dispatch
