#pragma once
// Calendar parts, day tests, millisecond time stamps, arithmetic and
// formatting of dates (seconds since 1970). Calendar parts are read from the
// current Gregorian calendar (device time zone, week rules of the current
// locale); "now" comes from dispatch::Clock.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

namespace ov::date {

int64_t year(ns::TimeInterval date);
int64_t month(ns::TimeInterval date);
int64_t day(ns::TimeInterval date);
int64_t hour(ns::TimeInterval date);
int64_t minute(ns::TimeInterval date);
int64_t second(ns::TimeInterval date);
int64_t nanosecond(ns::TimeInterval date);
int64_t weekday(ns::TimeInterval date);  // 1 = Sunday
int64_t weekdayOrdinal(ns::TimeInterval date);
int64_t weekOfMonth(ns::TimeInterval date);
int64_t weekOfYear(ns::TimeInterval date);
int64_t yearForWeekOfYear(ns::TimeInterval date);
int64_t quarter(ns::TimeInterval date);
bool isLeapMonth(ns::TimeInterval date);  // the Gregorian calendar has none

bool isLeapYear(ns::TimeInterval date);
// Less than one day away from now (either direction) and on the same day of
// the month as now.
bool isToday(ns::TimeInterval date);
bool isYesterday(ns::TimeInterval date);
// Same year, month and day in the current calendar.
bool isSameDay(ns::TimeInterval date, ns::TimeInterval other);

ns::TimeInterval dateFromMilliSecond(int64_t milliseconds);
int64_t toMilliSecond(ns::TimeInterval date);  // fraction cut off
int64_t toSecond(ns::TimeInterval date);

// Calendar arithmetic (nullopt when the calendar cannot represent the result).
std::optional<ns::TimeInterval> dateByAddingYears(ns::TimeInterval date, int64_t years);
std::optional<ns::TimeInterval> dateByAddingMonths(ns::TimeInterval date, int64_t months);
std::optional<ns::TimeInterval> dateByAddingWeeks(ns::TimeInterval date, int64_t weeks);
// Fixed lengths: 86400, 3600, 60 and 1 seconds per unit.
ns::TimeInterval dateByAddingDays(ns::TimeInterval date, int64_t days);
ns::TimeInterval dateByAddingHours(ns::TimeInterval date, int64_t hours);
ns::TimeInterval dateByAddingMinutes(ns::TimeInterval date, int64_t minutes);
ns::TimeInterval dateByAddingSeconds(ns::TimeInterval date, int64_t seconds);

// Current locale and device zone unless given.
std::string stringWithFormat(ns::TimeInterval date, const std::string& format);
std::string stringWithFormat(ns::TimeInterval date,
                             const std::string& format,
                             const std::optional<ns::TimeZone>& timeZone,
                             const std::optional<ns::Locale>& locale);
// "yyyy-MM-dd'T'HH:mm:ssZ", locale "en_US_POSIX", device zone.
std::string stringWithISOFormat(ns::TimeInterval date);
std::optional<ns::TimeInterval> dateWithString(const std::string& text, const std::string& format);
std::optional<ns::TimeInterval> dateWithString(const std::string& text,
                                               const std::string& format,
                                               const std::optional<ns::TimeZone>& timeZone,
                                               const std::optional<ns::Locale>& locale);
std::optional<ns::TimeInterval> dateWithISOFormatString(const std::string& text);

std::string fullStyleDateWithoutYear(ns::TimeInterval date);         // "MM月dd日"
std::string fullStyleDateWithoutYearAllInfo(ns::TimeInterval date);  // "yyyy/MM/dd HH:mm:ss"
std::optional<ns::TimeInterval> dateFromAllFullStyleDateStr(const std::string& text,
                                                            const std::string& formatStr);
// "一" ... "六" for Monday to Saturday, "日" for Sunday.
std::string simpleChineseWeekdayStr(ns::TimeInterval date);

}  // namespace ov::date
