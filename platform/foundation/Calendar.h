#pragma once
// The Gregorian calendar (NSCalendar) in a time zone. Week rules follow
// firstWeekday (1 = Sunday) and minimumDaysInFirstWeek; the defaults 1 and 1
// make week 1 the Sunday-started week holding 1 January, so the last days of
// December can belong to week 1 of the next week-based year.

#include <cstdint>
#include <optional>

#include "platform/foundation/Date.h"
#include "platform/foundation/TimeZone.h"

namespace ns {

// Unset fields are nullopt (NSDateComponentUndefined).
struct DateComponents {
  std::optional<int64_t> era, year, month, day, hour, minute, second, nanosecond;
  std::optional<int64_t> weekday, weekdayOrdinal, quarter, weekOfMonth, weekOfYear,
      yearForWeekOfYear;
};

class Calendar {
 public:
  // A Gregorian calendar in the default time zone.
  Calendar();
  explicit Calendar(TimeZone zone);

  // Gregorian, default zone (NSCalendar currentCalendar).
  static Calendar current();

  const TimeZone& timeZone() const { return zone_; }
  void setTimeZone(const TimeZone& z) { zone_ = z; }
  int firstWeekday() const { return firstWeekday_; }
  void setFirstWeekday(int d) { firstWeekday_ = d >= 1 && d <= 7 ? d : 1; }
  int minimumDaysInFirstWeek() const { return minDays_; }
  void setMinimumDaysInFirstWeek(int d) { minDays_ = d >= 1 && d <= 7 ? d : 1; }

  // Every component of the date in this calendar's zone.
  DateComponents components(TimeInterval date) const;

  // The date of the given components read in this calendar's zone. A
  // yearForWeekOfYear + weekOfYear (+ weekday) triple is honoured when no
  // month is set. Missing fields take their smallest
  // value (year 1, month 1, day 1, time 0); out-of-range values roll over
  // (day 0 is the last day of the month before). nullopt when no date field
  // is set at all or a value is absurdly large.
  std::optional<TimeInterval> dateFromComponents(const DateComponents& c) const;

  // Calendar arithmetic: adds the set fields of `c` (year, month, weekOfYear,
  // day, hour, minute, second, nanosecond) keeping the wall-clock time; a day
  // past the end of the month is clamped (31 Jan + 1 month = 28/29 Feb).
  std::optional<TimeInterval> dateByAddingComponents(const DateComponents& c,
                                                     TimeInterval date) const;

  TimeInterval startOfDay(TimeInterval date) const;
  bool isDateInSameDay(TimeInterval a, TimeInterval b) const;
  bool isDateInToday(TimeInterval date) const;
  // Days in the month holding the date.
  int daysInMonth(TimeInterval date) const;

 private:
  TimeZone zone_;
  int firstWeekday_ = 1;
  int minDays_ = 1;
};

namespace civil {
// Proleptic Gregorian helpers on day numbers (days since 1970-01-01).
int64_t daysFromCivil(int64_t y, int m, int d);
void civilFromDays(int64_t days, int64_t* y, int* m, int* d);
bool isLeapYear(int64_t y);
int daysInMonth(int64_t y, int m);
// 1 = Sunday ... 7 = Saturday.
int weekdayOfDays(int64_t days);
}  // namespace civil

}  // namespace ns
