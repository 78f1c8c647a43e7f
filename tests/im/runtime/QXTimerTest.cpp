/*
 * Tests QXTimer on a virtual clock that moves only when a test advances it, so delays are exact
 * and cost no real time. A Recorder hands out tagged callbacks and notes each result under a lock,
 * and waitFor() lets the test thread wait in real time for calls made on another thread. The
 * fixture switches the clock before a test body and back after it, so timers and recorders are
 * made inside the body.
 */
#include "im/runtime/QXTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "tests/support/Eventually.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using dispatch::Clock;

// Records callback results with the virtual time (ms since the test start)
// and the thread they came on.
class Recorder {
 public:
  Recorder() : start_(Clock::now()) {}
  QXTimer::Callback callback(int tag) {
    // The callback holds a bare pointer to the Recorder, so the Recorder must outlive the timer.
    // The tests declare it first, which destroys it last.
    return [this, tag](QXTimer::Result r) {
      std::lock_guard<std::mutex> lk(mu_);
      calls_.push_back({tag, r,
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_)
                            .count(),
                        std::this_thread::get_id()});
      cv_.notify_all();
    };
  }
  struct Call {
    int tag;
    QXTimer::Result result;
    int64_t atMs;
    std::thread::id thread;
  };
  // Waits (real time, bounded) for `n` calls.
  std::vector<Call> waitFor(size_t n) {
    std::unique_lock<std::mutex> lk(mu_);
    // Running out of time is not reported: the list comes back with fewer than n calls, so callers
    // check its size before indexing.
    cv_.wait_for(lk, ovtest::kFarLimit, [&] { return calls_.size() >= n; });
    return calls_;
  }
  size_t count() {
    std::lock_guard<std::mutex> lk(mu_);
    return calls_.size();
  }

 private:
  Clock::TimePoint start_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

class QXTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::useVirtual(); }
  void TearDown() override { Clock::useReal(); }
};

TEST_F(QXTimerTest, NonPositiveDelayNeverFires) {
  Recorder rec;
  for (int32_t delay : {0, -1}) {
    QXTimer t(delay, rec.callback(delay));
    EXPECT_FALSE(t.isArmed());
    t.cancel();
    Clock::advance(10s);
  }
  EXPECT_EQ(rec.count(), 0u);
}

TEST_F(QXTimerTest, FiresOnceAfterTheDelayOnItsOwnThread) {
  Recorder rec;
  QXTimer t(1000, rec.callback(1));
  EXPECT_TRUE(t.isArmed());
  Clock::advance(999ms);
  EXPECT_EQ(rec.count(), 0u);
  Clock::advance(1ms);
  auto calls = rec.waitFor(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, QXTimer::TIMEOUT);
  // The clock moved 999 ms with no call, then 1 ms more: the timer is due at exactly 1000.
  EXPECT_EQ(calls[0].atMs, 1000);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  Clock::advance(5s);
  EXPECT_EQ(rec.count(), 1u);

  // It can be started again after firing.
  t.start(500, rec.callback(2));
  Clock::advance(500ms);
  calls = rec.waitFor(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].tag, 2);
  EXPECT_EQ(calls[1].result, QXTimer::TIMEOUT);
}

TEST_F(QXTimerTest, CancelReportsCancelledOnce) {
  Recorder rec;
  QXTimer t(1000, rec.callback(1));
  Clock::advance(200ms);
  t.cancel();
  auto calls = rec.waitFor(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].result, QXTimer::CANCELLED);
  EXPECT_EQ(calls[0].atMs, 200);
  t.cancel();  // nothing armed any more
  Clock::advance(2s);
  EXPECT_EQ(rec.count(), 1u);
}

TEST_F(QXTimerTest, RestartCancelsTheOldRunThenFiresTheNewOne) {
  Recorder rec;
  QXTimer t(1000, rec.callback(1));
  Clock::advance(300ms);
  t.start(2000, rec.callback(2));
  auto calls = rec.waitFor(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].tag, 1);
  EXPECT_EQ(calls[0].result, QXTimer::CANCELLED);
  Clock::advance(1999ms);
  EXPECT_EQ(rec.count(), 1u);
  Clock::advance(1ms);
  calls = rec.waitFor(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].tag, 2);
  EXPECT_EQ(calls[1].result, QXTimer::TIMEOUT);
  // The new delay counts from the restart: 300 + 2000 = 2300, reached by the steps of 1999 and 1
  // ms.
  EXPECT_EQ(calls[1].atMs, 2300);

  // A restart with delay 0 only cancels.
  t.start(1000, rec.callback(3));
  t.start(0, rec.callback(4));
  calls = rec.waitFor(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].tag, 3);
  EXPECT_EQ(calls[2].result, QXTimer::CANCELLED);
  Clock::advance(5s);
  EXPECT_EQ(rec.count(), 3u);
}

TEST_F(QXTimerTest, RestartFromInsideTheCallback) {
  Recorder rec;
  std::unique_ptr<QXTimer> t;
  auto second = rec.callback(2);
  auto first = rec.callback(1);
  // The callback reads t by reference, which works because the clock moves only after t was
  // assigned. The restart happens at virtual time 100, so the second run is due at 200.
  t = std::make_unique<QXTimer>(100, [&](QXTimer::Result r) {
    t->start(100, second);
    first(r);  // recorded after the restart, so the test can move on
  });
  Clock::advance(100ms);
  rec.waitFor(1);
  Clock::advance(100ms);
  auto calls = rec.waitFor(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].result, QXTimer::TIMEOUT);
  EXPECT_EQ(calls[1].atMs, 200);
}

TEST_F(QXTimerTest, DestructorReportsCancelledBeforeReturning) {
  Recorder rec;
  {
    QXTimer t(60000, rec.callback(1));
    Clock::advance(10ms);
  }
  // count() does not wait, unlike waitFor(), so it proves that the call was recorded before the
  // destructor returned.
  ASSERT_EQ(rec.count(), 1u);
  EXPECT_EQ(rec.waitFor(1)[0].result, QXTimer::CANCELLED);
}

}  // namespace
}  // namespace quillon
