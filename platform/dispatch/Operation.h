#pragma once
// A unit of work for an OperationQueue: a block (or a subclass's main()) that
// may be cancelled. A cancelled operation that has not started never runs its
// work; a running one sees isCancelled() and may stop early.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace dispatch {

class Operation {
 public:
  using Body = std::function<void(Operation&)>;

  Operation() = default;
  explicit Operation(Body body) : body_(std::move(body)) {}
  virtual ~Operation() = default;
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // A block operation whose work does not look at cancellation.
  static std::shared_ptr<Operation> block(std::function<void()> fn);

  bool isCancelled() const { return cancelled_.load(); }
  void cancel() { cancelled_.store(true); }
  bool isExecuting() const;
  bool isFinished() const;
  // Blocks until the operation has finished (ran, or was cancelled first).
  void waitUntilFinished();

  // Runs the operation on the calling thread, once; a cancelled operation
  // finishes without running its work.
  void start();

  const std::string& name() const { return name_; }
  void setName(std::string n) { name_ = std::move(n); }

 protected:
  // The work; the default runs the body given at construction.
  virtual void main();

 private:
  friend class OperationQueue;
  enum class Stage { Ready, Executing, Finished };
  void finish();

  Body body_;
  std::string name_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  Stage stage_ = Stage::Ready;
  bool enqueued_ = false;  // guarded by mu_
};

}  // namespace dispatch
