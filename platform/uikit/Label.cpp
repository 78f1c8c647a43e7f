/*
 * Keeps the plain and attributed text in step and measures the label. Sizes come from text_ and
 * font_ alone, so attributed text counts only through its plain string.
 */
#include "platform/uikit/Label.h"

#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/internal/Quote.h"

namespace ui {

Label::Label() {
  setUserInteractionEnabled(false);
}

Label::Label(const Rect& frame) : View(frame) {
  setUserInteractionEnabled(false);
}

void Label::setText(const std::string& t) {
  text_ = t;
  attributed_.reset();
}

void Label::setAttributedText(const std::optional<AttributedString>& a) {
  attributed_ = a;
  // Passing nullopt empties the plain text too; the former string isn't kept.
  text_ = a ? a->string() : std::string();
}

Size Label::sizeThatFits(Size size) const {
  double width = lines_ == 1 ? 0 : size.width;
  return TextMeasurer::boundingSize(text_, font_, width, static_cast<int>(lines_));
}

Rect Label::textRectForBounds(const Rect& bounds, int64_t lines) const {
  Size s = TextMeasurer::boundingSize(text_, font_, bounds.width(), static_cast<int>(lines));
  if (s.width > bounds.width())
    s.width = bounds.width();
  return Rect(bounds.origin, s);
}

std::string Label::describeDetails() const {
  if (!attributed_)
    return " text=" + internal::quote(text_);
  // Inline images show as their image names in braces.
  AttributedString shown = *attributed_;
  const auto attachments = shown.attachments();
  // Goes back to front because each replacement can change the length. With attachments at 2 and
  // 5, putting "{ab}" at 2 first would push the second to 8.
  for (auto it = attachments.rbegin(); it != attachments.rend(); ++it)
    shown.replaceCharactersInRange({it->location, 1},
                                   AttributedString("{" + it->attachment.imageName + "}"));
  return " text=" + internal::quote(shown.string());
}

}  // namespace ui
