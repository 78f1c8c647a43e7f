/*
 * Converts message text to attributed text with inline face images, and back. The code travels as
 * the attachment's image name, which is what makes the round trip possible: changing the name in
 * attributedStringForFace would change what textFromAttributedString returns.
 */
#include "chat/kit/QuilEmotionEscape.h"

#include "chat/kit/QuilEmoji.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Font.h"

ui::AttributedString QuilEmotionEscape::attributedStringForFace(const std::string& code,
                                                                const ui::Font& font) {
  ui::TextAttachment attachment;
  attachment.imageName = code;
  attachment.bounds = ui::Rect(0, 0, font.pointSize(), font.pointSize());
  ui::TextAttributes attrs;
  attrs.font = font;
  return ui::AttributedString::withAttachment(attachment, attrs);
}

ui::AttributedString QuilEmotionEscape::attributedStringFromText(const std::string& text,
                                                                 const ui::Font& font) {
  ui::TextAttributes attrs;
  attrs.font = font;
  ui::AttributedString out;
  for (const auto& piece : QuilEmoji::split(text)) {
    if (piece.isFace)
      out.append(attributedStringForFace(piece.text, font));
    else
      out.append(ui::AttributedString(piece.text, attrs));
  }
  return out;
}

std::string QuilEmotionEscape::textFromAttributedString(const ui::AttributedString& attributed) {
  ui::AttributedString plain = attributed;
  const auto attachments = plain.attachments();
  // "[OK]a[OK]" has attachments at 0 and 2. Replacing 2 first leaves 0 correct; starting at 0
  // would put four characters in place of one and move the second to 5.
  for (auto it = attachments.rbegin(); it != attachments.rend(); ++it)
    plain.replaceCharactersInRange({it->location, 1},
                                   ui::AttributedString(it->attachment.imageName));
  return plain.string();
}
