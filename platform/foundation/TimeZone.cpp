/*
 * Turns a zone name or the device's settings into a rule set, and answers which offset is in force
 * at an instant. A name is tried as a GMT offset, then as a TZif file, then against a short
 * built-in list; a POSIX rule string serves as the tail of a file or, from $TZ, as a whole zone.
 * Rule sets are shared and not changed once built, so offset lookups take no lock; the name cache
 * and the default zone each have their own mutex.
 */
#include "platform/foundation/TimeZone.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Calendar.h"

namespace ns {

TimeInterval dateNow() {
  return dispatch::Clock::wallSeconds();
}

namespace {

constexpr const char* kZoneInfoDir = "/usr/share/zoneinfo";
constexpr int64_t kMaxZoneFile = 1 << 20;

using civil::daysFromCivil;
using civil::daysInMonth;
using civil::isLeapYear;

int64_t yearOfDays(int64_t days) {
  int64_t y;
  int m, d;
  civil::civilFromDays(days, &y, &m, &d);
  return y;
}

}  // namespace

// Named, not anonymous: TimeZone::Rules, a type with external linkage, holds
// a PosixRule.
namespace posix_tz {

// One rule date of a POSIX TZ string: Jn, n or Mm.w.d, plus seconds after local midnight.
struct RuleDate {
  char kind = 'M';  // 'J', 'N' (zero-based day) or 'M'
  int a = 0, b = 0, c = 0;
  int64_t time = 7200;
};

// Local-time seconds (since 1970) at which the rule date occurs in `year`.
int64_t ruleLocal(const RuleDate& r, int64_t year) {
  int64_t day;
  if (r.kind == 'J') {
    // 1..365, February 29 never counted.
    int64_t n = r.a;
    day = daysFromCivil(year, 1, 1) + n - 1;
    // Day 60 is March 1 in every year. In a leap year January 1 plus 59 days is February 29, so
    // one more day is needed.
    if (isLeapYear(year) && n >= 60)
      day += 1;
  } else if (r.kind == 'N') {
    day = daysFromCivil(year, 1, 1) + r.a;
  } else {
    int m = r.a, w = r.b, d = r.c;
    int64_t first = daysFromCivil(year, m, 1);
    // The remainder is negative before 1970; adding 11 keeps the sum positive. Day 0 gives 11 % 7
    // = 4.
    int firstWd = static_cast<int>(((first % 7) + 11) % 7);  // 0 = Sunday; 1970-01-01 was Thursday
    // First weekday d of the month, then w - 1 weeks on. For M10.5.0 in 2024, October 1 is a
    // Tuesday, so the first Sunday is 6 and week 5 gives 34; the loop brings it back to 27, the
    // last Sunday.
    int64_t dom = 1 + ((d - firstWd + 7) % 7) + 7 * (w - 1);
    while (dom > daysInMonth(year, m))
      dom -= 7;
    day = first + dom - 1;
  }
  return day * 86400 + r.time;
}

struct PosixRule {
  std::string stdName, dstName;
  int stdOff = 0;  // seconds east of GMT
  int dstOff = 0;
  bool hasDst = false;
  RuleDate start, end;

  int offsetAt(int64_t t, bool* dst) const {
    if (!hasDst) {
      if (dst)
        *dst = false;
      return stdOff;
    }
    // floor, not integer division, so that instants before 1970 fall in the right day.
    int64_t year = yearOfDays(static_cast<int64_t>(std::floor((t + stdOff) / 86400.0)));
    // The start is read on the standard clock and the end on the daylight clock, hence the
    // different offsets. For 02:00 rules at -5 h and -4 h, daylight time starts at 07:00 GMT and
    // ends at 06:00 GMT.
    int64_t s = ruleLocal(start, year) - stdOff;
    int64_t e = ruleLocal(end, year) - dstOff;
    // When the start falls later in the year than the end, as in the southern hemisphere, daylight
    // time runs over New Year, so the test is for lying outside the standard-time span from e to
    // s.
    bool inDst = s < e ? (t >= s && t < e) : !(t >= e && t < s);
    if (dst)
      *dst = inDst;
    return inDst ? dstOff : stdOff;
  }
};

}  // namespace posix_tz

namespace {

using posix_tz::PosixRule;
using posix_tz::RuleDate;

// Reads the string from left to right with the cursor i_, which is not put back after a failure,
// so a parser serves for one parse() call.
class PosixParser {
 public:
  explicit PosixParser(const std::string& s) : s_(s) {}

  std::optional<PosixRule> parse() {
    PosixRule r;
    if (!name(r.stdName))
      return std::nullopt;
    auto off = offset();
    if (!off)
      return std::nullopt;
    // POSIX counts offsets west of Greenwich as positive, the reverse of stdOff: EST5EDT gives
    // -18000 and CST-8 gives 28800.
    r.stdOff = static_cast<int>(-*off);
    if (done())
      return r;
    if (!name(r.dstName))
      return std::nullopt;
    r.hasDst = true;
    r.dstOff = r.stdOff + 3600;
    if (!done() && s_[i_] != ',') {
      auto d = offset();
      if (!d)
        return std::nullopt;
      r.dstOff = static_cast<int>(-*d);
    }
    if (done()) {
      // No rule given: the customary US rule.
      r.start = {'M', 3, 2, 0, 7200};
      r.end = {'M', 11, 1, 0, 7200};
      return r;
    }
    if (s_[i_++] != ',' || !ruleDate(r.start))
      return std::nullopt;
    if (done() || s_[i_++] != ',' || !ruleDate(r.end))
      return std::nullopt;
    if (!done())
      return std::nullopt;
    return r;
  }

 private:
  bool done() const { return i_ >= s_.size(); }

  bool name(std::string& out) {
    if (done())
      return false;
    if (s_[i_] == '<') {
      size_t close = s_.find('>', i_);
      if (close == std::string::npos)
        return false;
      out = s_.substr(i_ + 1, close - i_ - 1);
      i_ = close + 1;
      return !out.empty();
    }
    size_t b = i_;
    while (!done() && std::isalpha(static_cast<unsigned char>(s_[i_])))
      ++i_;
    out = s_.substr(b, i_ - b);
    return out.size() >= 3;
  }

  std::optional<int64_t> number(int maxDigits) {
    size_t b = i_;
    int64_t v = 0;
    while (!done() && std::isdigit(static_cast<unsigned char>(s_[i_])) &&
           static_cast<int>(i_ - b) < maxDigits) {
      v = v * 10 + (s_[i_++] - '0');
    }
    if (i_ == b)
      return std::nullopt;
    return v;
  }

  // [+-]hh[:mm[:ss]] in seconds (hours up to 167 for rule times).
  std::optional<int64_t> offset() {
    int sign = 1;
    if (!done() && (s_[i_] == '+' || s_[i_] == '-'))
      sign = s_[i_++] == '-' ? -1 : 1;
    auto h = number(3);
    if (!h || *h > 167)
      return std::nullopt;
    int64_t v = *h * 3600;
    // Minutes, then seconds, each optional. The sign is applied to the total, so -3:30 is -(10800
    // + 1800) = -12600.
    for (int mul : {60, 1}) {
      if (done() || s_[i_] != ':')
        break;
      ++i_;
      auto p = number(2);
      if (!p || *p > 59)
        return std::nullopt;
      v += *p * mul;
    }
    return sign * v;
  }

  // The range checks here are what lets ruleLocal use the fields unchecked.
  bool ruleDate(RuleDate& r) {
    if (done())
      return false;
    if (s_[i_] == 'J') {
      ++i_;
      auto n = number(3);
      if (!n || *n < 1 || *n > 365)
        return false;
      r = {'J', static_cast<int>(*n), 0, 0, 7200};
    } else if (s_[i_] == 'M') {
      ++i_;
      auto m = number(2);
      if (!m || *m < 1 || *m > 12 || done() || s_[i_++] != '.')
        return false;
      auto w = number(1);
      if (!w || *w < 1 || *w > 5 || done() || s_[i_++] != '.')
        return false;
      auto d = number(1);
      if (!d || *d > 6)
        return false;
      r = {'M', static_cast<int>(*m), static_cast<int>(*w), static_cast<int>(*d), 7200};
    } else {
      auto n = number(3);
      if (!n || *n > 365)
        return false;
      r = {'N', static_cast<int>(*n), 0, 0, 7200};
    }
    if (!done() && s_[i_] == '/') {
      ++i_;
      auto t = offset();
      if (!t)
        return false;
      r.time = *t;
    }
    return true;
  }

  const std::string& s_;
  size_t i_ = 0;
};

}  // namespace

// Takes one of three shapes: a table read from a file, with an optional tail; a single type
// without transitions for a fixed offset; or a tail alone for a $TZ rule. times and typeIndex run
// in parallel, and each index is below types.size(), which offsetAt relies on.
struct TimeZone::Rules {
  struct Type {
    int offset = 0;
    bool dst = false;
  };
  std::string name;
  std::vector<int64_t> times;  // transition instants, ascending
  std::vector<uint8_t> typeIndex;
  std::vector<Type> types;  // types[0] applies before the first transition
  std::optional<PosixRule> tail;

  int offsetAt(double t, bool* dst) const {
    if (!times.empty() && t >= static_cast<double>(times.back()) && tail) {
      return tail->offsetAt(static_cast<int64_t>(std::floor(t)), dst);
    }
    if (times.empty() || t < static_cast<double>(times.front())) {
      if (types.empty() && tail)
        return tail->offsetAt(static_cast<int64_t>(std::floor(t)), dst);
      const Type& ty = types.empty() ? Type{} : types.front();
      if (dst)
        *dst = ty.dst;
      return ty.offset;
    }
    // Finds the first transition after t and steps back one. With times 100 and 200, t = 100 stops
    // at index 1 and yields 0, so an instant equal to a transition already has the new offset.
    auto it = std::upper_bound(times.begin(), times.end(), t,
                               [](double v, int64_t e) { return v < static_cast<double>(e); });
    size_t i = static_cast<size_t>(it - times.begin()) - 1;
    const Type& ty = types[typeIndex[i]];
    if (dst)
      *dst = ty.dst;
    return ty.offset;
  }
};

namespace {

using Rules = TimeZone::Rules;

std::shared_ptr<Rules> fixedRules(const std::string& name, int offset) {
  auto r = std::make_shared<Rules>();
  r->name = name;
  r->types.push_back({offset, false});
  return r;
}

uint32_t be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
int64_t be64(const unsigned char* p) {
  return static_cast<int64_t>((uint64_t(be32(p)) << 32) | be32(p + 4));
}

// Parses TZif bytes (RFC 8536); the 64-bit block and footer rule when present.
std::shared_ptr<Rules> parseTzif(const std::string& bytes, const std::string& name) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  auto header = [&](size_t at, uint32_t c[6]) {
    if (at + 44 > n || bytes.compare(at, 4, "TZif") != 0)
      return false;
    for (int i = 0; i < 6; ++i)
      c[i] = be32(p + at + 20 + 4 * i);
    return true;
  };
  // counts: isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  uint32_t c[6];
  if (!header(0, c))
    return nullptr;
  char version = bytes[4];
  // Size of the data block after a header, in 64 bits so that large counts cannot wrap. Two
  // transitions, one type and four name characters with 8-byte times take 16 + 2 + 6 + 4 = 28
  // bytes.
  auto blockSize = [&](const uint32_t* k, size_t timeSize) -> uint64_t {
    return uint64_t(k[3]) * timeSize + k[3] + uint64_t(k[4]) * 6 + k[5] +
           uint64_t(k[2]) * (timeSize + 4) + k[1] + k[0];
  };
  size_t at = 44;
  size_t timeSize = 4;
  // Later versions repeat the data with 64-bit times. The first block is skipped by its own
  // counts, then header() overwrites c with those of the second.
  if (version >= '2') {
    uint64_t skip = blockSize(c, 4);
    if (at + skip > n)
      return nullptr;
    at += static_cast<size_t>(skip);
    if (!header(at, c))
      return nullptr;
    at += 44;
    timeSize = 8;
  }
  // Checked before anything is reserved, as the loops below rely on the whole block being present.
  // Times before the first transition need at least one type, and a one-byte index can reach no
  // more than 256.
  if (c[4] == 0 || c[4] > 256 || at + blockSize(c, timeSize) > n)
    return nullptr;
  auto r = std::make_shared<Rules>();
  r->name = name;
  const unsigned char* q = p + at;
  r->times.reserve(c[3]);
  for (uint32_t i = 0; i < c[3]; ++i, q += timeSize) {
    r->times.push_back(timeSize == 8 ? be64(q) : static_cast<int32_t>(be32(q)));
  }
  for (uint32_t i = 0; i < c[3]; ++i, ++q) {
    if (*q >= c[4])
      return nullptr;
    r->typeIndex.push_back(*q);
  }
  for (uint32_t i = 0; i < c[4]; ++i, q += 6) {
    r->types.push_back({static_cast<int32_t>(be32(q)), q[4] != 0});
  }
  if (!std::is_sorted(r->times.begin(), r->times.end()))
    return nullptr;
  // at still marks the start of the block, so this steps over the parts q did not read, to the
  // footer between two newlines.
  at += static_cast<size_t>(blockSize(c, timeSize));
  if (timeSize == 8 && at < n && bytes[at] == '\n') {
    size_t end = bytes.find('\n', at + 1);
    if (end != std::string::npos && end > at + 1) {
      r->tail = PosixParser(bytes.substr(at + 1, end - at - 1)).parse();
    }
  }
  return r;
}

std::optional<std::string> readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string out;
  char buf[8192];
  // A short last read fails the stream but still delivers bytes, so gcount() decides. For 10000
  // bytes the reads give 8192, 1808 and 0.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    out.append(buf, static_cast<size_t>(in.gcount()));
    if (static_cast<int64_t>(out.size()) > kMaxZoneFile)
      return std::nullopt;
  }
  return out;
}

// The name is appended to kZoneInfoDir, so an absolute path, ".." or a character outside the set
// is refused.
bool validZoneName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos)
    return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '/' || ch == '_' || ch == '-' ||
           ch == '+';
  });
}

std::string offsetName(int seconds) {
  if (seconds == 0)
    return "GMT";
  int a = std::abs(seconds);
  char buf[32];
  snprintf(buf, sizeof buf, "GMT%c%02d%02d", seconds < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  return buf;
}

// "GMT", "UTC", "GMT+8", "GMT+0800", "UTC-05:30".
std::optional<int> parseGmtOffsetName(const std::string& name) {
  if (name.size() < 3)
    return std::nullopt;
  std::string head = name.substr(0, 3);
  if (head != "GMT" && head != "UTC")
    return std::nullopt;
  if (name.size() == 3)
    return 0;
  char sign = name[3];
  if (sign != '+' && sign != '-')
    return std::nullopt;
  std::string rest = name.substr(4);
  int h = 0, m = 0;
  size_t colon = rest.find(':');
  auto digits = [](const std::string& s) {
    return !s.empty() && s.size() <= 2 &&
           std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  };
  if (colon != std::string::npos) {
    if (!digits(rest.substr(0, colon)) || !digits(rest.substr(colon + 1)))
      return std::nullopt;
    h = std::stoi(rest.substr(0, colon));
    m = std::stoi(rest.substr(colon + 1));
  } else if (rest.size() == 4 && digits(rest.substr(0, 2)) && digits(rest.substr(2))) {
    h = std::stoi(rest.substr(0, 2));
    m = std::stoi(rest.substr(2));
  } else if (digits(rest)) {
    h = std::stoi(rest);
  } else {
    return std::nullopt;
  }
  if (h > 18 || m > 59)
    return std::nullopt;
  int off = h * 3600 + m * 60;
  // Plus means east here, unlike in a POSIX string: UTC-05:30 gives -19800.
  return sign == '-' ? -off : off;
}

std::shared_ptr<Rules> loadNamed(const std::string& name) {
  if (auto off = parseGmtOffsetName(name)) {
    // GMT+8 and GMT+08:00 both become GMT+0800 and so compare equal; a zero offset keeps the name
    // asked for, such as UTC.
    return fixedRules(*off == 0 ? name : offsetName(*off), *off);
  }
  if (!validZoneName(name))
    return nullptr;
  if (auto bytes = readSmallFile(std::string(kZoneInfoDir) + "/" + name)) {
    if (auto r = parseTzif(*bytes, name))
      return r;
  }
  // Zones the app names outright keep working without the zone files.
  if (name == "Asia/Shanghai")
    return fixedRules(name, 8 * 3600);
  if (name == "Etc/UTC" || name == "Etc/GMT" || name == "Universal" || name == "Zulu") {
    return fixedRules(name, 0);
  }
  return nullptr;
}

// Falls from one source to the next and ends at GMT, so it does not return null.
std::shared_ptr<Rules> loadSystem() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string v = tz[0] == ':' ? std::string(tz + 1) : std::string(tz);
    // An absolute path is read as it stands; other values are tried as names before POSIX rules,
    // so EST5EDT comes from its zone file if there is one.
    if (!v.empty() && v.front() == '/') {
      if (auto bytes = readSmallFile(v)) {
        std::string n = v;
        size_t z = v.find("zoneinfo/");
        if (z != std::string::npos)
          n = v.substr(z + 9);
        if (auto r = parseTzif(*bytes, n))
          return r;
      }
    } else if (auto r = loadNamed(v)) {
      return r;
    } else if (auto rule = PosixParser(v).parse()) {
      // types and times stay empty, which sends each offsetAt query to the tail.
      auto rr = std::make_shared<Rules>();
      rr->name = v;
      rr->tail = rule;
      return rr;
    }
  }
  std::string name;
  char link[512];
  ssize_t len = ::readlink("/etc/localtime", link, sizeof link - 1);
  if (len > 0) {
    std::string target(link, static_cast<size_t>(len));
    size_t z = target.find("zoneinfo/");
    if (z != std::string::npos)
      name = target.substr(z + 9);
  }
  if (name.empty()) {
    if (auto t = readSmallFile("/etc/timezone")) {
      name = *t;
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.pop_back();
    }
  }
  if (auto bytes = readSmallFile("/etc/localtime")) {
    if (auto r = parseTzif(*bytes, name.empty() ? "Local" : name))
      return r;
  }
  if (!name.empty()) {
    if (auto r = loadNamed(name))
      return r;
  }
  return fixedRules("GMT", 0);
}

struct DefaultZone {
  std::mutex mu;
  std::shared_ptr<const Rules> system;
  std::shared_ptr<const Rules> current;
};

DefaultZone& defaults() {
  static DefaultZone& d = *new DefaultZone();  // process-wide: never destroyed
  return d;
}

}  // namespace

TimeZone::TimeZone() : rules_(fixedRules("GMT", 0)) {}
TimeZone::TimeZone(std::shared_ptr<const Rules> r) : rules_(std::move(r)) {}

std::optional<TimeZone> TimeZone::named(const std::string& name) {
  // Zones read once per process: formatters ask for theirs on every use,
  // and zone data does not change while the app runs. A few dozen names at
  // most are kept.
  struct Cache {
    std::mutex mu;
    std::map<std::string, std::shared_ptr<const Rules>> zones;
  };
  static Cache& cache = *new Cache();  // process-wide: never destroyed
  constexpr size_t kMaxCached = 64;
  {
    // The lock is not held while loadNamed reads files. Two threads may thus load the same zone;
    // emplace keeps the first, and the other copy still compares equal by name.
    std::lock_guard lock(cache.mu);
    if (auto it = cache.zones.find(name); it != cache.zones.end())
      return TimeZone(it->second);
  }
  std::shared_ptr<const Rules> r = loadNamed(name);
  if (!r)
    return std::nullopt;
  std::lock_guard lock(cache.mu);
  if (cache.zones.size() < kMaxCached)
    cache.zones.emplace(name, r);
  return TimeZone(std::move(r));
}

TimeZone TimeZone::gmt() {
  static const std::shared_ptr<const Rules> g = fixedRules("GMT", 0);
  return TimeZone(g);
}

TimeZone TimeZone::forSecondsFromGMT(int seconds) {
  return TimeZone(fixedRules(offsetName(seconds), seconds));
}

TimeZone TimeZone::systemTimeZone() {
  DefaultZone& d = defaults();
  std::lock_guard<std::mutex> lk(d.mu);
  if (!d.system)
    d.system = loadSystem();
  return TimeZone(d.system);
}

TimeZone TimeZone::defaultTimeZone() {
  {
    // This scope ends before systemTimeZone() locks the same mutex, which is not recursive and
    // would deadlock.
    DefaultZone& d = defaults();
    std::lock_guard<std::mutex> lk(d.mu);
    if (d.current)
      return TimeZone(d.current);
  }
  return systemTimeZone();
}

void TimeZone::setDefaultTimeZone(const TimeZone& zone) {
  DefaultZone& d = defaults();
  std::lock_guard<std::mutex> lk(d.mu);
  d.current = zone.rules_;
}

void TimeZone::resetDefaultTimeZone() {
  DefaultZone& d = defaults();
  std::lock_guard<std::mutex> lk(d.mu);
  d.current.reset();
}

const std::string& TimeZone::name() const {
  return rules_->name;
}

int TimeZone::secondsFromGMT(TimeInterval date) const {
  return rules_->offsetAt(date, nullptr);
}

int TimeZone::secondsFromGMT() const {
  return secondsFromGMT(dateNow());
}

bool TimeZone::isDaylightSavingTime(TimeInterval date) const {
  bool dst = false;
  rules_->offsetAt(date, &dst);
  return dst;
}

// An instant is local minus offset, but the offset depends on the instant. Probing a day to each
// side gives the offsets around a nearby change; one fits if the instant it yields has that very
// offset.
int TimeZone::secondsFromGMTForLocal(double local) const {
  int early = secondsFromGMT(local - 86400);
  int late = secondsFromGMT(local + 86400);
  if (early == late) {
    // Two changes inside the window can hide behind equal ends, so the offset at the guessed
    // instant is tried first.
    int o = secondsFromGMT(local - early);
    return secondsFromGMT(local - o) == o ? o : early;
  }
  // With a change from -5 h to -4 h at 07:00 GMT, a local 02:30 gives 07:30 GMT for early, where
  // -4 h rules, and 06:30 GMT for late, where -5 h rules. Neither fits: the hour was skipped.
  bool earlyFits = secondsFromGMT(local - early) == early;
  bool lateFits = secondsFromGMT(local - late) == late;
  // The larger offset gives the earlier instant.
  if (earlyFits && lateFits)
    return std::max(early, late);  // repeated hour: first occurrence
  if (earlyFits)
    return early;
  if (lateFits)
    return late;
  return early;  // skipped hour: read with the offset before the change
}

// The pointer test is a shortcut; otherwise names decide, so GMT and UTC differ although both have
// offset 0.
bool TimeZone::operator==(const TimeZone& o) const {
  return rules_ == o.rules_ || rules_->name == o.rules_->name;
}

}  // namespace ns
