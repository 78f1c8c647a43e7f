// Calendar parts, day tests, time stamps and formats of dates, on a device in
// "Asia/Shanghai" with a Chinese locale unless a test says otherwise.

#include <gtest/gtest.h>

#include <chrono>

#include "kit/Additions/DateAdditions.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "tests/support/ShanghaiDeviceFixture.h"

namespace {

using ovtest::shanghai;

using DateAdditionsTest = ovtest::ShanghaiDeviceTest;

}  // namespace

TEST_F(DateAdditionsTest, CalendarPartsInDeviceZone) {
  const double t = shanghai(2016, 5, 31, 14, 20, 5);
  EXPECT_EQ(ov::date::year(t), 2016);
  EXPECT_EQ(ov::date::month(t), 5);
  EXPECT_EQ(ov::date::day(t), 31);
  EXPECT_EQ(ov::date::hour(t), 14);
  EXPECT_EQ(ov::date::minute(t), 20);
  EXPECT_EQ(ov::date::second(t), 5);
  // Weekdays count from Sunday as 1, which makes Tuesday 3.
  EXPECT_EQ(ov::date::weekday(t), 3);  // Tuesday
  EXPECT_EQ(ov::date::quarter(t), 2);
  // The ordinal counts this weekday within its month: the Tuesdays fall on 3, 10, 17, 24 and 31
  // May, so the 31st is the fifth.
  EXPECT_EQ(ov::date::weekdayOrdinal(t), 5);
  EXPECT_FALSE(ov::date::isLeapMonth(t));

  // The same instant read on a device in GMT.
  ns::TimeZone::setDefaultTimeZone(ns::TimeZone::gmt());
  // Shanghai is eight hours ahead of GMT, so 14:20 reads as 06:20. The parts follow the default
  // zone at the time of the call, not the zone the date was built in.
  EXPECT_EQ(ov::date::hour(t), 6);
  // 01:00 on 1 June in Shanghai is 17:00 on 31 May in GMT, so the day and month move as well as
  // the hour.
  EXPECT_EQ(ov::date::hour(shanghai(2016, 6, 1, 1)), 17);
  EXPECT_EQ(ov::date::day(shanghai(2016, 6, 1, 1)), 31);
}

// Weeks start on Sunday, and week 1 is the one that holds 1 January. The last days of December can
// therefore belong to week 1 of the next year while year() still answers the old one.
TEST_F(DateAdditionsTest, WeekBasedYearAroundNewYear) {
  struct Case {
    double date;
    int64_t year, weekOfYear, yearForWeekOfYear;
  } cases[] = {
      {shanghai(2020, 12, 26), 2020, 52, 2020},  // Saturday before the week of 1 January
      {shanghai(2020, 12, 27), 2020, 1, 2021},   // Sunday: starts the week holding 1 January
      {shanghai(2020, 12, 31, 23, 59), 2020, 1, 2021}, {shanghai(2021, 1, 1), 2021, 1, 2021},
      {shanghai(2017, 1, 1), 2017, 1, 2017},  // 1 January on a Sunday
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(ov::date::year(c.date), c.year);
    EXPECT_EQ(ov::date::weekOfYear(c.date), c.weekOfYear);
    EXPECT_EQ(ov::date::yearForWeekOfYear(c.date), c.yearForWeekOfYear);
  }
}

TEST_F(DateAdditionsTest, LeapYearsAndTimeStamps) {
  struct Case {
    int year;
    bool leap;
  } cases[] = {{2000, true}, {2016, true}, {1900, false}, {2100, false}, {2015, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    // A century year is a leap year only when 400 divides it: 2000 is, 1900 and 2100 are not.
    EXPECT_EQ(ov::date::isLeapYear(shanghai(c.year, 6, 1)), c.leap);
  }
  const double d = ov::date::dateFromMilliSecond(1500);
  EXPECT_DOUBLE_EQ(d, 1.5);
  EXPECT_EQ(ov::date::toMilliSecond(d), 1500);
  EXPECT_EQ(ov::date::toSecond(d), 1);
  // Fractions of a millisecond are cut, not rounded: .1239 seconds is 123.9 ms and gives 123.
  EXPECT_EQ(ov::date::toMilliSecond(1464660005.1239), 1464660005123);
  // Cutting goes toward zero; rounding down would give -2.
  EXPECT_EQ(ov::date::toSecond(-1.5), -1);
}

TEST_F(DateAdditionsTest, DayTests) {
  // Now: 2016-05-31 10:00 in Shanghai.
  EXPECT_TRUE(ov::date::isToday(shanghai(2016, 5, 31, 0, 5)));
  EXPECT_TRUE(ov::date::isToday(shanghai(2016, 5, 31, 23, 59)));
  // 30 May 11:00 is only 23 hours before now, so a test on elapsed time under a day would wrongly
  // call it today.
  EXPECT_FALSE(ov::date::isToday(shanghai(2016, 5, 30, 11)));
  EXPECT_FALSE(ov::date::isToday(shanghai(2016, 4, 30, 11)));  // same day number a month ago
  // A time ahead of now is judged by its calendar day too, even though it is less than a day away.
  EXPECT_FALSE(ov::date::isToday(shanghai(2016, 6, 1, 9)));

  EXPECT_TRUE(ov::date::isYesterday(shanghai(2016, 5, 30, 11)));  // 23 hours ago
  EXPECT_FALSE(ov::date::isYesterday(shanghai(2016, 5, 31, 8)));

  EXPECT_TRUE(ov::date::isSameDay(shanghai(2016, 5, 31, 0, 10), shanghai(2016, 5, 31, 23, 50)));
  // Twenty minutes apart but across midnight, against nearly 24 hours within one day in the line
  // before: the calendar day decides, not the distance.
  EXPECT_FALSE(ov::date::isSameDay(shanghai(2016, 5, 31, 23, 50), shanghai(2016, 6, 1, 0, 10)));
  EXPECT_FALSE(ov::date::isSameDay(shanghai(2016, 5, 31), shanghai(2017, 5, 31)));
}

TEST_F(DateAdditionsTest, ArithmeticAndFormats) {
  const double t = shanghai(2016, 1, 31, 14, 20, 5);
  // February has no 31st, so the day is pulled back to the month's last, the 29th in 2016, and the
  // time of day stays. Adding a year to 29 February likewise lands on the 28th.
  EXPECT_EQ(ov::date::dateByAddingMonths(t, 1), shanghai(2016, 2, 29, 14, 20, 5));
  EXPECT_EQ(ov::date::dateByAddingYears(shanghai(2016, 2, 29), 1), shanghai(2017, 2, 28));
  EXPECT_EQ(ov::date::dateByAddingWeeks(t, 2), shanghai(2016, 2, 14, 14, 20, 5));
  EXPECT_EQ(ov::date::dateByAddingDays(t, -1), t - 86400);
  EXPECT_EQ(ov::date::dateByAddingMinutes(t, 2), t + 120);

  EXPECT_EQ(ov::date::fullStyleDateWithoutYear(t), "01月31日");
  EXPECT_EQ(ov::date::fullStyleDateWithoutYearAllInfo(t), "2016/01/31 14:20:05");
  EXPECT_EQ(ov::date::stringWithISOFormat(t), "2016-01-31T14:20:05+0800");
  EXPECT_EQ(ov::date::dateWithISOFormatString("2016-01-31T14:20:05+0800"), t);
  EXPECT_EQ(ov::date::dateWithISOFormatString("2016-01-31 14:20"), std::nullopt);
  // The zone passed in overrides the device's: 14:20 in Shanghai is written as 06:20.
  EXPECT_EQ(ov::date::stringWithFormat(t, "yyyy-MM-dd HH:mm", ns::TimeZone::gmt(), std::nullopt),
            "2016-01-31 06:20");
  EXPECT_EQ(ov::date::dateFromAllFullStyleDateStr("2016-01-31", "yyyy-MM-dd"),
            shanghai(2016, 1, 31));
  // Text that does not fit the format gives nullopt rather than a partly read date.
  EXPECT_EQ(ov::date::dateWithString("31/01", "yyyy-MM-dd"), std::nullopt);
}

TEST_F(DateAdditionsTest, ChineseWeekdayCharacter) {
  struct Case {
    int day;
    const char* text;
  } cases[] = {{29, "日"}, {30, "一"}, {31, "二"}, {3, "五"}, {4, "六"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    // The table holds day numbers only: those above 20 are in May, the others in June. The days
    // run from Sunday 29 May to Tuesday 31 May, then Friday 3 and Saturday 4 June. A new row must
    // fit this split.
    const int m = c.day > 20 ? 5 : 6;
    EXPECT_EQ(ov::date::simpleChineseWeekdayStr(shanghai(2016, m, c.day, 23, 30)), c.text);
  }
}
