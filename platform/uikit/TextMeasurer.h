#pragma once
// Deterministic text measurement. Every size-to-fit and bounding-rect in the
// headless UI goes through here, so layout arithmetic can be checked exactly.
//
// Rules (with the default metrics):
//   - Text is decoded as UTF-8 into code points; invalid bytes count as one
//     wide character each.
//   - Advance of a printable ASCII character (U+0020..U+007E): 0.5 x font size.
//   - Advance of every other printable character (CJK, emoji, accented letters,
//     full-width punctuation): 1.0 x font size.
//   - Control characters advance 0; "\n" ends a line.
//   - Bold and regular fonts measure the same.
//   - Line height = round(1.2 x font size).
//   - Wrapping at a width: a line breaks after a space or on either side of a
//     wide character; a run of ASCII non-space characters (a word) is kept
//     whole unless it is wider than the width, then it breaks by character.
//     Spaces at the end of a line do not count towards its width. Each line
//     holds at least one character.
//   - The measured size is (widest line, number of lines x line height); an
//     empty text measures (0, 0).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/uikit/Font.h"
#include "platform/uikit/Geometry.h"

namespace ui {

class TextMeasurer {
 public:
  struct Metrics {
    double narrowAdvance = 0.5;  // x font size, printable ASCII
    double wideAdvance = 1.0;    // x font size, everything else printable
    double lineHeight = 1.2;     // x font size, then rounded
    bool operator==(const Metrics&) const = default;
  };
  // Tests may swap the metrics; resetMetrics() restores the defaults above.
  static void setMetrics(const Metrics& m);
  static void resetMetrics();
  static Metrics metrics();

  static double advance(char32_t codePoint, const Font& font);
  static double lineHeight(const Font& font);
  // Width of the text on one line (a "\n" starts another line: widest wins).
  static Size sizeOfText(const std::string& text, const Font& font);
  // Size of the text wrapped at `width` (<= 0 means no wrapping), cut to
  // `maxLines` lines (0 = no limit).
  static Size boundingSize(const std::string& text,
                           const Font& font,
                           double width,
                           int maxLines = 0);
  // Same, also limited to `maxHeight` (whole lines only).
  static Rect boundingRect(const std::string& text, const Font& font, Size constraint);
  // The lines the text breaks into at `width`.
  static std::vector<std::string> lines(const std::string& text, const Font& font, double width);

  static std::u32string decode(const std::string& utf8);
  static std::string encode(const std::u32string& text);
  // Length in UTF-16 code units.
  static int64_t utf16Length(const std::string& utf8);
  // Number text without trailing zeros and without exponent ("12", "12.5", "12.857").
  static std::string formatNumber(double v);
};

}  // namespace ui
