#pragma once
// Text editing shared by text fields and text views: replacing a UTF-16 range.

#include <optional>
#include <string>

#include "platform/uikit/AttributedString.h"

namespace ui {

class TextEditing {
 public:
  // `text` with `range` (UTF-16 units) replaced; nullopt when the range lies
  // outside the text or splits a surrogate pair.
  static std::optional<std::string> replace(const std::string& text,
                                            Range range,
                                            const std::string& replacement);
  // Range of the last character (a whole code point), empty at 0 for "".
  static Range lastCharacter(const std::string& text);
};

}  // namespace ui
