// The unit list's textbook header, section headers and unit rows, laid out
// on a 375-point phone screen (and an iPad where the separators differ).

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <memory>
#include <string>

#include "listening/GroupListenCell.h"
#include "listening/SectionHeaderView.h"
#include "listening/SelectBookView.h"
#include "platform/dispatch/Clock.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Testing.h"

namespace {

// Both ends of a test reset the shared UI state. Some tests switch the main screen to the Pad
// idiom and leave it there, so a test that expects phone frames relies on this reset.
class BookListenViewsTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::testing::reset(); }
  void TearDown() override { ui::testing::reset(); }

  static std::string imageName(const std::shared_ptr<ui::Image>& image) {
    return image ? image->name() : "<none>";
  }
  static ui::Color read() { return ui::Color::rgb255(0, 199, 214); }
};

TEST_F(BookListenViewsTest, TextbookHeaderStartsWithItsTextsAndLaysOutByTheCover) {
  // Texts start 10 points right of the cover: 29 + 98 + 10 = 137. Their width of 218 leaves 20
  // points at the right edge, since 375 - 137 - 218 = 20.
  SelectBookView v({0, 0, 375, 141});
  EXPECT_EQ(v.btnImageBook->frame(), ui::Rect(29, 10, 98, 116));
  EXPECT_EQ(imageName(v.btnImageBook->backgroundImageForState(ui::kControlStateNormal)),
            "book8.png");
  EXPECT_EQ(v.btnImageBook->titleForState(ui::kControlStateNormal), "人教版");
  EXPECT_FALSE(v.btnImageBook->adjustsImageWhenHighlighted);
  EXPECT_EQ(v.btnImageBook->contentEdgeInsets.bottom, 75);
  EXPECT_EQ(v.labelType->frame(), ui::Rect(137, 12.5, 218, 40));
  EXPECT_EQ(v.labelType->text(), "人教版");
  EXPECT_EQ(v.labelType->numberOfLines(), 0);
  EXPECT_EQ(v.labelGrade->frame(), ui::Rect(137, 52.5, 218, 20));
  EXPECT_EQ(v.labelGrade->text(), "三年级");
  EXPECT_EQ(v.btnChangeBook->frame(), ui::Rect(137, 82.5, 70, 30));
  EXPECT_EQ(v.btnChangeBook->titleForState(ui::kControlStateNormal), "换课本");
  EXPECT_EQ(v.btnChangeBook->backgroundColor(), ui::Color::rgb255(3, 199, 214));
  EXPECT_EQ(v.imageViewLine->frame(), ui::Rect(0, 140, 375, 1));

  // The idiom is set before the second header is built. On the pad the line is inset by the
  // cover's left margin on both sides, 768 - 2 * 29 = 710, and its 4 points still end at the
  // bottom edge, 137 + 4 = 141.
  ui::Screen::main().setIdiom(ui::Screen::Idiom::Pad);
  SelectBookView pad({0, 0, 768, 141});
  EXPECT_EQ(pad.imageViewLine->frame(), ui::Rect(29, 137, 710, 4));
}

TEST_F(BookListenViewsTest, GradeKeepsItsTextOutsideOneToSixAndColourFallsBackToBlue) {
  SelectBookView v({0, 0, 375, 141});
  struct Grade {
    int64_t grade;
    const char* shown;
  };
  // In order: each keeps or replaces what the one before left.
  for (const Grade& g : {Grade{6, "六年级"}, Grade{0, "六年级"}, Grade{7, "六年级"},
                         Grade{1, "一年级"}, Grade{-1, "一年级"}}) {
    // One view takes all five values in turn. 6 sets the label, 0 and 7 leave it alone, 1 replaces
    // it and -1 leaves it alone again, while the getter returns even the out-of-range numbers.
    v.setIGrade(g.grade);
    EXPECT_EQ(v.iGrade(), g.grade);
    EXPECT_EQ(v.labelGrade->text(), g.shown) << g.grade;
  }

  struct Colour {
    const char* word;
    const char* image;
    ui::Color title;
  };
  const ui::Color blue = ui::Color::rgb255(16, 119, 185);
  // Matching is case-sensitive: "orange" gets the blue cover, not the one for "Orange". An unknown
  // word shares both the image and the title colour of "Blue".
  const Colour colours[] = {
      {"Orange", "book8.png", ui::Color::rgb255(227, 122, 25)},
      {"Purple", "book10.png", ui::Color::rgb255(81, 93, 186)},
      {"Green", "book3.png", ui::Color::rgb255(27, 115, 63)},
      {"Blue", "book6.png", blue},
      {"orange", "book6.png", blue},
      {"Red", "book6.png", blue},
      {"(null)", "book6.png", blue},
      {"", "book6.png", blue},
  };
  for (const auto& c : colours) {
    v.setStrColor(c.word);
    // The getter returns the word as given, even when the cover shown is the fallback.
    EXPECT_EQ(v.strColor(), c.word);
    EXPECT_EQ(imageName(v.btnImageBook->backgroundImageForState(ui::kControlStateNormal)), c.image)
        << c.word;
    EXPECT_EQ(v.btnImageBook->titleColorForState(ui::kControlStateNormal), c.title) << c.word;
  }
  v.setStrTitle("English 3A");
  EXPECT_EQ(v.strTitle(), "English 3A");
  EXPECT_EQ(v.btnImageBook->titleForState(ui::kControlStateNormal), "English 3A");
}

TEST_F(BookListenViewsTest, SectionHeaderArrowPointsByKindAndTurnsOnlyOnAChange) {
  SectionHeaderView h({0, 0, 375, 60});
  EXPECT_EQ(h.btnClick->frame(), ui::Rect(0, 1, 375, 57));
  EXPECT_EQ(h.btnClick->backgroundImageForState(ui::kControlStateHighlighted)->capInsets().left, 31);
  EXPECT_EQ(h.labelTitle->frame(), ui::Rect(15, 0, 338, 60));
  EXPECT_EQ(h.labelTitle->text(), "Unit 1");
  // The title lies over the button. With interaction off, UIKit hit testing skips the label, so a
  // touch on the text can reach btnClick.
  EXPECT_FALSE(h.labelTitle->isUserInteractionEnabled());
  EXPECT_EQ(h.imageViewLine->frame(), ui::Rect(0, 59, 375, 1));

  // The arrow is centred vertically in both shapes: (60 - 7.5) / 2 = 26.25 when it points down and
  // (60 - 17) / 2 = 21.5 when it points right. The right margin differs, 15 points for the first
  // and 20 for the second.
  h.setBGroup(true);
  EXPECT_EQ(imageName(h.imageArrow->image()), "list_down.png");
  EXPECT_EQ(h.imageArrow->frame(), ui::Rect(343, 26.25, 17, 7.5));
  h.setBGroup(false);
  EXPECT_EQ(imageName(h.imageArrow->image()), "list_right.png");
  EXPECT_EQ(h.imageArrow->frame(), ui::Rect(347.5, 21.5, 7.5, 17));

  // Each step: the value given, then the arrow's angle (in half turns).
  struct Step {
    bool click;
    double halfTurns;
  };
  // Each value is given twice in a row. A setter that added a half turn on every call would be
  // back at no rotation after the second true, but the arrow must stay at one half turn.
  for (const Step& s : {Step{true, 1}, Step{true, 1}, Step{false, 0}, Step{false, 0}}) {
    h.setBClick(s.click);
    EXPECT_EQ(h.bClick(), s.click);
    // A half turn may be reported as plus or minus pi, so only the size of the angle is compared,
    // with a small tolerance for rounding.
    EXPECT_NEAR(std::abs(h.imageArrow->transform().angle()), s.halfTurns * std::numbers::pi, 1e-9)
        << s.click;
  }
}

TEST_F(BookListenViewsTest, ReadMarksColourTheTitlesOfHeadersAndRows) {
  SectionHeaderView h({0, 0, 375, 60});
  GroupListenCell cell(ui::TableViewCell::Style::Default, "strRankCell");
  cell.setFrame({0, 0, 375, 60});
  // True comes first so that false has to bring the title back to black, not merely leave an
  // untouched default.
  for (bool isRead : {true, false}) {
    h.setBHaveRead(isRead);
    cell.setBHaveRead(isRead);
    EXPECT_EQ(h.labelTitle->textColor(), isRead ? read() : ui::Color::blackColor());
    EXPECT_EQ(cell.labelTitle->textColor(), isRead ? read() : ui::Color::blackColor());
    EXPECT_EQ(cell.bHaveRead(), isRead);
    // The leading space in the search text keeps a longer word such as "unread" from counting as a
    // match.
    EXPECT_EQ(cell.describeDetails().find(" read") != std::string::npos, isRead);
    EXPECT_EQ(h.describeDetails().find(" read") != std::string::npos, isRead);
  }
}

TEST_F(BookListenViewsTest, UnitRowLaysOutByItsWidthAndShowsThePressedBackgroundWhileTouched) {
  GroupListenCell cell(ui::TableViewCell::Style::Default, "strRankCell");
  // Setting the frame is enough to place the subviews; the checks below run with no explicit
  // layout call.
  cell.setFrame({0, 0, 375, 60});
  EXPECT_EQ(cell.labelTitle->frame(), ui::Rect(15, 0, 328, 60));
  EXPECT_EQ(cell.labelTitle->text(), "Unit 1");
  EXPECT_EQ(cell.imageArrow->frame(), ui::Rect(347.5, 21.5, 7.5, 17));
  EXPECT_EQ(cell.imageViewLine->frame(), ui::Rect(0, 59, 375, 1));
  EXPECT_EQ(cell.viewBg->frame(), ui::Rect(0, 0, 375, 60));
  EXPECT_EQ(cell.viewBg->backgroundColor(), ui::Color::rgb255(247, 247, 247));
  // The pressed background covers y 1 to 58, so it stops short of the separator at 59.
  EXPECT_EQ(cell.imageViewHighlight->frame(), ui::Rect(0, 1, 375, 57));
  EXPECT_EQ(cell.imageViewHighlight->image(), nullptr);
  cell.setHighlighted(true, false);
  EXPECT_EQ(imageName(cell.imageViewHighlight->image()), "list_pressbg.png");
  cell.setHighlighted(false, false);
  EXPECT_EQ(cell.imageViewHighlight->image(), nullptr);

  ui::Screen::main().setIdiom(ui::Screen::Idiom::Pad);
  // The same cell is reused after the idiom changes, and giving it a new frame applies the pad
  // insets: 15 points on each side, 768 - 30 = 738.
  cell.setFrame({0, 0, 768, 60});
  EXPECT_EQ(cell.imageViewLine->frame(), ui::Rect(15, 59, 738, 1));
  EXPECT_EQ(cell.viewBg->frame(), ui::Rect(15, 0, 738, 60));
}

}  // namespace
