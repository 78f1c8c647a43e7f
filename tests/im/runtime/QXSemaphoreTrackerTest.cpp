#include "im/runtime/QXSemaphoreTracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "tests/support/Eventually.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using dispatch::Clock;

struct Outcome {
  int32_t state;
  int32_t result;
};

class QXSemaphoreTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::useVirtual(); }
  void TearDown() override { Clock::useReal(); }

  std::future<Outcome> waitAsync(const std::string& key, int64_t timeoutMs) {
    auto f = std::async(std::launch::async, [this, key, timeoutMs] {
      Outcome o{};
      o.result = -99;
      o.state = tracker.wait(key, o.result, timeoutMs);
      return o;
    });
    return f;
  }
  // The waiter registers its key before blocking.
  void untilRegistered(const std::string& key, size_t waiters = 0) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((!tracker.hasKey(key) || tracker.waiterCount() < waiters) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_TRUE(tracker.hasKey(key));
  }

  QXSemaphoreTracker tracker;
};

TEST_F(QXSemaphoreTrackerTest, NotifyWakesWithResult) {
  auto f = waitAsync("muc_1_3", 40000);
  untilRegistered("muc_1_3");
  Clock::advance(100ms);
  EXPECT_TRUE(tracker.notify("muc_1_3", 7));
  Outcome o = f.get();
  EXPECT_EQ(o.state, 0);
  EXPECT_EQ(o.result, 7);
  EXPECT_FALSE(tracker.hasKey("muc_1_3"));
  EXPECT_EQ(tracker.size(), 0u);
}

TEST_F(QXSemaphoreTrackerTest, TimesOutInVirtualTime) {
  auto f = waitAsync("k", 40000);
  untilRegistered("k");
  Clock::advance(39999ms);
  EXPECT_EQ(f.wait_for(20ms), std::future_status::timeout);
  Clock::advance(1ms);
  ASSERT_EQ(f.wait_for(ovtest::kFarLimit), std::future_status::ready);
  Outcome o = f.get();
  EXPECT_EQ(o.state, 1);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(tracker.size(), 0u);
}

// A wait until a deadline (a wait taken up again after a wake-up that did
// not end it) keeps the first wait's end: a deadline already past ends a
// wait at once unless its answer is in.
TEST_F(QXSemaphoreTrackerTest, WaitUntilEndsAtItsDeadline) {
  int32_t result = -99;
  const auto past = (Clock::now() - 1ms).time_since_epoch();
  EXPECT_EQ(tracker.waitUntil("k", result, past), 1);
  EXPECT_EQ(tracker.waitUntil("k", result, Clock::now().time_since_epoch()), 1);
  tracker.prepare("k");
  tracker.notify("k", 3);
  EXPECT_EQ(tracker.waitUntil("k", result, past), 0);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(tracker.size(), 0u);

  const auto deadline = (Clock::now() + 20000ms).time_since_epoch();
  Clock::advance(15000ms);
  auto f = std::async(std::launch::async, [&] {
    int32_t r = 0;
    return tracker.waitUntil("k", r, deadline);
  });
  untilRegistered("k", 1);
  Clock::advance(4999ms);
  EXPECT_EQ(f.wait_for(20ms), std::future_status::timeout);
  Clock::advance(1ms);
  ASSERT_EQ(f.wait_for(ovtest::kFarLimit), std::future_status::ready);
  EXPECT_EQ(f.get(), 1);
}

// A wait that first watches its key (real time) ends the same way as one
// that sleeps at once: an answer during the watch or after it, a
// cancellation, or its time limit.
TEST_F(QXSemaphoreTrackerTest, WatchingBeforeSleepingLosesNothing) {
  auto watching = [this](const std::string& key, std::chrono::microseconds watch) {
    return std::async(std::launch::async, [this, key, watch] {
      Outcome o{};
      o.result = -99;
      o.state = tracker.wait(key, o.result, 40000, watch);
      return o;
    });
  };
  // Answered while watching (a watch far longer than the test).
  auto during = watching("during", std::chrono::microseconds(std::chrono::seconds(30)));
  untilRegistered("during", 1);
  EXPECT_TRUE(tracker.notify("during", 3));
  ASSERT_EQ(during.wait_for(ovtest::kFarLimit), std::future_status::ready);
  EXPECT_EQ(during.get().result, 3);
  // Answered and cancelled after a short watch ran out.
  auto after = watching("after", 200us);
  auto cancelled = watching("cancelled", 200us);
  untilRegistered("after", 1);
  untilRegistered("cancelled", 2);
  std::this_thread::sleep_for(20ms);  // both watches are over
  EXPECT_TRUE(tracker.notify("after", 4));
  EXPECT_TRUE(tracker.cancel("cancelled", 5));
  Outcome a = after.get(), c = cancelled.get();
  EXPECT_EQ(a.state, 0);
  EXPECT_EQ(a.result, 4);
  EXPECT_EQ(c.state, 2);
  EXPECT_EQ(c.result, 5);
  // The time limit still holds after a watch.
  auto limited = watching("limited", 200us);
  untilRegistered("limited", 1);
  std::this_thread::sleep_for(20ms);
  Clock::advance(40000ms);
  ASSERT_EQ(limited.wait_for(ovtest::kFarLimit), std::future_status::ready);
  EXPECT_EQ(limited.get().state, 1);
  EXPECT_EQ(tracker.size(), 0u);
}

TEST_F(QXSemaphoreTrackerTest, NotifyWithoutWaiterIsDropped) {
  EXPECT_FALSE(tracker.notify("nobody"));
  EXPECT_FALSE(tracker.cancel("nobody", 3));
  EXPECT_EQ(tracker.size(), 0u);
  // Nothing was stored for a later wait.
  auto f = waitAsync("nobody", 1000);
  untilRegistered("nobody");
  Clock::advance(1000ms);
  EXPECT_EQ(f.get().state, 1);
}

TEST_F(QXSemaphoreTrackerTest, AnswerBeforeTheWaitIsKeptWhenPrepared) {
  // The request goes out after prepare(); the answer beats the wait.
  EXPECT_TRUE(tracker.prepare("ack_42"));
  EXPECT_TRUE(tracker.hasKey("ack_42"));
  EXPECT_TRUE(tracker.notify("ack_42", 5));
  int32_t result = 0;
  EXPECT_EQ(tracker.wait("ack_42", result, 40000), 0);  // returns at once
  EXPECT_EQ(result, 5);
  EXPECT_EQ(tracker.size(), 0u);

  // A cancel before the wait is kept the same way.
  tracker.prepare("ack_43");
  tracker.cancelAll(-2);
  EXPECT_EQ(tracker.wait("ack_43", result, 40000), 2);
  EXPECT_EQ(result, -2);

  // A registration that will not be waited on can be dropped.
  tracker.prepare("ack_44");
  EXPECT_TRUE(tracker.forget("ack_44"));
  EXPECT_FALSE(tracker.hasKey("ack_44"));
  EXPECT_FALSE(tracker.forget("ack_44"));
}

TEST_F(QXSemaphoreTrackerTest, StaleAnswerDoesNotLeakIntoTheNextRequest) {
  tracker.prepare("op");
  tracker.notify("op", 1);  // answered, never collected
  EXPECT_TRUE(tracker.prepare("op"));  // a new request starts afresh
  auto f = waitAsync("op", 500);
  untilRegistered("op", 1);
  Clock::advance(500ms);
  EXPECT_EQ(f.get().state, 1);
}

TEST_F(QXSemaphoreTrackerTest, CancelAndCancelAll) {
  auto one = waitAsync("one", 40000);
  untilRegistered("one");
  EXPECT_TRUE(tracker.cancel("one", -1));
  Outcome o = one.get();
  EXPECT_EQ(o.state, 2);
  EXPECT_EQ(o.result, -1);

  std::vector<std::future<Outcome>> fs;
  for (const char* k : {"a", "b", "c"}) {
    fs.push_back(waitAsync(k, 40000));
    untilRegistered(k);
  }
  EXPECT_EQ(tracker.size(), 3u);
  tracker.cancelAll(2);
  for (auto& f : fs) {
    Outcome r = f.get();
    EXPECT_EQ(r.state, 2);
    EXPECT_EQ(r.result, 2);
  }
  EXPECT_EQ(tracker.size(), 0u);
}

// Closing is for an owner going away: a wait begun after it (a send loop that
// started late) must not run its time while the owner waits for its thread.
TEST_F(QXSemaphoreTrackerTest, CloseEndsWaitsAndEveryLaterOneAtOnce) {
  auto waiting = waitAsync("before", 40000);
  untilRegistered("before");
  tracker.close(7);
  const Outcome first = waiting.get();
  EXPECT_EQ(first.state, 2);
  EXPECT_EQ(first.result, 7);
  EXPECT_FALSE(tracker.prepare("after"));
  // On the real clock the limit would be felt: nothing advances it here.
  auto late = waitAsync("after", 40000);
  ASSERT_EQ(late.wait_for(ovtest::kFarLimit), std::future_status::ready);
  const Outcome o = late.get();
  EXPECT_EQ(o.state, 2);
  EXPECT_EQ(o.result, 7);
  EXPECT_EQ(tracker.size(), 0u);
}

TEST_F(QXSemaphoreTrackerTest, SharedKeyWakesBothWaiters) {
  auto a = waitAsync("same", 0);  // 0: no time limit
  untilRegistered("same");
  auto b = waitAsync("same", 0);
  untilRegistered("same", 2);
  Clock::advance(std::chrono::hours(1));
  EXPECT_EQ(a.wait_for(20ms), std::future_status::timeout);
  EXPECT_TRUE(tracker.notify("same", 9));
  EXPECT_EQ(a.get().result, 9);
  EXPECT_EQ(b.get().result, 9);
}

TEST(QXSemaphoreTrackerLifetimeTest, DestroyingTheTrackerCancelsWaits) {
  auto tracker = std::make_unique<QXSemaphoreTracker>();
  auto f = std::async(std::launch::async, [&] { return tracker->wait("x", 0); });
  while (!tracker->hasKey("x")) std::this_thread::yield();
  tracker.reset();
  ASSERT_EQ(f.wait_for(ovtest::kFarLimit), std::future_status::ready);
  EXPECT_EQ(f.get(), 2);
}

TEST(QXSemaphoreTest, CancelLeavesAnIdleSemaphoreAlone) {
  QXSemaphoreTracker::QXSemaphore s;
  s.cancel();
  EXPECT_EQ(s.state(), QXSemaphoreTracker::QXSemaphore::IDLE);
  s.arm();
  s.cancel();
  EXPECT_EQ(s.state(), QXSemaphoreTracker::QXSemaphore::CANCELLED);
}

}  // namespace
}  // namespace quillon
