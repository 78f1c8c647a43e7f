#include "im/runtime/QXTaskQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <vector>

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
  ASSERT_EQ(p.get_future().wait_for(5s), std::future_status::ready);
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
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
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
    ASSERT_EQ(destroyed.get_future().wait_for(10s), std::future_status::ready) << "round " << i;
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
  EXPECT_EQ(cleared.wait_for(50ms), std::future_status::timeout);  // still running
  g.release.set_value();
  ASSERT_EQ(cleared.wait_for(5s), std::future_status::ready);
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
  q.addTask([&] {
    g.task()();
    q.addTask([&] { reposted.set_value(); });
  });
  g.started.get_future().wait();
  auto cleared = std::async(std::launch::async, [&] { q.clear(); });
  EXPECT_EQ(cleared.wait_for(50ms), std::future_status::timeout);  // still running
  g.release.set_value();
  ASSERT_EQ(cleared.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(reposted.get_future().wait_for(5s), std::future_status::ready);
}

TEST(QXTaskQueueTest, StopFinishesTheRunningTaskAndTakesNoMore) {
  // A teardown stops a receive loop that re-posts itself: the step under way
  // finishes, the one it posts and everything added later never run.
  QXTaskQueue q(2);
  Gate g;
  std::atomic<bool> reposted{false}, laterRan{false};
  q.addTask([&] {
    g.task()();
    q.addTask([&] { reposted = true; });
  });
  g.started.get_future().wait();
  q.addTask([] {});  // a second worker, stopped too
  auto stopped = std::async(std::launch::async, [&] { q.stop(); });
  EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);  // still running
  g.release.set_value();
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
  const size_t workers = q.workerCount();
  q.addTask([&] { laterRan = true; });
  EXPECT_EQ(q.workerCount(), workers);
  EXPECT_FALSE(reposted);
  EXPECT_FALSE(laterRan);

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
  ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 4}));
}

TEST(QXTaskQueueTest, DestroyingAWorkerFromItsOwnTask) {
  auto* w = new QXTaskQueueThread();
  std::promise<void> finished;
  std::atomic<bool> laterRan{false};
  w->addTask([&] {
    delete w;  // detaches instead of joining itself
    finished.set_value();
  });
  w->addTask([&] { laterRan = true; });
  ASSERT_EQ(finished.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(laterRan);
}

TEST(QXTaskQueueTest, DestructorDropsPendingAndFinishesRunning) {
  std::atomic<bool> finished{false}, pendingRan{false};
  Gate g;
  {
    QXTaskQueue q(1);
    q.addTask([&] {
      g.task()();
      finished = true;
    });
    q.addTask([&] { pendingRan = true; });
    g.started.get_future().wait();
    std::thread releaser([&] {
      std::this_thread::sleep_for(50ms);  // let the destructor start first
      g.release.set_value();
    });
    releaser.detach();
  }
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
