/*
 * Takes an operation through its stages, from Ready to Executing to Finished, or straight from
 * Ready to Finished when it was cancelled before start(). Each change is made under mu_, and
 * reaching Finished wakes the threads in waitUntilFinished().
 */
#include "platform/dispatch/Operation.h"

#include <cstdio>
#include <exception>

namespace dispatch {

std::shared_ptr<Operation> Operation::block(std::function<void()> fn) {
  return std::make_shared<Operation>([fn = std::move(fn)](Operation&) {
    if (fn) fn();
  });
}

bool Operation::isExecuting() const {
  std::lock_guard<std::mutex> lk(mu_);
  return stage_ == Stage::Executing;
}

bool Operation::isFinished() const {
  std::lock_guard<std::mutex> lk(mu_);
  return stage_ == Stage::Finished;
}

void Operation::waitUntilFinished() {
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait(lk, [this] { return stage_ == Stage::Finished; });
}

void Operation::start() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (stage_ != Stage::Ready) return;
    if (isCancelled()) {
      stage_ = Stage::Finished;
      cv_.notify_all();
      return;
    }
    stage_ = Stage::Executing;
  }
  // Runs without mu_, so the work may query its own operation. Exceptions are caught and printed
  // so that finish() is still reached; otherwise waiters would block forever.
  try {
    main();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "operation '%s' threw: %s\n", name_.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "operation '%s' threw an unknown exception\n", name_.c_str());
  }
  finish();
}

void Operation::main() {
  if (body_) body_(*this);
}

void Operation::finish() {
  std::lock_guard<std::mutex> lk(mu_);
  stage_ = Stage::Finished;
  cv_.notify_all();
}

}  // namespace dispatch
