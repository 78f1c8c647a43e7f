/*
 * Answers date-formatting questions from the locale identifier alone, using small built-in tables
 * and no system locale data. The identifier is split into language and region on each call:
 * language picks the names, region picks the week rules, and the hour clock depends on both unless
 * a device setting overrides it. One shared current locale sits behind a mutex and is filled from
 * the environment when first asked for.
 */
#include "platform/foundation/Locale.h"

#include <cstdlib>
#include <mutex>

namespace ns {
namespace {

const char* const kEnMonths[] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};
const char* const kEnWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                   "Thursday", "Friday", "Saturday"};
const char* const kZhNumbers[] = {"一", "二", "三", "四", "五",   "六",
                                  "七", "八", "九", "十", "十一", "十二"};
const char* const kZhWeekdays[] = {"日", "一", "二", "三", "四", "五", "六"};

// English names: the first letter when narrow, the first three when short.
std::string englishName(const char* full, Locale::Width w) {
  std::string name = full;
  switch (w) {
    case Locale::Width::Narrow:
      return name.substr(0, 1);
    case Locale::Width::Short:
      return name.substr(0, 3);
    case Locale::Width::Full:
      break;
  }
  return name;
}

// An empty `value` means the environment has not been read since the start or the last reset.
struct CurrentLocale {
  std::mutex mu;
  std::optional<Locale> value;
};

CurrentLocale& currentState() {
  static CurrentLocale& c = *new CurrentLocale();  // process-wide: never destroyed
  return c;
}

// The first variable that is set and not empty decides, even when it is "C" and a later one names
// a real locale. Encoding and modifier are cut off: "de_DE@euro" gives "de_DE", and "C.UTF-8"
// becomes "C" and so "en_US_POSIX".
std::string fromEnvironment() {
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v)
      continue;
    std::string s(v);
    s = s.substr(0, s.find_first_of(".@"));
    if (s == "C" || s == "POSIX" || s.empty())
      return "en_US_POSIX";
    return s;
  }
  return "en_US_POSIX";
}

// Accepts both separators, so "zh_CN" and "zh-Hans" give "zh". With no separator find_first_of
// returns npos and the whole identifier is kept.
std::string language(const std::string& id) {
  return id.substr(0, id.find_first_of("_-"));
}

// For "zh_Hant_TW" the rest is "Hant_TW"; its separator at 4 marks a script, so five characters
// are dropped and "TW" remains. "en_US_POSIX" has its separator at 2 and gives "US". A lone
// script, as in "zh_Hant", gives an empty region.
std::string region(const std::string& id) {
  size_t sep = id.find_first_of("_-");
  if (sep == std::string::npos)
    return "";
  std::string rest = id.substr(sep + 1);
  // Skip a script subtag ("zh_Hant_TW").
  if (rest.size() == 4)
    return "";
  size_t next = rest.find_first_of("_-");
  if (next != std::string::npos && next == 4)
    rest = rest.substr(5);
  return rest.substr(0, rest.find_first_of("_-"));
}

}  // namespace

Locale::Locale(std::string identifier) : id_(std::move(identifier)) {}

// Returns a copy, so changing the clock setting on the result affects nobody else until it is
// passed to setCurrent.
Locale Locale::current() {
  CurrentLocale& c = currentState();
  std::lock_guard<std::mutex> lk(c.mu);
  if (!c.value)
    c.value = Locale(fromEnvironment());
  return *c.value;
}

void Locale::setCurrent(const Locale& l) {
  CurrentLocale& c = currentState();
  std::lock_guard<std::mutex> lk(c.mu);
  c.value = l;
}

void Locale::resetCurrent() {
  CurrentLocale& c = currentState();
  std::lock_guard<std::mutex> lk(c.mu);
  // Clears the value without reading anything; the next call to current() consults the environment
  // again.
  c.value.reset();
}

bool Locale::isChinese() const {
  return language(id_) == "zh";
}

// Out-of-range months give an empty string, which also protects the table index. In Chinese, month
// 3 is "3" when narrow, "3月" when short and "三月" when full.
std::string Locale::monthName(int month, Width w) const {
  if (month < 1 || month > 12)
    return "";
  if (isChinese()) {
    switch (w) {
      case Width::Narrow:
        return std::to_string(month);
      case Width::Short:
        return std::to_string(month) + "月";
      case Width::Full:
        return std::string(kZhNumbers[month - 1]) + "月";
    }
  }
  return englishName(kEnMonths[month - 1], w);
}

// Weekday 1 maps to index 0, Sunday, in both tables: "周日" when short and "星期日" when full in
// Chinese.
std::string Locale::weekdayName(int weekday, Width w) const {
  if (weekday < 1 || weekday > 7)
    return "";
  if (isChinese()) {
    switch (w) {
      case Width::Narrow:
        return kZhWeekdays[weekday - 1];
      case Width::Short:
        return std::string("周") + kZhWeekdays[weekday - 1];
      case Width::Full:
        return std::string("星期") + kZhWeekdays[weekday - 1];
    }
  }
  return englishName(kEnWeekdays[weekday - 1], w);
}

std::string Locale::amPmSymbol(bool pm) const {
  if (isChinese())
    return pm ? "下午" : "上午";
  return pm ? "PM" : "AM";
}

// Any nonzero era counts as the current one. `full` changes the English names but not the Chinese.
std::string Locale::eraName(int era, bool full) const {
  if (isChinese())
    return era ? "公元" : "公元前";
  if (full)
    return era ? "Anno Domini" : "Before Christ";
  return era ? "AD" : "BC";
}

bool Locale::uses12HourClock() const {
  // The device switch wins over the identifier and is stored as "24-hour", hence the negation.
  if (force24_)
    return !*force24_;
  std::string lang = language(id_), reg = region(id_);
  if (lang == "en") {
    // English without a region counts as 12-hour; a region outside this list, such as GB, gets
    // 24-hour.
    return reg.empty() || reg == "US" || reg == "AU" || reg == "CA" || reg == "NZ" || reg == "IN" ||
           reg == "PH";
  }
  if (lang == "zh") {
    // The script test covers identifiers such as "zh_Hant_HK", whose region alone would not match.
    return reg == "TW" || id_.find("Hant") != std::string::npos;
  }
  return lang == "ko" || lang == "ar" || lang == "hi";
}

std::string Locale::hourPatternForTemplateJ() const {
  return uses12HourClock() ? "h a" : "HH";
}

namespace {
// Shared by both week rules below, so adding a region changes its first weekday and its minimum
// days together.
bool mondayFirstRegion(const std::string& reg) {
  static const char* const kRegions[] = {"GB", "DE", "FR", "IT", "ES", "NL", "BE", "AT", "CH",
                                         "SE", "NO", "DK", "FI", "PL", "IE", "PT", "RU"};
  for (const char* r : kRegions) {
    if (reg == r)
      return true;
  }
  return false;
}
}  // namespace

// Uses weekdayName's numbering, where 2 is Monday. The region decides, not the language: "de_DE"
// gives 2, while a bare "de" has no region and gives 1.
int Locale::firstWeekday() const {
  return mondayFirstRegion(region(id_)) ? 2 : 1;
}

// Four is the ISO 8601 rule. If January 1 is a Friday, a Monday-based week holds just three days
// of the new year and belongs to the old one. With 1, the week containing January 1 is already
// week one.
int Locale::minimumDaysInFirstWeek() const {
  return mondayFirstRegion(region(id_)) ? 4 : 1;
}

}  // namespace ns
