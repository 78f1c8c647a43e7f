#pragma once
// Colours from hexadecimal text and back, and a random pastel colour.

#include <optional>
#include <string>

#include "platform/uikit/Color.h"

namespace ov::color {

// Blanks and line breaks trimmed, upper-cased, a leading "#" (else "0X")
// dropped; then 3 or 4 single hex digits (each digit / 255, not widened) or
// 6 or 8 pairs (each pair / 255) give red, green, blue and optional alpha.
// Any other length, or a character that is not a hex digit, gives nullopt.
std::optional<ui::Color> colorWithHexString(const std::string& text);
std::optional<ui::Color> colorWithHex(const std::string& text);
// colorWithHex, or black when the text is not a colour: the screens' own
// fixed colours.
ui::Color hex(const std::string& text);
// colorWithHexString with its alpha replaced.
std::optional<ui::Color> colorWithHexStringAlpha(const std::string& text, double alpha);

// Hue a random byte / 256; saturation and brightness 0.5 + a random 7-bit
// value / 256; opaque.
ui::Color randomColor();

// "#rrggbb" (lower case, each component x 255 truncated and clamped to
// 0..255); a grey counts as red = green = blue; a pattern gives "#FFFFFF".
std::string hexFromUIColor(const ui::Color& color);

}  // namespace ov::color
