/*
 * Turns a styled text into positioned lines and answers which string index lies under a point. The
 * constructor does all the work: it decodes the text, spreads the run attributes over code points,
 * breaks paragraphs into spans and stacks those from the top until the height runs out. Code point
 * indexes are used throughout and become UTF-16 units through the u16 table when results are
 * stored. lines_ and boundaries_ grow together, so one line number serves both.
 */
#include "platform/uikit/TextLineLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/internal/LineBreaking.h"

namespace ui {

namespace {

constexpr double kAscentShare = 0.8;
// Absorbs rounding error, so a line that exactly fills the remaining height is kept.
constexpr double kSlack = 1e-9;

bool staysOnOneLine(LineBreakMode m) {
  return m == LineBreakMode::Clipping || m == LineBreakMode::TruncatingHead ||
         m == LineBreakMode::TruncatingTail || m == LineBreakMode::TruncatingMiddle;
}

}  // namespace

TextLineLayout::TextLineLayout(const AttributedString& text, Size size, const Font& fallbackFont) {
  const std::u32string cps = TextMeasurer::decode(text.string());
  const size_t n = cps.size();

  // UTF-16 index of every code point (and of the end).
  std::vector<int64_t> u16(n + 1, 0);
  // For "a", an emoji and "b" the table is 0, 1, 3, 4.
  for (size_t i = 0; i < n; ++i)
    u16[i + 1] = u16[i] + (cps[i] >= 0x10000 ? 2 : 1);

  // Attributes per code point; later runs win, field by field.
  std::vector<const Font*> fonts(n, &fallbackFont);
  std::vector<std::optional<LineBreakMode>> modes(n);
  std::vector<std::optional<TextAlignment>> alignments(n);
  for (const AttributedString::Run& run : text.runs()) {
    const auto& a = run.attributes;
    if (!a.font && !a.lineBreakMode && !a.alignment)
      continue;
    // Maps UTF-16 run ends to code points. An end inside a surrogate pair moves to the next code
    // point: in the table 0, 1, 3, 4, unit 2 gives index 2.
    const size_t b = std::lower_bound(u16.begin(), u16.end(), run.location) - u16.begin();
    const size_t e =
        std::lower_bound(u16.begin(), u16.end(), run.location + run.length) - u16.begin();
    // A run reaching past the text can give e = n + 1, hence the clamp.
    for (size_t i = b; i < std::min(e, n); ++i) {
      if (a.font)
        fonts[i] = &*a.font;
      if (a.lineBreakMode)
        modes[i] = a.lineBreakMode;
      if (a.alignment)
        alignments[i] = a.alignment;
    }
  }

  std::vector<double> advances(n);
  for (size_t i = 0; i < n; ++i)
    advances[i] = TextMeasurer::advance(cps[i], *fonts[i]);

  // Lines, paragraph by paragraph (a text ending in "\n" has no empty line after it).
  std::vector<internal::LineSpan> spans;
  size_t pb = 0;
  while (n > 0 && pb <= n) {
    size_t pe = pb;
    while (pe < n && cps[pe] != U'\n')
      ++pe;
    if (pe == n && pb == n)
      break;  // nothing after the last "\n"
    if (pb == pe) {
      spans.push_back({pb, pe, 0});
    } else {
      // The paragraph's first character decides for all of it.
      const bool oneLine = modes[pb] && staysOnOneLine(*modes[pb]);
      const std::u32string para = cps.substr(pb, pe - pb);
      auto paraAdvance = [&](size_t i) { return advances[pb + i]; };
      // Width 0 turns wrapping off. The spans come back relative to the paragraph and are shifted
      // by pb.
      for (internal::LineSpan s :
           internal::breakLineSpans(para, paraAdvance, oneLine ? 0 : size.width)) {
        s.begin += pb;
        s.end += pb;
        // Capped at the box width, so an overlong line that is centred or right-aligned starts at
        // x = 0, not at a negative x.
        if (oneLine)
          s.width = std::min(s.width, size.width);
        spans.push_back(s);
      }
    }
    if (pe == n)
      break;
    pb = pe + 1;
  }

  double top = 0;
  for (const internal::LineSpan& s : spans) {
    double height = 0;
    if (s.begin == s.end) {
      // An empty line has no characters to measure, so it takes the height of the font on its
      // "\n".
      const Font& f = s.begin < n ? *fonts[s.begin] : (n ? *fonts[n - 1] : fallbackFont);
      height = TextMeasurer::lineHeight(f);
    }
    for (size_t i = s.begin; i < s.end; ++i)
      height = std::max(height, TextMeasurer::lineHeight(*fonts[i]));
    // The first line that does not fit ends the layout; a shorter one after it is not tried.
    if (top + height > size.height + kSlack)
      break;
    TextLine line;
    line.ascent = height * kAscentShare;
    line.descent = height - line.ascent;
    line.width = s.width;
    line.range = {u16[s.begin], u16[s.end] - u16[s.begin]};
    double x = 0;
    if (s.begin < n && alignments[s.begin]) {
      if (*alignments[s.begin] == TextAlignment::Center)
        x = (size.width - s.width) / 2;
      else if (*alignments[s.begin] == TextAlignment::Right)
        x = size.width - s.width;
    }
    // Flips to upward y: a 20-point line is 24 high with ascent 19.2, so at the top of a box 100
    // high its baseline is at 80.8.
    line.origin = {x, size.height - top - line.ascent};
    top += height;

    std::vector<Boundary> bounds;
    bounds.reserve(s.end - s.begin + 1);
    double bx = 0;
    // One more boundary than characters, so even an empty line has an entry for back() to return.
    bounds.push_back({0, u16[s.begin]});
    for (size_t i = s.begin; i < s.end; ++i) {
      bx += advances[i];
      bounds.push_back({bx, u16[i + 1]});
    }
    lines_.push_back(line);
    boundaries_.push_back(std::move(bounds));
  }
}

int64_t TextLineLayout::stringIndexForPosition(size_t line, Point position) const {
  if (line >= boundaries_.size())
    return -1;
  const auto& b = boundaries_[line];
  // Compares x with the midpoint between boundaries: with 10-point advances, 4 gives the first
  // index and 5 the second. position.y is not used, and an unknown line gives -1.
  for (size_t k = 0; k + 1 < b.size(); ++k) {
    if (position.x < (b[k].x + b[k + 1].x) / 2)
      return b[k].index;
  }
  return b.back().index;
}

}  // namespace ui
