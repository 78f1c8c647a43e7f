#pragma once
// A queue of operations run on a dispatch queue (the default global queue
// unless given), at most maxConcurrentOperationCount at a time, in the order
// added. Cancelling drops queued operations (they never run) and flags running
// ones. The queue's state outlives the object while operations still run.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Operation.h"

namespace dispatch {

class Queue;

class OperationQueue {
 public:
  // No limit (the worker pool decides).
  static constexpr int kDefaultMaxConcurrentOperationCount = -1;

  explicit OperationQueue(std::string name = {});
  // Runs operations on `target` (e.g. Queue::main()).
  OperationQueue(std::string name, Queue& target);
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // Operations on the main queue, one at a time.
  static OperationQueue& mainQueue();

  // Adds an operation; false (and nothing happens) when it is already in a
  // queue, running or finished.
  bool addOperation(std::shared_ptr<Operation> op);
  // Adds a block operation; the block may poll the operation's isCancelled().
  std::shared_ptr<Operation> addOperation(Operation::Body body);
  std::shared_ptr<Operation> addOperationWithBlock(std::function<void()> fn);

  int maxConcurrentOperationCount() const;
  void setMaxConcurrentOperationCount(int n);
  // Suspension stops new operations from starting; running ones continue.
  bool isSuspended() const;
  void setSuspended(bool s);
  std::string name() const;
  void setName(std::string n);

  void cancelAllOperations();
  // Blocks until nothing is queued or running. Never call it from one of the
  // queue's own operations, nor while suspended with operations queued.
  void waitUntilAllOperationsAreFinished();
  // Queued plus running.
  size_t operationCount() const;
  std::vector<std::shared_ptr<Operation>> operations() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace dispatch
