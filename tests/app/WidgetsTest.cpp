/*
 * Checks how four custom controls keep what they show in step with their properties: a button's
 * background images, a text view's placeholder, a label's dashed border and a page control's dots.
 * A case builds its widget with a fixed frame, changes a property and reads the visible result
 * back. The window comes from the fixture behind the alias, and the widgets that are tapped or
 * typed into are added to it first.
 */
#include "app/Common/BaseButton.h"
#include "app/Common/DashPatternLabel.h"
#include "app/Common/OVTextView.h"
#include "app/Common/QDPageControl.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Layer.h"
#include "tests/app/AppViewsFixture.h"

namespace {

using WidgetsTest = AppViewsTest;

// A missing image, or one without a fill colour, takes the fallback, so a wrong state fails the
// comparison instead of dereferencing null.
std::string fill(const std::shared_ptr<ui::Image>& image) {
  return image && image->fillColor() ? image->fillColor()->hexString() : "";
}

TEST_F(WidgetsTest, BaseButtonColoursFollowEnabled) {
  int taps = 0;
  auto button = std::make_shared<BaseButton>(ui::Rect(20, 300, 335, 50), "下一步", nullptr,
                                             [&](ui::Control&) { ++taps; });
  window->addSubview(button);
  EXPECT_EQ(button->titleForState(ui::kControlStateNormal), "下一步");
  // About 20.36 points. The quotient has no exact double, so the comparison allows a few units of
  // rounding.
  EXPECT_DOUBLE_EQ(button->titleLabel()->font().pointSize(), 285.0 / 14);
  EXPECT_EQ(button->titleColorForState(ui::kControlStateNormal)->hexString(), "#ffffff");
  EXPECT_EQ(fill(button->backgroundImageForState(ui::kControlStateNormal)), "#5a70d6");
  EXPECT_EQ(fill(button->backgroundImageForState(ui::kControlStateHighlighted)), "#455cc4");

  button->setEnabled(false);
  EXPECT_EQ(fill(button->backgroundImageForState(ui::kControlStateNormal)), "#7f7f7f");
  EXPECT_EQ(fill(button->backgroundImageForState(ui::kControlStateHighlighted)), "#7f7f7f");
  EXPECT_FALSE(ui::testing::tap(button));

  button->setEnabled(true);
  EXPECT_EQ(fill(button->backgroundImageForState(ui::kControlStateNormal)), "#5a70d6");
  EXPECT_EQ(fill(button->backgroundImageForState(ui::kControlStateHighlighted)), "#455cc4");
  EXPECT_TRUE(ui::testing::tap(button));
  // One call in total: the tap while disabled added none and the tap after enabling again added
  // one.
  EXPECT_EQ(taps, 1);
}

TEST_F(WidgetsTest, TextViewPlaceholderFollowsTheText) {
  auto view = std::make_shared<OVTextView>(ui::Rect(0, 0, 200, 100));
  window->addSubview(view);
  view->setMyPlaceholder("说点什么吧");
  // Fetched once and read to the end of the case, so the view has to update this same label rather
  // than swap in a new one.
  auto placeholder = view->placeholderLabel();
  EXPECT_EQ(placeholder->text(), "说点什么吧");
  EXPECT_EQ(placeholder->textColor(), ui::Color::lightGrayColor());
  EXPECT_FALSE(placeholder->isHidden());

  // Text set from code has to toggle the label too, not just typing.
  view->setText("好");
  EXPECT_TRUE(placeholder->isHidden());
  view->setText("");
  EXPECT_FALSE(placeholder->isHidden());

  // Typing posts the change notification; another view's changes are ignored.
  auto other = std::make_shared<ui::TextView>(ui::Rect(0, 120, 200, 40));
  window->addSubview(other);
  ui::testing::type(other, "x");
  EXPECT_FALSE(placeholder->isHidden());
  ui::testing::type(view, "a");
  EXPECT_TRUE(placeholder->isHidden());
}

TEST_F(WidgetsTest, LongPlaceholderWrapsAndGrows) {
  auto view = std::make_shared<OVTextView>(ui::Rect(0, 0, 200, 100));
  std::string text;
  for (int i = 0; i < 30; ++i)
    text += "字";
  view->setMyPlaceholder(text);
  // The frame is computed during layout, so it is read only after this call.
  view->layoutIfNeeded();
  // 12 characters of 15 points per 180-point line, 18 points a line: 3 lines.
  EXPECT_EQ(view->placeholderLabel()->frame(), ui::Rect(10, 10, 180, 54));
  // At 20 points a 180-point line takes 9 characters, so 30 characters need 4 lines of 24 points,
  // 96 in all.
  view->setFont(ui::Font::systemFontOfSize(20));
  EXPECT_EQ(view->placeholderLabel()->font().pointSize(), 20);
  view->layoutIfNeeded();
  EXPECT_EQ(view->placeholderLabel()->frame().height(), 4 * 24);
}

TEST_F(WidgetsTest, DashPatternLabelBorder) {
  auto label = std::make_shared<DashPatternLabel>(ui::Rect(0, 0, 100, 40));
  label->setCornerRadius(6);
  label->setBorderWidth(1);
  label->setDashPattern(4);
  label->setSpacePattern(2);
  auto border = label->borderLayer();
  ASSERT_TRUE(border);
  EXPECT_EQ(border->lineDashPattern, (std::vector<double>{4, 2}));
  EXPECT_EQ(border->strokeColor, ui::Color::blackColor());
  EXPECT_EQ(border->lineCap, "round");
  EXPECT_TRUE(border->closedPath);
  EXPECT_EQ(label->layer().cornerRadius, 6);
  // The path starts on the left edge, one corner radius above the bottom: 40 - 6 = 34.
  EXPECT_EQ(border->path.front(), (ui::Point{0, 34}));

  // Type 1 draws a solid line even though the dash and space lengths 4 and 2 are still set.
  label->setBorderType(1);
  EXPECT_TRUE(label->borderLayer()->lineDashPattern.empty());
  label->setBorderColor(ui::Color::redColor());
  EXPECT_EQ(label->borderLayer()->strokeColor, ui::Color::redColor());

  // Redrawn for the new size, replacing the old border.
  label->setFrame(ui::Rect(0, 0, 200, 60));
  EXPECT_EQ(label->borderLayer()->frame, ui::Rect(0, 0, 200, 60));
  EXPECT_EQ(label->layer().sublayers().size(), 1u);
  // The frame alone could change while the outline kept its old points, so the path's largest x
  // must reach the new width.
  double maxX = 0;
  for (auto& p : label->borderLayer()->path)
    maxX = std::max(maxX, p.x);
  EXPECT_DOUBLE_EQ(maxX, 200);
}

TEST_F(WidgetsTest, PageControlDotImages) {
  auto pages = std::make_shared<QDPageControl>(ui::Rect(0, 0, 100, 20));
  pages->setNumberOfPages(3);
  pages->setCurrentPage(1);
  auto dots = ui::testing::findAll<ui::ImageView>(pages);
  // Stops the case before the indexing below could run past the end.
  ASSERT_EQ(dots.size(), 3u);
  EXPECT_EQ(dots[0]->image()->name(), "pagecontrolcircleunselected.png");
  EXPECT_EQ(dots[1]->image()->name(), "pagecontrolcircleselected.png");
  EXPECT_EQ(dots[2]->image()->name(), "pagecontrolcircleunselected.png");
}

}  // namespace
