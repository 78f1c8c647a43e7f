#pragma once
// The chat kit's face codes: short bracketed words ("[微笑]") that stand for
// a face in message texts. Each code has a system emoji; lists and other
// plain-text places show texts with the codes converted to those emoji,
// while message bubbles and the input bar show the face images (see
// QuilEmotionEscape). The kit's face images are named after their codes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QuilEmoji {
 public:
  struct Face {
    std::string code;   // "[微笑]"
    std::string emoji;  // the system emoji for it
  };

  // Every face, in the order the emoji panel shows them.
  static const std::vector<Face>& faces();
  // True when `code` is one of the face codes (exact match).
  static bool isFaceCode(const std::string& code);
  // The system emoji of a face code, nothing for another text.
  static std::optional<std::string> emojiForCode(const std::string& code);

  // The text with every face code replaced by its system emoji. Brackets
  // that hold no face code are left as they are.
  static std::string convertToSystemEmoji(const std::string& text);

  // Splits a text into plain pieces and face codes, in order. `isFace` marks
  // the pieces that are face codes. Adjacent plain pieces are merged.
  struct Piece {
    std::string text;
    bool isFace = false;
  };
  static std::vector<Piece> split(const std::string& text);
  // The text with each face code (as split finds them) replaced by `with`.
  static std::string replacingFaces(const std::string& text, std::string_view with);

  // True when the text holds an emoji character (pictographs, dingbats,
  // flags, keycaps and the joiners and selectors of emoji sequences).
  static bool stringContainsEmoji(const std::string& text);
};
