#include <memory>
#include <string>

#include "account/register/OVRegisterBaseController.h"
#include "account/register/OVRegisterBtn.h"
#include "account/register/OVRegisterErrorView.h"
#include "account/register/OVRegisterPopView.h"
#include "account/register/OVRegisterResult.h"
#include "account/register/OVRegisterTextField.h"
#include "account/register/OVRegisterTwoLabelView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TextMeasurer.h"
#include "tests/account/register/RegisterFixture.h"

namespace {

class RegisterViewsTest : public RegisterTest {
 protected:
  std::shared_ptr<OVRegisterPopView> popWithButtons(int n) {
    auto pop = std::make_shared<OVRegisterPopView>();
    pop->titleLable()->setText("班中已有相同名字");
    pop->detailLabel()->setText("请确认");
    std::vector<std::shared_ptr<ui::Button>> buttons;
    for (int i = 0; i < n; ++i)
      buttons.push_back(ui::Button::buttonWithType(ui::Button::Type::Custom));
    pop->setBtns(buttons);
    pop->show();
    return pop;
  }
  static double lineHeight(double size) {
    return ui::TextMeasurer::lineHeight(ui::Font::systemFontOfSize(size));
  }
};

TEST_F(RegisterViewsTest, PopUpLaysOutCardAndButtonsOnAPhone) {
  auto pop = popWithButtons(3);
  ASSERT_EQ(pop->superview(), window);
  EXPECT_EQ(pop->frame(), window->bounds());
  EXPECT_EQ(pop->cover->frame(), pop->bounds());

  const double w = 300, bw = (300.0 - 60 - 20) / 3;
  EXPECT_EQ(pop->bg->frame().origin.x, 10);
  EXPECT_EQ(pop->bg->frame().size.width, w);
  auto& buttons = pop->btns();
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(buttons[i]->frame().origin.x, 30 + i * (bw + 10)) << i;
    EXPECT_DOUBLE_EQ(buttons[i]->frame().size.width, bw);
    EXPECT_EQ(buttons[i]->frame().size.height, 41);
    EXPECT_EQ(buttons[i]->superview(), pop->bg);
  }
  // Title at 30, detail 5 below it, content part 10 in; card ends 86 below the content.
  const double title = lineHeight(18), detail = lineHeight(14);
  const double contentBottom = 10 + 30 + title + 5 + detail;
  EXPECT_DOUBLE_EQ(pop->containerV->frame().maxY(), contentBottom);
  EXPECT_DOUBLE_EQ(buttons[0]->frame().origin.y, contentBottom + 15);
  EXPECT_DOUBLE_EQ(pop->bg->frame().size.height, contentBottom + 86);
  EXPECT_DOUBLE_EQ(pop->bg->frame().origin.y, (568 - (contentBottom + 86)) / 2);
  // The card bounces in.
  const auto* bounce = pop->bg->layer().animationForKey("transform");
  ASSERT_TRUE(bounce);
  EXPECT_EQ(bounce->values, (std::vector<double>{0.01, 1.1, 0.9, 1}));
  EXPECT_EQ(bounce->keyTimes, (std::vector<double>{0.2, 0.5, 0.75, 1.0}));
  EXPECT_DOUBLE_EQ(bounce->duration, 0.4);

  ui::Screen::main().setIdiom(ui::Screen::Idiom::Pad);
  pop->setFrame({0, 0, 768, 1024});
  pop->layoutSubviews();
  EXPECT_EQ(pop->bg->frame().origin.x, 200);
  EXPECT_EQ(pop->bg->frame().size.width, 368);
}

TEST_F(RegisterViewsTest, LongDetailScrollsInsideAFixedArea) {
  auto pop = popWithButtons(1);
  pop->detailLabel()->setText(std::string(2000, 'x'));
  pop->layoutSubviews();
  auto scroll = pop->containerV->scrollView;
  EXPECT_EQ(scroll->frame().size.height, 150);
  EXPECT_GT(scroll->contentSize().height, 150);
  EXPECT_EQ(scroll->contentSize(), pop->detailLabel()->frame().size);
  EXPECT_DOUBLE_EQ(pop->containerV->frame().maxY(), 10 + scroll->frame().maxY());
}

TEST_F(RegisterViewsTest, IconPlacementAndDefaultButtons) {
  ui::Image::registerNamed("pop_icon", {100, 60});
  auto pop = std::make_shared<OVRegisterPopView>();
  pop->titleLable()->setText("标题");
  pop->setIconImage(ui::Image::named("pop_icon"));
  pop->show();
  auto c = pop->containerV;
  // Below the detail by default, the content ends at the icon.
  EXPECT_DOUBLE_EQ(c->iconView->frame().origin.y, c->scrollView->frame().maxY());
  EXPECT_DOUBLE_EQ(c->frame().size.height, c->iconView->frame().maxY());
  EXPECT_DOUBLE_EQ(c->iconView->frame().midX(), c->frame().size.width / 2);

  pop->setImgLocation(1);
  pop->layoutSubviews();
  EXPECT_EQ(c->iconView->frame().origin.y, 0);
  EXPECT_DOUBLE_EQ(c->titleLable->frame().origin.y, 60 + 15);
  EXPECT_DOUBLE_EQ(c->frame().size.height, c->scrollView->frame().maxY());

  // No custom buttons and no titles: no buttons, the card still ends 86 below.
  EXPECT_TRUE(pop->btns().empty());
  EXPECT_DOUBLE_EQ(pop->bg->frame().size.height, c->frame().maxY() + 86);

  // Default buttons: left cancels, right confirms; each removes the pop-up.
  int cancelled = 0, confirmed = 0;
  auto two = std::make_shared<OVRegisterPopView>();
  two->leftBtnTitle = "修改姓名";
  two->rightBtnTitle = "直接登录";
  two->cancleBlock = [&] { ++cancelled; };
  two->confirmBlock = [&] { ++confirmed; };
  two->show();
  ASSERT_EQ(two->btns().size(), 2u);
  EXPECT_EQ(two->btns()[0]->currentTitle(), "修改姓名");
  ASSERT_TRUE(ui::testing::tapButton(two, "直接登录"));
  EXPECT_EQ(confirmed, 1);
  EXPECT_FALSE(two->superview());

  auto closable = std::make_shared<OVRegisterPopView>();
  closable->leftBtnTitle = "取消";
  closable->rightBtnTitle = "好的";
  closable->cancleBlock = [&] { ++cancelled; };
  closable->setShowDeleteBtn(true);
  closable->show();
  ASSERT_EQ(closable->btns().size(), 1u);
  EXPECT_EQ(closable->btns()[0]->currentTitle(), "好的");
  EXPECT_EQ(closable->deleteBtn->frame(),
            ui::Rect(closable->containerV->frame().size.width - 35, 15, 20, 20));
  closable->deleteBtn->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(closable->superview());
}

TEST_F(RegisterViewsTest, ErrorViewScalesOnTallWindowsAndNeedsABlockToRetry) {
  struct Case {
    double height;
    double multiple;
  };
  for (Case c : {Case{568, 1}, Case{1000, 1}, Case{1024, 1024.0 / 480}}) {
    window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, c.height});
    window->makeKeyAndVisible();
    OVRegisterErrorView error({0, 0, 320, 480});
    EXPECT_DOUBLE_EQ(error.multiple, c.multiple) << c.height;
  }

  auto host = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
  auto error = std::make_shared<OVRegisterErrorView>(ui::Rect{0, 0, 320, 480});
  error->multiple = 1;
  error->setType(0);
  host->addSubview(error);
  EXPECT_EQ(error->label()->frame().size, ui::Size(200, 50));
  EXPECT_DOUBLE_EQ(error->label()->frame().origin.y, error->imageView()->frame().maxY() + 20);
  EXPECT_DOUBLE_EQ(error->imageView()->frame().midY(), 240 - 50);
  EXPECT_EQ(error->refreshBtn()->frame(),
            ui::Rect(20, error->label()->frame().maxY() + 20, 280, 50));

  error->refresh();
  EXPECT_EQ(error->superview(), host);  // no block: stays
  int retried = 0;
  error->blockRefresh = [&] { ++retried; };
  ASSERT_TRUE(ui::testing::tapButton(host, "点击重试"));
  EXPECT_EQ(retried, 1);
  EXPECT_FALSE(error->superview());
}

TEST_F(RegisterViewsTest, TwoLabelViewAndTextFieldGeometry) {
  ui::Image::registerNamed("row_icon", {20, 40});
  OVRegisterTwoLabelView row({0, 0, 300, 80});
  row.iconView->setImage(ui::Image::named("row_icon"));
  row.titleLable->setText("三年级二班");
  row.detailLabel->setText("王老师");
  row.layoutSubviews();
  EXPECT_EQ(row.iconView->frame(), ui::Rect(0, 0, 40, 80));  // scaled to the row's height
  const double th = lineHeight(24);
  EXPECT_EQ(row.titleLable->frame(), ui::Rect(40, 0, 260, th));
  // Taller than both texts: the detail takes the height under the title.
  EXPECT_DOUBLE_EQ(row.scrollView->frame().size.height, 80 - th);
  EXPECT_DOUBLE_EQ(row.scrollView->frame().maxY(), 80);

  OVRegisterTextField field({0, 0, 280, 50});
  EXPECT_EQ(field.textRectForBounds(field.bounds()), ui::Rect(20, 10, 240, 30));
  EXPECT_EQ(field.editingRectForBounds(field.bounds()), ui::Rect(20, 10, 240, 30));
}

TEST_F(RegisterViewsTest, BaseScreenGoesBackOneScreenPerSwipe) {
  auto root = std::make_shared<ui::ViewController>();
  auto first = std::make_shared<OVRegisterBaseController>();
  auto second = std::make_shared<OVRegisterBaseController>();
  auto nav = std::make_shared<ui::NavigationController>(root);
  window->setRootViewController(nav);
  nav->pushViewController(first, false);
  nav->pushViewController(second, false);
  auto view = second->view();
  EXPECT_EQ(view->backgroundColor(), ui::Color::whiteColor());
  ASSERT_TRUE(second->navigationItem().leftBarButtonItem());
  // The bottom picture spans the screen width at its aspect ratio.
  auto image = second->bottomBg->image();
  ASSERT_TRUE(image);
  EXPECT_DOUBLE_EQ(second->bottomBg->frame().size.height,
                   ui::Screen::main().bounds().size.width * image->size().height /
                       image->size().width);

  auto field = std::make_shared<ui::TextField>(ui::Rect{0, 0, 100, 30});
  view->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_EQ(view->gestureRecognizers().size(), 1u);
  ASSERT_TRUE(ui::testing::fireGesture(*view->gestureRecognizers()[0],
                                       ui::GestureRecognizer::State::Began, {1, 200}));
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(nav->topViewController(), first);
  EXPECT_EQ(nav->viewControllers().size(), 2u);
}

TEST_F(RegisterViewsTest, ResultDescriptionLeavesThePasswordOut) {
  OVRegisterResult result;
  result.userId = "30001";
  result.userMobile = "13800000001";
  result.password = "Secret#123";
  result.sessionKey = "sess-abc";
  std::string text = result.description();
  EXPECT_NE(text.find("30001"), std::string::npos);
  EXPECT_EQ(text.find("Secret#123"), std::string::npos);
  EXPECT_EQ(text.find("sess-abc"), std::string::npos);
}

}  // namespace
