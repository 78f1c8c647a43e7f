#pragma once
// Locales (NSLocale), limited to what date formatting needs: month, weekday,
// era and AM/PM names (English, and Chinese for "zh*"), week rules and the
// 12/24-hour preference (the hour pattern of the template "j").

#include <optional>
#include <string>

namespace ns {

class Locale {
 public:
  enum class Width { Narrow, Short, Full };

  // "en_US_POSIX", "en_US", "zh_CN", ... Unknown languages use English names.
  explicit Locale(std::string identifier = "en_US_POSIX");

  // The device locale: starts from $LC_ALL / $LC_TIME / $LANG ("zh_CN.UTF-8"
  // -> "zh_CN"; unset or "C" -> "en_US_POSIX"). Tests set it.
  static Locale current();
  static void setCurrent(const Locale& l);
  static void resetCurrent();

  const std::string& identifier() const { return id_; }
  bool isChinese() const;

  // month 1..12, weekday 1 = Sunday .. 7.
  std::string monthName(int month, Width w) const;
  std::string weekdayName(int weekday, Width w) const;
  std::string amPmSymbol(bool pm) const;
  std::string eraName(int era, bool full) const;

  // The preferred hour pattern for the template "j": "h a" for 12-hour
  // locales, "HH" for 24-hour ones, unless the device setting overrides it.
  std::string hourPatternForTemplateJ() const;
  bool uses12HourClock() const;
  // Device "24-hour time" switch; nullopt follows the locale.
  void setUses24HourClock(std::optional<bool> v) { force24_ = v; }

  int firstWeekday() const;
  int minimumDaysInFirstWeek() const;

 private:
  std::string id_;
  std::optional<bool> force24_;
};

}  // namespace ns
