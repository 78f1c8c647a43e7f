/*
 * Converts the text of JSON numbers and finds or mends broken text encoding, keeping no state
 * between calls. readNumber tries the integer types first and falls back to double.
 * standInLongNumbers blanks out in a copy the numbers readerMayRefuse picks, and its indexes must
 * agree with the count JSONTextEvents::RawNumber keeps while that copy is read.
 * mayHoldSurrogateEscape scans the raw text before the parse and so decides whether holdsSurrogate
 * runs on decoded strings. repairText rewrites the text instead of refusing it.
 */
#include "platform/foundation/JSONText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#include "platform/foundation/Utf16.h"

namespace ns {
namespace {

// Whether a number that from_chars found out of a double's range is too large
// (rather than too small): its first non-zero digit stands at the units or
// above. `t` follows the JSON number grammar.
bool beyondLargestDouble(std::string_view t) {
  size_t i = t.empty() || t[0] != '-' ? 0 : 1;
  // Positions count digits only, so the point does not shift them: in 0.001 intDigits is 1 and
  // firstNonZero is 3.
  int64_t digits = 0, intDigits = -1, firstNonZero = -1;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    if (t[i] == '.') {
      intDigits = digits;
      continue;
    }
    if (t[i] != '0' && firstNonZero < 0)
      firstNonZero = digits;
    ++digits;
  }
  if (intDigits < 0)
    intDigits = digits;
  // All digits are zero, so no exponent can make the number large.
  if (firstNonZero < 0)
    return false;
  int64_t exponent = 0;
  bool negative = false;
  if (i < t.size()) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
      negative = t[i++] == '-';
    // Saturates: a billion is past either end of the range.
    for (; i < t.size() && exponent < 1000000000; ++i)
      exponent = exponent * 10 + (t[i] - '0');
  }
  // The power of ten of the first non-zero digit: 2e308 gives 1 - 1 - 0 + 308 = 308, too large;
  // 0.001e-400 gives 1 - 1 - 3 - 400 = -403, too small.
  return intDigits - 1 - firstNonZero + (negative ? -exponent : exponent) >= 0;
}

// `from` and `to` are lower-case letters; the second range is the same one in upper case.
bool isHex(char c, char from, char to) {
  return (c >= from && c <= to) || (c >= from - 'a' + 'A' && c <= to - 'a' + 'A');
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Whether `t` is one JSON number that RapidJSON's reader may refuse by its
// own checks: an integer part of 309 digits or more (it stops at the
// largest double divided by ten), or a positive exponent past 308 (its
// bound, raised by the fraction's digits). Text that is no JSON number is
// left to the reader.
bool readerMayRefuse(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && t[i] == '-')
    ++i;
  const size_t intStart = i;
  // A leading zero stands alone in the grammar, so 0123 stops here after one digit and fails the
  // check that the whole text was used.
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else {
    while (i < t.size() && isDigit(t[i]))
      ++i;
  }
  const size_t intDigits = i - intStart;
  if (intDigits == 0)
    return false;
  if (i < t.size() && t[i] == '.') {
    const size_t fractionStart = ++i;
    while (i < t.size() && isDigit(t[i]))
      ++i;
    if (i == fractionStart)
      return false;
  }
  int64_t exponent = 0;
  bool positive = false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    positive = true;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
      positive = t[i++] == '+';
    const size_t expStart = i;
    // Saturates past any bound of interest.
    for (; i < t.size() && isDigit(t[i]); ++i)
      exponent = std::min<int64_t>(exponent * 10 + (t[i] - '0'), 1000000);
    if (i == expStart)
      return false;
  }
  if (i != t.size())
    return false;
  // Picking a number the reader would have passed does no harm, since the original text is what
  // gets converted: 0.1e309 is listed and still reads as 1e308.
  return intDigits >= 309 || (positive && exponent > 308);
}

}  // namespace

JSONText::Number JSONText::readNumber(std::string_view text) noexcept {
  Number n;
  if (text.empty())
    return n;
  const char* s = text.data();
  const char* end = s + text.size();
  bool integral = true;
  for (char c : text)
    integral = integral && c != '.' && c != 'e' && c != 'E';
  // An integer too long for its type falls through to the double conversion: 18446744073709551616
  // becomes the nearest double. An integral -0 is an Int64 zero, while -0.0 is a double and keeps
  // its sign.
  if (integral) {
    if (text[0] == '-') {
      auto r = std::from_chars(s, end, n.i);
      if (r.ec == std::errc() && r.ptr == end) {
        n.kind = Number::Kind::Int64;
        return n;
      }
    } else {
      uint64_t u = 0;
      auto r = std::from_chars(s, end, u);
      if (r.ec == std::errc() && r.ptr == end) {
        if (u > static_cast<uint64_t>(INT64_MAX)) {
          n.kind = Number::Kind::UInt64;
          n.u = u;
        } else {
          n.kind = Number::Kind::Int64;
          n.i = static_cast<int64_t>(u);
        }
        return n;
      }
    }
  }
  double d = 0;
  auto r = std::from_chars(s, end, d);
  // from_chars reports both ends of the range with this one error and leaves d unset, so the text
  // itself has to tell overflow from underflow.
  if (r.ec == std::errc::result_out_of_range && r.ptr == end) {
    if (beyondLargestDouble(text)) {
      n.kind = Number::Kind::TooLarge;
      return n;
    }
    d = text[0] == '-' ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != end) {
    return n;
  }
  n.kind = Number::Kind::Double;
  n.d = d;
  return n;
}

size_t JSONText::invalidUtf8Offset(std::string_view text) noexcept {
  // The whole-text check settles the usual case; the walk below runs only to locate the first bad
  // sequence.
  if (isValidUtf8(text))
    return npos;
  for (size_t i = 0; i < text.size();) {
    const size_t len = utf8SequenceLength(text, i);
    if (len == 0)
      return i;
    i += len;
  }
  return npos;
}

bool JSONText::mayHoldSurrogateEscape(std::string_view text) noexcept {
  const char* s = text.data();
  const char* end = s + text.size();
  for (const void* p; (p = std::memchr(s, '\\', static_cast<size_t>(end - s))) != nullptr;) {
    // Steps one byte past the backslash, not over the whole escape, so an escaped backslash
    // followed by udc00 also answers true. That costs only the later check of decoded strings.
    s = static_cast<const char*>(p) + 1;
    if (end - s >= 3 && s[0] == 'u' && (s[1] == 'd' || s[1] == 'D') && isHex(s[2], 'c', 'f'))
      return true;
  }
  return false;
}

void JSONText::standInLongNumbers(std::string_view text,
                                  char* copy,
                                  std::vector<LongNumber>& numbers) {
  const size_t n = text.size();
  size_t index = 0;
  for (size_t i = 0; i < n;) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < n && text[i] != '"'; ++i) {
        // Skips the escaped character, so an escaped quote does not end the string and digits
        // after it are not counted as numbers.
        if (text[i] == '\\')
          ++i;
      }
      ++i;
      continue;
    }
    if (c != '-' && !isDigit(c)) {
      ++i;
      continue;
    }
    // The reader takes a number as the longest run of these characters.
    size_t end = i + 1;
    while (end < n && (isDigit(text[end]) || text[end] == '.' || text[end] == 'e' ||
                       text[end] == 'E' || text[end] == '+' || text[end] == '-'))
      ++end;
    const std::string_view number = text.substr(i, end - i);
    if (readerMayRefuse(number)) {
      // The view points into `text`, not `copy`, so `text` must outlive `numbers`.
      numbers.push_back({index, number});
      // 1e309 becomes 0.000. The equal length keeps the byte offsets of errors right, and a picked
      // number has at least five characters, so a digit always follows the point. A minus sign is
      // overwritten too and comes back with the original.
      std::memset(copy + i, '0', number.size());
      copy[i + 1] = '.';
    }
    // Counts every number, replaced or not, because RawNumber advances its own count for each one
    // it receives.
    ++index;
    i = end;
  }
}

bool JSONText::repairText(std::string_view text, std::string& out) {
  std::string repaired;
  const bool invalid = !isValidUtf8(text);
  if (invalid)
    repaired = toValidUtf8(text);
  const std::string_view valid = invalid ? std::string_view(repaired) : text;
  // Lone surrogate escapes: only text holding an escape of D800-DFFF can
  // have one.
  bool surrogates = false;
  for (size_t i = valid.find('\\'); i != std::string_view::npos && !surrogates;
       i = valid.find('\\', i + 2)) {
    surrogates = i + 3 < valid.size() && valid[i + 1] == 'u' &&
                 (valid[i + 2] == 'd' || valid[i + 2] == 'D') &&
                 (valid[i + 3] == '8' || valid[i + 3] == '9' || isHex(valid[i + 3], 'a', 'f'));
    // An escaped backslash is passed over whole.
  }
  if (!surrogates) {
    if (invalid)
      out = std::move(repaired);
    return invalid;
  }
  if (!invalid)
    repaired.assign(text);
  bool changed = invalid;
  // Reads four hex digits at `at` into `value`; false when the text ends first or a character is
  // no hex digit, which the digit value 16 marks.
  const auto hex4 = [&](size_t at, unsigned& value) {
    if (at + 4 > repaired.size())
      return false;
    value = 0;
    for (size_t k = at; k < at + 4; ++k) {
      const char h = repaired[k];
      const unsigned digit = isDigit(h)           ? static_cast<unsigned>(h - '0')
                             : isHex(h, 'a', 'f') ? static_cast<unsigned>((h | 0x20) - 'a' + 10)
                                                  : 16u;
      if (digit > 15)
        return false;
      value = value * 16 + digit;
    }
    return true;
  };
  for (size_t i = repaired.find('\\'); i != std::string::npos; i = repaired.find('\\', i)) {
    unsigned unit = 0;
    if (i + 1 >= repaired.size() || repaired[i + 1] != 'u' || !hex4(i + 2, unit)) {
      i += 2;  // another escape, an escaped backslash among them
      continue;
    }
    unsigned low = 0;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 7 < repaired.size() && repaired[i + 6] == '\\' &&
        repaired[i + 7] == 'u' && hex4(i + 8, low) && low >= 0xDC00 && low <= 0xDFFF) {
      i += 12;  // a pair
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      repaired.replace(i + 2, 4, "FFFD");
      changed = true;
    }
    i += 6;
  }
  // Escapes that all turned out to be proper pairs leave `changed` false and `out` untouched.
  if (changed)
    out = std::move(repaired);
  return changed;
}

bool JSONText::holdsSurrogate(std::string_view decoded) noexcept {
  const char* s = decoded.data();
  const char* end = s + decoded.size();
  // ED is never a continuation byte (80 to BF), so in UTF-8 each hit starts a sequence. A second
  // byte up to 9F encodes at most U+D7FF; from A0 on it is a surrogate.
  for (const void* p; (p = std::memchr(s, 0xED, static_cast<size_t>(end - s))) != nullptr;) {
    s = static_cast<const char*>(p) + 1;
    if (s < end && static_cast<uint8_t>(*s) >= 0xA0)
      return true;
  }
  return false;
}

}  // namespace ns
