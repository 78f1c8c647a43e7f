#pragma once
// An httplib server's accept loop on a thread of its own. The server ignores
// a stop() that comes before its loop has begun, which would leave the join
// waiting for ever: start() returns once the loop runs, and stop() waits for
// it too, so a test that never sends a request still ends.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/Eventually.h"

namespace ovtest {

class ServingThread {
 public:
  static constexpr std::chrono::seconds kStartLimit = kFarLimit;

  ServingThread() = default;
  ServingThread(const ServingThread&) = delete;
  ServingThread& operator=(const ServingThread&) = delete;
  ~ServingThread() { stop(); }

  // Runs `server` (bound already) until stop(); true once it serves, false
  // when its loop ended or did not begin within kStartLimit.
  bool start(httplib::Server& server) {
    server_ = &server;
    ended_ = false;
    thread_ = std::thread([this] {
      server_->listen_after_bind();
      ended_ = true;
    });
    return waitUntilServing(std::chrono::steady_clock::now() + kStartLimit);
  }

  void stop() {
    if (!thread_.joinable())
      return;
    // The loop begins unless the server had no socket; then it has ended.
    waitUntilServing(std::chrono::steady_clock::time_point::max());
    if (!ended_)
      server_->stop();
    thread_.join();
  }

 private:
  bool waitUntilServing(std::chrono::steady_clock::time_point end) {
    while (!server_->is_running()) {
      if (ended_ || std::chrono::steady_clock::now() > end)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !ended_;
  }

  httplib::Server* server_ = nullptr;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace ovtest
