// Editing attributed text keeps every run on its characters; attachments and
// the paragraph style's line-break mode travel with the runs.

#include "platform/uikit/AttributedString.h"

#include <gtest/gtest.h>

#include "platform/uikit/Label.h"

using ui::AttributedString;
using ui::LineBreakMode;
using ui::TextAttachment;
using ui::TextAttributes;

namespace {

TextAttributes bold() {
  TextAttributes a;
  a.font = ui::Font::boldSystemFontOfSize(15);
  return a;
}

TextAttachment face(const std::string& name) {
  return TextAttachment{name, ui::Rect(0, 0, 15, 15)};
}

}  // namespace

TEST(AttributedStringTest, EditsKeepRunsOnTheirCharacters) {
  // "你好world" with "好w" bold; the edits cut through multi-byte text.
  AttributedString base("你好world");
  base.addAttributes(bold(), 1, 2);

  struct Case {
    const char* name;
    ui::Range range;
    AttributedString with;
    std::string text;
    std::vector<bool> boldAt;  // per UTF-16 index of the result
  };
  const std::vector<Case> cases{
      {"insert before the run",
       {0, 0},
       AttributedString("x"),
       "x你好world",
       {false, false, true, true, false, false, false, false}},
      {"insert inside the run (the new text brings its own attributes)",
       {2, 0},
       AttributedString("😀"),
       "你好😀world",
       {false, true, false, false, true, false, false, false, false}},
      {"delete across the run's start",
       {0, 2},
       AttributedString(),
       "world",
       {true, false, false, false, false}},
      {"replace the whole run",
       {1, 2},
       AttributedString("AB", bold()),
       "你ABorld",
       {false, true, true, false, false, false, false}},
      {"range clamped past the end",
       {5, 99},
       AttributedString("!"),
       "你好wor!",
       {false, true, true, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AttributedString s = base;
    s.replaceCharactersInRange(c.range, c.with);
    EXPECT_EQ(s.string(), c.text);
    ASSERT_EQ(s.length(), static_cast<int64_t>(c.boldAt.size()));
    for (size_t i = 0; i < c.boldAt.size(); ++i)
      EXPECT_EQ(s.attributesAt(static_cast<int64_t>(i)).font.has_value(), c.boldAt[i]) << i;
  }

  const AttributedString sub = base.attributedSubstring({2, 3});
  EXPECT_EQ(sub.string(), "wor");
  EXPECT_TRUE(sub.attributesAt(0).font.has_value());
  EXPECT_FALSE(sub.attributesAt(1).font.has_value());
}

TEST(AttributedStringTest, AttachmentsAndLineBreakModeTravelWithTheText) {
  TextAttributes style;
  style.lineBreakMode = LineBreakMode::TruncatingTail;
  AttributedString s("ab", style);
  s.append(AttributedString::withAttachment(face("[微笑]")));
  s.append(AttributedString("c"));
  s.insert(AttributedString::withAttachment(face("[OK]")), 0);

  ASSERT_EQ(s.length(), 5);
  const auto found = s.attachments();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].location, 0);
  EXPECT_EQ(found[0].attachment.imageName, "[OK]");
  EXPECT_EQ(found[1].location, 3);
  EXPECT_EQ(found[1].attachment, face("[微笑]"));

  // The line-break mode is part of the paragraph style, and a later run
  // changes it for its own characters only.
  EXPECT_EQ(s.attributesAt(1).lineBreakMode, LineBreakMode::TruncatingTail);
  EXPECT_TRUE(s.attributesAt(1).hasParagraphStyle());
  TextAttributes wrap;
  wrap.lineBreakMode = LineBreakMode::WordWrapping;
  s.addAttributes(wrap, 2, 1);
  EXPECT_EQ(s.attributesAt(2).lineBreakMode, LineBreakMode::WordWrapping);
  EXPECT_EQ(s.attributesAt(1).lineBreakMode, LineBreakMode::TruncatingTail);
  EXPECT_FALSE(s.attributesAt(3).hasParagraphStyle());

  // Deleting an attachment's character deletes the attachment.
  s.deleteCharactersInRange({0, 1});
  ASSERT_EQ(s.attachments().size(), 1u);
  EXPECT_EQ(s.attachments()[0].location, 2);

  // A label shows inline images by name.
  ui::Label label;
  label.setAttributedText(s);
  EXPECT_EQ(label.describeDetails(), " text=\"ab{[微笑]}c\"");
}
