#pragma once
// The line breaking of the deterministic text metrics, shared by the text
// measurer and the line layout of hit testing so that both always agree.
// Rules: see TextMeasurer.h. Widths come from a per-character advance, so
// a text may mix fonts.

#include <cstddef>
#include <string>
#include <vector>

namespace ui::internal {

// One line: code points [begin, end) of the text (the "\n" that ends a
// line is not part of it); width without trailing spaces.
struct LineSpan {
  size_t begin = 0;
  size_t end = 0;
  double width = 0;
};

inline bool isWideCharacter(char32_t c) {
  return c >= 0x80;
}

// `advance(i)` is the advance of text[i]; `width` <= 0 means no wrapping.
template <class Advance>
std::vector<LineSpan> breakLineSpans(const std::u32string& text, Advance&& advance, double width) {
  constexpr double kSlack = 1e-9;
  std::vector<LineSpan> out;
  LineSpan cur;
  double curFull = 0;   // width including trailing spaces
  double curTrim = 0;   // width up to the last non-space
  bool curEmpty = true;
  auto flush = [&](size_t end) {
    cur.end = end;
    cur.width = curTrim;
    out.push_back(cur);
    cur = LineSpan{};
    cur.begin = end;
    curFull = curTrim = 0;
    curEmpty = true;
  };
  auto take = [&](size_t i, double a) {
    if (curEmpty)
      cur.begin = i;
    curEmpty = false;
    curFull += a;
    if (text[i] != U' ')
      curTrim = curFull;
  };
  size_t i = 0;
  bool any = false;
  while (i < text.size()) {
    if (text[i] == U'\n') {
      flush(i);
      ++i;
      cur.begin = i;
      any = false;
      continue;
    }
    // A token: one wide character, or an ASCII word with the spaces after it.
    const size_t tokBegin = i;
    if (isWideCharacter(text[i])) {
      ++i;
    } else {
      while (i < text.size() && !isWideCharacter(text[i]) && text[i] != U'\n' && text[i] != U' ')
        ++i;
      while (i < text.size() && text[i] == U' ')
        ++i;
    }
    const size_t tokEnd = i;
    any = true;
    double tokFull = 0, tokTrim = 0;
    for (size_t k = tokBegin; k < tokEnd; ++k) {
      tokFull += advance(k);
      if (text[k] != U' ')
        tokTrim = tokFull;
    }
    if (width <= 0 || curFull + tokTrim <= width + kSlack) {
      for (size_t k = tokBegin; k < tokEnd; ++k)
        take(k, advance(k));
      continue;
    }
    if (!curEmpty)
      flush(tokBegin);
    if (tokTrim <= width + kSlack) {
      for (size_t k = tokBegin; k < tokEnd; ++k)
        take(k, advance(k));
      continue;
    }
    // A word wider than the line: break it by character.
    for (size_t k = tokBegin; k < tokEnd; ++k) {
      double a = advance(k);
      if (text[k] != U' ' && !curEmpty && curFull + a > width + kSlack)
        flush(k);
      take(k, a);
    }
  }
  if (any || !curEmpty)
    flush(text.size());
  return out;
}

}  // namespace ui::internal
