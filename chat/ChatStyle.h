#pragma once
// Colours and font sizes shared by the chat screens.

#include "kit/Additions/ColorAdditions.h"
#include "platform/uikit/Color.h"

namespace chat {

// A design size as the chat screens draw it: size x 15 / 14 points.
inline constexpr double scaledFontSize(double designSize) {
  return designSize * 15 / 14;
}

// A colour from six hex digits (black for a malformed text).
inline ui::Color hexColor(const char* hex) {
  return ov::color::colorWithHexString(hex).value_or(ui::Color::blackColor());
}

}  // namespace chat
