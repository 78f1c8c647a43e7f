/*
 * Converts between moments, held as seconds since 1970, and calendar fields or text. Unless a
 * function takes a zone or is named for GMT, fields are read and written in the device's default
 * time zone. Most functions split a moment into components, adjust them and rebuild a moment
 * through midnight or one of the two field converters. The month functions lean on the calendar
 * accepting out-of-range months and days and rolling them over. Parsing and rebuilding from fields
 * can fail and give an empty optional, whereas midnight falls back to 0.
 */
#include "app/DateCategory.h"

#include <cmath>
#include <vector>

#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/Utf16.h"
#include "platform/foundation/Value.h"

namespace app::date {

namespace {

// Made anew per call, so a change of the default time zone takes effect at the next call.
ns::Calendar deviceCalendar() {
  return ns::Calendar(ns::TimeZone::defaultTimeZone());
}

// Midnight of the given day in the device zone.
ns::TimeInterval midnight(int64_t y, int64_t m, int64_t d) {
  // The values may lie outside their usual range: callers pass month 13 or day 0 and count on the
  // calendar to roll them over.
  ns::DateComponents c;
  c.year = y;
  c.month = m;
  c.day = d;
  return deviceCalendar().dateFromComponents(c).value_or(0);
}

// A fixed-pattern text of the date (current locale, device zone).
std::string text(ns::TimeInterval date, const std::string& pattern) {
  return ns::DateFormatter(pattern).stringFromDate(date);
}

std::optional<ns::TimeInterval> fromInformation(const DateInformation& info,
                                                const ns::TimeZone& zone) {
  // The weekday in the structure is not passed on; year, month and day alone settle the date.
  ns::DateComponents c;
  c.year = info.year;
  c.month = info.month;
  c.day = info.day;
  c.hour = info.hour;
  c.minute = info.minute;
  c.second = info.second;
  return ns::Calendar(zone).dateFromComponents(c);
}

std::optional<ns::TimeInterval> fromGregorian(const GregorianDate& g, const ns::TimeZone& zone) {
  ns::DateComponents c;
  c.year = g.year;
  c.month = g.month;
  c.day = g.day;
  c.hour = g.hour;
  c.minute = g.minute;
  auto d = ns::Calendar(zone).dateFromComponents(c);
  // Seconds are added to the finished moment, not given as a calendar component.
  if (d)
    *d += g.second;
  return d;
}

}  // namespace

ns::TimeInterval dateWithTimeIntervalInMilliSecondSince1970(double timeStamp) {
  // Tells milliseconds from seconds by size: 1700000000000 becomes 1700000000, while 1700000000 is
  // returned as it is. Read as milliseconds the limit falls in 1974, so earlier millisecond stamps
  // count as seconds.
  return timeStamp > 140000000000.0 ? timeStamp / 1000.0 : timeStamp;
}

std::string formattedTime(ns::TimeInterval date) {
  const ns::DateComponents now = deviceCalendar().components(ns::dateNow());
  const ns::TimeInterval todayMidnight =
      midnight(now.year.value_or(1970), now.month.value_or(1), now.day.value_or(1));
  // Hours are counted from today's midnight, not from now: today at 15:20 gives 15, yesterday at
  // 20:00 gives -4 and the day before at 10:00 gives -38, which keeps the full pattern.
  const int64_t h = hoursAfterDate(date, todayMidnight);
  // The "j" template yields the locale's preferred hour format, and an "a" in it is the am/pm
  // marker of a 12-hour clock.
  const bool twelveHour =
      ns::Locale::current().hourPatternForTemplateJ().find('a') != std::string::npos;
  std::string pattern = "yyyy-MM-dd HH:mm";
  if (!twelveHour) {
    if (h >= 0 && h <= 24)
      pattern = "HH:mm";
    else if (h >= -24 && h <= -1)
      pattern = "M-d HH:mm";
  } else if (h >= -24 && h <= 24) {
    pattern = "aa hh:mm";
  }
  return dateFormatterWithFormat(pattern).stringFromDate(date);
}

std::string fullStyleDateTime(ns::TimeInterval date) {
  return text(date, "yyyy-MM-dd HH:mm");
}

int64_t hoursAfterDate(ns::TimeInterval date, ns::TimeInterval other) {
  // Positive when `date` is the later one. The fraction is cut towards zero, so 90 minutes earlier
  // gives -1 and 59 minutes either way gives 0.
  return static_cast<int64_t>(std::trunc((date - other) / 3600.0));
}

ns::DateFormatter dateFormatter() {
  return ns::DateFormatter();
}

ns::DateFormatter dateFormatterWithFormat(const std::string& format) {
  return ns::DateFormatter(format);
}

ns::DateFormatter defaultDateFormatter() {
  return ns::DateFormatter("yyyy-MM-dd HH:mm:ss");
}

ns::TimeInterval currentDateTime() {
  // The trip through whole-second fields drops the fraction of the second; the fallback does the
  // same with floor.
  return fromInformation(dateInformation(ns::dateNow()), ns::TimeZone::defaultTimeZone())
      .value_or(std::floor(ns::dateNow()));
}

DateInformation dateInformation(ns::TimeInterval date) {
  const ns::DateComponents c = deviceCalendar().components(date);
  DateInformation info;
  info.day = static_cast<int32_t>(c.day.value_or(0));
  info.month = static_cast<int32_t>(c.month.value_or(0));
  info.year = static_cast<int32_t>(c.year.value_or(0));
  info.weekday = static_cast<int32_t>(c.weekday.value_or(0));
  info.minute = static_cast<int32_t>(c.minute.value_or(0));
  info.hour = static_cast<int32_t>(c.hour.value_or(0));
  info.second = static_cast<int32_t>(c.second.value_or(0));
  return info;
}

std::optional<ns::TimeInterval> dateFromDateInformation(const DateInformation& info) {
  return fromInformation(info, ns::TimeZone::defaultTimeZone());
}

std::optional<ns::TimeInterval> GMTDateFromDateInformation(const DateInformation& info) {
  // Takes the same fields as a GMT clock reading: 08:00 means 08:00 GMT, whatever the device zone.
  return fromInformation(info, ns::TimeZone::gmt());
}

ns::DateComponents dateComponentsDetail(ns::TimeInterval date) {
  const ns::DateComponents all = deviceCalendar().components(date);
  // Just these nine fields are carried over; others the calendar supplies, such as weekdayOrdinal,
  // stay unset in the result.
  ns::DateComponents c;
  c.year = all.year;
  c.month = all.month;
  c.day = all.day;
  c.hour = all.hour;
  c.minute = all.minute;
  c.second = all.second;
  c.weekOfYear = all.weekOfYear;
  c.weekday = all.weekday;
  c.weekOfMonth = all.weekOfMonth;
  return c;
}

std::optional<ns::TimeInterval> dateFromDescriptionString(const std::string& text) {
  const size_t length = ns::utf16Length(text);
  // Ten units hold a date and sixteen a date with hour and minute. Lengths from 11 to 15 are
  // refused, since they would cut the time short.
  if (length < 10 || (length >= 11 && length < 16))
    return std::nullopt;
  auto field = [&](size_t at, size_t n) {
    return ns::textIntValue(ns::utf16Substring(text, at, n));
  };
  GregorianDate g;
  // Fields are read by position, as in "2024-03-05 14:30": year at 0, month at 5, day at 8, hour
  // at 11, minute at 14. The separators are not checked, and anything after the minute is ignored.
  g.year = field(0, 4);
  g.month = static_cast<int8_t>(field(5, 2));
  g.day = static_cast<int8_t>(field(8, 2));
  if (length >= 11) {
    g.hour = static_cast<int8_t>(field(11, 2));
    g.minute = static_cast<int8_t>(field(14, 2));
  }
  return dateFromCFGregorianDate(g);
}

std::optional<ns::TimeInterval> dateFromDateString(const std::string& text) {
  // Keeps empty parts, so two spaces between date and time make the second half empty and the text
  // is refused. Unlike the positional parser, this one takes fields of any width, as in "2024-3-5
  // 9:05".
  auto split = [](const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
      const size_t at = s.find(sep, start);
      parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
      if (at == std::string::npos)
        return parts;
      start = at + 1;
    }
  };
  const std::vector<std::string> halves = split(text, ' ');
  if (halves.size() < 2)
    return std::nullopt;
  const std::vector<std::string> day = split(halves[0], '-');
  const std::vector<std::string> time = split(halves[1], ':');
  if (day.size() < 3 || time.size() < 2)
    return std::nullopt;
  GregorianDate g;
  g.year = ns::textIntValue(day[0]);
  g.month = static_cast<int8_t>(ns::textIntValue(day[1]));
  g.day = static_cast<int8_t>(ns::textIntValue(day[2]));
  g.hour = static_cast<int8_t>(ns::textIntValue(time[0]));
  g.minute = static_cast<int8_t>(ns::textIntValue(time[1]));
  return dateFromCFGregorianDate(g);
}

ns::TimeInterval firstOfCurrentMonth() {
  return firstOfCurrentMonthForDate(ns::dateNow());
}

ns::TimeInterval lastOfCurrentMonth() {
  const ns::DateComponents c = deviceCalendar().components(ns::dateNow());
  // Day 0 of the following month is the last day of this one: in March, month 4 day 0 is 31 March.
  // In December, month 13 day 0 rolls over to 31 December.
  return midnight(c.year.value_or(1970), c.month.value_or(1) + 1, 0);
}

ns::TimeInterval timelessDate(ns::TimeInterval date) {
  const ns::DateComponents c = deviceCalendar().components(date);
  return midnight(c.year.value_or(1970), c.month.value_or(1), c.day.value_or(1));
}

ns::TimeInterval monthlessDate(ns::TimeInterval date) {
  return firstOfCurrentMonthForDate(date);
}

ns::TimeInterval getDatePart(ns::TimeInterval date) {
  return deviceCalendar().startOfDay(date);
}

ns::TimeInterval firstOfCurrentMonthForDate(ns::TimeInterval date) {
  const ns::DateComponents c = deviceCalendar().components(date);
  return midnight(c.year.value_or(1970), c.month.value_or(1), 1);
}

ns::TimeInterval firstOfNextMonthForDate(ns::TimeInterval date) {
  const ns::DateComponents c = deviceCalendar().components(date);
  // Month 13 rolls over to January of the next year.
  return midnight(c.year.value_or(1970), c.month.value_or(1) + 1, 1);
}

int64_t dayOfWeekInMonth(ns::TimeInterval date) {
  // This is which occurrence of its weekday the day is within the month: the 10th gives 2,
  // whatever weekday it falls on.
  return deviceCalendar().components(date).weekdayOrdinal.value_or(0);
}

int64_t weekdayWithMondayFirst(ns::TimeInterval date) {
  const int64_t w = deviceCalendar().components(date).weekday.value_or(1);
  // The calendar counts from Sunday = 1. The shift turns Sunday into (1 + 5) % 7 + 1 = 7, Monday
  // (2) into 1 and Saturday (7) into 6.
  return (w + 5) % 7 + 1;
}

std::string ChineseWeekdayStr(ns::TimeInterval date) {
  static const char* const kNames[] = {"星期一", "星期二", "星期三", "星期四",
                                       "星期五", "星期六", "星期日"};
  // The result above lies in 1 to 7, so subtracting 1 gives an index inside the table.
  return kNames[weekdayWithMondayFirst(date) - 1];
}

int64_t differenceInDaysTo(ns::TimeInterval date, ns::TimeInterval other) {
  // Whole days between the two wall-clock readings.
  const ns::TimeZone zone = ns::TimeZone::defaultTimeZone();
  // Adding each moment's own zone offset cancels a clock change between them: noon to noon over a
  // 23-hour day is 82800 + 3600 = 86400 seconds, one day. Part days are cut off, so 23:00 to 01:00
  // the next day gives 0. The sign is positive when `other` is later.
  const double a = date + zone.secondsFromGMT(date);
  const double b = other + zone.secondsFromGMT(other);
  return static_cast<int64_t>(std::trunc((b - a) / 86400.0));
}

int64_t differenceInMonthsTo(ns::TimeInterval date, ns::TimeInterval other) {
  const ns::Calendar cal = deviceCalendar();
  const ns::DateComponents a = cal.components(date), b = cal.components(other);
  // Compares month numbers and ignores the day: 31 January to 1 February is 1, and November 2023
  // to February 2024 is 24290 - 24287 = 3.
  return (b.year.value_or(0) * 12 + b.month.value_or(0)) -
         (a.year.value_or(0) * 12 + a.month.value_or(0));
}

bool isSameDay2(ns::TimeInterval date, double secondsSince1970) {
  return isSameDay(date, secondsSince1970);
}

std::string dateDescription(ns::TimeInterval date) {
  // Cuts the value's own description instead of formatting with a pattern, so the text follows
  // that description and not the formatter used elsewhere here.
  return ns::Value::date(date).description().substr(0, 10);
}

std::optional<ns::TimeInterval> dateWithNewTimeZone(ns::TimeInterval date,
                                                    const std::string& zoneName) {
  auto zone = ns::TimeZone::named(zoneName);
  if (!zone)
    return std::nullopt;
  // Keeps the clock reading and changes the moment: 14:30 on the device becomes 14:30 in the named
  // zone. An unknown zone name gives no result.
  return fromInformation(dateInformation(date), *zone);
}

ns::TimeInterval firstDayOfMonth(ns::TimeInterval date) {
  return firstOfCurrentMonthForDate(date);
}

ns::TimeInterval firstMonthDayOfDate(ns::TimeInterval date) {
  return firstOfCurrentMonthForDate(date);
}

ns::TimeInterval lastDayOfMonth(ns::TimeInterval date) {
  // From the 1st, 32 days on is in the next month whatever the month's length: 1 January leads to
  // 2 February, then back to 1 February and, one day less, 31 January. With 31 days, a clock set
  // back by an hour could leave the moment in the old month.
  const ns::TimeInterval inNextMonth = firstOfCurrentMonthForDate(date) + 32 * 86400.0;
  return getDatePart(firstOfCurrentMonthForDate(inNextMonth)) - 86400.0;
}

ns::TimeInterval lastMonthDayOfDate(ns::TimeInterval date) {
  return lastDayOfMonth(date);
}

int64_t daysInMonth(ns::TimeInterval date) {
  return deviceCalendar().daysInMonth(date);
}

GregorianDate getGregorianDate(ns::TimeInterval date) {
  const ns::DateComponents c = deviceCalendar().components(date);
  GregorianDate g;
  g.year = static_cast<int32_t>(c.year.value_or(0));
  g.month = static_cast<int8_t>(c.month.value_or(0));
  g.day = static_cast<int8_t>(c.day.value_or(0));
  g.hour = static_cast<int8_t>(c.hour.value_or(0));
  g.minute = static_cast<int8_t>(c.minute.value_or(0));
  return g;
}

std::optional<ns::TimeInterval> dateFromCFGregorianDate(const GregorianDate& g) {
  return fromGregorian(g, ns::TimeZone::defaultTimeZone());
}

std::optional<ns::TimeInterval> GMTDateFromCFGregorianDate(const GregorianDate& g) {
  return fromGregorian(g, ns::TimeZone::gmt());
}

int64_t firstDayWeekDayOfCurrentMonth(ns::TimeInterval date) {
  // In a month grid that starts on Monday, the result less 1 is the number of blank cells before
  // the 1st: a Thursday gives 4, so three blanks.
  return weekdayWithMondayFirst(firstOfCurrentMonthForDate(date));
}

std::string yearStr(ns::TimeInterval date) {
  return text(date, "yyyy");
}
std::string monthStr(ns::TimeInterval date) {
  // The month's full name in the language of the current locale, not a number.
  return text(date, "MMMM");
}
std::string dayStr(ns::TimeInterval date) {
  return text(date, "d");
}
std::string hourStr(ns::TimeInterval date) {
  return text(date, "h a");
}
std::string minuteInDay(ns::TimeInterval date) {
  // The minute within the hour in two digits, not a count since midnight: 14:05 gives "05".
  return text(date, "mm");
}
std::string timeInDay(ns::TimeInterval date) {
  return text(date, "HH:mm");
}
std::string monthYearString(ns::TimeInterval date) {
  return text(date, "MMMM yyyy");
}
int64_t dayNumber(ns::TimeInterval date) {
  return deviceCalendar().components(date).day.value_or(0);
}
std::string fullStyleDate(ns::TimeInterval date) {
  return text(date, "yyyy-MM-dd");
}
std::string fullStyleDateChinese(ns::TimeInterval date) {
  // The Chinese characters are not pattern letters, so the formatter copies them as they stand.
  return text(date, "yyyy年MM月dd日");
}
std::string fullStyleDateWithoutDay(ns::TimeInterval date) {
  return text(date, "yyyy年MM月");
}
std::string fullStyleChineseDateWithoutYear(ns::TimeInterval date) {
  return text(date, "MM月dd日");
}
std::string fullStyleDateWithWeekDay(ns::TimeInterval date) {
  return fullStyleDateChinese(date) + " " + ChineseWeekdayStr(date);
}
std::string fullStyleDateWithSep(ns::TimeInterval date, const std::string& sep) {
  // The separator becomes part of the pattern unquoted, so it should be punctuation such as "/"
  // for 2024/03/05; Latin letters would be read as date fields.
  return text(date, "yyyy" + sep + "MM" + sep + "dd");
}
std::string yearMonthStrWithSep(ns::TimeInterval date, const std::string& sep) {
  return text(date, "yyyy" + sep + "MM");
}
std::string dateStringWithFormat(ns::TimeInterval date, const std::string& format) {
  return text(date, format);
}
std::string dateStringWithFormatter(ns::TimeInterval date, const ns::DateFormatter& formatter) {
  // Zone, locale and pattern are those of the caller's formatter, not the ones used by text.
  return formatter.stringFromDate(date);
}
std::optional<ns::TimeInterval> dateFromFullStyleDateStr(const std::string& text) {
  // Reads back what fullStyleDate writes; the optional is passed on, so the caller must handle
  // text that does not parse.
  return ns::DateFormatter("yyyy-MM-dd").dateFromString(text);
}

}  // namespace app::date
