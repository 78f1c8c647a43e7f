// A latch destroyed while work waits at it lets that work go at once (a
// test that failed before its release still ends with the work it held),
// and its end waits for the waiter to leave (tests/support/Latch.h).
#include "tests/support/Latch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

TEST(LatchTest, ADestroyedLatchLetsItsWaitersGoAtOnce) {
  using Clock = std::chrono::steady_clock;
  auto latch = std::make_unique<ovtest::Latch>();
  ovtest::Latch* held = latch.get();
  std::atomic<Clock::time_point> left{};
  std::thread waiter([&] {
    held->wait();
    left = Clock::now();
  });
  ASSERT_TRUE(ovtest::eventually([&] { return held->waiting() == 1; }));
  const auto start = Clock::now();
  latch.reset();
  waiter.join();
  // Not released, the waiter would leave only at the far bound, its own.
  EXPECT_LT(left.load() - start, ovtest::kFarLimit / 4);
}

}  // namespace
