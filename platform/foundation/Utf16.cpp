#include "platform/foundation/Utf16.h"

#include <cstdint>
#include <cstring>

namespace ns {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one code point at text[i]; `len` receives its byte length (1 for an
// invalid byte). Rejects overlong forms, encoded surrogates and values past U+10FFFF.
char32_t decode(std::string_view text, size_t i, size_t& len) noexcept {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t c = b(i);
  len = 1;
  if (c < 0x80)
    return c;
  size_t n;
  char32_t cp;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return kInvalid;
  }
  if (i + n > text.size())
    return kInvalid;
  for (size_t k = 1; k < n; ++k) {
    uint8_t cc = b(i + k);
    if ((cc & 0xC0) != 0x80)
      return kInvalid;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return kInvalid;
  len = n;
  return cp;
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t utf8SequenceLength(std::string_view text, size_t i) noexcept {
  size_t len;
  return decode(text, i, len) == kInvalid ? 0 : len;
}

bool isValidUtf8(std::string_view text) noexcept {
  // The same rules as decode (no overlong forms, no encoded surrogates,
  // nothing past U+10FFFF), checked on the bytes directly: this runs over
  // every typed or pasted text.
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  const auto tail = [p](size_t k) { return (p[k] & 0xC0) == 0x80; };
  for (size_t i = 0; i < n;) {
    // Runs of ASCII are checked eight bytes at a time.
    uint64_t word;
    while (i + sizeof word <= n &&
           (std::memcpy(&word, p + i, sizeof word), (word & 0x8080808080808080ull) == 0))
      i += sizeof word;
    if (i >= n)
      break;
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
    } else if (c < 0xC2) {
      return false;  // a stray continuation byte or an overlong two-byte form
    } else if (c < 0xE0) {
      if (i + 1 >= n || !tail(i + 1))
        return false;
      i += 2;
    } else if (c < 0xF0) {
      if (i + 2 >= n || !tail(i + 1) || !tail(i + 2))
        return false;
      if ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] >= 0xA0))
        return false;  // overlong, or a surrogate
      i += 3;
    } else if (c < 0xF5) {
      if (i + 3 >= n || !tail(i + 1) || !tail(i + 2) || !tail(i + 3))
        return false;
      if ((c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] >= 0x90))
        return false;  // overlong, or past U+10FFFF
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

size_t utf16Length(std::string_view text) noexcept {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++units;
      ++i;
      continue;
    }
    size_t len;
    char32_t cp = decode(text, i, len);
    units += (cp != kInvalid && cp >= 0x10000) ? 2 : 1;
    i += len;
  }
  return units;
}

std::string utf16Substring(std::string_view text, size_t location, size_t length) {
  std::string out;
  size_t end = location + length < location ? SIZE_MAX : location + length;
  size_t unit = 0;
  for (size_t i = 0; i < text.size() && unit < end;) {
    size_t len;
    char32_t cp = decode(text, i, len);
    size_t units = (cp != kInvalid && cp >= 0x10000) ? 2 : 1;
    size_t first = unit, last = unit + units;  // [first, last)
    if (last > location) {
      if (first >= location && last <= end) {
        out.append(text.substr(i, len));
      } else {
        // Only one half of a surrogate pair lies inside the range.
        appendUtf8(out, kReplacement);
      }
    }
    unit = last;
    i += len;
  }
  return out;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t cp = decode(text, i, len);
    if (cp == kInvalid)
      cp = kReplacement;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

}  // namespace ns
