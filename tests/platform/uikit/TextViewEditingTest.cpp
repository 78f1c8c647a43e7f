// Replacing ranges of a text view that holds attributed text: the rest of
// the text keeps its attributes and inline attachments.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/uikit/Testing.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/Window.h"
#include "tests/platform/uikit/UiFixture.h"

namespace {

// Edits a ui::TextView through replaceCharacters, with plain or styled replacements, and checks
// that the text, attachment positions, caret and delegate calls stay in step. Ranges count UTF-16
// units while the strings are UTF-8, so this placeholder, the one character an attachment
// occupies, is three bytes here but one unit in a range. The Gate delegate decides whether an edit
// goes through and records what it was asked, which separates edits it refused from edits rejected
// before reaching it.
constexpr const char* kFffc = "\xEF\xBF\xBC";

ui::AttributedString face(const std::string& name) {
  ui::TextAttributes a;
  a.font = ui::Font::systemFontOfSize(15);
  return ui::AttributedString::withAttachment(ui::TextAttachment{name, ui::Rect(0, 0, 15, 15)}, a);
}

// Gives "location:name" for each attachment, with the location in UTF-16 units. The result is also
// empty when the view holds no attributed text, so callers that care about the difference must
// check attributedText() themselves.
std::vector<std::string> attachmentNames(const ui::TextView& tv) {
  std::vector<std::string> out;
  if (tv.attributedText())
    for (const auto& a : tv.attributedText()->attachments())
      out.push_back(std::to_string(a.location) + ":" + a.attachment.imageName);
  return out;
}

// Refuses everything while `refuse` is set; counts the changes it heard.
class Gate : public ui::TextViewDelegate {
 public:
  bool textViewShouldChangeTextInRange(ui::TextView&, ui::Range, const std::string& t) override {
    // Logged before the verdict, so refused requests count too.
    asked.push_back(t);
    return !refuse;
  }
  void textViewDidChange(ui::TextView&) override { ++changes; }
  bool refuse = false;
  std::vector<std::string> asked;
  int changes = 0;
};

using TextViewEditing = UiTest;

TEST_F(TextViewEditing, StyledReplacementGoesInAtTheRangeAndTypingKeepsIt) {
  auto tv = std::make_shared<ui::TextView>(ui::Rect(0, 0, 200, 40));
  auto gate = std::make_shared<Gate>();
  tv->setDelegate(gate);
  tv->setText("ab");
  ASSERT_TRUE(tv->replaceCharacters({1, 0}, face("[微笑]")));
  EXPECT_EQ(tv->text(), std::string("a") + kFffc + "b");
  EXPECT_EQ(tv->selectedRange, (ui::Range{2, 0}));
  EXPECT_EQ(gate->asked, (std::vector<std::string>{kFffc}));
  EXPECT_EQ(attachmentNames(*tv), (std::vector<std::string>{"1:[微笑]"}));

  // Plain edits before, after and over other text keep the attachment where
  // its character goes; typed text after it does not repeat it.
  struct Step {
    const char* what;
    ui::Range range;
    std::string text;
    std::string result;
    std::vector<std::string> attachments;
  };
  // The steps run in order on one view, each range being measured in the text the previous step
  // left. Putting the emoji in front adds two units, which moves the attachment from 1 to 3; {4,
  // 2} then removes "xb" just behind it.
  const Step steps[] = {
      {"typed after", {3, 0}, "c", std::string("a") + kFffc + "bc", {"1:[微笑]"}},
      {"typed right after it", {2, 0}, "x", std::string("a") + kFffc + "xbc", {"1:[微笑]"}},
      {"typed before", {0, 0}, "😀", std::string("😀a") + kFffc + "xbc", {"3:[微笑]"}},
      {"deleted behind", {4, 2}, "", std::string("😀a") + kFffc + "c", {"3:[微笑]"}},
      {"deleted itself", {3, 1}, "", "😀ac", {}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_TRUE(tv->replaceCharacters(s.range, s.text));
    EXPECT_EQ(tv->text(), s.result);
    ASSERT_TRUE(tv->attributedText());
    EXPECT_EQ(tv->attributedText()->string(), s.result);
    EXPECT_EQ(attachmentNames(*tv), s.attachments);
  }
  // One styled insertion plus five steps; the setText call above, made with the delegate already
  // set, adds nothing.
  EXPECT_EQ(gate->changes, 6);
}

TEST_F(TextViewEditing, RefusedReplacementsChangeNothing) {
  auto tv = std::make_shared<ui::TextView>(ui::Rect(0, 0, 200, 40));
  auto gate = std::make_shared<Gate>();
  tv->setDelegate(gate);
  tv->setAttributedText(face("[强]"));
  tv->selectedRange = {1, 0};

  gate->refuse = true;
  EXPECT_FALSE(tv->replaceCharacters({1, 0}, face("[弱]")));
  EXPECT_FALSE(tv->replaceCharacters({0, 1}, ""));
  // With the gate open again, a false result below can only come from the range itself: the text
  // is one unit long, so location 2 lies past its end.
  gate->refuse = false;
  // Outside the text, or through a surrogate pair: refused before the delegate is asked.
  EXPECT_FALSE(tv->replaceCharacters({2, 0}, face("[弱]")));
  EXPECT_EQ(tv->text(), kFffc);
  EXPECT_EQ(attachmentNames(*tv), (std::vector<std::string>{"0:[强]"}));
  EXPECT_EQ(tv->selectedRange, (ui::Range{1, 0}));
  EXPECT_EQ(gate->changes, 0);
  tv->setText("😀");
  // The emoji takes units 0 and 1, so location 1 falls between its two halves.
  EXPECT_FALSE(tv->replaceCharacters({1, 0}, face("[弱]")));
  EXPECT_EQ(tv->text(), "😀");
  // Just the two requests made while the gate was refusing.
  EXPECT_EQ(gate->asked.size(), 2u);
}

TEST_F(TextViewEditing, PlainTextStaysPlain) {
  auto window = std::make_shared<ui::Window>();
  window->makeKeyAndVisible();
  auto tv = std::make_shared<ui::TextView>(ui::Rect(0, 0, 200, 40));
  window->addSubview(tv);
  ASSERT_TRUE(ui::testing::type(tv, "hi"));
  EXPECT_FALSE(tv->attributedText());
  EXPECT_FALSE(tv->enablesReturnKeyAutomatically);
}

}  // namespace
