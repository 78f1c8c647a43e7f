#pragma once
// The threads that serve a sandbox server's connections (the HTTP library's
// task queue). The library's own pool has a fixed number of threads (eight
// on most machines), and a kept-alive connection holds its thread while it
// waits for its next request: a ninth connection then waits, unanswered,
// until one of those ends its keep-alive time, though nothing is busy. Here
// a connection that finds no idle thread starts one, up to a cap far above
// what a client opens at once; threads stay for later connections, and only
// past the cap does a connection wait its turn.

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sandbox {

class ConnectionThreads : public httplib::TaskQueue {
 public:
  static constexpr size_t kMaxThreads = 128;

  explicit ConnectionThreads(size_t maxThreads = kMaxThreads);
  // Shuts down first when that was not done.
  ~ConnectionThreads() override;
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  void enqueue(std::function<void()> fn) override;
  // Runs what is queued, then ends and joins every thread. Work enqueued
  // afterwards runs on the caller's thread.
  void shutdown() override;

  // Threads started so far.
  size_t threadCount() const;

 private:
  void work();

  const size_t maxThreads_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;  // threads waiting for a job
  size_t started_ = 0;
  bool shutdown_ = false;
};

}  // namespace sandbox
