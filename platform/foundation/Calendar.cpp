/*
 * Converts between moments, counted in seconds from 1970 GMT, and calendar fields in a time zone.
 * A moment is shifted by the zone offset and split into a day number and seconds of the day; the
 * civil helpers turn the day number into year, month and day, and back again. Week numbering,
 * month arithmetic and day comparison all work on those whole day numbers, and fromLocal() takes a
 * wall-clock result back to a moment.
 */
#include "platform/foundation/Calendar.h"

#include <algorithm>
#include <cmath>

namespace ns {

namespace civil {

// Counts years from 1 March, so that a leap day falls at the end of the year, in 400-year eras of
// 146097 days. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 +
// 135080 - 719468 gives day 0.
int64_t daysFromCivil(int64_t y, int mi, int di) {
  const unsigned m = static_cast<unsigned>(mi), d = static_cast<unsigned>(di);
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first: -1 lands in era -1 with
  // yoe 399, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 cannot run into the next year
  // on the last day of a leap year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March: 0 is March, 10 is January and 11 is February, and those last two
  // belong to the next civil year.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool isLeapYear(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int64_t y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Adding 7 before the last remainder keeps days before 1970 in range: day -1 gives 10 % 7 + 1 = 4,
// a Wednesday.
int weekdayOfDays(int64_t days) {
  // 1970-01-01 was a Thursday (5).
  return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
}

}  // namespace civil

namespace {

// Rounds down where plain division rounds toward zero: -1 / 12 is 0, but floorDiv(-1, 12) is -1,
// the year before.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0)))
    --q;
  return q;
}

constexpr int64_t kMaxYear = 1000000;

struct Local {
  int64_t days;  // day number of the local date
  double secondsOfDay;
};

Local toLocal(TimeInterval date, const TimeZone& zone) {
  double local = date + zone.secondsFromGMT(date);
  // floor puts a moment before 1970 on the earlier day: -1 in GMT becomes day -1 with 86399
  // seconds, so secondsOfDay is not negative.
  double days = std::floor(local / 86400.0);
  return {static_cast<int64_t>(days), local - days * 86400.0};
}

TimeInterval fromLocal(double localSeconds, const TimeZone& zone) {
  // The offset is looked up by wall-clock time, since the moment itself is not known yet.
  return localSeconds - zone.secondsFromGMTForLocal(localSeconds);
}

}  // namespace

Calendar::Calendar() : zone_(TimeZone::defaultTimeZone()) {}
Calendar::Calendar(TimeZone zone) : zone_(std::move(zone)) {}

Calendar Calendar::current() {
  return Calendar();
}

namespace {

// First day (day number) of week 1 of year y.
int64_t firstWeekStart(int64_t start, int fw, int minDays) {
  // rel is how far the year or month start lies into its week. 1 January 1970 is a Thursday (5),
  // so with Sunday weeks rel is 4 and the week starts on 28 December. It holds 3 days of the new
  // year; a minimum of 4 moves week 1 to 4 January.
  int rel = (civil::weekdayOfDays(start) - fw + 7) % 7;
  int64_t s = start - rel;
  if (7 - rel < minDays)
    s += 7;
  return s;
}

}  // namespace

DateComponents Calendar::components(TimeInterval date) const {
  DateComponents c;
  Local l = toLocal(date, zone_);
  int64_t y;
  int m, d;
  civil::civilFromDays(l.days, &y, &m, &d);
  // The helpers count a year 0, which is shown as year 1 of era 0; dateFromComponents() reverses
  // this.
  c.era = y >= 1 ? 1 : 0;
  c.year = y >= 1 ? y : 1 - y;
  c.month = m;
  c.day = d;
  int64_t whole = static_cast<int64_t>(std::floor(l.secondsOfDay));
  c.hour = whole / 3600;
  c.minute = (whole / 60) % 60;
  c.second = whole % 60;
  // Rounding can reach a full 1000000000, which the clamp holds inside the current second.
  int64_t nanos = std::llround((l.secondsOfDay - static_cast<double>(whole)) * 1e9);
  c.nanosecond = std::clamp<int64_t>(nanos, 0, 999999999);
  int wd = civil::weekdayOfDays(l.days);
  c.weekday = wd;
  c.weekdayOrdinal = (d - 1) / 7 + 1;
  c.quarter = (m - 1) / 3 + 1;

  int64_t monthStart = firstWeekStart(civil::daysFromCivil(y, m, 1), firstWeekday_, minDays_);
  // Days before the month's first counted week give week 0, which needs the division to round
  // down.
  c.weekOfMonth = floorDiv(l.days - monthStart, 7) + 1;

  int64_t s = firstWeekStart(civil::daysFromCivil(y, 1, 1), firstWeekday_, minDays_);
  int64_t next = firstWeekStart(civil::daysFromCivil(y + 1, 1, 1), firstWeekday_, minDays_);
  // Reached only when the minimum is above 1: the first days of January then still count in the
  // last week of the year before.
  if (l.days < s) {
    int64_t prev = firstWeekStart(civil::daysFromCivil(y - 1, 1, 1), firstWeekday_, minDays_);
    c.yearForWeekOfYear = y - 1;
    c.weekOfYear = (l.days - prev) / 7 + 1;
  } else if (l.days >= next) {
    c.yearForWeekOfYear = y + 1;
    c.weekOfYear = 1;
  } else {
    c.yearForWeekOfYear = y;
    c.weekOfYear = (l.days - s) / 7 + 1;
  }
  return c;
}

std::optional<TimeInterval> Calendar::dateFromComponents(const DateComponents& c) const {
  auto bad = [](const std::optional<int64_t>& v, int64_t lim) { return v && std::llabs(*v) > lim; };
  if (bad(c.year, kMaxYear) || bad(c.yearForWeekOfYear, kMaxYear) || bad(c.month, 12 * kMaxYear) ||
      bad(c.day, 366 * kMaxYear) || bad(c.hour, 24 * 366 * kMaxYear) ||
      bad(c.minute, 60 * 24 * 366 * kMaxYear) || bad(c.second, 3600 * 24 * 366 * kMaxYear) ||
      bad(c.weekOfYear, 60 * kMaxYear)) {
    return std::nullopt;
  }
  // Era, quarter, weekdayOrdinal and weekOfMonth do not count here: set alone, they still give
  // nullopt.
  if (!c.year && !c.month && !c.day && !c.hour && !c.minute && !c.second && !c.nanosecond &&
      !c.yearForWeekOfYear && !c.weekOfYear && !c.weekday) {
    return std::nullopt;
  }
  int64_t days;
  if (c.yearForWeekOfYear && c.weekOfYear && !c.month && !c.day) {
    int64_t wy = *c.yearForWeekOfYear;
    int64_t s = firstWeekStart(civil::daysFromCivil(wy, 1, 1), firstWeekday_, minDays_);
    int wd = static_cast<int>(c.weekday.value_or(firstWeekday_));
    // The weekday becomes an offset from the week's first day: with Monday (2) first, Sunday (1)
    // gives 6, the last day.
    days = s + (*c.weekOfYear - 1) * 7 + ((wd - firstWeekday_ + 7) % 7);
  } else {
    int64_t y = c.year.value_or(1);
    if (c.era && *c.era == 0)
      y = 1 - y;
    int64_t m = c.month.value_or(1) - 1;
    // The year must take its carry before m is reduced. Month 13 gives m 12, so one year on and
    // January; month 0 gives m -1, so December of the year before.
    y += floorDiv(m, 12);
    m -= floorDiv(m, 12) * 12;
    days = civil::daysFromCivil(y, static_cast<int>(m) + 1, 1) + c.day.value_or(1) - 1;
  }
  double local = static_cast<double>(days) * 86400.0 +
                 static_cast<double>(c.hour.value_or(0) * 3600 + c.minute.value_or(0) * 60 +
                                     c.second.value_or(0)) +
                 static_cast<double>(c.nanosecond.value_or(0)) / 1e9;
  return fromLocal(local, zone_);
}

std::optional<TimeInterval> Calendar::dateByAddingComponents(const DateComponents& add,
                                                             TimeInterval date) const {
  Local l = toLocal(date, zone_);
  int64_t y;
  int m, d;
  civil::civilFromDays(l.days, &y, &m, &d);
  int64_t months = (y + add.year.value_or(0)) * 12 + (m - 1) + add.month.value_or(0);
  int64_t ny = floorDiv(months, 12);
  if (std::llabs(ny) > kMaxYear || std::llabs(add.day.value_or(0)) > 366 * kMaxYear ||
      std::llabs(add.weekOfYear.value_or(0)) > 60 * kMaxYear) {
    return std::nullopt;
  }
  int nm = static_cast<int>(months - ny * 12) + 1;
  // The day is clamped before weeks and days are added: 31 January plus one month and one day is
  // 28 February plus one, 1 March in a common year.
  int nd = std::min(d, civil::daysInMonth(ny, nm));
  int64_t days =
      civil::daysFromCivil(ny, nm, nd) + add.weekOfYear.value_or(0) * 7 + add.day.value_or(0);
  TimeInterval base = fromLocal(static_cast<double>(days) * 86400.0 + l.secondsOfDay, zone_);
  // Time fields are added after the zone conversion, as elapsed seconds. Across an offset change,
  // adding one day keeps the clock time, while adding 24 hours moves exactly 86400 seconds.
  return base +
         static_cast<double>(add.hour.value_or(0) * 3600 + add.minute.value_or(0) * 60 +
                             add.second.value_or(0)) +
         static_cast<double>(add.nanosecond.value_or(0)) / 1e9;
}

TimeInterval Calendar::startOfDay(TimeInterval date) const {
  Local l = toLocal(date, zone_);
  return fromLocal(static_cast<double>(l.days) * 86400.0, zone_);
}

bool Calendar::isDateInSameDay(TimeInterval a, TimeInterval b) const {
  return toLocal(a, zone_).days == toLocal(b, zone_).days;
}

bool Calendar::isDateInToday(TimeInterval date) const {
  return isDateInSameDay(date, dateNow());
}

int Calendar::daysInMonth(TimeInterval date) const {
  int64_t y;
  int m, d;
  civil::civilFromDays(toLocal(date, zone_).days, &y, &m, &d);
  return civil::daysInMonth(y, m);
}

}  // namespace ns
