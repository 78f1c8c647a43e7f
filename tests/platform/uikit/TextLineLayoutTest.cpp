#include "platform/uikit/TextLineLayout.h"

#include <gtest/gtest.h>

#include "platform/uikit/TextMeasurer.h"

using ui::AttributedString;
using ui::Font;
using ui::LineBreakMode;
using ui::TextAttributes;
using ui::TextLineLayout;

namespace {
AttributedString styled(const std::string& text, double size) {
  TextAttributes a;
  a.font = Font::systemFontOfSize(size);
  return AttributedString(text, a);
}
}  // namespace

TEST(TextLineLayout, OneLineHasItsBaselineAscentDescentAndCaretIndexes) {
  // 15 pt: line height 18, ascent 14.4, descent 3.6; ASCII advances 7.5.
  TextLineLayout layout(styled("abc", 15), {100, 18});
  ASSERT_EQ(layout.lines().size(), 1u);
  const auto& line = layout.lines()[0];
  EXPECT_DOUBLE_EQ(line.origin.x, 0);
  EXPECT_DOUBLE_EQ(line.origin.y, 18 - 14.4);
  EXPECT_DOUBLE_EQ(line.ascent, 14.4);
  EXPECT_DOUBLE_EQ(line.descent, 18 - 14.4);
  EXPECT_DOUBLE_EQ(line.width, 22.5);
  EXPECT_EQ(line.range, (ui::Range{0, 3}));
  // The nearest character boundary: left half of "a" 0, right half 1.
  const std::pair<double, int64_t> hits[] = {{-5, 0}, {1, 0}, {3.7, 0}, {3.8, 1},
                                             {8, 1},  {20, 3}, {60, 3}};
  for (auto [x, index] : hits)
    EXPECT_EQ(layout.stringIndexForPosition(0, {x, 0}), index) << x;
  EXPECT_EQ(layout.stringIndexForPosition(1, {0, 0}), -1);
}

TEST(TextLineLayout, BreaksLinesExactlyAsTheTextMeasurer) {
  const std::string text = "中文 text 中文 and a verylongwordthatbreaks\n\nend";
  const Font font = Font::systemFontOfSize(12);
  const double width = 60;
  auto expected = ui::TextMeasurer::lines(text, font, width);
  TextLineLayout layout(styled(text, 12), {width, 1000});
  ASSERT_EQ(layout.lines().size(), expected.size());
  const std::string& s = text;
  double top = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& line = layout.lines()[i];
    // UTF-16 range back to the text: all code points here are in the BMP.
    std::u32string all = ui::TextMeasurer::decode(s);
    std::string got = ui::TextMeasurer::encode(
        all.substr(static_cast<size_t>(line.range.location), static_cast<size_t>(line.range.length)));
    EXPECT_EQ(got, expected[i]) << i;
    EXPECT_DOUBLE_EQ(line.origin.y, 1000 - top - line.ascent) << i;
    top += 14;  // round(1.2 x 12)
  }
  EXPECT_EQ(ui::TextMeasurer::boundingSize(text, font, width).height, top);
}

TEST(TextLineLayout, HeightFontsModesAndAlignmentShapeTheLines) {
  // Only lines that fit: 3 lines of 18 in a height of 40 give 2.
  EXPECT_EQ(TextLineLayout(styled("一二三四五六", 15), {30, 40}).lines().size(), 2u);
  EXPECT_TRUE(TextLineLayout(styled("abc", 15), {100, 0}).lines().empty());
  EXPECT_TRUE(TextLineLayout(styled("", 15), {100, 100}).lines().empty());

  // A truncating paragraph stays on one line, cut to the width.
  AttributedString tail = styled("一二三四五六", 15);
  TextAttributes mode;
  mode.lineBreakMode = LineBreakMode::TruncatingTail;
  tail.addAttributes(mode, 0, tail.length());
  TextLineLayout cut(tail, {30, 100});
  ASSERT_EQ(cut.lines().size(), 1u);
  EXPECT_DOUBLE_EQ(cut.lines()[0].width, 30);

  // Mixed fonts: the line takes the largest; a run without a font takes the fallback.
  AttributedString mixed("ab");
  TextAttributes big;
  big.font = Font::systemFontOfSize(20);
  mixed.addAttributes(big, 1, 1);
  TextLineLayout m(mixed, {100, 100}, Font::systemFontOfSize(10));
  ASSERT_EQ(m.lines().size(), 1u);
  EXPECT_DOUBLE_EQ(m.lines()[0].ascent, 24 * 0.8);
  EXPECT_DOUBLE_EQ(m.lines()[0].width, 5 + 10);

  // Surrogate pairs count two units; centred lines start in the middle.
  AttributedString emoji = styled("\xF0\x9F\x98\x80x", 10);
  TextAttributes centre;
  centre.alignment = ui::TextAlignment::Center;
  emoji.addAttributes(centre, 0, emoji.length());
  TextLineLayout e(emoji, {100, 100});
  ASSERT_EQ(e.lines().size(), 1u);
  EXPECT_EQ(e.lines()[0].range, (ui::Range{0, 3}));
  EXPECT_DOUBLE_EQ(e.lines()[0].origin.x, (100 - 15) / 2.0);
  EXPECT_EQ(e.stringIndexForPosition(0, {6, 0}), 2);  // right half of the emoji
}
