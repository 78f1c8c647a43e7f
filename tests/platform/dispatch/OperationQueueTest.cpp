/*
 * Exercises operation queues, the counting semaphore and the once guard with real worker threads.
 * Operations record what they did in atomics or under a mutex, and a test reads the totals after
 * waiting for the queue, the operation or the thread. Where timing matters, semaphores or the
 * virtual clock fix the order instead of sleeps. The locals are captured by reference, so each
 * test has to wait for its work before it returns.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "platform/dispatch/Once.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "tests/platform/dispatch/DispatchFixture.h"

namespace dispatch {
namespace {

using namespace std::chrono_literals;

TEST_F(DispatchTest, MaxConcurrencyOneRunsOperationsInOrderOneAtATime) {
  OperationQueue q("listenBookQueue");
  q.setMaxConcurrentOperationCount(1);
  std::mutex mu;
  std::vector<int> order;
  std::atomic<int> active{0}, maxActive{0};
  for (int i = 0; i < 20; ++i) {
    q.addOperationWithBlock([&, i] {
      int now = ++active;
      int seen = maxActive;
      // Raises the maximum without losing a concurrent update: a failed exchange reloads seen, and
      // the loop ends once the stored value is at least now.
      while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
      }
      // Gives a wrongly overlapping operation a chance to start while this one still counts as
      // active.
      std::this_thread::yield();
      {
        std::lock_guard<std::mutex> lk(mu);
        order.push_back(i);
      }
      --active;
    });
  }
  q.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(maxActive, 1);
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(q.operationCount(), 0u);
  EXPECT_EQ(q.name(), "listenBookQueue");
}

TEST_F(DispatchTest, CancelDropsQueuedOperationsAndFlagsTheRunningOne) {
  OperationQueue q("cancel");
  q.setMaxConcurrentOperationCount(1);
  Semaphore started, release;
  std::atomic<bool> sawCancel{false};
  std::atomic<int> queuedRan{0};
  auto running = q.addOperation([&](Operation& op) {
    started.signal();
    release.wait();
    sawCancel = op.isCancelled();
  });
  std::vector<std::shared_ptr<Operation>> queued;
  for (int i = 0; i < 5; ++i) queued.push_back(q.addOperationWithBlock([&] { ++queuedRan; }));
  // Until the first operation is known to be running, cancelling could drop it unrun. The count is
  // then 6: one running plus five queued.
  started.wait();
  EXPECT_EQ(q.operationCount(), 6u);
  q.cancelAllOperations();
  // Released only after the cancel, so the operation reads its flag once it is set.
  release.signal();
  q.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(sawCancel);
  EXPECT_EQ(queuedRan, 0);
  for (auto& op : queued) {
    EXPECT_TRUE(op->isCancelled());
    EXPECT_TRUE(op->isFinished());
  }
  // A cancelled operation added later never runs either; a fresh one does.
  auto late = Operation::block([&] { ++queuedRan; });
  late->cancel();
  EXPECT_TRUE(q.addOperation(late));
  EXPECT_FALSE(q.addOperation(late));  // already finished
  q.addOperationWithBlock([&] { ++queuedRan; })->waitUntilFinished();
  EXPECT_EQ(queuedRan, 1);
}

TEST_F(DispatchTest, SuspendedQueueStartsNothingUntilResumed) {
  OperationQueue q;
  q.setSuspended(true);
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) q.addOperationWithBlock([&] { ++ran; });
  EXPECT_EQ(q.operationCount(), 3u);
  EXPECT_EQ(ran, 0);
  q.setSuspended(false);
  q.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran, 3);
}

TEST_F(DispatchTest, MainOperationQueueRunsOnTheMainThread) {
  bool onMain = false;
  auto op = OperationQueue::mainQueue().addOperationWithBlock([&] { onMain = RunLoop::main().isMainThread(); });
  // Pumps the main loop on this thread, which lets the operation run.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return op->isFinished(); }));
  EXPECT_TRUE(onMain);
}

TEST_F(VirtualClockTest, SemaphoreTimedWaitFollowsVirtualTime) {
  Semaphore sem;
  EXPECT_FALSE(sem.waitFor(0s));  // nothing to take, already past the deadline
  sem.signal();
  EXPECT_TRUE(sem.waitFor(0s));

  std::atomic<int> result{-1};
  // An absolute deadline, so it does not matter when the thread gets going.
  const auto deadline = Clock::now() + seconds(5);
  std::thread waiter([&] { result = sem.waitUntil(deadline) ? 1 : 0; });
  // At 4 s of 5 the result is -1 whether or not the waiter has begun; one more second reaches the
  // deadline exactly.
  Clock::advance(seconds(4));
  EXPECT_EQ(result, -1);
  Clock::advance(seconds(1));
  waiter.join();
  EXPECT_EQ(result, 0);

  std::thread taker([&] { result = sem.waitFor(seconds(5)) ? 1 : 0; });
  // May come before or after the taker starts waiting: the count keeps the signal, and virtual
  // time stands still meanwhile, so the wait cannot time out.
  sem.signal();
  taker.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(sem.value(), 0);
}

TEST(DispatchOnce, RunsExactlyOnceAcrossThreads) {
  OnceFlag flag;
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { once(flag, [&] { ++calls; }); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace dispatch
