/*
 * Builds a filled button from one-colour background images, one for the normal and one for the
 * highlighted state, and swaps both whenever the enabled state changes.
 */
#include "app/Common/BaseButton.h"

#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/ImageAdditions.h"
#include "platform/uikit/Label.h"

namespace {

using ov::color::hex;

}  // namespace

BaseButton::BaseButton(const ui::Rect& frame,
                       const std::string& text,
                       const void* target,
                       Action action)
    : ui::Button(frame) {
  setTitle(text, ui::kControlStateNormal);
  // The floating-point division gives about 20.36 points; integer division would cut it to 20.
  titleLabel()->setFont(ui::Font::systemFontOfSize(285.0 / 14));
  // An empty action registers nothing, leaving the button without a handler from here.
  if (action)
    addTarget(target, std::move(action), ui::kControlEventTouchUpInside);
  setBackgrounds(hex(kNormalColor), hex(kHighlightedColor));
  setTitleColor(hex("ffffff"), ui::kControlStateNormal);
}

void BaseButton::setBackgrounds(const ui::Color& normal, const ui::Color& highlighted) {
  setBackgroundImage(ov::image::createImageWithColor(normal), ui::kControlStateNormal);
  setBackgroundImage(ov::image::createImageWithColor(highlighted), ui::kControlStateHighlighted);
}

void BaseButton::setEnabled(bool enabled) {
  ui::Button::setEnabled(enabled);
  // Both images are replaced each way, so enabling the button again restores the two colours that
  // grey had covered.
  if (enabled)
    setBackgrounds(hex(kNormalColor), hex(kHighlightedColor));
  else
    setBackgrounds(ui::Color::grayColor(), ui::Color::grayColor());
}
