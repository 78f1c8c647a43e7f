#include "platform/uikit/TextMeasurer.h"

#include <gtest/gtest.h>

#include "platform/uikit/Label.h"
#include "platform/uikit/TextView.h"

using ui::Font;
using ui::Size;
using ui::TextMeasurer;

TEST(TextMeasurer, MeasuresAsciiCjkAndMixedText) {
  struct Case {
    const char* text;
    double fontSize;
    double width;  // 0 = one line
    Size expected;
  };
  const Case cases[] = {
      {"", 17, 0, {0, 0}},
      {"Hello", 10, 0, {25, 12}},            // 5 x 0.5 x 10, round(12)
      {"你好世界", 10, 0, {40, 12}},         // 4 x 1.0 x 10
      {"ab你好", 14, 0, {42, 17}},           // 2x7 + 2x14, round(16.8)
      {"a\nbcd", 10, 0, {15, 24}},           // widest line, two lines
      {"一二三四五六", 10, 35, {30, 24}},    // CJK breaks anywhere: 3 per line
      {"hello world", 10, 30, {25, 24}},     // word wrap, trailing space hangs
      {"abcdefghij", 10, 20, {20, 36}},      // a word wider than the line breaks by char
      {"中文 text 中文", 12, 60, {54, 28}},  // mixed: "中文 text " then "中文"
  };
  for (const auto& c : cases) {
    Size s = TextMeasurer::boundingSize(c.text, Font::systemFontOfSize(c.fontSize), c.width);
    EXPECT_EQ(s, c.expected) << c.text << " got " << s.width << "x" << s.height;
  }
}

TEST(TextMeasurer, FractionalFontSizesAndLineLimits) {
  Font f = Font::systemFontOfSize(90.0 / 7);  // 12.857...
  EXPECT_EQ(f.lineHeight(), 15);              // round(15.43)
  EXPECT_EQ(f.describe(), "System 12.857");
  // Height is cut to whole lines, and a height too small for one line gives nothing.
  auto r = TextMeasurer::boundingRect("一二三四五六", Font::systemFontOfSize(10), {20, 25});
  EXPECT_EQ(r.size, (Size{20, 24}));
  EXPECT_TRUE(TextMeasurer::boundingRect("abc", Font::systemFontOfSize(10), {100, 5}).isEmpty());
  // Invalid UTF-8 counts as wide characters instead of failing.
  EXPECT_EQ(TextMeasurer::sizeOfText("a\xff", Font::systemFontOfSize(10)).width, 15);
  EXPECT_EQ(TextMeasurer::utf16Length("a😀中"), 4);
}

TEST(TextMeasurer, LabelsAndTextViewsSizeThroughTheMeasurer) {
  auto label = std::make_shared<ui::Label>();
  label->setFont(Font::boldSystemFontOfSize(20));
  label->setText("两行文字两行文字");  // 8 x 20 = 160 wide
  label->setNumberOfLines(1);
  EXPECT_EQ(label->sizeThatFits({100, 0}), (Size{160, 24}));
  label->setNumberOfLines(0);
  EXPECT_EQ(label->sizeThatFits({100, 0}), (Size{100, 48}));
  label->setNumberOfLines(1);
  label->sizeToFit();
  EXPECT_EQ(label->frame().size, (Size{160, 24}));

  auto tv = std::make_shared<ui::TextView>(ui::Rect(0, 0, 110, 40));
  tv->setFont(Font::systemFontOfSize(10));
  tv->setText("一二三四五六七八九十一二");  // 100 points per line inside 110 - 2 x 5 padding
  EXPECT_EQ(tv->sizeThatFits({110, 0}).height, 8 + 24 + 8);
  EXPECT_EQ(tv->contentSize().height, 40);
}
