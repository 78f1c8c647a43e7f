/*
 * Reads calendar parts from time stamps, tests and shifts dates, and turns them into text and
 * back. Parts come from a calendar built anew each time, so they follow the device zone and
 * locale. Years, months and weeks are added by the calendar, which may refuse, while days and
 * smaller units are plain sums of seconds. Text passes through a formatter made for the single
 * call; no calendar or formatter is kept between calls.
 */
#include "kit/Additions/DateAdditions.h"

#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"

namespace ov::date {

namespace {

// A day of fixed length; a calendar day can last 23 or 25 hours where the clocks change.
constexpr double kDay = 86400;

// The current calendar: Gregorian in the device zone with the week rules of
// the current locale.
ns::Calendar currentCalendar() {
  ns::Calendar cal = ns::Calendar::current();
  const ns::Locale locale = ns::Locale::current();
  // These two rules decide where numbered weeks start, so weekOfMonth, weekOfYear and
  // yearForWeekOfYear can differ between locales for the same date.
  cal.setFirstWeekday(locale.firstWeekday());
  cal.setMinimumDaysInFirstWeek(locale.minimumDaysInFirstWeek());
  return cal;
}

// The getters below each call this afresh, so reading several parts of one date rebuilds the
// calendar every time. A part left unset becomes 0 in the getter.
ns::DateComponents parts(ns::TimeInterval date) {
  return currentCalendar().components(date);
}

std::optional<ns::TimeInterval> adding(ns::TimeInterval date, ns::DateComponents c) {
  return currentCalendar().dateByAddingComponents(c, date);
}

}  // namespace

int64_t year(ns::TimeInterval date) {
  return parts(date).year.value_or(0);
}
int64_t month(ns::TimeInterval date) {
  return parts(date).month.value_or(0);
}
int64_t day(ns::TimeInterval date) {
  return parts(date).day.value_or(0);
}
int64_t hour(ns::TimeInterval date) {
  return parts(date).hour.value_or(0);
}
int64_t minute(ns::TimeInterval date) {
  return parts(date).minute.value_or(0);
}
int64_t second(ns::TimeInterval date) {
  return parts(date).second.value_or(0);
}
int64_t nanosecond(ns::TimeInterval date) {
  return parts(date).nanosecond.value_or(0);
}
int64_t weekday(ns::TimeInterval date) {
  return parts(date).weekday.value_or(0);
}
int64_t weekdayOrdinal(ns::TimeInterval date) {
  return parts(date).weekdayOrdinal.value_or(0);
}
int64_t weekOfMonth(ns::TimeInterval date) {
  return parts(date).weekOfMonth.value_or(0);
}
int64_t weekOfYear(ns::TimeInterval date) {
  return parts(date).weekOfYear.value_or(0);
}
// Can differ from year() around New Year: with weeks starting on Monday and at least four days in
// the first week, 1 January 2016 belongs to week 53 of 2015.
int64_t yearForWeekOfYear(ns::TimeInterval date) {
  return parts(date).yearForWeekOfYear.value_or(0);
}
int64_t quarter(ns::TimeInterval date) {
  return parts(date).quarter.value_or(0);
}
bool isLeapMonth(ns::TimeInterval) {
  return false;
}

// Gregorian rule on the year in the device zone: 2016 and 2000 are leap years, 1900 is not.
bool isLeapYear(ns::TimeInterval date) {
  const int64_t y = year(date);
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

bool isToday(ns::TimeInterval date) {
  const ns::TimeInterval now = ns::dateNow();
  // Without this limit the 5th of another month would pass for today when today is the 5th. It
  // looks both ways, so a time later today also counts.
  if (date - now >= kDay || now - date >= kDay)
    return false;
  // Being near is not enough: at 10:00 on the 5th, 23:00 on the 4th is only 11 hours away, but 4
  // differs from 5.
  return day(date) == day(now);
}

// Moves the date forward by 86400 seconds and asks whether the result is today, so it shares the
// limits of isToday().
bool isYesterday(ns::TimeInterval date) {
  return isToday(dateByAddingDays(date, 1));
}

bool isSameDay(ns::TimeInterval date, ns::TimeInterval other) {
  const ns::Calendar cal = currentCalendar();
  // One calendar serves both dates, so they are split by the same zone and rules.
  const ns::DateComponents a = cal.components(date), b = cal.components(other);
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

ns::TimeInterval dateFromMilliSecond(int64_t milliseconds) {
  return static_cast<double>(milliseconds) / 1000.0;
}

int64_t toMilliSecond(ns::TimeInterval date) {
  // The cast cuts towards zero: 1.2345 gives 1234 and -0.0015 gives -1. The product must fit in
  // int64_t.
  return static_cast<int64_t>(date * 1000);
}

int64_t toSecond(ns::TimeInterval date) {
  return static_cast<int64_t>(date);
}

// Only the year is set in the components, so the calendar moves by that unit alone; months and
// weeks work the same way.
std::optional<ns::TimeInterval> dateByAddingYears(ns::TimeInterval date, int64_t years) {
  ns::DateComponents c;
  c.year = years;
  return adding(date, c);
}

std::optional<ns::TimeInterval> dateByAddingMonths(ns::TimeInterval date, int64_t months) {
  ns::DateComponents c;
  c.month = months;
  return adding(date, c);
}

std::optional<ns::TimeInterval> dateByAddingWeeks(ns::TimeInterval date, int64_t weeks) {
  ns::DateComponents c;
  c.weekOfYear = weeks;
  return adding(date, c);
}

// Adds seconds, not calendar days, so across a clock change the local time of day shifts, and a
// negative count goes back.
ns::TimeInterval dateByAddingDays(ns::TimeInterval date, int64_t days) {
  return date + kDay * static_cast<double>(days);
}
ns::TimeInterval dateByAddingHours(ns::TimeInterval date, int64_t hours) {
  return date + 3600.0 * static_cast<double>(hours);
}
ns::TimeInterval dateByAddingMinutes(ns::TimeInterval date, int64_t minutes) {
  return date + 60.0 * static_cast<double>(minutes);
}
ns::TimeInterval dateByAddingSeconds(ns::TimeInterval date, int64_t seconds) {
  return date + static_cast<double>(seconds);
}

std::string stringWithFormat(ns::TimeInterval date, const std::string& format) {
  return ns::DateFormatter(format).stringFromDate(date);
}

namespace {

// The quoted T is literal text and Z writes the zone offset: date 0 in a zone eight hours ahead
// gives 1970-01-01T08:00:00+0800.
constexpr const char* kISOFormat = "yyyy-MM-dd'T'HH:mm:ssZ";

// A formatter for `format`, in the given zone and locale where set.
ns::DateFormatter formatter(const std::string& format,
                            const std::optional<ns::TimeZone>& timeZone,
                            const std::optional<ns::Locale>& locale) {
  ns::DateFormatter f(format);
  if (timeZone)
    f.setTimeZone(*timeZone);
  if (locale)
    f.setLocale(*locale);
  return f;
}

// Used for both writing and reading, so the two directions agree. The fixed locale keeps the
// user's regional settings from changing the digits or the hour form.
ns::DateFormatter isoFormatter() {
  return ns::DateFormatter(kISOFormat, ns::TimeZone::defaultTimeZone(),
                           ns::Locale("en_US_POSIX"));
}

}  // namespace

std::string stringWithFormat(ns::TimeInterval date,
                             const std::string& format,
                             const std::optional<ns::TimeZone>& timeZone,
                             const std::optional<ns::Locale>& locale) {
  return formatter(format, timeZone, locale).stringFromDate(date);
}

std::string stringWithISOFormat(ns::TimeInterval date) {
  return isoFormatter().stringFromDate(date);
}

std::optional<ns::TimeInterval> dateWithString(const std::string& text, const std::string& format) {
  return ns::DateFormatter(format).dateFromString(text);
}

std::optional<ns::TimeInterval> dateWithString(const std::string& text,
                                               const std::string& format,
                                               const std::optional<ns::TimeZone>& timeZone,
                                               const std::optional<ns::Locale>& locale) {
  return formatter(format, timeZone, locale).dateFromString(text);
}

std::optional<ns::TimeInterval> dateWithISOFormatString(const std::string& text) {
  return isoFormatter().dateFromString(text);
}

std::string fullStyleDateWithoutYear(ns::TimeInterval date) {
  return stringWithFormat(date, "MM月dd日");
}

// The pattern does include the year.
std::string fullStyleDateWithoutYearAllInfo(ns::TimeInterval date) {
  return stringWithFormat(date, "yyyy/MM/dd HH:mm:ss");
}

std::optional<ns::TimeInterval> dateFromAllFullStyleDateStr(const std::string& text,
                                                            const std::string& formatStr) {
  return dateWithString(text, formatStr);
}

std::string simpleChineseWeekdayStr(ns::TimeInterval date) {
  static const char* const kNames[] = {"日", "一", "二", "三", "四", "五", "六"};
  const int64_t w = ns::Calendar().components(date).weekday.value_or(1);
  // Weekday 1 is Sunday and maps to index 0; 4, Wednesday, gives (4 - 1 + 7) % 7 = 3. Adding 7
  // keeps the index from going negative if the weekday were 0.
  return kNames[(w - 1 + 7) % 7];
}

}  // namespace ov::date
