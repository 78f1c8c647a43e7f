#include "platform/foundation/JSONText.h"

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
  return intDigits - 1 - firstNonZero + (negative ? -exponent : exponent) >= 0;
}

bool isHex(char c, char from, char to) {
  return (c >= from && c <= to) || (c >= from - 'a' + 'A' && c <= to - 'a' + 'A');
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
    s = static_cast<const char*>(p) + 1;
    if (end - s >= 3 && s[0] == 'u' && (s[1] == 'd' || s[1] == 'D') && isHex(s[2], 'c', 'f'))
      return true;
  }
  return false;
}

bool JSONText::holdsSurrogate(std::string_view decoded) noexcept {
  const char* s = decoded.data();
  const char* end = s + decoded.size();
  for (const void* p; (p = std::memchr(s, 0xED, static_cast<size_t>(end - s))) != nullptr;) {
    s = static_cast<const char*>(p) + 1;
    if (s < end && static_cast<uint8_t>(*s) >= 0xA0)
      return true;
  }
  return false;
}

}  // namespace ns
