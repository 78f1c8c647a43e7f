#pragma once
// An httplib server's accept loop on a thread of its own. The server ignores
// a stop() that comes before its loop has begun, which would leave the join
// waiting for ever: start() returns once the loop runs (or its limit passed),
// and stop() waits for the loop too, so a server that never saw a request
// still ends.

#include <atomic>
#include <chrono>
#include <thread>

namespace httplib {
class Server;
}  // namespace httplib

namespace sandbox {

class ServingThread {
 public:
  ServingThread() = default;
  ServingThread(const ServingThread&) = delete;
  ServingThread& operator=(const ServingThread&) = delete;
  ~ServingThread() { stop(); }

  // Runs `server` (bound already) until stop(); true once it serves, false
  // when its loop ended or did not begin within `limit`.
  bool start(httplib::Server& server, std::chrono::steady_clock::duration limit);
  // Ends the loop and joins its thread; nothing when none runs.
  void stop();

 private:
  // Waits until the loop runs (true), has ended, or `until` passed.
  bool waitUntilServing(std::chrono::steady_clock::time_point until);

  httplib::Server* server_ = nullptr;
  std::atomic<bool> ended_{false};  // the loop's thread has returned
  std::thread thread_;
};

}  // namespace sandbox
