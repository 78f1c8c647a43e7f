/*
 * Converts between hexadecimal text and colours, and makes random ones. The parsing functions all
 * end in colorWithHexString, differing only in what they do with a refusal or with alpha. Parsing
 * rejects bad text as a whole and gives no partial colour. Formatting drops alpha, so a
 * translucent colour does not survive a round trip.
 */
#include "kit/Additions/ColorAdditions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "kit/Additions/StringAdditions.h"
#include "platform/foundation/Digits.h"

namespace ov::color {

std::optional<ui::Color> colorWithHexString(const std::string& text) {
  std::string s = ov::str::stringByTrim(text);
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // One prefix at most is removed: "#0XFFF" leaves "0XFFF", whose five characters are refused
  // below. Upper-casing first lets "0x" match too.
  if (s.starts_with("#"))
    s.erase(0, 1);
  else if (s.starts_with("0X"))
    s.erase(0, 2);
  if (s.size() != 3 && s.size() != 4 && s.size() != 6 && s.size() != 8)
    return std::nullopt;
  std::vector<int> digits;
  for (char c : s) {
    int d = ns::hexDigitValue(c);  // upper-cased above
    if (d < 0)
      return std::nullopt;
    digits.push_back(d);
  }
  // Alpha starts at 255, so text without an alpha part gives an opaque colour.
  double comp[4] = {0, 0, 0, 255};
  if (s.size() <= 4) {
    for (size_t i = 0; i < digits.size(); ++i)
      comp[i] = digits[i];
  } else {
    // Two digits make one component: "FF" is 15 * 16 + 15 = 255 and "80" is 8 * 16 + 0 = 128.
    for (size_t i = 0; i < digits.size() / 2; ++i)
      comp[i] = digits[2 * i] * 16 + digits[2 * i + 1];
  }
  return ui::Color::rgb(comp[0] / 255.0, comp[1] / 255.0, comp[2] / 255.0, comp[3] / 255.0);
}

std::optional<ui::Color> colorWithHex(const std::string& text) {
  return colorWithHexString(text);
}

ui::Color hex(const std::string& text) {
  return colorWithHex(text).value_or(ui::Color::blackColor());
}

std::optional<ui::Color> colorWithHexStringAlpha(const std::string& text, double alpha) {
  auto c = colorWithHexString(text);
  if (!c)
    return std::nullopt;
  return c->withAlpha(alpha);
}

ui::Color randomColor() {
  // One generator per thread, so concurrent callers need no lock.
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int> byte(0, 255), seven(0, 127);
  double h = byte(rng) / 256.0;
  double s = 0.5 + seven(rng) / 256.0;
  double v = 0.5 + seven(rng) / 256.0;
  // HSB to RGB.
  double hh = h * 6;
  // The hue stays below 1, so the sector is 0 to 5. A random byte of 128 gives hue 0.5, hh 3,
  // sector 3 and f 0; q then equals v, and the result is (p, v, v), a cyan.
  int i = static_cast<int>(std::floor(hh)) % 6;
  double f = hh - std::floor(hh);
  double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0:
      return ui::Color::rgb(v, t, p);
    case 1:
      return ui::Color::rgb(q, v, p);
    case 2:
      return ui::Color::rgb(p, v, t);
    case 3:
      return ui::Color::rgb(p, q, v);
    case 4:
      return ui::Color::rgb(t, p, v);
    default:
      return ui::Color::rgb(v, p, q);
  }
}

std::string hexFromUIColor(const ui::Color& color) {
  double r, g, b;
  switch (color.space()) {
    case ui::Color::Space::Pattern:
      return "#FFFFFF";
    case ui::Color::Space::Grey:
      r = g = b = color.white();
      break;
    default:
      r = color.red();
      g = color.green();
      b = color.blue();
  }
  auto byte = [](double v) {
    // Truncation, not rounding: 0.5 gives 127.5, then 127, printed as "7f". Clamping comes before
    // the cast because converting an out-of-range double to int is undefined.
    double x = std::trunc(v * 255);
    if (!(x >= 0))  // also NaN
      return 0;
    return static_cast<int>(std::min(255.0, x));
  };
  // Room for "#", six digits and the terminating null.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(r), byte(g), byte(b));
  return buf;
}

}  // namespace ov::color
