/*
 * Checks the ask dialog: its layout on a 375 x 667 window, its buttons and blocks, and how it
 * leaves the window. A caller sets texts, icon or buttons first and then calls show(), which lays
 * out title and scrolling detail in a container, sizes the card round it and puts the dialog on
 * the window. While shown, the window keeps the dialog alive; hide() or a default button takes it
 * off again.
 */
#include "app/Common/TMyPopAskView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ScrollView.h"
#include "tests/app/AppViewsFixture.h"

namespace {

using PopAskViewTest = AppViewsTest;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

// Window 375 x 667: the card is 355 wide, the container 295.
TEST_F(PopAskViewTest, TitleOnlyDialogLayout) {
  auto ask = std::make_shared<TMyPopAskView>();
  ask->titleLable()->setText("确定退出此账号吗？");  // 9 x 20 points wide, 24 high
  ask->show();

  EXPECT_EQ(ask->superviewPtr(), window.get());
  EXPECT_EQ(ask->frame(), window->bounds());
  EXPECT_EQ(ask->cover()->frame(), ask->bounds());
  auto c = ask->containerV();
  EXPECT_EQ(c->frame(), ui::Rect(30, 20, 295, 34));
  EXPECT_EQ(c->titleLable()->frame(), ui::Rect(0, 0, 295, 24));
  EXPECT_EQ(c->scrollView()->frame(), ui::Rect(0, 24, 295, 10));
  // The card adds 111 points to the container: 20 above it, 25 below it, 51 for the buttons and 15
  // under them. So 34 + 111 = 145, and the card is centred in the window at y = 261.
  EXPECT_EQ(ask->bg()->frame(), ui::Rect(10, (667 - 145) / 2.0, 355, 145));

  auto& btns = ask->btns();
  ASSERT_EQ(btns.size(), 2u);
  // The width is (355 - 2 x 15 - 13) / 2 = 156, and the second button starts at 15 + 156 + 13 =
  // 184.
  EXPECT_EQ(btns[0]->frame(), ui::Rect(15, 79, 156, 51));
  EXPECT_EQ(btns[1]->frame(), ui::Rect(184, 79, 156, 51));
  EXPECT_EQ(btns[0]->titleForState(ui::kControlStateNormal), "取消");
  EXPECT_EQ(btns[0]->layer().borderWidth, 2);
  EXPECT_EQ(btns[1]->titleForState(ui::kControlStateNormal), "确定");
  EXPECT_EQ(btns[1]->backgroundImageForState(ui::kControlStateHighlighted)->name(),
            "btn_confirm_highlighted");
  EXPECT_EQ(btns[0]->superviewPtr(), ask->bg().get());

  const ui::LayerAnimation* open = ask->bg()->layer().animationForKey("transform");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->duration, 0.4);
  EXPECT_EQ(open->values, (std::vector<double>{0.01, 1.1, 0.9, 1.0}));
  EXPECT_EQ(open->keyTimes, (std::vector<double>{0.2, 0.5, 0.75, 1.0}));
  EXPECT_EQ(open->timingFunctions.size(), 3u);
}

TEST_F(PopAskViewTest, ShortDetailSitsAtTheTopLeftAligned) {
  auto ask = std::make_shared<TMyPopAskView>();
  ask->detailLabel()->setText("网络不给力");  // one line, 17 high
  ask->show();
  auto c = ask->containerV();
  EXPECT_EQ(c->titleLable()->frame().height(), 0);
  EXPECT_EQ(c->frame().height(), 27);
  EXPECT_EQ(c->scrollView()->frame(), ui::Rect(0, 0, 295, 27));
  EXPECT_NE(ask->detailLabel()->textAlignment(), ui::TextAlignment::Center);
  EXPECT_EQ(ask->bg()->frame().height(), 27 + 111);
}

TEST_F(PopAskViewTest, LongDetailScrollsInsideTwoHundredTwentyPoints) {
  auto ask = std::make_shared<TMyPopAskView>();
  ask->titleLable()->setText("提示");  // 24 high
  // 21 characters of 14 points per 295-point line, 17 points a line: 15 lines.
  ask->detailLabel()->setText(repeat("很", 315));
  ask->show();
  auto c = ask->containerV();
  auto scroll = c->scrollView();
  // With both texts set, a 10-point gap follows the title, so the scroll area starts at 34. The
  // text needs 15 x 17 = 255 points but the visible height stops at 220, which leaves 35 to
  // scroll.
  EXPECT_EQ(scroll->frame(), ui::Rect(0, 34, 295, 220));
  EXPECT_EQ(scroll->contentSize(), (ui::Size{295, 255}));
  EXPECT_EQ(c->frame().height(), 24 + 220 + 10);
  EXPECT_EQ(ask->bg()->frame().height(), 254 + 111);
}

TEST_F(PopAskViewTest, ButtonRowsOfOneToThree) {
  struct Case {
    size_t n;
    double width;
  };
  // Margins of 15 on both sides and gaps of 13 come off the 355-point card first: one button gets
  // 325, three get 299 / 3, about 99.67 each.
  for (const Case& c : {Case{1, 325}, Case{2, 156}, Case{3, (355 - 30 - 26) / 3.0}}) {
    auto ask = std::make_shared<TMyPopAskView>();
    ask->titleLable()->setText("更新");
    std::vector<std::shared_ptr<ui::Button>> row;
    for (size_t i = 0; i < c.n; ++i)
      row.push_back(std::make_shared<ui::Button>());
    ask->setBtns(row);
    ask->show();
    double hb = ask->bg()->frame().height();
    for (size_t i = 0; i < c.n; ++i) {
      EXPECT_DOUBLE_EQ(row[i]->frame().x(), 15 + static_cast<double>(i) * (c.width + 13)) << c.n;
      EXPECT_DOUBLE_EQ(row[i]->frame().width(), c.width) << c.n;
      EXPECT_EQ(row[i]->frame().y(), hb - 66);
      EXPECT_EQ(row[i]->superviewPtr(), ask->bg().get());
    }
    ask->hide();
  }
}

TEST_F(PopAskViewTest, CallerButtonsKeepOnlyTheirOwnActions) {
  auto ask = std::make_shared<TMyPopAskView>();
  ask->titleLable()->setText("请更新到最新版本");
  int taps = 0;
  auto update = std::make_shared<ui::Button>();
  update->setTitle("立即更新", ui::kControlStateNormal);
  update->addTarget(
      nullptr, [&](ui::Control&) { ++taps; }, ui::kControlEventTouchUpInside);
  // Buttons passed in replace the default pair and get no closing action, so a caller that wants
  // the dialog closed must do it in its own target.
  ask->setBtns({update});
  ask->show();
  EXPECT_TRUE(ui::testing::tap(update));
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(ask->superviewPtr(), window.get());  // a forced dialog never closes
}

TEST_F(PopAskViewTest, ButtonsRunTheirBlockThenClose) {
  for (bool confirm : {false, true}) {
    std::weak_ptr<TMyPopAskView> weak;
    std::vector<std::string> calls;
    {
      auto ask = std::make_shared<TMyPopAskView>();
      weak = ask;
      // An empty title and the literal text "(null)" are both ignored, so the default titles stay.
      ask->setLeftBtnTitle("");
      ask->setRightBtnTitle("(null)");
      ask->cancleBlock = [&] { calls.push_back("cancel"); };
      ask->confirmBlock = [&] {
        // Records whether the dialog is still on the window when the block runs. For confirm it
        // is, so closing comes after the block.
        calls.push_back(weak.lock()->superviewPtr() ? "confirm-shown" : "confirm-gone");
      };
      ask->show();
      EXPECT_EQ(ask->btns()[0]->titleForState(ui::kControlStateNormal), "取消");
      EXPECT_EQ(ask->btns()[1]->titleForState(ui::kControlStateNormal), "确定");
    }
    auto ask = weak.lock();
    // The dimmed area around the dialog swallows a tap.
    EXPECT_TRUE(ui::testing::tapAt(ask->cover(), {187.5, 60}));
    EXPECT_EQ(ask->superviewPtr(), window.get());
    EXPECT_TRUE(calls.empty());
    auto button = ask->btns()[confirm ? 1 : 0];
    // Gives up the local reference before the tap, so that closing must free the dialog. The
    // button still held here does not keep it alive.
    ask.reset();
    EXPECT_TRUE(ui::testing::tap(button));
    EXPECT_EQ(calls, std::vector<std::string>{confirm ? "confirm-shown" : "cancel"});
    EXPECT_TRUE(weak.expired());
  }
}

TEST_F(PopAskViewTest, DialogWithoutBlocksJustCloses) {
  auto ask = std::make_shared<TMyPopAskView>();
  ask->show();
  EXPECT_TRUE(ui::testing::tap(ask->btns()[1]));
  EXPECT_EQ(ask->superviewPtr(), nullptr);
  ask->show();  // shown again: re-added with the animation replayed
  EXPECT_EQ(ask->superviewPtr(), window.get());
  EXPECT_EQ(ask->bg()->layer().addedAnimations().size(), 2u);
  ask->hide();
  EXPECT_EQ(ask->superviewPtr(), nullptr);
}

TEST_F(PopAskViewTest, IconScalesToTheContainerHeight) {
  ui::Image::registerNamed("pop_icon", {40, 20});
  auto ask = std::make_shared<TMyPopAskView>();
  ask->setIconImage(ui::Image::named("pop_icon"));
  ask->titleLable()->setText("提示");
  ask->show();
  // First pass at 10 points: the icon keeps 40 x 20; the title pushes the
  // container to 34, where the icon is scaled to 68 x 34.
  auto c = ask->containerV();
  EXPECT_EQ(c->frame().height(), 34);
  // The icon is twice as wide as it is high, so a height of 34 gives 68. The texts then start at
  // 68 and keep 295 - 68 = 227.
  EXPECT_EQ(c->iconView()->frame(), ui::Rect(0, 0, 68, 34));
  EXPECT_EQ(c->titleLable()->frame(), ui::Rect(68, 0, 227, 24));
  EXPECT_EQ(c->scrollView()->frame(), ui::Rect(68, 24, 227, 10));
}

TEST_F(PopAskViewTest, BackImageViewPieces) {
  auto back = std::make_shared<TMyPopBackImageView>(ui::Rect(0, 0, 300, 200));
  back->layoutSubviews();
  // The centre piece is 58 wide and the sides share the rest: (300 - 58) / 2 = 121, with the right
  // one starting at 121 + 58 = 179.
  EXPECT_EQ(back->bgCenter()->frame(), ui::Rect(121, 0, 58, 200));
  EXPECT_EQ(back->bgLeft()->frame(), ui::Rect(0, 0, 121, 173.5));
  EXPECT_EQ(back->bgRight()->frame(), ui::Rect(179, 0, 121, 173.5));
  EXPECT_EQ(back->bgLeft()->image()->name(), "my_pop_left");
  EXPECT_FALSE(back->bgImageView());
}

}  // namespace
