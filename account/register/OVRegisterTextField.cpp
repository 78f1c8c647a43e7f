/*
 * Sets the field's look once in the constructor and routes the three text rectangles through
 * inset(), so text, placeholder and editing text share the same position.
 */
#include "account/register/OVRegisterTextField.h"

#include "account/register/OVRegisterImage.h"
#include "kit/Additions/ColorAdditions.h"

OVRegisterTextField::OVRegisterTextField(const ui::Rect& frame) : ui::TextField(frame) {
  setFont(ui::Font::systemFontOfSize(18));
  setTextColor(ov::color::colorWithHex("333333").value_or(textColor()));
  background = OVRegisterImage::imageNamed("text_field_grey");
  clearButtonMode = ViewMode::WhileEditing;
}

ui::Rect OVRegisterTextField::inset(const ui::Rect& b) const {
  // Nothing is clamped, so the bounds must be larger than the insets. With 20 at the sides and 10
  // above and below, 300 by 44 becomes 260 by 24.
  return {b.origin.x + contentInset.left, b.origin.y + contentInset.top,
          b.size.width - contentInset.left - contentInset.right,
          b.size.height - contentInset.top - contentInset.bottom};
}

ui::Rect OVRegisterTextField::textRectForBounds(const ui::Rect& b) const { return inset(b); }
ui::Rect OVRegisterTextField::placeholderRectForBounds(const ui::Rect& b) const { return inset(b); }
ui::Rect OVRegisterTextField::editingRectForBounds(const ui::Rect& b) const { return inset(b); }
