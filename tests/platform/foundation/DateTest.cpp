/*
 * Checks time zone lookup, calendar arithmetic and date formatting against fixed instants with
 * known answers. An instant is a double counting seconds from 1970 in UTC; a calendar or
 * formatter, built with a zone, turns it into fields or text and back again. Several tests look at
 * one shared instant through different zones, patterns and languages, so their expected values can
 * be compared with each other. Tests that change the clock, the default zone or the current locale
 * put them back before they end, because later tests run in the same process.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"

namespace {

using ns::Calendar;
using ns::DateFormatter;
using ns::Locale;
using ns::TimeZone;

// Dereferences the lookup result unchecked, so the name must be one that resolves. A test that can
// meet a missing zone calls TimeZone::named itself and looks at the optional first, as the New
// York test does.
TimeZone zone(const char* name) {
  return *TimeZone::named(name);
}

// 2016-05-31 14:20:05.250 in Shanghai (06:20:05.250 UTC), a Tuesday.
constexpr double kShanghaiAfternoon = 1464675605.25;

TEST(TimeZoneTest, NamedZonesAndOffsets) {
  EXPECT_EQ(zone("Asia/Shanghai").secondsFromGMT(kShanghaiAfternoon), 8 * 3600);
  EXPECT_EQ(zone("GMT").secondsFromGMT(kShanghaiAfternoon), 0);
  EXPECT_EQ(zone("UTC").secondsFromGMT(0), 0);
  // A fixed offset in the name is read as hours and minutes, not as a decimal number: 0530 gives
  // 18000 + 1800 = 19800 seconds.
  EXPECT_EQ(zone("GMT+0530").secondsFromGMT(0), 5 * 3600 + 1800);
  EXPECT_EQ(TimeZone::forSecondsFromGMT(-3600).name(), "GMT-0100");
  // Names that must give no zone: an empty one, two that are file paths, an unknown city and an
  // offset out of range.
  for (const char* bad : {"", "../../etc/passwd", "/etc/localtime", "Nowhere/City", "GMT+99"}) {
    EXPECT_FALSE(TimeZone::named(bad).has_value()) << bad;
  }
}

TEST(TimeZoneTest, DaylightSavingFromFileAndFooterRule) {
  auto ny = TimeZone::named("America/New_York");
  if (!ny)
    GTEST_SKIP() << "no zone files";
  // Listed transitions and far-future dates covered only by the footer rule.
  EXPECT_EQ(ny->secondsFromGMT(1467331200), -4 * 3600);  // 2016-07-01
  EXPECT_EQ(ny->secondsFromGMT(1483228800), -5 * 3600);  // 2017-01-01
  EXPECT_EQ(ny->secondsFromGMT(4118083200), -4 * 3600);  // 2100-07-01
  EXPECT_EQ(ny->secondsFromGMT(4133980800), -5 * 3600);  // 2101-01-01
  EXPECT_TRUE(ny->isDaylightSavingTime(4118083200));
  // 02:30 on the spring-forward day does not exist: read with the old offset.
  Calendar cal(*ny);
  // Expected path: 02:30 at the old offset of -5 hours is 07:30 UTC, half an hour after the clocks
  // changed at 07:00 UTC. Read back at -4 hours, that is 03:30, hence hour 3.
  ns::DateComponents c;
  c.year = 2016, c.month = 3, c.day = 13, c.hour = 2, c.minute = 30;
  auto d = cal.dateFromComponents(c);
  ASSERT_TRUE(d);
  EXPECT_EQ(*cal.components(*d).hour, 3);
}

TEST(CalendarTest, ComponentsInShanghai) {
  Calendar cal(zone("Asia/Shanghai"));
  auto c = cal.components(kShanghaiAfternoon);
  EXPECT_EQ(*c.era, 1);
  EXPECT_EQ(*c.year, 2016);
  EXPECT_EQ(*c.month, 5);
  EXPECT_EQ(*c.day, 31);
  EXPECT_EQ(*c.hour, 14);
  EXPECT_EQ(*c.minute, 20);
  EXPECT_EQ(*c.second, 5);
  // A fraction of .25 is exact in binary, so the nanoseconds can be compared for equality.
  EXPECT_EQ(*c.nanosecond, 250000000);
  EXPECT_EQ(*c.weekday, 3);  // Tuesday
  // The weekday's count within the month: Tuesdays fall on 3, 10, 17, 24 and 31 May, so this is
  // the fifth.
  EXPECT_EQ(*c.weekdayOrdinal, 5);
  EXPECT_EQ(*c.quarter, 2);
  // 1 May 2016 is a Sunday, so the Sunday-first weeks start on 1, 8, 15, 22 and 29 May, and the
  // 31st is in the fifth.
  EXPECT_EQ(*c.weekOfMonth, 5);
  // Week 2 starts on Sunday 3 January, day 3 of the year. The week of 31 May starts on day 150,
  // which is (150 - 3) / 7 = 21 weeks later, so week 23.
  EXPECT_EQ(*c.weekOfYear, 23);
  // Same instant in GMT is still the morning.
  EXPECT_EQ(*Calendar(TimeZone::gmt()).components(kShanghaiAfternoon).hour, 6);
}

TEST(CalendarTest, WeekBasedYearAtNewYear) {
  // Sunday-first weeks, one day minimum: the week holding 1 January is week 1.
  struct Case {
    int y, m, d;
    int64_t weekYear, week;
  };
  const Case cases[] = {
      {2015, 12, 26, 2015, 52},  // Saturday before the New Year week
      {2015, 12, 27, 2016, 1},   // Sunday: the week holding 1 Jan 2016
      {2015, 12, 31, 2016, 1},  {2016, 1, 1, 2016, 1},   {2016, 1, 3, 2016, 2},
      {2016, 12, 31, 2016, 53},  // 1 Jan 2017 is a Sunday, so no spill-over
      {2017, 1, 1, 2017, 1},    {2018, 12, 30, 2019, 1},
  };
  Calendar cal(TimeZone::gmt());
  for (const Case& k : cases) {
    ns::DateComponents c;
    c.year = k.y, c.month = k.m, c.day = k.d, c.hour = 12;
    auto comps = cal.components(*cal.dateFromComponents(c));
    EXPECT_EQ(*comps.yearForWeekOfYear, k.weekYear) << k.y << "-" << k.m << "-" << k.d;
    EXPECT_EQ(*comps.weekOfYear, k.week) << k.y << "-" << k.m << "-" << k.d;
  }
  // YYYY is the year that owns the week and yyyy the calendar year. They differ only near New
  // Year, so mixing them up passes unnoticed on other days.
  DateFormatter f("YYYYMMdd yyyyMMdd", TimeZone::gmt(), Locale("en_US_POSIX"));
  EXPECT_EQ(f.stringFromDate(1451563200), "20161231 20151231");  // 2015-12-31 12:00 UTC
  EXPECT_EQ(f.stringFromDate(1451822400), "20160103 20160103");
  // Monday-first, four-day weeks put 1 Jan 2016 (a Friday) in 2015's last week.
  DateFormatter gb("YYYY-ww", TimeZone::gmt(), Locale("en_GB"));
  // The week from 28 December to 3 January has four days in 2015 and three in 2016, so with a
  // four-day minimum it belongs to 2015.
  EXPECT_EQ(gb.stringFromDate(1451649600), "2015-53");
}

TEST(CalendarTest, ArithmeticAndDayTests) {
  Calendar cal(zone("Asia/Shanghai"));
  ns::DateComponents jan31;
  jan31.year = 2016, jan31.month = 1, jan31.day = 31, jan31.hour = 9;
  double d = *cal.dateFromComponents(jan31);
  ns::DateComponents oneMonth;
  oneMonth.month = 1;
  // Adding a month keeps day and time where it can: 31 January becomes 31 February, which is cut
  // back to the 29th. Building a date from fields rolls over instead, as the next block shows.
  auto c = cal.components(*cal.dateByAddingComponents(oneMonth, d));
  EXPECT_EQ(*c.month, 2);
  EXPECT_EQ(*c.day, 29);  // clamped in a leap year
  EXPECT_EQ(*c.hour, 9);

  // Day 0 rolls back to the last day of the month before; month 13 to January.
  ns::DateComponents roll;
  roll.year = 2016, roll.month = 3, roll.day = 0;
  EXPECT_EQ(*cal.components(*cal.dateFromComponents(roll)).day, 29);
  roll.month = 13, roll.day = 1;
  EXPECT_EQ(*cal.components(*cal.dateFromComponents(roll)).year, 2017);
  // With no field set there is nothing to build a date from, so the result is empty rather than
  // some default date.
  EXPECT_FALSE(cal.dateFromComponents({}).has_value());

  double start = cal.startOfDay(kShanghaiAfternoon);
  // The shared instant is 14:20:05 local time, or 51605 seconds into the day; 1464675605 - 51605 =
  // 1464624000.
  EXPECT_DOUBLE_EQ(start, 1464624000);  // 2016-05-31 00:00 +0800
  // A day runs from its midnight up to, but not including, the next: second 86399 still belongs to
  // it, and the second before midnight does not.
  EXPECT_TRUE(cal.isDateInSameDay(start, start + 86399));
  EXPECT_FALSE(cal.isDateInSameDay(start, start - 1));
  EXPECT_EQ(cal.daysInMonth(start), 31);

  // Today is judged by the dispatch clock, so it is pinned to 31 May 14:20:05 in Shanghai. Ten
  // seconds either side of local midnight then fall on different days.
  dispatch::Clock::useVirtual();
  dispatch::Clock::setWallTime(dispatch::Clock::WallTime(
      std::chrono::duration_cast<dispatch::Clock::Duration>(std::chrono::seconds(1464675605))));
  EXPECT_TRUE(cal.isDateInToday(start + 10));
  EXPECT_FALSE(cal.isDateInToday(start - 10));
  dispatch::Clock::useReal();
}

TEST(DateFormatterTest, FormatsPatternsInLocales) {
  struct Case {
    const char* pattern;
    const char* locale;
    const char* zone;
    const char* expected;
  };
  // Each row renders the same instant. Repeating a letter pads or lengthens a field (M gives 5, MM
  // 05), quotes enclose literal text, and a doubled quote inside them prints one quote.
  const Case cases[] = {
      {"yyyy-MM-dd HH:mm", "en_US_POSIX", "Asia/Shanghai", "2016-05-31 14:20"},
      {"yyyy-MM-dd'T'HH:mm:ssZ", "en_US_POSIX", "Asia/Shanghai", "2016-05-31T14:20:05+0800"},
      {"yyyy-MM-dd'T'HH:mm:ssZZZZZ", "en_US_POSIX", "GMT", "2016-05-31T06:20:05Z"},
      {"yyyy-MM-dd HH:mm:ss.SSS", "en_US_POSIX", "Asia/Shanghai", "2016-05-31 14:20:05.250"},
      {"EEE MMM dd HH:mm:ss Z yyyy", "en_US_POSIX", "Asia/Shanghai",
       "Tue May 31 14:20:05 +0800 2016"},
      {"EEEE, MMMM d, y h:mm a", "en_US_POSIX", "Asia/Shanghai", "Tuesday, May 31, 2016 2:20 PM"},
      {"yy/M/d hh 'o''clock' ZZZZ", "en_US_POSIX", "Asia/Shanghai", "16/5/31 02 o'clock GMT+08:00"},
      {"aa hh:mm", "en_US_POSIX", "GMT", "AM 06:20"},
      {"yyyy年MM月dd日", "zh_CN", "Asia/Shanghai", "2016年05月31日"},
      {"MM月dd日 EEEE", "zh_CN", "Asia/Shanghai", "05月31日 星期二"},
      {"MMM MMMM EEE a", "zh_CN", "Asia/Shanghai", "5月 五月 周二 下午"},
      {"aa hh:mm", "zh_CN", "GMT", "上午 06:20"},
      {"M-d HH:mm", "zh_CN", "GMT", "5-31 06:20"},
  };
  for (const Case& c : cases) {
    DateFormatter f(c.pattern, zone(c.zone), Locale(c.locale));
    EXPECT_EQ(f.stringFromDate(kShanghaiAfternoon), c.expected) << c.pattern;
  }
}

TEST(DateFormatterTest, ParsesAndRejects) {
  struct Case {
    const char* pattern;
    const char* text;
    // Empty means that the text must be refused.
    std::optional<double> expected;
  };
  const double noon = 1464696000;  // 2016-05-31 12:00 UTC
  // Offsets may be written as Z, +0800 or +08:00. Parsing is strict: impossible dates, hour 24, a
  // trailing space and other separators are refused, not adjusted as the calendar does with day 0.
  const Case cases[] = {
      {"yyyy-MM-dd", "2016-05-31", 1464652800},
      {"yyyy-MM-dd'T'HH:mm:ss", "2016-05-31T12:00:00", noon},
      {"yyyy-MM-dd'T'HH:mm:ssZ", "2016-05-31T12:00:00Z", noon},
      {"yyyy-MM-dd'T'HH:mm:ssZ", "2016-05-31T20:00:00+0800", noon},
      {"yyyy-MM-dd'T'HH:mm:ssZ", "2016-05-31T20:00:00+08:00", noon},
      {"EEE MMM dd HH:mm:ss Z yyyy", "Tue May 31 20:00:00 +0800 2016", noon},
      {"yyyyMMddHHmm", "201605311200", noon},
      {"yyyy-MM-dd HH:mm:ss.SSS", "2016-05-31 12:00:00.250", noon + 0.25},
      {"h:mm a yyyy-MM-dd", "12:00 PM 2016-05-31", noon},
      {"h:mm a yyyy-MM-dd", "12:30 AM 2016-05-31", 1464654600},
      {"yyyy-MM-dd", "2016-02-30", std::nullopt},
      {"yyyy-MM-dd", "2016-13-01", std::nullopt},
      {"yyyy-MM-dd", "2016-05-31 ", std::nullopt},
      {"yyyy-MM-dd", "2016/05/31", std::nullopt},
      {"yyyy-MM-dd HH:mm", "2016-05-31 24:00", std::nullopt},
      {"yyyy-MM-dd", "", std::nullopt},
      {"yyyy-MM-dd'T'HH:mm:ssZ", "2016-05-31T12:00:00+99", std::nullopt},
  };
  for (const Case& c : cases) {
    DateFormatter f(c.pattern, TimeZone::gmt(), Locale("en_US_POSIX"));
    EXPECT_EQ(f.dateFromString(c.text), c.expected) << c.pattern << " / " << c.text;
  }
  // Chinese names and literals read back in the formatter's zone.
  DateFormatter zh("yyyy年MM月dd日 a hh:mm", zone("Asia/Shanghai"), Locale("zh_CN"));
  // 08:00 in the afternoon is 20:00 in Shanghai, eight hours ahead of UTC, which gives 12:00 UTC.
  EXPECT_EQ(zh.dateFromString("2016年05月31日 下午 08:00"), noon);
  EXPECT_EQ(zh.stringFromDate(noon), "2016年05月31日 下午 08:00");
}

TEST(DateFormatterTest, DefaultsFollowDeviceZoneAndLocale) {
  TimeZone::setDefaultTimeZone(zone("Asia/Shanghai"));
  Locale::setCurrent(Locale("zh_CN"));
  // Given a pattern alone, the formatter takes its zone and locale from the defaults, so both are
  // set before it is built and reset after its last use.
  DateFormatter f("HH:mm EEE");
  EXPECT_EQ(f.stringFromDate(kShanghaiAfternoon), "14:20 周二");
  TimeZone::resetDefaultTimeZone();
  Locale::resetCurrent();

  EXPECT_TRUE(Locale("en_US").uses12HourClock());
  EXPECT_EQ(Locale("en_US").hourPatternForTemplateJ(), "h a");
  EXPECT_FALSE(Locale("zh_CN").uses12HourClock());
  EXPECT_FALSE(Locale("en_GB").uses12HourClock());
  Locale us("en_US");
  // The explicit clock setting wins over the habit of the region: the same en_US locale goes from
  // h a to HH.
  us.setUses24HourClock(true);
  EXPECT_EQ(us.hourPatternForTemplateJ(), "HH");
}

}  // namespace
