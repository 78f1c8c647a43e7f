#pragma once
// The app's own date and date-formatter additions: chat and feed time texts,
// month arithmetic and fixed-pattern texts. Dates are seconds since 1970;
// calendar work is Gregorian in the device's time zone unless a zone is named.
//
// Names the kit's date additions also define are the kit's (they are brought
// in below), so every caller gets one behaviour for them.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/Additions/DateAdditions.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"

namespace app::date {

using ov::date::dateFromMilliSecond;
using ov::date::fullStyleDateWithoutYear;
using ov::date::isSameDay;
using ov::date::isToday;
using ov::date::simpleChineseWeekdayStr;
using ov::date::toMilliSecond;
using ov::date::toSecond;
using ov::date::weekday;

// Day, month, year, weekday (1 = Sunday), minute, hour, second.
struct DateInformation {
  int32_t day = 0, month = 0, year = 0, weekday = 0, minute = 0, hour = 0, second = 0;
  bool operator==(const DateInformation&) const = default;
};

// Calendar-date record: seconds are not taken from a date (always 0 there).
struct GregorianDate {
  int32_t year = 0;
  int8_t month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
  bool operator==(const GregorianDate&) const = default;
};

// A time stamp above 140,000,000,000 is milliseconds, anything else seconds.
ns::TimeInterval dateWithTimeIntervalInMilliSecondSince1970(double timeStamp);
// The time text of a chat message, relative to today's midnight:
// 24-hour clock: "HH:mm" from 0 to 24 whole hours after it, "M-d HH:mm" from
// 1 to 24 hours before, else "yyyy-MM-dd HH:mm"; 12-hour clock: "aa hh:mm"
// within 24 hours either side, else "yyyy-MM-dd HH:mm".
std::string formattedTime(ns::TimeInterval date);
std::string fullStyleDateTime(ns::TimeInterval date);  // "yyyy-MM-dd HH:mm"
// Whole hours from `other` to `date`, cut towards zero.
int64_t hoursAfterDate(ns::TimeInterval date, ns::TimeInterval other);

// Date formatters: a new one on every call.
ns::DateFormatter dateFormatter();
ns::DateFormatter dateFormatterWithFormat(const std::string& format);
ns::DateFormatter defaultDateFormatter();  // "yyyy-MM-dd HH:mm:ss"

ns::TimeInterval currentDateTime();  // now, whole seconds
DateInformation dateInformation(ns::TimeInterval date);
std::optional<ns::TimeInterval> dateFromDateInformation(const DateInformation& info);
std::optional<ns::TimeInterval> GMTDateFromDateInformation(const DateInformation& info);
ns::DateComponents dateComponentsDetail(ns::TimeInterval date);
// Year at 0-3, month at 5-6, day at 8-9 and, for texts of 11 characters or
// more, hour at 11-12 and minute at 14-15. nullopt for texts too short to hold them.
std::optional<ns::TimeInterval> dateFromDescriptionString(const std::string& text);
// "yyyy-M-d H:m" split at blank, "-" and ":".
std::optional<ns::TimeInterval> dateFromDateString(const std::string& text);

ns::TimeInterval firstOfCurrentMonth();
ns::TimeInterval lastOfCurrentMonth();
ns::TimeInterval timelessDate(ns::TimeInterval date);   // midnight of its day
ns::TimeInterval monthlessDate(ns::TimeInterval date);  // midnight of its month's first day
ns::TimeInterval getDatePart(ns::TimeInterval date);
ns::TimeInterval firstOfCurrentMonthForDate(ns::TimeInterval date);
ns::TimeInterval firstOfNextMonthForDate(ns::TimeInterval date);
int64_t dayOfWeekInMonth(ns::TimeInterval date);
int64_t weekdayWithMondayFirst(ns::TimeInterval date);  // 1 = Monday ... 7 = Sunday
std::string ChineseWeekdayStr(ns::TimeInterval date);   // "星期一" ... "星期日"
int64_t differenceInDaysTo(ns::TimeInterval date, ns::TimeInterval other);
int64_t differenceInMonthsTo(ns::TimeInterval date, ns::TimeInterval other);
bool isSameDay2(ns::TimeInterval date, double secondsSince1970);
std::string dateDescription(ns::TimeInterval date);  // UTC "yyyy-MM-dd"
// The device-zone wall-clock reading of the date taken as a time in `zoneName`.
std::optional<ns::TimeInterval> dateWithNewTimeZone(ns::TimeInterval date,
                                                    const std::string& zoneName);
ns::TimeInterval firstDayOfMonth(ns::TimeInterval date);
ns::TimeInterval firstMonthDayOfDate(ns::TimeInterval date);
ns::TimeInterval lastDayOfMonth(ns::TimeInterval date);
ns::TimeInterval lastMonthDayOfDate(ns::TimeInterval date);
int64_t daysInMonth(ns::TimeInterval date);
GregorianDate getGregorianDate(ns::TimeInterval date);
std::optional<ns::TimeInterval> dateFromCFGregorianDate(const GregorianDate& g);
std::optional<ns::TimeInterval> GMTDateFromCFGregorianDate(const GregorianDate& g);
int64_t firstDayWeekDayOfCurrentMonth(ns::TimeInterval date);  // 1 = Monday ... 7 = Sunday

std::string yearStr(ns::TimeInterval date);          // "yyyy"
std::string monthStr(ns::TimeInterval date);         // "MMMM"
std::string dayStr(ns::TimeInterval date);           // "d"
std::string hourStr(ns::TimeInterval date);          // "h a"
std::string minuteInDay(ns::TimeInterval date);      // "mm"
std::string timeInDay(ns::TimeInterval date);        // "HH:mm"
std::string monthYearString(ns::TimeInterval date);  // "MMMM yyyy"
int64_t dayNumber(ns::TimeInterval date);
std::string fullStyleDate(ns::TimeInterval date);                    // "yyyy-MM-dd"
std::string fullStyleDateChinese(ns::TimeInterval date);             // "yyyy年MM月dd日"
std::string fullStyleDateWithoutDay(ns::TimeInterval date);          // "yyyy年MM月"
std::string fullStyleChineseDateWithoutYear(ns::TimeInterval date);  // "MM月dd日"
std::string fullStyleDateWithWeekDay(ns::TimeInterval date);
std::string fullStyleDateWithSep(ns::TimeInterval date, const std::string& sep);
std::string yearMonthStrWithSep(ns::TimeInterval date, const std::string& sep);
std::string dateStringWithFormat(ns::TimeInterval date, const std::string& format);
std::string dateStringWithFormatter(ns::TimeInterval date, const ns::DateFormatter& formatter);
std::optional<ns::TimeInterval> dateFromFullStyleDateStr(const std::string& text);

}  // namespace app::date
