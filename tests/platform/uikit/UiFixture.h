/*
 * Resets UI state and the main run loop around each test, which moves time through advance().
 */
#pragma once
// Common set-up: virtual clock, empty main run loop, fresh UI state.

#include <gtest/gtest.h>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/Testing.h"

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::Clock::useVirtual();
    dispatch::RunLoop::main().resetForTesting();
    ui::testing::reset();
  }
  // Reverses SetUp, so the real clock returns only after both resets.
  void TearDown() override {
    ui::testing::reset();
    dispatch::RunLoop::main().resetForTesting();
    dispatch::Clock::useReal();
  }
  // Takes fractions: 0.004 is 4 ms.
  static void advance(double seconds) { dispatch::Clock::advance(dispatch::seconds(seconds)); }
};
