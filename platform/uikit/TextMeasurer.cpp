/*
 * Measures text by fixed arithmetic on font size and character class instead of real glyphs. Text
 * is decoded to code points, breakLines gives them advances and leaves the breaking to
 * internal::breakLineSpans, and the size and line functions are built on the resulting spans. The
 * metrics are shared by the whole process and guarded by a mutex; they are handed out by value, so
 * callers compute on their own copy. The conversions between UTF-8, code points and UTF-16 lengths
 * live here too.
 */
#include "platform/uikit/TextMeasurer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/foundation/Utf16.h"
#include "platform/uikit/internal/LineBreaking.h"

namespace ui {

namespace {
std::mutex gMetricsMutex;
TextMeasurer::Metrics gMetrics;

bool isWide(char32_t c) {
  return internal::isWideCharacter(c);
}
bool isControl(char32_t c) {
  return c < 0x20 || c == 0x7F;
}

}  // namespace

void TextMeasurer::setMetrics(const Metrics& m) {
  std::lock_guard<std::mutex> l(gMetricsMutex);
  gMetrics = m;
}
void TextMeasurer::resetMetrics() {
  setMetrics(Metrics{});
}
TextMeasurer::Metrics TextMeasurer::metrics() {
  std::lock_guard<std::mutex> l(gMetricsMutex);
  return gMetrics;
}

double TextMeasurer::advance(char32_t c, const Font& font) {
  if (isControl(c))
    return 0;
  Metrics m = metrics();
  return (isWide(c) ? m.wideAdvance : m.narrowAdvance) * font.pointSize();
}

double TextMeasurer::lineHeight(const Font& font) {
  // With the default metrics 12 points give 14.4, so 14, and 17 points give 20.4, so 20.
  return std::round(metrics().lineHeight * font.pointSize());
}

std::u32string TextMeasurer::decode(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // character, such as a stray continuation byte.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three extra
    // bytes. For C3 A9 that is 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
    char32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size()) {
        ok = false;
        break;
      }
      unsigned char nb = static_cast<unsigned char>(s[i + k]);
      if ((nb & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (nb & 0x3F);
    }
    // Skips just the lead byte, so the bytes after it are tried afresh: a cut-off E2 82 yields two
    // U+FFFD.
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// Writes the shortest form for the code point's range: U+20AC becomes E2 82 AC. Text that held
// invalid bytes does not round-trip, because decode has already put U+FFFD in their place.
std::string TextMeasurer::encode(const std::u32string& t) {
  std::string out;
  for (char32_t c : t) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

int64_t TextMeasurer::utf16Length(const std::string& utf8) {
  // Valid text is counted without decoding it.
  if (ns::isValidUtf8(utf8))
    return static_cast<int64_t>(ns::utf16Length(utf8));
  // Invalid text is counted as decode sees it, one unit for a replaced byte, which keeps the
  // result in step with indexes built from decoded text.
  int64_t n = 0;
  for (char32_t c : decode(utf8))
    n += c >= 0x10000 ? 2 : 1;
  return n;
}

std::string TextMeasurer::formatNumber(double v) {
  // to_chars writes what printf's %.0f and %.3f would, without its locale
  // and parsing costs (a screen dump formats every frame of every view).
  char buf[400];
  if (std::fabs(v - std::round(v)) < 1e-9) {
    const double r = std::round(v);
    // Below 1e15 the value fits a long long, so the integer conversion can be used.
    const auto end = std::fabs(r) < 1e15
                         ? std::to_chars(buf, buf + sizeof buf, static_cast<long long>(r)).ptr
                         : std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 0).ptr;
    const std::string s(buf, end);
    return s == "-0" ? "0" : s;
  }
  std::string s(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3).ptr);
  // Three decimals are always written, so stripping zeros stops at the point at the latest: 12.5
  // goes from "12.500" to "12.5", and 99.9999 from "100.000" through "100." to "100".
  while (!s.empty() && s.back() == '0')
    s.pop_back();
  if (!s.empty() && s.back() == '.')
    s.pop_back();
  return s;
}

static std::vector<internal::LineSpan> breakLines(const std::u32string& text,
                                                  const Font& font,
                                                  double width) {
  // The metrics are read once for the whole text.
  const TextMeasurer::Metrics m = TextMeasurer::metrics();
  const double narrow = m.narrowAdvance * font.pointSize();
  const double wide = m.wideAdvance * font.pointSize();
  // Must follow the same rule as advance(), or wrapped sizes would disagree with layouts that use
  // it.
  auto advance = [&](size_t i) {
    char32_t c = text[i];
    return isControl(c) ? 0.0 : isWide(c) ? wide : narrow;
  };
  return internal::breakLineSpans(text, advance, width);
}

Size TextMeasurer::sizeOfText(const std::string& text, const Font& font) {
  return boundingSize(text, font, 0, 0);
}

Size TextMeasurer::boundingSize(const std::string& text,
                                const Font& font,
                                double width,
                                int maxLines) {
  if (text.empty())
    return {0, 0};
  auto ls = breakLines(decode(text), font, width);
  // Lines are cut before the widest is sought, so a dropped line does not affect the width.
  if (maxLines > 0 && static_cast<int>(ls.size()) > maxLines)
    ls.resize(maxLines);
  double w = 0;
  for (const auto& l : ls)
    w = std::fmax(w, l.width);
  // "abcd" at 10 points without wrapping measures 4 x 5 = 20 by 12.
  return {w, ls.size() * lineHeight(font)};
}

Rect TextMeasurer::boundingRect(const std::string& text, const Font& font, Size constraint) {
  int maxLines = 0;
  double lh = lineHeight(font);
  if (constraint.height > 0 && lh > 0) {
    // Whole lines that fit: height 30 with line height 14 gives 2. The small addend keeps a
    // quotient just under a whole number from losing a line.
    maxLines = static_cast<int>(std::floor(constraint.height / lh + 1e-9));
    // Has to return here, since boundingSize would take 0 as no limit.
    if (maxLines == 0)
      return Rect(0, 0, 0, 0);
  }
  Size s = boundingSize(text, font, constraint.width, maxLines);
  return Rect({0, 0}, s);
}

std::vector<std::string> TextMeasurer::lines(const std::string& text,
                                             const Font& font,
                                             double width) {
  std::vector<std::string> out;
  if (text.empty())
    return out;
  const std::u32string decoded = decode(text);
  // Spans index code points, so the cut is made on the decoded text and then encoded.
  for (const auto& l : breakLines(decoded, font, width))
    out.push_back(encode(decoded.substr(l.begin, l.end - l.begin)));
  return out;
}

}  // namespace ui
