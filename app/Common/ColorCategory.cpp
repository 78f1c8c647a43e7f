/*
 * Reads colours from hex text or a packed integer. The text forms share colorStringToInt, which
 * decodes one channel at a time, and they fail as a whole if one channel fails.
 */
#include "app/Common/ColorCategory.h"

#include "platform/foundation/Digits.h"

namespace app::color {

std::optional<int> colorStringToInt(const std::string& text, int index) {
  if (index < 0 || index > 2)
    return std::nullopt;
  size_t start = (!text.empty() && text[0] == '#') ? 1 : 0;
  // For "#5a70d6" and index 1, start is 1 and at is 3, so the pair is "70" and the result 7 * 16 +
  // 0 = 112.
  size_t at = start + 2 * static_cast<size_t>(index);
  if (at + 2 > text.size())
    return std::nullopt;
  int hi = ns::hexDigitValue(text[at]), lo = ns::hexDigitValue(text[at + 1]);
  if (hi < 0 || lo < 0)
    return std::nullopt;
  return hi * 16 + lo;
}

std::optional<ui::Color> colorWithHexWithAlpha(const std::string& text, double alpha) {
  auto r = colorStringToInt(text, 0), g = colorStringToInt(text, 1), b = colorStringToInt(text, 2);
  if (!r || !g || !b)
    return std::nullopt;
  return ui::Color::rgb(*r / 255.0, *g / 255.0, *b / 255.0, alpha);
}

// Bits 24-31 are ignored; opacity comes from alpha alone.
ui::Color colorWithHexAlpha(uint32_t rgb, double alpha) {
  return ui::Color::rgb(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                        (rgb & 0xFF) / 255.0, alpha);
}

std::optional<ui::Color> getColor(const std::string& text) {
  return colorWithHex(text);
}

std::vector<int> getColor11(const std::string& text) {
  std::vector<int> out;
  for (int i = 0; i < 3; ++i) {
    auto v = colorStringToInt(text, i);
    if (!v)
      return {};
    out.push_back(*v);
  }
  return out;
}

}  // namespace app::color
