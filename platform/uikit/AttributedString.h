#pragma once
// Styled text: a string with attribute runs. Only what callers set is kept;
// nothing is laid out beyond plain-text measurement.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"

namespace ui {

// A span of text in UTF-16 code units.
struct Range {
  int64_t location = 0;
  int64_t length = 0;
  bool operator==(const Range&) const = default;
};

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode {
  WordWrapping,
  CharWrapping,
  Clipping,
  TruncatingHead,
  TruncatingTail,
  TruncatingMiddle
};

// Attributes of a run (or of a bar title).
struct TextAttributes {
  std::optional<Font> font;
  std::optional<Color> foregroundColor;
  std::optional<Color> backgroundColor;
  std::optional<double> lineSpacing;
  std::optional<double> kern;
  std::optional<TextAlignment> alignment;
  std::optional<bool> underline;
  std::optional<std::string> link;
  bool operator==(const TextAttributes&) const = default;
};

class AttributedString {
 public:
  struct Run {
    int64_t location = 0;  // UTF-16 units
    int64_t length = 0;
    TextAttributes attributes;
  };

  AttributedString() = default;
  explicit AttributedString(std::string text, TextAttributes attrs = {});
  // Keeps the HTML document and its text with tags removed and basic entities decoded.
  static AttributedString fromHTML(const std::string& html);

  const std::string& string() const { return text_; }
  int64_t length() const;
  const std::vector<Run>& runs() const { return runs_; }
  const std::string& html() const { return html_; }

  void append(const AttributedString& other);
  void addAttributes(const TextAttributes& attrs, int64_t location, int64_t length);
  // Attributes in force at a UTF-16 index (later runs win, field by field).
  TextAttributes attributesAt(int64_t index) const;

 private:
  std::string text_;
  std::vector<Run> runs_;
  std::string html_;
};

}  // namespace ui
