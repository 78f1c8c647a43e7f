/*
 * Builds colours in one of three spaces and turns them to and from hex text. Grey stores its level
 * in all three channels, so the hex code needs no grey case; a pattern carries only an image name
 * and alpha, and is tested for first.
 */
#include "platform/uikit/Color.h"

#include <cstdio>

#include "platform/foundation/Digits.h"

namespace ui {

Color Color::rgb(double r, double g, double b, double a) {
  Color c;
  c.space_ = Space::RGB;
  c.r_ = r;
  c.g_ = g;
  c.b_ = b;
  c.a_ = a;
  return c;
}

Color Color::rgb255(int r, int g, int b, double a) {
  return rgb(r / 255.0, g / 255.0, b / 255.0, a);
}

Color Color::grey(double white, double a) {
  Color c;
  c.space_ = Space::Grey;
  c.r_ = c.g_ = c.b_ = white;
  c.a_ = a;
  return c;
}

Color Color::pattern(const std::string& imageName) {
  Color c;
  c.space_ = Space::Pattern;
  c.a_ = 1;
  c.pattern_ = imageName;
  return c;
}

std::optional<Color> Color::fromHex(const std::string& text) {
  std::string h = text;
  if (!h.empty() && h[0] == '#')
    h.erase(0, 1);
  // The length is checked before any digit is read, so the pair indexing below stays in range and
  // v gets at most four values.
  if (h.size() != 6 && h.size() != 8)
    return std::nullopt;
  int v[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < h.size() / 2; ++i) {
    int hi = ns::hexDigitValue(h[2 * i]), lo = ns::hexDigitValue(h[2 * i + 1]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    // For "#FF000080" the pairs give 255, 0, 0 and 128, so alpha is 128/255, about 0.5; with six
    // digits v[3] stays 255, fully opaque.
    v[i] = hi * 16 + lo;
  }
  return rgb255(v[0], v[1], v[2], v[3] / 255.0);
}

int Color::componentCount() const {
  switch (space_) {
    case Space::RGB:
      return 4;
    case Space::Grey:
      return 2;
    case Space::Pattern:
      return 0;
  }
  return 0;
}

Color Color::withAlpha(double a) const {
  Color c = *this;
  c.a_ = a;
  return c;
}

// Clamps to 0..1, then truncates: 0.5 gives 127.5, hence 127 (7f).
static int channel(double v) {
  if (v < 0)
    v = 0;
  if (v > 1)
    v = 1;
  return static_cast<int>(v * 255);
}

std::string Color::hexString() const {
  if (space_ == Space::Pattern)
    return "#FFFFFF";
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", channel(r_), channel(g_), channel(b_));
  return buf;
}

std::string Color::describe() const {
  if (space_ == Space::Pattern)
    return "pattern(" + pattern_ + ")";
  std::string s = hexString();
  if (a_ < 1) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x", channel(a_));
    s += buf;
  }
  return s;
}

}  // namespace ui
