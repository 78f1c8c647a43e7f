#include "tools/sandbox/ConnectionThreads.h"

#include <algorithm>
#include <utility>

namespace sandbox {

ConnectionThreads::ConnectionThreads(size_t maxThreads)
    : maxThreads_(std::max<size_t>(maxThreads, 1)) {}

ConnectionThreads::~ConnectionThreads() {
  shutdown();
}

void ConnectionThreads::enqueue(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!shutdown_) {
      jobs_.push_back(std::move(fn));
      // Every job queued and not yet taken has an idle thread to take it, or
      // a new one, while the cap allows.
      if (jobs_.size() > idle_ && threads_.size() < maxThreads_) {
        threads_.emplace_back([this] { work(); });
        ++started_;
      }
      fn = nullptr;
    }
  }
  if (fn) {
    fn();
    return;
  }
  wake_.notify_one();
}

void ConnectionThreads::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    shutdown_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& t : threads)
    t.join();
  // Started by none: no thread was left to run them.
  std::deque<std::function<void()>> left;
  {
    std::lock_guard lock(mu_);
    left.swap(jobs_);
  }
  for (auto& job : left)
    job();
}

size_t ConnectionThreads::threadCount() const {
  std::lock_guard lock(mu_);
  return started_;
}

void ConnectionThreads::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      ++idle_;
      wake_.wait(lock, [this] { return !jobs_.empty() || shutdown_; });
      --idle_;
      if (jobs_.empty())
        return;  // shut down, nothing left
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace sandbox
