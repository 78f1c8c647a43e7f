#include "im/runtime/QXTaskQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/Eventually.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// A task that blocks until released, and tells when it started.
struct Gate {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> releaseF = release.get_future().share();
  QXTaskQueue::Task task() {
    return [this] {
      started.set_value();
      releaseF.wait();
    };
  }
};

// Posts a no-op barrier and waits until it ran.
void drain(QXTaskQueueThread& w) {
  std::promise<void> p;
  w.addTask([&] { p.set_value(); });
  ASSERT_EQ(p.get_future().wait_for(ovtest::kFarLimit), std::future_status::ready);
}

TEST(QXTaskQueueTest, NonPositiveMaximumIsOneFifoThread) {
  for (int32_t max : {0, -3}) {
    QXTaskQueue q(max);
    EXPECT_EQ(q.maximum(), 1);
    EXPECT_EQ(q.workerCount(), 0u);  // nothing made before the first task
    std::mutex mu;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::promise<void> done;
    for (int i = 0; i < 10; ++i) {
      q.addTask([&, i] {
        std::lock_guard<std::mutex> lk(mu);
        order.push_back(i);
        threads.insert(std::this_thread::get_id());
        if (i == 9) done.set_value();
      });
    }
    ASSERT_EQ(done.get_future().wait_for(ovtest::kFarLimit), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(q.workerCount(), 1u);
  }
}

TEST(QXTaskQueueTest, TieGoesToTheNewerWorkerAndLoadDecides) {
  // A busy first worker makes a second one; with one task each, the newer
  // worker gets the next task; then the less loaded one gets the one after.
  QXTaskQueue q(2);
  Gate a, b;
  std::atomic<std::thread::id> ta{}, tb{};
  q.addTask([&] {
    ta = std::this_thread::get_id();
    a.task()();
  });
  a.started.get_future().wait();
  q.addTask([&] {
    tb = std::this_thread::get_id();
    b.task()();
  });
  b.started.get_future().wait();
  EXPECT_EQ(q.workerCount(), 2u);
  EXPECT_NE(ta.load(), tb.load());
  std::promise<std::thread::id> c, d;
  q.addTask([&] { c.set_value(std::this_thread::get_id()); });
  q.addTask([&] { d.set_value(std::this_thread::get_id()); });
  a.release.set_value();
  b.release.set_value();
  EXPECT_EQ(c.get_future().get(), tb.load());
  EXPECT_EQ(d.get_future().get(), ta.load());
}

// A task that destroys its own worker: the post that queued it must not read
// the worker after its lock is released, where the woken worker may already
// have run the task (the sanitizers report such a read).
TEST(QXTaskQueueTest, AWorkerItsOwnTaskDestroysIsNotReadAfterThePost) {
  for (int i = 0; i < 200; ++i) {
    auto w = std::make_shared<QXTaskQueueThread>();
    drain(*w);
    std::promise<void> destroyed;
    QXTaskQueueThread& worker = *w;
    worker.addTask([w = std::move(w), &destroyed]() mutable {
      w.reset();
      destroyed.set_value();
    });
    ASSERT_EQ(destroyed.get_future().wait_for(ovtest::kFarLimit), std::future_status::ready) << "round " << i;
  }
}

TEST(QXTaskQueueTest, ClearFromAnotherThreadWaitsForTheRunningTask) {
  QXTaskQueueThread w;
  Gate g;
  std::atomic<bool> runningDone{false}, behindRan{false};
  w.addTask([&] {
    g.task()();
    runningDone = true;
  });
  g.started.get_future().wait();
  w.addTask([&] { behindRan = true; });
  EXPECT_EQ(w.pendingCount(), 2u);
  auto cleared = std::async(std::launch::async, [&] { w.clear(); });
  // clear() drops the queued task and starts its wait for the running one
  // under one hold of the worker's lock, which the worker needs to end its
  // task: once the count shows the drop, clear() waits for the running task.
  EXPECT_TRUE(ovtest::eventually([&] { return w.pendingCount() == 1u; }, ovtest::kFarLimit));
  EXPECT_EQ(cleared.wait_for(50ms), std::future_status::timeout);  // still running
  g.release.set_value();
  ASSERT_EQ(cleared.wait_for(ovtest::kFarLimit), std::future_status::ready);
  EXPECT_TRUE(runningDone);
  std::atomic<bool> afterRan{false};
  w.addTask([&] { afterRan = true; });
  drain(w);
  EXPECT_FALSE(behindRan);
  EXPECT_TRUE(afterRan);
}

TEST(QXTaskQueueTest, APoolClearWaitsWhileItsRunningTaskPostsAgain) {
  // A receive loop re-posts itself at the end of each step; clearing the
  // pool meanwhile must not hold the pool while it waits for that step.
  QXTaskQueue q(1);
  Gate g;
  std::promise<void> reposted;
  std::atomic<bool> behindRan{false};
  q.addTask([&] {
    g.task()();
    q.addTask([&] { reposted.set_value(); });
  });
  g.started.get_future().wait();
  q.addTask([&] { behindRan = true; });  // its drop shows the clear has begun
  EXPECT_EQ(q.pendingCount(), 2u);
  auto cleared = std::async(std::launch::async, [&] { q.clear(); });
  // The worker's clear drops the queued task and starts its wait under one
  // hold of the worker's lock: once the drop shows, it waits for the step.
  // The drop is read through the pool from another thread, which a pool held
  // by its clear would block: the step is let go in any case.
  auto dropShown = std::async(std::launch::async, [&] {
    return ovtest::eventually([&] { return q.pendingCount() == 1u; }, ovtest::kFarLimit);
  });
  EXPECT_TRUE(dropShown.wait_for(ovtest::kFarLimit) == std::future_status::ready && dropShown.get())
      << "the pool is held while its clear waits";
  EXPECT_EQ(cleared.wait_for(50ms), std::future_status::timeout);  // still running
  g.release.set_value();
  ASSERT_EQ(cleared.wait_for(ovtest::kFarLimit), std::future_status::ready);
  EXPECT_EQ(reposted.get_future().wait_for(ovtest::kFarLimit), std::future_status::ready);
  EXPECT_FALSE(behindRan);
}

TEST(QXTaskQueueTest, StopFinishesTheRunningTaskAndTakesNoMore) {
  // A teardown stops a receive loop that re-posts itself: the step under way
  // finishes, the one it posts and everything added later never run.
  QXTaskQueue q(2);
  Gate a, b;
  std::atomic<bool> reposted{false}, laterRan{false}, behindRan{false};
  q.addTask([&] {
    a.task()();
    q.addTask([&] { reposted = true; });
  });
  a.started.get_future().wait();
  q.addTask(b.task());  // a second worker, stopped too
  b.started.get_future().wait();
  // Both workers are busy: this one queues behind b on the newer worker,
  // which stop() reaches first.
  q.addTask([&] { behindRan = true; });
  EXPECT_EQ(q.pendingCount(), 3u);
  auto stopped = std::async(std::launch::async, [&] { q.stop(); });
  // stop() marks the pool stopped, then the newer worker drops its queued
  // task and waits for b: once the drop shows, a's repost meets a stopped pool.
  EXPECT_TRUE(ovtest::eventually([&] { return q.pendingCount() == 2u; }, ovtest::kFarLimit));
  a.release.set_value();
  EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);  // b still running
  b.release.set_value();
  ASSERT_EQ(stopped.wait_for(ovtest::kFarLimit), std::future_status::ready);
  const size_t workers = q.workerCount();
  q.addTask([&] { laterRan = true; });
  EXPECT_EQ(q.workerCount(), workers);
  EXPECT_FALSE(reposted);
  EXPECT_FALSE(laterRan);
  EXPECT_FALSE(behindRan);

  QXTaskQueueThread w;
  w.stop();
  w.addTask([&] { laterRan = true; });
  EXPECT_EQ(w.pendingCount(), 0u);
}

TEST(QXTaskQueueTest, ClearFromTheRunningTaskKeepsItAndDropsTheRest) {
  QXTaskQueueThread w;
  std::promise<void> go, done;
  auto goF = go.get_future().share();
  std::vector<int> ran;
  w.addTask([&] {
    goF.wait();
    ran.push_back(1);
    w.clear();  // from its own worker: must neither block nor drop itself
    ran.push_back(2);
    w.addTask([&] {
      ran.push_back(4);
      done.set_value();
    });
  });
  w.addTask([&] { ran.push_back(3); });
  go.set_value();
  ASSERT_EQ(done.get_future().wait_for(ovtest::kFarLimit), std::future_status::ready);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 4}));
}

TEST(QXTaskQueueTest, DestroyingAWorkerFromItsOwnTask) {
  auto* w = new QXTaskQueueThread();
  std::promise<void> finished, queued;
  std::atomic<bool> laterRan{false};
  // The deleting task waits for the next one to be queued: the worker must
  // not be gone while the test still posts to it.
  w->addTask([&, queuedF = queued.get_future().share()] {
    queuedF.wait();
    delete w;  // detaches instead of joining itself
    finished.set_value();
  });
  w->addTask([&] { laterRan = true; });
  queued.set_value();
  ASSERT_EQ(finished.get_future().wait_for(ovtest::kFarLimit), std::future_status::ready);
  EXPECT_FALSE(laterRan);
}

TEST(QXTaskQueueTest, DestructorDropsPendingAndFinishesRunning) {
  std::atomic<bool> finished{false}, pendingRan{false};
  Gate g;
  std::promise<void> dropped;
  std::thread releaser;
  {
    QXTaskQueue q(1);
    q.addTask([&] {
      g.task()();
      finished = true;
    });
    g.started.get_future().wait();
    // Queued behind the running task (whose batch the worker took already);
    // its captures go, and tell, when the destructor drops it.
    std::shared_ptr<int> onDrop(new int(0), [&](int* p) {
      delete p;
      dropped.set_value();
    });
    q.addTask([&, onDrop] { pendingRan = true; });
    onDrop.reset();
    // The running task goes on only once the destructor has begun.
    releaser = std::thread([&, droppedF = dropped.get_future()] {
      droppedF.wait_for(ovtest::kFarLimit);
      g.release.set_value();
    });
  }
  releaser.join();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(pendingRan);
}

TEST(QXTaskQueueTest, AThrowingTaskDoesNotStopTheWorker) {
  QXTaskQueueThread w;
  std::atomic<bool> ran{false};
  w.addTask([] { throw std::runtime_error("boom"); });
  w.addTask(QXTaskQueue::Task());  // empty
  w.addTask([&] { ran = true; });
  drain(w);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace quillon
