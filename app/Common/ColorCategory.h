#pragma once
// The app's colour helpers: three pairs of hex digits with an alpha, an RGB
// integer with an alpha, and pair values. colorWithHex, randomColor and
// hexFromUIColor are the kit's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/Additions/ColorAdditions.h"

namespace app::color {

using ov::color::colorWithHex;
using ov::color::hexFromUIColor;
using ov::color::randomColor;

// Red, green and blue from the three pairs after an optional "#", with the
// alpha; nullopt when fewer than six characters follow or a pair is not hex.
std::optional<ui::Color> colorWithHexWithAlpha(const std::string& text, double alpha);
// The value of pair `index` (0..2) after an optional "#": 16 x first + second
// digit; nullopt when the pair is missing or not hex digits.
std::optional<int> colorStringToInt(const std::string& text, int index);
// Bits 16-23, 8-15 and 0-7 of the integer as red, green and blue.
ui::Color colorWithHexAlpha(uint32_t rgb, double alpha);
// The kit's colorWithHex (the app's own version is not used).
std::optional<ui::Color> getColor(const std::string& text);
// The three pair values 0..255; empty when the text cannot be read.
std::vector<int> getColor11(const std::string& text);

}  // namespace app::color
