#pragma once
// Starts and ends every dispatch test with an empty main run loop and the real
// clock, so timers of one test never fire in another.

#include <gtest/gtest.h>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"

namespace dispatch {

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { RunLoop::main().resetForTesting(); }
  void TearDown() override {
    RunLoop::main().resetForTesting();
    Clock::useReal();
  }
};

class VirtualClockTest : public DispatchTest {
 protected:
  void SetUp() override {
    DispatchTest::SetUp();
    Clock::useVirtual();
    start = Clock::now();
  }
  // Virtual time since the test began.
  Clock::Duration elapsed() const { return Clock::now() - start; }
  Clock::TimePoint start;
};

}  // namespace dispatch
