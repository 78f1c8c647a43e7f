#pragma once
// Time zones (NSTimeZone) read from the system's TZif files under
// /usr/share/zoneinfo, including the POSIX rule that covers dates after the
// last listed transition. "GMT", "UTC" and "Asia/Shanghai" also work without
// the zone files. A zone is a cheap, immutable, shareable value.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"

namespace ns {

class TimeZone {
 public:
  struct Rules;

  // GMT.
  TimeZone();

  // By IANA name ("Asia/Shanghai"), or "GMT"/"UTC", or "GMT+8"/"GMT+08:00".
  // nullopt for unknown names or unreadable zone data.
  static std::optional<TimeZone> named(const std::string& name);
  static TimeZone gmt();
  // A fixed offset; the name is "GMT+0800" style ("GMT" for 0).
  static TimeZone forSecondsFromGMT(int seconds);

  // The device's zone: $TZ, else /etc/localtime, else GMT.
  static TimeZone systemTimeZone();
  // The zone used where none is given (NSTimeZone defaultTimeZone); starts as
  // the system zone. Tests set it to simulate a device elsewhere.
  static TimeZone defaultTimeZone();
  static void setDefaultTimeZone(const TimeZone& zone);
  static void resetDefaultTimeZone();

  const std::string& name() const;
  // Offset from GMT in seconds at the given instant.
  int secondsFromGMT(TimeInterval date) const;
  int secondsFromGMT() const;  // now
  bool isDaylightSavingTime(TimeInterval date) const;
  // Offset for a wall-clock reading in this zone (local seconds since 1970):
  // the offset in force at that local time; in a gap, the offset before it.
  int secondsFromGMTForLocal(double localSeconds) const;

  bool operator==(const TimeZone& o) const;

 private:
  explicit TimeZone(std::shared_ptr<const Rules> r);
  std::shared_ptr<const Rules> rules_;
};

}  // namespace ns
