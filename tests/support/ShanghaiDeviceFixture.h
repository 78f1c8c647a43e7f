#pragma once
// A device in "Asia/Shanghai" with a Chinese locale unless a fixture says
// otherwise, on the virtual clock with the wall time at 2016-05-31 10:00
// local time.

#include <gtest/gtest.h>

#include <chrono>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

namespace ovtest {

// A wall-clock time in Shanghai (UTC+8, no daylight saving).
inline double shanghai(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return static_cast<double>(ns::civil::daysFromCivil(y, mo, d)) * 86400 + h * 3600 + mi * 60 + s -
         8 * 3600;
}

class ShanghaiDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ns::TimeZone::setDefaultTimeZone(*ns::TimeZone::named("Asia/Shanghai"));
    ns::Locale::setCurrent(deviceLocale());
    dispatch::Clock::useVirtual();
    setNow(shanghai(2016, 5, 31, 10, 0));
  }
  void TearDown() override {
    dispatch::Clock::useReal();
    ns::TimeZone::resetDefaultTimeZone();
    ns::Locale::resetCurrent();
  }

  // The device's locale for every test of the fixture.
  virtual ns::Locale deviceLocale() const { return ns::Locale("zh_CN"); }

  static void setNow(double seconds) {
    dispatch::Clock::setWallTime(
        dispatch::Clock::WallTime(std::chrono::duration_cast<dispatch::Clock::Duration>(
            std::chrono::duration<double>(seconds))));
  }
};

}  // namespace ovtest
