/*
 * Checks TErrorView, the placeholder shown in place of content, by building it with a kind number
 * and reading back its icon, text, button and frames. It has two forms: a fixed one, where the
 * kind alone decides everything, and a message one, where the caller supplies text and button
 * title. Further tests follow a tap on retry through refreshBlock to the view's removal, and check
 * the title setters and the badge layout of TStudyBtn, the button used by kind 8.
 */
#include "app/Common/TErrorView.h"
#include "app/Common/TStudyBtn.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "tests/app/AppViewsFixture.h"

namespace {

using ErrorViewTest = AppViewsTest;

// The content area below the base screen's 64-point strip.
const ui::Rect kArea(0, 64, 375, 603);

// Having a button and storing it are separate facts. Kind 0 shows one that noDataButton() does not
// return, so it must be searched for in the view tree; kind 3 has none at all.
TEST_F(ErrorViewTest, FixedKindsShowTheirIconTextAndButton) {
  struct Case {
    int32_t type;
    const char* icon;
    const char* text;
    bool storesButton;
    bool hasButton;
  };
  for (const Case& c : {
           Case{0, "nework_error_icon", "当前网络不畅，请检查您的设置或稍后重试", false, true},
           Case{1, "icon_common_network_nodata", "暂无数据~", true, true},
           Case{3, "icon_common_network_error@2x.png", "加入班级后才能看到排行榜~", false, false},
           Case{8, "icon_common_network_nodata@2x.png", "内容没加载出来哦~", true, true},
       }) {
    auto view = std::make_shared<TErrorView>(kArea, c.type);
    // Adds the kind to failure messages, which would otherwise look alike for every case.
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(view->iconView());
    EXPECT_EQ(view->iconView()->image()->name(), c.icon);
    EXPECT_EQ(view->textLabel()->text(), c.text);
    EXPECT_EQ(static_cast<bool>(view->noDataButton()), c.storesButton);
    EXPECT_EQ(!ui::testing::findAll<ui::Button>(view).empty(), c.hasButton);
    EXPECT_EQ(static_cast<bool>(view->bgImage), c.type == 0);
    EXPECT_EQ(view->backgroundColor(), ui::Color::clearColor());
  }
}

TEST_F(ErrorViewTest, NotLoadedKindStacksIconTextAndRetry) {
  auto view = std::make_shared<TErrorView>(kArea, 8);
  // A 223-point block centred in 603 points.
  EXPECT_EQ(view->iconView()->frame(), ui::Rect(128.5, 190, 115, 118));
  // Below the centred start at (603 - 223) / 2 = 190, the text sits 10 points under the 118-point
  // icon: 190 + 118 + 10 = 318. The button follows 16 points under the 30-point text, at 364.
  EXPECT_EQ(view->textLabel()->frame(), ui::Rect(0, 318, 375, 30));
  EXPECT_EQ(view->noDataDetailLabel(), view->textLabel());
  auto button = std::dynamic_pointer_cast<TStudyBtn>(view->noDataButton());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->frame(), ui::Rect(20, 364, 335, 54));
  EXPECT_EQ(button->type, 2);
  EXPECT_EQ(button->titleForState(ui::kControlStateNormal), "点击重新加载");
  EXPECT_EQ(button->imageForState(ui::kControlStateNormal)->name(), "refresh_icon");
  EXPECT_FALSE(button->intImageView);  // no bean badge

  auto noNetwork = std::make_shared<TErrorView>(kArea, 0);
  // Kind 0 uses a wider gap and a lower label: 190 + 118 + 30 = 338, then 338 + 20 + 16 = 374 for
  // its button.
  EXPECT_EQ(noNetwork->textLabel()->frame(), ui::Rect(0, 338, 375, 20));
  EXPECT_TRUE(noNetwork->bgImage->isHidden());
  auto plain = ui::testing::findAll<ui::Button>(noNetwork);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0]->frame(), ui::Rect(12, 374, 351, 20));

  auto noClass = std::make_shared<TErrorView>(kArea, 3);
  // Only the icon is centred here, then raised by 30 points: 242.5 - 30 = 212.5.
  EXPECT_EQ(noClass->iconView()->frame().y(), (603 - 118) / 2.0 - 30);
}

// The order matters: the block runs while the view is still in its host, and removal comes after.
// The removal then destroys the view.
TEST_F(ErrorViewTest, RetryRunsTheBlockThenRemovesTheView) {
  auto host = std::make_shared<ui::View>(ui::Rect(0, 0, 375, 667));
  window->addSubview(host);
  std::weak_ptr<TErrorView> weak;
  int runs = 0;
  bool attachedDuringBlock = false;
  {
    // Created in its own scope so that the host ends up as the only owner. The block reaches the
    // view through the weak pointer, as a strong capture would make the view own itself and never
    // be freed.
    auto view = std::make_shared<TErrorView>(kArea, 8);
    weak = view;
    view->refreshBlock = [&] {
      ++runs;
      attachedDuringBlock = weak.lock() && weak.lock()->superviewPtr() == host.get();
    };
    host->addSubview(view);
  }
  ASSERT_TRUE(ui::testing::tap(weak.lock()->noDataButton()));
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(attachedDuringBlock);
  EXPECT_TRUE(host->subviews().empty());
  EXPECT_TRUE(weak.expired());
}

// Without a refreshBlock the tap is still delivered, but the view stays, so the user is not left
// with an empty area and nothing loading.
TEST_F(ErrorViewTest, RetryWithoutBlockLeavesTheView) {
  auto view = std::make_shared<TErrorView>(kArea, 0);
  window->addSubview(view);
  auto button = ui::testing::findAll<ui::Button>(view).at(0);
  EXPECT_TRUE(ui::testing::tap(button));
  EXPECT_EQ(view->superviewPtr(), window.get());
}

TEST_F(ErrorViewTest, MessageFormShowsCallerTextAndButtonTitle) {
  auto eight = std::make_shared<TErrorView>(kArea, 8, "没有可以播放的内容哦～", "点击重新加载");
  EXPECT_EQ(eight->noDataDetailLabel()->text(), "没有可以播放的内容哦～");
  ASSERT_TRUE(eight->noDataButton());
  // In the message form the button is placed from the bottom edge, not under the text: 603 - 84 =
  // 519, which leaves 30 points below its 54.
  EXPECT_EQ(eight->noDataButton()->frame(), ui::Rect(20, 603 - 84, 335, 54));
  EXPECT_EQ(eight->noDataButton()->titleForState(ui::kControlStateNormal), "点击重新加载");
  EXPECT_EQ(eight->noDataButton()->backgroundImageForState(ui::kControlStateNormal)->name(),
            "btn_study_do.png");

  auto empty = std::make_shared<TErrorView>(kArea, 1, "暂时没有新消息哦", "");
  // The same kind has another icon in this form: the fixed one uses icon_common_network_nodata.
  EXPECT_EQ(empty->iconView()->image()->name(), "notice_empty_icon");
  EXPECT_EQ(empty->noDataDetailLabel()->textColor().hexString(), "#b7b8bd");
  EXPECT_TRUE(ui::testing::findAll<ui::Button>(empty).empty());

  auto zero = std::make_shared<TErrorView>(kArea, 0, "加载失败", "重试");
  // This gives 333, 5 points higher than the 338 of the fixed form.
  EXPECT_EQ(zero->textLabel()->frame().y(), 190 + 118 + 25);
  EXPECT_EQ(zero->bgImage->image()->name(), "study_studyrecord.png");
  EXPECT_FALSE(zero->noDataButton());

  auto two = std::make_shared<TErrorView>(kArea, 2, "m", "b");
  // Searched for in the tree, so the check does not depend on whether this kind stores its button.
  auto buttons = ui::testing::findAll<ui::Button>(two);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0]->frame(), ui::Rect(20, 603 - 55, 335, 45));
  EXPECT_EQ(buttons[0]->layer().cornerRadius, 10);
}

// Neither constructor rejects an unknown kind; both leave a view without subviews.
TEST_F(ErrorViewTest, UnknownKindIsAnEmptyClearView) {
  for (int32_t type : {5, -1}) {
    auto view = std::make_shared<TErrorView>(kArea, type);
    EXPECT_TRUE(view->subviews().empty());
    auto msg = std::make_shared<TErrorView>(kArea, type, "x", "y");
    EXPECT_TRUE(msg->subviews().empty());
  }
}

// The text is remembered even when the kind has no label for it: kind 3 returns the new no-data
// title but keeps showing its class text, which only setNoClassTitle changes.
TEST_F(ErrorViewTest, TitleSettersOnlyTouchExistingLabels) {
  auto noClass = std::make_shared<TErrorView>(kArea, 3);
  noClass->setNoDataTitle("别的");
  EXPECT_EQ(noClass->noDataTitle(), "别的");
  EXPECT_EQ(noClass->textLabel()->text(), "加入班级后才能看到排行榜~");
  noClass->setNoClassTitle("先加入班级");
  EXPECT_EQ(noClass->textLabel()->text(), "先加入班级");

  auto empty = std::make_shared<TErrorView>(kArea, 1);
  empty->setNoDataTitle("空空如也");
  EXPECT_EQ(empty->textLabel()->text(), "空空如也");
}

// The badge picture ends at 5 + 14 = 19, where the number starts; its width of 79 stops 2 points
// short of the button's 100. Longer numbers shrink to fit.
TEST_F(ErrorViewTest, StudyButtonBadgeLayout) {
  auto button = TStudyBtn::initFrame(ui::Rect(0, 0, 100, 30));
  EXPECT_EQ(button->intImageView->frame(), ui::Rect(5, 5, 14, 15));
  EXPECT_EQ(button->intImageView->image()->name(), "btn_study_xuedou_int.png");
  EXPECT_EQ(button->intLabel->frame(), ui::Rect(19, 2, 79, 20));
  EXPECT_TRUE(button->intLabel->adjustsFontSizeToFitWidth());
}

}  // namespace
