/*
 * Runs a server's blocking accept loop on its own thread and learns how far it has got by polling
 * once a millisecond, with ended_ telling a loop that has returned from one not yet begun.
 */
#include "tools/sandbox/ServingThread.h"

#include <httplib.h>

namespace sandbox {

bool ServingThread::start(httplib::Server& server, std::chrono::steady_clock::duration limit) {
  stop();
  server_ = &server;
  ended_ = false;
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    ended_ = true;
  });
  // A timeout returns false but leaves the thread running; the next stop() still joins it.
  return waitUntilServing(std::chrono::steady_clock::now() + limit);
}

void ServingThread::stop() {
  if (!thread_.joinable())
    return;
  // The loop begins unless the server had no socket; then it has ended.
  waitUntilServing(std::chrono::steady_clock::time_point::max());
  if (!ended_)
    server_->stop();
  thread_.join();
}

bool ServingThread::waitUntilServing(std::chrono::steady_clock::time_point until) {
  while (!server_->is_running()) {
    if (ended_ || std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return !ended_;
}

}  // namespace sandbox
