#pragma once
// Whether a thread about to wait for something that usually comes within
// microseconds (the answer of a near server, the next frame of a burst)
// watches for it a moment before sleeping: on a fast link the event comes
// sooner than a sleeping thread wakes. A wait watches only
// - where the process may run on four or more CPUs (with fewer, watching
//   keeps the thread that answers off a CPU),
// - while the last wait's event came within the window,
// - and not after watches that ran out: a miss (the event came later, or
//   the machine was too busy to answer in time) turns watching off for the
//   next waits, twice as many after each further miss (up to 1,024); a
//   watch that saw its event halves that number again.
// A slow link (answers in milliseconds) or an idle connection never
// watches. Shared by the threads of one waiting place: a race changes one
// wait's choice only.

#include <atomic>
#include <chrono>

namespace quillon {

class QXBriefWatch {
 public:
  static constexpr std::chrono::microseconds kWindow{120};

  // How long the coming wait watches before it sleeps: kWindow or zero.
  std::chrono::microseconds next();
  // The wait given `watched` by next() ended `elapsed` after it began, with
  // its event; a wait that ended without it (timed out, cancelled) calls
  // missed() instead.
  void ended(std::chrono::microseconds elapsed, std::chrono::microseconds watched);
  void missed(std::chrono::microseconds watched);

  // Whether this machine lets any wait watch (four or more CPUs).
  static bool machineAllows();

 private:
  std::atomic<bool> quick_{false};
  std::atomic<int> skip_{0};
  std::atomic<int> backoff_{1};
};

}  // namespace quillon
