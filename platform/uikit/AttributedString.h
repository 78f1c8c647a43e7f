#pragma once
// Styled text: a string with attribute runs. Only what callers set is kept;
// nothing is laid out beyond plain-text measurement. An inline image is a
// text attachment: one U+FFFC character whose run carries the attachment
// (measured like any other wide character).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Geometry.h"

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

// An inline image in a text. It names its image (a resource name) and keeps
// the rectangle it occupies, relative to the baseline.
struct TextAttachment {
  std::string imageName;
  Rect bounds;
  bool operator==(const TextAttachment&) const = default;
};

// Attributes of a run (or of a bar title). Alignment, line spacing and the
// line-break mode make up the run's paragraph style.
struct TextAttributes {
  std::optional<Font> font;
  std::optional<Color> foregroundColor;
  std::optional<Color> backgroundColor;
  std::optional<double> lineSpacing;
  std::optional<double> kern;
  std::optional<TextAlignment> alignment;
  std::optional<bool> underline;
  std::optional<std::string> link;
  std::optional<LineBreakMode> lineBreakMode;
  std::optional<TextAttachment> attachment;
  bool operator==(const TextAttributes&) const = default;
  // True when any paragraph-style field is set.
  bool hasParagraphStyle() const { return alignment || lineSpacing || lineBreakMode; }
};

class AttributedString {
 public:
  struct Run {
    int64_t location = 0;  // UTF-16 units
    int64_t length = 0;
    TextAttributes attributes;
  };

  // The character that stands for an attachment in the string (UTF-8).
  static constexpr const char* kAttachmentCharacter = "\xEF\xBF\xBC";  // U+FFFC

  AttributedString() = default;
  explicit AttributedString(std::string text, TextAttributes attrs = {});
  // One attachment character carrying `attachment` (plus `attrs`).
  static AttributedString withAttachment(const TextAttachment& attachment,
                                         TextAttributes attrs = {});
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

  // Editing, in UTF-16 units; ranges are clamped to the text. Runs around the
  // edited range keep their attributes; the inserted text brings its own.
  void replaceCharactersInRange(Range range, const AttributedString& with);
  void insert(const AttributedString& s, int64_t location);
  void deleteCharactersInRange(Range range);
  // The part in `range` (clamped) with the attributes in force there.
  AttributedString attributedSubstring(Range range) const;

  // Attachments in text order, with the UTF-16 index of their character.
  struct AttachmentAt {
    int64_t location = 0;
    TextAttachment attachment;
  };
  std::vector<AttachmentAt> attachments() const;

 private:
  std::string text_;
  std::vector<Run> runs_;
  std::string html_;
};

}  // namespace ui
