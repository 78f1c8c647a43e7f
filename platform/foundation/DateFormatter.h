#pragma once
// Formats and parses dates with Unicode date patterns (NSDateFormatter).
// Supported fields: G y yy yyyy Y u Q M L d D F E e c a h H k K m s S w W
// Z ZZZZ ZZZZZ X x z, quoted literals ('T', '' for an apostrophe) and any
// other non-letter or non-ASCII character (年 月 日) as itself. "Y" is the
// week-based year of the locale's week rules, as on the phone.
// Parsing must consume the whole text; fields out of range give nullopt.

#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

namespace ns {

class DateFormatter {
 public:
  // Default time zone and current locale, as a new NSDateFormatter.
  DateFormatter();
  explicit DateFormatter(std::string format);
  DateFormatter(std::string format, TimeZone zone, Locale locale);

  const std::string& dateFormat() const { return format_; }
  void setDateFormat(const std::string& f) { format_ = f; }
  const TimeZone& timeZone() const { return zone_; }
  void setTimeZone(const TimeZone& z) { zone_ = z; }
  const Locale& locale() const { return locale_; }
  void setLocale(const Locale& l) { locale_ = l; }

  std::string stringFromDate(TimeInterval date) const;
  std::optional<TimeInterval> dateFromString(const std::string& text) const;

 private:
  std::string format_;
  TimeZone zone_;
  Locale locale_;
};

}  // namespace ns
