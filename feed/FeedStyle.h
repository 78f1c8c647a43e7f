#pragma once
// Colours and font sizes shared by the feed's cards.

#include "kit/Additions/ColorAdditions.h"
#include "platform/uikit/Color.h"

namespace feed {

// Font sizes the cards write as quotients.
inline constexpr double kLargeFontSize = 18 / 1.4;
inline constexpr double kSmallFontSize = 16.5 / 1.4;
inline constexpr double kHeaderFontSize = 19.5 / 1.4;

// A colour from six hex digits (black for a malformed text).
inline ui::Color hexColor(const char* hex) {
  return ov::color::colorWithHexString(hex).value_or(ui::Color::blackColor());
}

}  // namespace feed
