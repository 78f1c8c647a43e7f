#pragma once
// Face codes in message texts to attributed text and back. A face code
// ("[微笑]", see QuilEmoji) becomes an inline image: a text attachment whose
// image name is the code itself (the kit's face images are named after
// their codes) and whose bounds are a square of the font's point size.
// Everything else stays text. All of it gets the given font.
//
// Reading back replaces every attachment by the image name it carries, so
// a text typed with faces is sent with the codes the bubbles turn back into
// images.

#include <string>

namespace ui {
class AttributedString;
class Font;
}  // namespace ui

class QuilEmotionEscape {
 public:
  // The text with its face codes as inline images, in `font`.
  static ui::AttributedString attributedStringFromText(const std::string& text,
                                                       const ui::Font& font);
  // The plain text: each attachment replaced by its image name (from the
  // end backwards, so indexes stay valid). Other text, an attachment
  // character without an attachment included, is kept as it is.
  static std::string textFromAttributedString(const ui::AttributedString& attributed);
  // The attributed text of one face (one attachment character), in `font`.
  static ui::AttributedString attributedStringForFace(const std::string& code,
                                                      const ui::Font& font);
};
