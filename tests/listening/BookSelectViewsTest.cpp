/*
 * Checks the grade drop-down and the book row through their public subviews, with no real screen
 * or touch input. Drop-down tests set a grade or simulate a tap, then read back the marks and the
 * values passed to the callback. Row tests feed parsed JSON to setDicInfo and read the resulting
 * texts, cover and frames. The screen idiom is shared between tests, so the fixture resets it
 * around each one, and a pad row is built only after the idiom has been switched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "listening/BookSelectCell.h"
#include "listening/BookSelectDropView.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Testing.h"

namespace {

class BookSelectViewsTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::testing::reset(); }
  void TearDown() override { ui::testing::reset(); }

  // Lays the row out before returning it, so tests can read subview frames at once. The height
  // stays at 138 and only the width varies.
  static std::shared_ptr<BookSelectCell> cell(double width = 375) {
    auto c = std::make_shared<BookSelectCell>(ui::TableViewCell::Style::Default, "strRankCell");
    c->setFrame({0, 0, width, 138});
    c->layoutIfNeeded();
    return c;
  }
  static std::shared_ptr<BookSelectDropView> makeDrop() {
    return std::make_shared<BookSelectDropView>(ui::Rect(0, 0, 320, BookSelectDropView::kHeight));
  }
  // Takes the parsed value directly, so the text passed in must be valid JSON.
  static ns::Value book(const std::string& json) { return ns::JSON::parse(json).value(); }
};

TEST_F(BookSelectViewsTest, DropDownRowsSitUnderTheEmptyTopWithTheirChecksAndLines) {
  auto drop = makeDrop();
  drop->layoutIfNeeded();
  for (size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    // The step of 49 is a 48-point row plus its 1-point line, below an empty band of 48. For k = 5
    // the row starts at 48 + 245 = 293 and its line at 341, which gives the bottom edge of 342
    // checked at the end.
    const double y = 48 + 49.0 * static_cast<double>(k);
    EXPECT_EQ(drop->rows()[k]->frame(), ui::Rect(0, y, 320, 48));
    // Tags count from 1, so a row's tag equals its grade while its index is one less.
    EXPECT_EQ(drop->rows()[k]->tag(), static_cast<int64_t>(k + 1));
    EXPECT_EQ(drop->lines()[k]->frame(), ui::Rect(0, y + 48, 320, 1));
    // The frame is the same for all six rows because it is relative to the row: 10 points from the
    // right edge, and centred by (48 - 20) / 2 = 14.
    EXPECT_EQ(drop->checks()[k]->frame(), ui::Rect(290, 14, 20, 20));
    EXPECT_EQ(drop->rows()[k]->backgroundImageForState(ui::kControlStateNormal)->name(),
              "choose_grade_bar");
    EXPECT_EQ(drop->rows()[k]->backgroundImageForState(ui::kControlStateSelected)->name(),
              "choose_grade_bar_press");
  }
  EXPECT_EQ(drop->rows()[5]->titleForState(ui::kControlStateNormal), "六年级");
  EXPECT_EQ(drop->lines()[5]->frame().maxY(), 342);
}

TEST_F(BookSelectViewsTest, DropDownMarksOnlyAGradeFromOneToSix) {
  struct Case {
    int64_t grade;
    int marked;  // row index, -1 for none
  };
  for (const Case c : {Case{0, -1}, Case{3, 2}, Case{7, -1}, Case{1, 0}}) {
    SCOPED_TRACE(c.grade);
    auto drop = makeDrop();
    drop->setICurrentGrade(5);  // a previous mark is always cleared
    drop->setICurrentGrade(c.grade);
    // An out-of-range grade is still stored and returned; it just marks no row.
    EXPECT_EQ(drop->iCurrentGrade(), c.grade);
    for (int k = 0; k < 6; ++k) {
      const bool marked = k == c.marked;
      auto row = drop->rows()[static_cast<size_t>(k)];
      EXPECT_EQ(row->isSelected(), marked) << k;
      // An unmarked row keeps its check image in place and hides it through alpha.
      EXPECT_EQ(drop->checks()[static_cast<size_t>(k)]->alpha(), marked ? 1 : 0) << k;
      EXPECT_EQ(row->currentTitleColor(),
                marked ? ui::Color::whiteColor() : ui::Color::blackColor())
          << k;
    }
  }
}

TEST_F(BookSelectViewsTest, DropDownReportsEveryTapEvenOnTheMarkedRow) {
  auto drop = makeDrop();
  std::vector<int64_t> told;
  // The callback writes to a local vector by reference, so the vector has to outlive the taps made
  // while it is set.
  drop->blockIGrade = [&](int64_t g) { told.push_back(g); };
  ASSERT_TRUE(ui::testing::tap(drop->btn4));
  ASSERT_TRUE(ui::testing::tap(drop->btn4));
  ASSERT_TRUE(ui::testing::tap(drop->btn2));
  // The second tap on row 4 changes no mark but is still reported, so a listener must expect the
  // same grade twice.
  EXPECT_EQ(told, (std::vector<int64_t>{4, 4, 2}));
  EXPECT_EQ(drop->iCurrentGrade(), 2);
  EXPECT_TRUE(drop->btn2->isSelected());
  EXPECT_FALSE(drop->btn4->isSelected());
  drop->blockIGrade = nullptr;
  EXPECT_TRUE(ui::testing::tap(drop->btn6));  // no block: marks only
  EXPECT_TRUE(drop->btn6->isSelected());
}

TEST_F(BookSelectViewsTest, RowShowsGradeVolumeAndCoverOfEachBook) {
  struct Case {
    const char* book;
    const char* grade;
    const char* volume;
    const char* cover;
    ui::Color titleColor;
  };
  // An unknown or missing colour shares the cover of "Blue" but not its title colour: it gets the
  // system blue instead of 16, 119, 185.
  const ui::Color blue = ui::Color::systemBlueColor();
  // Term 1 and 2 select the two volumes, while 0, null or a missing key means the full set. Other
  // terms, such as 3 or -1, give an empty text. Numbers sent as strings work too: "3" and "0" read
  // as 3 and 0.
  const Case cases[] = {
      {R"({"clazz_level":1,"term":1,"color":"Orange"})", "一年级", "(上册)", "book8.png",
       ui::Color::rgb255(227, 122, 25)},
      {R"({"clazz_level":3,"term":2,"color":"Purple"})", "三年级", "(下册)", "book10.png",
       ui::Color::rgb255(81, 93, 186)},
      {R"({"clazz_level":"3","term":"0","color":"Green"})", "三年级", "(全册)", "book3.png",
       ui::Color::rgb255(27, 115, 63)},
      {R"({"clazz_level":6,"color":"Blue"})", "六年级", "(全册)", "book6.png",
       ui::Color::rgb255(16, 119, 185)},
      {R"({"clazz_level":2,"term":null,"color":"orange"})", "二年级", "(全册)", "book6.png", blue},
      {R"({"clazz_level":4,"term":1})", "四年级", "(上册)", "book6.png", blue},
      // Out of range after a good book: the lines are emptied, not kept.
      {R"({"clazz_level":7,"term":3,"color":"Blue "})", "", "", "book6.png", blue},
      {R"({"clazz_level":0,"term":-1})", "", "", "book6.png", blue},
      {R"({})", "", "(全册)", "book6.png", blue},
  };
  auto row = cell();  // one row reused for every book, as the list does
  for (const auto& c : cases) {
    SCOPED_TRACE(c.book);
    // A grade 5, term 2, green book goes in first, so a field that the next book fails to
    // overwrite shows up as a leftover.
    row->setDicInfo(book(R"({"clazz_level":5,"term":2,"color":"Green"})"));
    row->setDicInfo(book(c.book));
    EXPECT_EQ(row->label2->text(), c.grade);
    EXPECT_EQ(row->label3->text(), c.volume);
    EXPECT_EQ(row->btnBook->backgroundImageForState(ui::kControlStateNormal)->name(), c.cover);
    EXPECT_EQ(row->btnBook->titleColorForState(ui::kControlStateNormal), c.titleColor);
  }
  row->setDicInfo(book(R"({"view_content":"English 1A","cname":"英语","book_id":7})"));
  EXPECT_EQ(row->btnBook->titleForState(ui::kControlStateNormal), "English 1A");
  EXPECT_EQ(row->label1->text(), "英语");
  // The row keeps the whole dictionary, so a key it does not display can be read back.
  EXPECT_EQ(row->dicInfo()["book_id"].integerValue(), 7);
}

TEST_F(BookSelectViewsTest, LongTitleWrapsAndPushesGradeAndVolumeDown) {
  auto row = cell();
  EXPECT_EQ(row->btnBook->frame(), ui::Rect(20, 11, 98, 116));
  row->setDicInfo(book(R"({"cname":"英语"})"));
  // The text column starts 10 points after the cover, 20 + 98 + 10 = 128, and runs to the right
  // edge. Grade and volume follow in steps of 25: 10 + 25 = 35, then 60.
  EXPECT_EQ(row->label1->frame(), ui::Rect(128, 10, 247, 25));
  EXPECT_EQ(row->label2->frame().y(), 35);
  EXPECT_EQ(row->label3->frame().y(), 60);

  row->setDicInfo(book(
      R"({"cname":"New Standard English for Primary Schools, Third Grade, First Term, Teacher Edition"})"));
  // The wrapped height depends on font measuring, so it is read from the label, not fixed. If it
  // were 50, the grade would sit at 60 and the volume at 85. These positions hold right after
  // setDicInfo, before any layout call.
  const double h = row->label1->frame().height();
  EXPECT_GT(h, 25);
  EXPECT_EQ(row->label2->frame().y(), 10 + h);
  EXPECT_EQ(row->label3->frame().y(), 10 + h + 25);
  // Marking the row as needing layout makes the next call really run a pass, which must not move
  // the labels back to their one-line positions.
  row->setNeedsLayout();
  row->layoutIfNeeded();  // layout keeps the same arithmetic
  EXPECT_EQ(row->label2->frame().y(), 10 + h);
}

TEST_F(BookSelectViewsTest, PressedBackgroundAndSeparatorOnPhoneAndPad) {
  auto row = cell(320);
  EXPECT_EQ(row->imageViewLine->frame(), ui::Rect(0, 137, 320, 1));
  EXPECT_EQ(row->imageViewHighlight->frame(), ui::Rect(0, 5, 320, 128));
  row->setHighlighted(true, false);
  // Stops the test here if the image is missing; otherwise two null pointers could pass the
  // comparison below.
  ASSERT_TRUE(row->imageViewHighlight->image());
  EXPECT_EQ(row->imageViewHighlight->image(), row->entryBackground);
  EXPECT_TRUE(row->isHighlighted());
  row->setHighlighted(false, false);
  EXPECT_FALSE(row->imageViewHighlight->image());
  EXPECT_FALSE(row->isHighlighted());

  ui::Screen::main().setIdiom(ui::Screen::Idiom::Pad);
  auto pad = cell(768);
  // The pad line is thicker but keeps the full width, and still ends at the row's bottom: 134 + 4
  // = 138.
  EXPECT_EQ(pad->imageViewLine->frame(), ui::Rect(0, 134, 768, 4));
}

}  // namespace
