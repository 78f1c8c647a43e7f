#pragma once
// The floor of the queue benchmarks: one std::function deque, one mutex, one
// condition variable and one worker thread, running posted tasks in order.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class BareQueue {
 public:
  BareQueue() : thread_([this] { loop(); }) {}
  ~BareQueue() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void post(std::function<void()> f) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      tasks_.push_back(std::move(f));
    }
    cv_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      cv_.wait(lk, [this] { return stop_ || !tasks_.empty(); });
      if (stop_ && tasks_.empty())
        return;
      auto f = std::move(tasks_.front());
      tasks_.pop_front();
      lk.unlock();
      f();
      lk.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::thread thread_;
};
