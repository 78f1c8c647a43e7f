/*
 * Styles the label once, at construction, from its type.
 */
#include "account/register/OVRegisterLabel.h"

#include "kit/Additions/ColorAdditions.h"

// The type must be set before initialize reads it; changing it later does not restyle the label.
OVRegisterLabel::OVRegisterLabel(int64_t t) : type(t) { initialize(); }

void OVRegisterLabel::initialize() {
  setTextAlignment(ui::TextAlignment::Center);
  if (type == 0) {
    setFont(ui::Font::systemFontOfSize(25));
    setTextColor(ov::color::colorWithHex("333333").value_or(textColor()));
  } else if (type == 1) {
    setFont(ui::Font::systemFontOfSize(14));
    setTextColor(ov::color::colorWithHex("999999").value_or(textColor()));
  }
}
