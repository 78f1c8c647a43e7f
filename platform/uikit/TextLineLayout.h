#pragma once
// Lines of a styled text laid out in a rectangle, for hit testing (what a
// text frame gives on the phone), on the deterministic text metrics of
// TextMeasurer: the same line breaks, advances and line heights.
//
// Coordinates are those of a text frame: y grows upwards from the bottom of
// the rectangle, and a line's origin is the left end of its baseline. A
// line of font size s is round(1.2 s) high (TextMeasurer::lineHeight): its
// ascent is 0.8 of that and its descent 0.2; a line mixing fonts takes the
// largest of each. Lines stack from the top without gaps, and only lines
// that fit in the rectangle's height are made. A line starts at x = 0, or
// is centred or right-aligned by the alignment of its first character.
//
// Each character takes the font of its run (the fallback font where no run
// sets one). A paragraph whose first character has a clipping or truncating
// line-break mode stays on one line; the others wrap at the rectangle's
// width. Indexes are UTF-16 units of the text.

#include <cstdint>
#include <vector>

#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Geometry.h"

namespace ui {

struct TextLine {
  Point origin;  // baseline origin, frame coordinates (y up)
  double ascent = 0;
  double descent = 0;
  double width = 0;  // typographic width, trailing spaces excluded
  Range range;       // UTF-16 units; the "\n" ending the line excluded
};

class TextLineLayout {
 public:
  TextLineLayout(const AttributedString& text,
                 Size size,
                 const Font& fallbackFont = Font::systemFontOfSize(12));

  const std::vector<TextLine>& lines() const { return lines_; }
  // The string index for a position relative to a line's origin: the
  // character boundary nearest to x (a position on the left half of a
  // character gives its index, on the right half the next one); left of
  // the line its start, right of it its end.
  int64_t stringIndexForPosition(size_t line, Point position) const;

 private:
  std::vector<TextLine> lines_;
  // Per line: the x offset (from the origin) of each character boundary,
  // with its UTF-16 index.
  struct Boundary {
    double x = 0;
    int64_t index = 0;
  };
  std::vector<std::vector<Boundary>> boundaries_;
};

}  // namespace ui
