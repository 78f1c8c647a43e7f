#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "tests/platform/dispatch/DispatchFixture.h"

namespace dispatch {
namespace {

using namespace std::chrono_literals;

TEST_F(VirtualClockTest, RepeatingTimerFiresEveryIntervalUntilInvalidated) {
  std::vector<long> firedAtMs;
  auto t = Timer::scheduled(seconds(1), true, [&](Timer&) { firedAtMs.push_back(elapsed() / 1ms); });
  Clock::advance(999ms);
  EXPECT_TRUE(firedAtMs.empty());
  Clock::advance(seconds(3.001));
  EXPECT_EQ(firedAtMs, (std::vector<long>{1000, 2000, 3000, 4000}));
  EXPECT_TRUE(t->isValid());
  t->invalidate();
  EXPECT_FALSE(t->isValid());
  Clock::advance(seconds(5));
  EXPECT_EQ(firedAtMs.size(), 4u);
  EXPECT_EQ(RunLoop::main().pendingCount(), 0u);
}

TEST_F(VirtualClockTest, OneShotTimerFiresOnceAndInvalidatesItself) {
  int fired = 0;
  std::weak_ptr<Timer> weak;
  {
    auto t = Timer::scheduled(seconds(0.5), false, [&](Timer&) { ++fired; });
    weak = t;
  }
  ASSERT_FALSE(weak.expired());  // the run loop keeps it alive until it fires
  Clock::advance(seconds(2));
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(weak.expired());
}

TEST_F(VirtualClockTest, TimerInvalidatedFromItsCallbackStops) {
  int fired = 0;
  Timer::scheduled(seconds(1), true, [&](Timer& self) {
    if (++fired == 3) self.invalidate();
  });
  Clock::advance(seconds(10));
  EXPECT_EQ(fired, 3);
}

TEST_F(VirtualClockTest, FireRunsNowWithoutMovingTheSchedule) {
  std::vector<long> log;
  auto repeating = Timer::scheduled(seconds(1), true, [&](Timer&) { log.push_back(elapsed() / 1ms); });
  auto oneShot = Timer::scheduled(seconds(1), false, [&](Timer&) { log.push_back(-1); });
  repeating->fire();
  oneShot->fire();
  EXPECT_FALSE(oneShot->isValid());
  oneShot->fire();  // invalid: nothing happens
  Clock::advance(seconds(1));
  EXPECT_EQ(log, (std::vector<long>{0, -1, 1000}));
  repeating->invalidate();
}

TEST_F(VirtualClockTest, TimersAndDelayedTasksInterleaveByDeadline) {
  std::vector<std::string> log;
  auto t = Timer::scheduled(seconds(1), true, [&](Timer&) { log.push_back("tick"); });
  Queue::main().after(seconds(1.5), [&] { log.push_back("after"); });
  // Ties with the second tick, which is only re-armed when the first fires.
  Queue::main().after(seconds(2), [&] { log.push_back("after2"); });
  Clock::advance(seconds(2));
  EXPECT_EQ(log, (std::vector<std::string>{"tick", "after", "after2", "tick"}));
  t->invalidate();
}

TEST_F(VirtualClockTest, QueueTimerFiresOnItsQueueAndEndsWithIt) {
  auto q = Queue::serial("timer-target");
  std::atomic<int> fired{0};
  std::atomic<bool> onQueue{true};
  auto t = Timer::scheduledOn(q, seconds(1), true, [&](Timer&) {
    onQueue = onQueue && q->isCurrent();
    ++fired;
  });
  Clock::advance(seconds(3));
  q->sync([] {});
  EXPECT_EQ(fired, 3);
  EXPECT_TRUE(onQueue);
  q.reset();
  Clock::advance(seconds(1));
  EXPECT_FALSE(t->isValid());
  EXPECT_EQ(fired, 3);
}

// What a deadline handed to a worker queue has run by the time advance()
// returns, also when the work takes a moment of real time (a recorder's
// buffer being encoded): a screen printed after the wait shows it.
TEST_F(VirtualClockTest, AdvanceReturnsOnceWorkHandedToQueuesHasRun) {
  auto q = Queue::serial("slow-target");
  std::atomic<int> fired{0};
  std::atomic<int> delayed{0};
  auto t = Timer::scheduledOn(q, seconds(0.5), true, [&](Timer&) {
    std::this_thread::sleep_for(10ms);
    ++fired;
  });
  q->after(seconds(1.2), [&] {
    std::this_thread::sleep_for(10ms);
    ++delayed;
  });
  Clock::advance(seconds(2));
  EXPECT_EQ(fired, 4);
  EXPECT_EQ(delayed, 1);
  t->invalidate();
}

// A timer's owner often holds it while its callback holds the owner (a
// screen's countdown). A reset that drops the pending firing stops the timer
// and releases the callback, so neither is kept in that cycle for good.
TEST_F(VirtualClockTest, AResetStopsTheTimersItDrops) {
  struct Owner {
    std::shared_ptr<Timer> timer;
  };
  auto mainOwner = std::make_shared<Owner>();
  mainOwner->timer = Timer::scheduled(seconds(1), true, [mainOwner](Timer&) {});
  auto q = Queue::serial("reset-target");
  auto queueOwner = std::make_shared<Owner>();
  queueOwner->timer = Timer::scheduledOn(q, seconds(1), false, [queueOwner](Timer&) {});
  const std::weak_ptr<Owner> mainWeak = mainOwner, queueWeak = queueOwner;
  const std::weak_ptr<Timer> mainTimer = mainOwner->timer, queueTimer = queueOwner->timer;
  mainOwner.reset();
  queueOwner.reset();
  ASSERT_FALSE(mainWeak.expired());
  RunLoop::main().resetForTesting();
  EXPECT_TRUE(mainWeak.expired());
  EXPECT_TRUE(queueWeak.expired());
  EXPECT_TRUE(mainTimer.expired());
  EXPECT_TRUE(queueTimer.expired());

  // A timer still held stays stopped: nothing fires it.
  int fired = 0;
  auto held = Timer::scheduled(seconds(1), true, [&](Timer&) { ++fired; });
  RunLoop::main().resetForTesting();
  EXPECT_FALSE(held->isValid());
  Clock::advance(seconds(3));
  EXPECT_EQ(fired, 0);
}

TEST_F(DispatchTest, RealClockTimerFiresWhenTheLoopIsPumped) {
  int fired = 0;
  auto t = Timer::scheduled(5ms, true, [&](Timer&) { ++fired; });
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return fired >= 3; }, 2000ms));
  t->invalidate();
}

}  // namespace
}  // namespace dispatch
