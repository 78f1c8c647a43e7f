/*
 * Converts between a point in time and text by walking a date pattern. Both directions first split
 * the pattern with tokenize, so they agree on what is a field and what is literal text. Formatting
 * breaks the date into calendar components once and appends a piece for each token. Parsing moves
 * one position through the text, gathers fields into optionals, and only after the whole text is
 * consumed checks ranges and combines them into seconds. Names, week rules and the zone come from
 * the formatter's locale and time zone.
 */
#include "platform/foundation/DateFormatter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/foundation/Calendar.h"

namespace ns {
namespace {

// One step of a pattern: a run of the same letter with its length, or a stretch of literal text.
struct Token {
  char letter = 0;  // 0 for a literal
  int count = 0;
  std::string literal;
};

bool isPatternLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Splits a pattern into runs and literals: "h 'o''clock'" becomes h with count 1 and the literal "
// o'clock". An unclosed quote runs to the end of the pattern. The bytes of a UTF-8 character are
// not pattern letters, so they are added one by one and end up together in one literal.
std::vector<Token> tokenize(const std::string& f) {
  std::vector<Token> out;
  // Joins neighbouring literals, so quoted and plain text side by side form a single token.
  auto addLiteral = [&](const std::string& s) {
    if (!out.empty() && out.back().letter == 0) {
      out.back().literal += s;
    } else {
      out.push_back({0, 0, s});
    }
  };
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (c == '\'') {
      if (i + 1 < f.size() && f[i + 1] == '\'') {
        addLiteral("'");
        i += 2;
        continue;
      }
      std::string lit;
      ++i;
      while (i < f.size()) {
        if (f[i] == '\'') {
          if (i + 1 < f.size() && f[i + 1] == '\'') {
            lit += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        lit += f[i++];
      }
      addLiteral(lit);
    } else if (isPatternLetter(c)) {
      size_t j = i;
      while (j < f.size() && f[j] == c)
        ++j;
      out.push_back({c, static_cast<int>(j - i), {}});
      i = j;
    } else {
      addLiteral(std::string(1, c));
      ++i;
    }
  }
  return out;
}

// Tells which tokens dateFromString reads as digits. Month and weekday letters are numbers up to
// two letters and names from three on.
bool isNumericToken(const Token& t) {
  switch (t.letter) {
    case 'y':
    case 'Y':
    case 'u':
    case 'd':
    case 'D':
    case 'F':
    case 'H':
    case 'h':
    case 'k':
    case 'K':
    case 'm':
    case 's':
    case 'S':
    case 'w':
    case 'W':
      return true;
    case 'M':
    case 'L':
    case 'e':
    case 'c':
    case 'Q':
      return t.count <= 2;
    default:
      return false;
  }
}

// The width counts digits only, without the sign, and longer numbers are not cut: pad(7, 2) is
// "07", pad(-5, 3) is "-005", pad(2024, 1) is "2024".
std::string pad(int64_t v, int width) {
  std::string s = std::to_string(v < 0 ? -v : v);
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return v < 0 ? "-" + s : s;
}

// Writes an offset in seconds as sign, hours and minutes: 19800 gives "+0530", or "+05:30" with
// colon. Without withMinutes, 28800 gives "+08", but non-zero minutes are still written so that no
// part of an hour is lost.
std::string offsetText(int off, bool colon, bool zForZero, bool withMinutes = true) {
  if (zForZero && off == 0)
    return "Z";
  int a = std::abs(off);
  std::string s(1, off < 0 ? '-' : '+');
  s += pad(a / 3600, 2);
  int mins = (a / 60) % 60;
  if (withMinutes || mins != 0) {
    if (colon)
      s += ':';
    s += pad(mins, 2);
  }
  return s;
}

// For -12600 the long form is "GMT-03:30" and the short one "GMT-3:30"; the short form drops
// minutes when they are zero.
std::string gmtText(int off, bool longForm) {
  if (off == 0)
    return "GMT";
  if (longForm)
    return "GMT" + offsetText(off, true, false);
  int a = std::abs(off);
  std::string s = std::string("GMT") + (off < 0 ? '-' : '+') + std::to_string(a / 3600);
  if ((a / 60) % 60)
    s += ":" + pad((a / 60) % 60, 2);
  return s;
}

Locale::Width widthFor(int count) {
  return count >= 5   ? Locale::Width::Narrow
         : count == 4 ? Locale::Width::Full
                      : Locale::Width::Short;
}

// Case-insensitive ASCII prefix compare (names may be UTF-8 and compare bytewise).
bool matchesAt(const std::string& text, size_t pos, const std::string& word) {
  // An empty word must not match, or a blank locale symbol would count as found without consuming
  // any text.
  if (word.empty() || pos + word.size() > text.size())
    return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char a = text[pos + i], b = word[i];
    if (a >= 'A' && a <= 'Z')
      a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z')
      b = static_cast<char>(b - 'A' + 'a');
    if (a != b)
      return false;
  }
  return true;
}

// Picks the longest matching name; returns its index in `names` or -1.
int matchName(const std::string& text, size_t& pos, const std::vector<std::string>& names) {
  int best = -1;
  size_t bestLen = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    // The strict comparison keeps the earlier of two names of equal length, so callers can rely on
    // list order.
    if (names[i].size() > bestLen && matchesAt(text, pos, names[i])) {
      best = static_cast<int>(i);
      bestLen = names[i].size();
    }
  }
  if (best >= 0)
    pos += bestLen;
  return best;
}

// "Z", "GMT", "UTC", "GMT+8", "GMT+08:00", "+0800", "+08:00", "+08".
std::optional<int> parseOffset(const std::string& t, size_t& pos) {
  // Works on a copy; pos moves only when an offset was really read.
  size_t p = pos;
  if (p < t.size() && t[p] == 'Z') {
    pos = p + 1;
    return 0;
  }
  bool gmt = false;
  if (matchesAt(t, p, "GMT") || matchesAt(t, p, "UTC")) {
    p += 3;
    gmt = true;
  }
  if (p >= t.size() || (t[p] != '+' && t[p] != '-')) {
    if (!gmt)
      return std::nullopt;
    pos = p;
    return 0;
  }
  int sign = t[p] == '-' ? -1 : 1;
  ++p;
  auto digitAt = [&](size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  size_t b = p;
  // Takes one, two or four digits; three are refused as ambiguous. "+5:30" gives 5 and 30, so
  // 19800, and "-0330" gives -12600.
  while (digitAt(p) && p - b < 4)
    ++p;
  size_t n = p - b;
  if (n == 0)
    return std::nullopt;
  int h = 0, m = 0;
  if (n <= 2) {
    h = std::stoi(t.substr(b, n));
    // The colon is consumed only with two digits behind it; otherwise it is left for the next
    // token.
    if (p < t.size() && t[p] == ':' && digitAt(p + 1) && digitAt(p + 2)) {
      m = std::stoi(t.substr(p + 1, 2));
      p += 3;
    }
  } else if (n == 4) {
    h = std::stoi(t.substr(b, 2));
    m = std::stoi(t.substr(b + 2, 2));
  } else {
    return std::nullopt;
  }
  if (h > 18 || m > 59)
    return std::nullopt;
  pos = p;
  return sign * (h * 3600 + m * 60);
}

// The week settings must come from the locale, because the week number, week-based year and local
// weekday fields depend on them.
Calendar calendarFor(const TimeZone& zone, const Locale& locale) {
  Calendar cal(zone);
  cal.setFirstWeekday(locale.firstWeekday());
  cal.setMinimumDaysInFirstWeek(locale.minimumDaysInFirstWeek());
  return cal;
}

}  // namespace

DateFormatter::DateFormatter() : zone_(TimeZone::defaultTimeZone()), locale_(Locale::current()) {}

DateFormatter::DateFormatter(std::string format)
    : format_(std::move(format)), zone_(TimeZone::defaultTimeZone()), locale_(Locale::current()) {}

DateFormatter::DateFormatter(std::string format, TimeZone zone, Locale locale)
    : format_(std::move(format)), zone_(std::move(zone)), locale_(std::move(locale)) {}

// Not-a-number and infinity give an empty string. The offset is looked up for this very date, so
// zone fields follow the rules in force at that moment.
std::string DateFormatter::stringFromDate(TimeInterval date) const {
  if (!std::isfinite(date))
    return "";
  const Calendar cal = calendarFor(zone_, locale_);
  const DateComponents c = cal.components(date);
  const int off = zone_.secondsFromGMT(date);
  // Era 0 counts years backwards from 1, so year 1 of that era becomes 0 and year 44 becomes -43.
  const int64_t year = *c.era ? *c.year : 1 - *c.year;  // astronomical, for 'u'
  std::string out;
  for (const Token& t : tokenize(format_)) {
    const int n = t.count;
    switch (t.letter) {
      case 0:
        out += t.literal;
        break;
      case 'G':
        out += locale_.eraName(static_cast<int>(*c.era), n == 4);
        break;
      case 'y':
        // Two letters mean the last two digits, so 2005 gives "05"; any other count is a minimum
        // width.
        out += n == 2 ? pad(*c.year % 100, 2) : pad(*c.year, n);
        break;
      case 'Y':
        out += n == 2 ? pad(*c.yearForWeekOfYear % 100, 2) : pad(*c.yearForWeekOfYear, n);
        break;
      case 'u':
        out += pad(year, n);
        break;
      case 'Q':
        out += pad(*c.quarter, n);
        break;
      case 'M':
      case 'L':
        out +=
            n <= 2 ? pad(*c.month, n) : locale_.monthName(static_cast<int>(*c.month), widthFor(n));
        break;
      case 'd':
        out += pad(*c.day, n);
        break;
      // Day of the year is the distance from 1 January plus one: 1 March 2024 gives 60 + 1 = 61.
      // The civil functions need the astronomical year, so the era is folded in first.
      case 'D': {
        int64_t y = *c.era ? *c.year : 1 - *c.year;
        int64_t doy =
            civil::daysFromCivil(y, static_cast<int>(*c.month), static_cast<int>(*c.day)) -
            civil::daysFromCivil(y, 1, 1) + 1;
        out += pad(doy, n);
        break;
      }
      case 'F':
        out += pad(*c.weekdayOrdinal, n);
        break;
      case 'w':
        out += pad(*c.weekOfYear, n);
        break;
      case 'W':
        out += pad(*c.weekOfMonth, n);
        break;
      case 'E':
        out += locale_.weekdayName(static_cast<int>(*c.weekday), widthFor(std::max(n, 3)));
        break;
      case 'e':
      case 'c':
        if (n <= 2) {
          // Renumbers the weekday from the locale's first day. Weekday 1 with first weekday 2
          // gives (1 - 2 + 7) % 7 + 1 = 7; adding 7 keeps the remainder from going negative.
          out += pad((*c.weekday - cal.firstWeekday() + 7) % 7 + 1, n);
        } else {
          out += locale_.weekdayName(static_cast<int>(*c.weekday), widthFor(n));
        }
        break;
      case 'a':
        out += locale_.amPmSymbol(*c.hour >= 12);
        break;
      case 'H':
        out += pad(*c.hour, n);
        break;
      case 'k':
        // This clock runs from 1 to 24, so midnight is 24.
        out += pad(*c.hour == 0 ? 24 : *c.hour, n);
        break;
      case 'K':
        out += pad(*c.hour % 12, n);
        break;
      case 'h':
        // This clock runs from 1 to 12: hours 0 and 12 both show 12, and 13 shows 1.
        out += pad(*c.hour % 12 == 0 ? 12 : *c.hour % 12, n);
        break;
      case 'm':
        out += pad(*c.minute, n);
        break;
      case 's':
        out += pad(*c.second, n);
        break;
      case 'S': {
        // Fraction of a second, truncated to n digits.
        std::string digits = pad(*c.nanosecond, 9);
        // The padding to nine digits keeps leading zeros: 5000000 ns is "005000000", so SSS gives
        // "005".
        if (n <= 9) {
          out += digits.substr(0, static_cast<size_t>(n));
        } else {
          out += digits + std::string(static_cast<size_t>(n - 9), '0');
        }
        break;
      }
      case 'Z':
        // For eight hours east the three forms are "+0800", "GMT+08:00" and "+08:00"; only the
        // last writes zero as "Z".
        out += n <= 3   ? offsetText(off, false, false)
               : n == 4 ? gmtText(off, true)
                        : offsetText(off, true, true);
        break;
      case 'X':
      case 'x': {
        // Upper-case X writes a zero offset as "Z", lower-case x as digits.
        bool z = t.letter == 'X';
        if (n == 1) {
          out += offsetText(off, false, z, false);
        } else {
          out += offsetText(off, n == 3 || n == 5, z);
        }
        break;
      }
      case 'z':
        out += gmtText(off, n >= 4);
        break;
      // An unknown letter is echoed as it stands, while dateFromString refuses it.
      default:
        out += std::string(static_cast<size_t>(n), t.letter);
        break;
    }
  }
  return out;
}

// Fields stay unset until read, so that absent ones can take defaults: a pattern with only a time
// lands on 1 January 1970. When a field occurs twice, the later value wins.
std::optional<TimeInterval> DateFormatter::dateFromString(const std::string& text) const {
  const std::vector<Token> tokens = tokenize(format_);
  std::optional<int64_t> year, weekYear, month, day, dayOfYear, hour24, hour12, hourK, hourk,
      minute, second, era;
  std::optional<bool> pm;
  std::optional<int> offset;
  double fraction = 0;
  size_t pos = 0;

  std::vector<std::string> monthNames[3], weekdayNames;
  // Builds the names for a width on first use and then reuses them. The width's enumerator value
  // is the array index, so it must lie between 0 and 2.
  auto months = [&](Locale::Width w) -> const std::vector<std::string>& {
    auto& v = monthNames[static_cast<int>(w)];
    if (v.empty()) {
      for (int m = 1; m <= 12; ++m)
        v.push_back(locale_.monthName(m, w));
    }
    return v;
  };

  for (size_t ti = 0; ti < tokens.size(); ++ti) {
    const Token& t = tokens[ti];
    if (t.letter == 0) {
      // pos never passes the end of the text, which compare needs in order not to throw.
      if (text.compare(pos, t.literal.size(), t.literal) != 0)
        return std::nullopt;
      pos += t.literal.size();
      continue;
    }
    if (isNumericToken(t)) {
      // Fields that abut another number take exactly their width ("yyyyMMdd").
      bool abutting = ti + 1 < tokens.size() && isNumericToken(tokens[ti + 1]);
      // For "yyyyMMdd" and "20240131", y stops after four digits and M after two. The final d has
      // no number behind it and may take up to ten.
      size_t maxDigits = abutting ? static_cast<size_t>(std::max(t.count, 1)) : 10;
      bool negative = false;
      if ((t.letter == 'u' || t.letter == 'y') && pos < text.size() && text[pos] == '-') {
        negative = t.letter == 'u';
        if (negative)
          ++pos;
      }
      size_t b = pos;
      while (pos < text.size() && pos - b < maxDigits && text[pos] >= '0' && text[pos] <= '9')
        ++pos;
      size_t digits = pos - b;
      if (digits == 0)
        return std::nullopt;
      std::string numText = text.substr(b, digits);
      // The digits are a decimal fraction, not a count: "5" is 0.5 and "050" is 0.05.
      if (t.letter == 'S') {
        fraction = std::stod("0." + numText);
        continue;
      }
      int64_t v = std::stoll(numText);
      if (negative)
        v = -v;
      switch (t.letter) {
        case 'y':
        case 'Y': {
          // Both the pattern and the text must be short: "24" under yyyy is the year 24, and a
          // single digit is taken as written.
          if (t.count <= 2 && digits == 2) {
            // Two-digit years fall in the 100 years starting 80 years ago.
            int64_t nowYear = *Calendar(zone_).components(dateNow()).year;
            // With 2024 as the current year, start is 1944 and the base century 1900. So "44"
            // stays 1944, while "43" gives 1943, which is before start, and becomes 2043.
            int64_t start = nowYear - 80;
            int64_t y = (start / 100) * 100 + v;
            if (y < start)
              y += 100;
            v = y;
          }
          (t.letter == 'y' ? year : weekYear) = v;
          break;
        }
        case 'u':
          year = v;
          break;
        case 'M':
        case 'L':
          month = v;
          break;
        case 'd':
          day = v;
          break;
        case 'D':
          dayOfYear = v;
          break;
        case 'H':
          hour24 = v;
          break;
        case 'h':
          hour12 = v;
          break;
        case 'K':
          hourK = v;
          break;
        case 'k':
          hourk = v;
          break;
        case 'm':
          minute = v;
          break;
        case 's':
          second = v;
          break;
        default:
          break;  // Q, F, w, W, e, c: read and not used
      }
      continue;
    }
    switch (t.letter) {
      case 'M':
      case 'L': {
        // Accept any width of name, longest match first.
        std::vector<std::string> all;
        for (auto w : {Locale::Width::Full, Locale::Width::Short}) {
          const auto& v = months(w);
          all.insert(all.end(), v.begin(), v.end());
        }
        int i = matchName(text, pos, all);
        if (i < 0)
          return std::nullopt;
        // The list holds twelve full names and then twelve short ones, so the remainder gives the
        // month: a short third name has index 14, and 14 % 12 + 1 = 3.
        month = i % 12 + 1;
        break;
      }
      case 'E':
      case 'e':
      case 'c': {
        if (weekdayNames.empty()) {
          for (auto w : {Locale::Width::Full, Locale::Width::Short}) {
            for (int d = 1; d <= 7; ++d)
              weekdayNames.push_back(locale_.weekdayName(d, w));
          }
        }
        // A weekday name must be there, but its value is dropped and not compared with the date.
        if (matchName(text, pos, weekdayNames) < 0)
          return std::nullopt;
        break;
      }
      case 'a': {
        int i = matchName(text, pos, {locale_.amPmSymbol(false), locale_.amPmSymbol(true)});
        if (i < 0)
          return std::nullopt;
        pm = i == 1;
        break;
      }
      case 'G': {
        int i = matchName(text, pos,
                          {locale_.eraName(0, true), locale_.eraName(1, true),
                           locale_.eraName(0, false), locale_.eraName(1, false)});
        if (i < 0)
          return std::nullopt;
        // The names alternate between era 0 and era 1, so the remainder is the era.
        era = i % 2;
        break;
      }
      case 'Z':
      case 'X':
      case 'x':
      case 'z': {
        // Any of the offset forms is accepted here, whatever the letter or its count.
        auto o = parseOffset(text, pos);
        if (!o)
          return std::nullopt;
        offset = *o;
        break;
      }
      default:
        return std::nullopt;  // a letter we do not know cannot be read back
    }
  }
  if (pos != text.size())
    return std::nullopt;

  // An ordinary year takes precedence; a week-based one serves as the year only when no other was
  // read.
  int64_t y = year ? *year : weekYear ? *weekYear : 1970;
  // Reverses the era step of stringFromDate: year 44 of era 0 becomes -43.
  if (era && *era == 0)
    y = 1 - y;
  if (std::llabs(y) > 1000000)
    return std::nullopt;
  int64_t days;
  // Day of the year counts only when neither month nor day was read. Day 60 of 2024 is 59 days
  // after 1 January, 29 February.
  if (dayOfYear && !month && !day) {
    int64_t yearDays = civil::isLeapYear(y) ? 366 : 365;
    if (*dayOfYear < 1 || *dayOfYear > yearDays)
      return std::nullopt;
    days = civil::daysFromCivil(y, 1, 1) + *dayOfYear - 1;
  } else {
    int64_t m = month.value_or(1), d = day.value_or(1);
    if (m < 1 || m > 12 || d < 1 || d > civil::daysInMonth(y, static_cast<int>(m))) {
      return std::nullopt;
    }
    days = civil::daysFromCivil(y, static_cast<int>(m), static_cast<int>(d));
  }
  int64_t h = 0;
  if (hour24) {
    // Only digits were read for this field, so it cannot be negative and the upper bound is
    // enough.
    if (*hour24 > 23)
      return std::nullopt;
    h = *hour24;
  } else if (hour12) {
    if (*hour12 < 1 || *hour12 > 12)
      return std::nullopt;
    // The remainder turns 12 into 0 before the half-day is added: 12 AM is hour 0, 12 PM is hour
    // 12.
    h = *hour12 % 12 + (pm.value_or(false) ? 12 : 0);
  } else if (hourK) {
    if (*hourK > 11)
      return std::nullopt;
    h = *hourK + (pm.value_or(false) ? 12 : 0);
  } else if (hourk) {
    if (*hourk < 1 || *hourk > 24)
      return std::nullopt;
    h = *hourk % 24;
  } else if (pm.value_or(false)) {
    // An afternoon marker without any hour means noon.
    h = 12;
  }
  if (minute.value_or(0) > 59 || second.value_or(0) > 59)
    return std::nullopt;
  // Counts the wall-clock reading as if it were UTC; the offset is taken off below.
  double local = static_cast<double>(days) * 86400.0 +
                 static_cast<double>(h * 3600 + minute.value_or(0) * 60 + second.value_or(0)) +
                 fraction;
  // An offset in the text overrides the formatter's zone: 08:00 on 1 January 1970 with "+0800" is
  // 28800 - 28800 = 0.
  if (offset)
    return local - *offset;
  return local - zone_.secondsFromGMTForLocal(local);
}

}  // namespace ns
