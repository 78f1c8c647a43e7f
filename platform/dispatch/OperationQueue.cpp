/*
 * Feeds operations to a target dispatch queue within a concurrency limit. An added operation waits
 * in pending until pump() moves it to running and posts a task for it; that task runs the
 * operation, takes it off running and pumps again, so finished work draws in the next. The lists,
 * the limit and the suspension flag sit in State under its mutex, and each task shares ownership
 * of State rather than using the queue object.
 */
#include "platform/dispatch/OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"

namespace dispatch {

struct OperationQueue::State {
  mutable std::mutex mu;
  std::condition_variable cv;
  std::deque<std::shared_ptr<Operation>> pending;
  std::vector<std::shared_ptr<Operation>> running;
  int maxConcurrent = kDefaultMaxConcurrentOperationCount;
  bool suspended = false;
  std::string name;
  Queue* target = nullptr;
};

namespace {

// Starts as many queued operations as the limit allows.
void pump(const std::shared_ptr<OperationQueue::State>& s) {
  std::vector<std::shared_ptr<Operation>> toStart;
  {
    std::lock_guard<std::mutex> lk(s->mu);
    // With a limit of 2 and three pending, two move to running and the loop stops because 2 < 2 is
    // false; the third waits for a later pump(). Counting them as running before their tasks are
    // posted keeps concurrent pumps within the limit.
    while (!s->suspended && !s->pending.empty() &&
           (s->maxConcurrent < 0 || static_cast<int>(s->running.size()) < s->maxConcurrent)) {
      auto op = std::move(s->pending.front());
      s->pending.pop_front();
      s->running.push_back(op);
      toStart.push_back(std::move(op));
    }
  }
  for (auto& op : toStart) {
    // Open until it has run: whoever waits for a command's work to settle
    // waits for it too (a download run as an operation). The task holds the
    // token, so a task dropped unrun (a queue closed at exit) ends it too.
    s->target->async([s, op, work = PendingWork::beginShared()]() mutable {
      op->start();
      work.reset();
      {
        std::lock_guard<std::mutex> lk(s->mu);
        s->running.erase(std::find(s->running.begin(), s->running.end(), op));
        s->cv.notify_all();
      }
      pump(s);
    });
  }
}

}  // namespace

OperationQueue::OperationQueue(std::string name) : OperationQueue(std::move(name), Queue::global()) {}

OperationQueue::OperationQueue(std::string name, Queue& target) : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->target = &target;
}

// Neither cancels nor waits: posted tasks keep State alive and go on pumping what is pending.
OperationQueue::~OperationQueue() = default;

OperationQueue& OperationQueue::mainQueue() {
  static OperationQueue* q = [] {
    auto* m = new OperationQueue("main", Queue::main());
    m->setMaxConcurrentOperationCount(1);
    return m;
  }();
  return *q;
}

bool OperationQueue::addOperation(std::shared_ptr<Operation> op) {
  if (!op) return false;
  {
    // Of two threads adding the same operation, one wins here. The flag is never cleared, so an
    // operation is queued at most once. This lock must go before start() below, which takes it
    // again.
    std::lock_guard<std::mutex> opLk(op->mu_);
    if (op->enqueued_ || op->stage_ != Operation::Stage::Ready) return false;
    op->enqueued_ = true;
  }
  {
    std::lock_guard<std::mutex> lk(state_->mu);
    if (op->isCancelled()) {
      op->start();  // finishes at once without running
      return true;
    }
    state_->pending.push_back(std::move(op));
  }
  pump(state_);
  return true;
}

std::shared_ptr<Operation> OperationQueue::addOperation(Operation::Body body) {
  auto op = std::make_shared<Operation>(std::move(body));
  addOperation(op);
  return op;
}

std::shared_ptr<Operation> OperationQueue::addOperationWithBlock(std::function<void()> fn) {
  auto op = Operation::block(std::move(fn));
  addOperation(op);
  return op;
}

int OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard<std::mutex> lk(state_->mu);
  return state_->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int n) {
  {
    std::lock_guard<std::mutex> lk(state_->mu);
    // 0 would never start anything; treat it (and other negatives) as the default.
    state_->maxConcurrent = n > 0 ? n : kDefaultMaxConcurrentOperationCount;
  }
  // A higher limit can start more at once. A lower one stops nothing: with four running and a new
  // limit of 2, the next starts when one is left.
  pump(state_);
}

bool OperationQueue::isSuspended() const {
  std::lock_guard<std::mutex> lk(state_->mu);
  return state_->suspended;
}

void OperationQueue::setSuspended(bool s) {
  {
    std::lock_guard<std::mutex> lk(state_->mu);
    state_->suspended = s;
  }
  // Nothing else may come along to start what piled up during the suspension.
  if (!s) pump(state_);
}

std::string OperationQueue::name() const {
  std::lock_guard<std::mutex> lk(state_->mu);
  return state_->name;
}

void OperationQueue::setName(std::string n) {
  std::lock_guard<std::mutex> lk(state_->mu);
  state_->name = std::move(n);
}

void OperationQueue::cancelAllOperations() {
  std::deque<std::shared_ptr<Operation>> dropped;
  {
    std::lock_guard<std::mutex> lk(state_->mu);
    // Once swapped out under the lock, these can no longer be started by a pump().
    dropped.swap(state_->pending);
    for (auto& op : state_->running) op->cancel();
    state_->cv.notify_all();
  }
  for (auto& op : dropped) {
    // Must precede start(), which would otherwise run the work on this thread.
    op->cancel();
    op->start();  // cancelled: finishes without running
  }
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock<std::mutex> lk(state_->mu);
  state_->cv.wait(lk, [this] { return state_->pending.empty() && state_->running.empty(); });
}

size_t OperationQueue::operationCount() const {
  std::lock_guard<std::mutex> lk(state_->mu);
  return state_->pending.size() + state_->running.size();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard<std::mutex> lk(state_->mu);
  std::vector<std::shared_ptr<Operation>> all(state_->running.begin(), state_->running.end());
  all.insert(all.end(), state_->pending.begin(), state_->pending.end());
  return all;
}

}  // namespace dispatch
