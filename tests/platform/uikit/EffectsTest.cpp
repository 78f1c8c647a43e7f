// Animations, HUDs and keyboard notifications on the virtual clock.
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusHUD.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/View.h"

namespace {

using Effects = UiTest;

TEST_F(Effects, AnimationAppliesAtOnceAndCompletesAfterItsDuration) {
  auto v = std::make_shared<ui::View>(ui::Rect(0, 0, 10, 10));
  std::vector<bool> done;
  ui::View::animateWithDuration(
      0.3, [&] { v->setAlpha(0); }, [&](bool f) { done.push_back(f); });
  EXPECT_EQ(v->alpha(), 0);  // changed at once
  // The two steps add up to exactly 0.3 s, so the completion is shown to come at the end of the
  // duration and not before.
  advance(0.29);
  EXPECT_TRUE(done.empty());  // a tap now still sees the animation running
  advance(0.01);
  EXPECT_EQ(done, std::vector<bool>{true});

  // Delay adds to the wait; interrupting reports unfinished.
  ui::View::animateWithDuration(0.5, 0.2, ui::kAnimationOptionCurveLinear, nullptr,
                                [&](bool f) { done.push_back(f); });
  // Delay and duration make 0.7 s, so at 0.6 s the animation is still pending and can be
  // interrupted.
  advance(0.6);
  EXPECT_EQ(done.size(), 1u);
  ui::testing::interruptAnimations();
  EXPECT_EQ(done, (std::vector<bool>{true, false}));
  // This runs well past the 0.7 s mark, where the original completion would have fired had the
  // interruption not dropped it.
  advance(1);
  EXPECT_EQ(done.size(), 2u);  // no second call

  // With animations off the completion comes on the next pass of the loop.
  ui::View::setAnimationsEnabled(false);
  ui::View::animateWithDuration(5, nullptr, [&](bool f) { done.push_back(f); });
  // The clock is not advanced here. One pass of the loop is enough, so the 5 s duration is
  // ignored.
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(done.size(), 3u);
  auto h = ui::testing::animationHistory();
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[1].options, ui::kAnimationOptionCurveLinear);
  EXPECT_FALSE(h[2].animated);
}

TEST_F(Effects, StatusHudMarksDismissThemselvesAndAreRecorded) {
  ui::StatusHUD::showWithStatus("加载中");
  EXPECT_TRUE(ui::StatusHUD::isVisible());
  ui::StatusHUD::showErrorWithStatus("网络连接失败，请检查您的网络连接。");  // 17 units: 1.52 s
  // The two steps stop at 1.51 s and 1.53 s, just either side of the dismissal time.
  advance(1.51);
  EXPECT_TRUE(ui::StatusHUD::isVisible());
  advance(0.02);
  EXPECT_FALSE(ui::StatusHUD::isVisible());
  // A newer HUD is not taken away by an older mark's timer.
  ui::StatusHUD::showSuccessWithStatus("ok");
  // Replacing the success mark writes no dismissal for it, so "success:ok" is followed directly by
  // "show:again" in the history.
  ui::StatusHUD::showWithStatus("again");
  advance(10);
  EXPECT_TRUE(ui::StatusHUD::isVisible());
  ui::StatusHUD::dismiss();
  std::vector<std::string> actions;
  for (auto& e : ui::testing::hudHistory())
    actions.push_back(e.action + ":" + e.text);
  EXPECT_EQ(actions,
            (std::vector<std::string>{"show:加载中", "error:网络连接失败，请检查您的网络连接。",
                                      "dismiss:网络连接失败，请检查您的网络连接。", "success:ok",
                                      "show:again", "dismiss:again"}));
}

TEST_F(Effects, ProgressHudsPerViewWithDelayedHideAndHideAll) {
  auto host = std::make_shared<ui::View>(ui::Rect(0, 0, 375, 667));
  auto toast = ui::ProgressHUD::showHUDAddedTo(host, true);
  toast->mode = ui::ProgressHUD::Mode::Text;
  toast->labelText = "已复制";
  toast->removeFromSuperViewOnHide = true;
  toast->show(true);
  // Only the toast gets a timed hide. The loading HUD added next to the same view must outlive it.
  toast->hide(true, 2.0);
  auto loading = ui::ProgressHUD::showHUDAddedTo(host, true);
  // With two HUDs on the view, the lookup returns the one added last.
  EXPECT_EQ(ui::ProgressHUD::HUDForView(host), loading);
  advance(2.0);
  EXPECT_EQ(toast->superview(), nullptr);
  EXPECT_EQ(ui::ProgressHUD::allHUDsForView(host).size(), 1u);
  // The result is the number of HUDs hidden. The toast has already left, so just the loading one
  // counts, and the single hide that follows finds nothing.
  EXPECT_EQ(ui::ProgressHUD::hideAllHUDsForView(host, true), 1);
  EXPECT_TRUE(host->subviews().empty());
  EXPECT_FALSE(ui::ProgressHUD::hideHUDForView(host, true));
  EXPECT_EQ(ui::testing::toastHistory(), std::vector<std::string>{"已复制"});
  // A HUD re-shown before its delayed hide keeps showing.
  auto again = ui::ProgressHUD::showHUDAddedTo(host, false);
  again->hide(true, 1.0);
  // Showing again cancels the hide due at 1.0 s. The clock then runs to 1.5 s to prove that the
  // old timer has no effect.
  again->show(true);
  advance(1.5);
  EXPECT_TRUE(again->isShowing());
}

TEST_F(Effects, KeyboardAndTextViewNotifications) {
  ui::Screen::main().setSize(320, 480);
  std::vector<ns::Notification> seen;
  auto& nc = ns::NotificationCenter::defaultCenter();
  // The address of this variable stands for all three observers, so one removal at the end drops
  // them together. They capture local variables by reference and the center is shared, so they
  // must not stay registered after the test.
  int owner = 0;
  for (auto* name : {ui::kKeyboardWillShowNotification, ui::kKeyboardWillHideNotification,
                     ui::kTextViewTextDidChangeNotification})
    nc.addObserver(
        name, [&](const ns::Notification& n) { seen.push_back(n); }, &owner);

  ui::Keyboard::postWillShow(252, 0.01);
  ui::Keyboard::postWillHide(252, 0.25);
  ASSERT_EQ(seen.size(), 2u);
  // The end frame follows from the screen height: shown, the top is 480 - 252 = 228; hidden, it is
  // 480, just below the screen.
  EXPECT_EQ(ui::Keyboard::frameEnd(seen[0].userInfo), ui::Rect(0, 228, 320, 252));
  EXPECT_DOUBLE_EQ(ui::Keyboard::animationDuration(seen[0].userInfo), 0.01);
  EXPECT_EQ(ui::Keyboard::frameEnd(seen[1].userInfo), ui::Rect(0, 480, 320, 252));
  // Malformed payloads read as missing.
  EXPECT_FALSE(
      ui::Keyboard::frameEnd(ns::Value::dict({{ui::kKeyboardFrameEndUserInfoKey, "{{1, 2}"}})));
  EXPECT_EQ(ui::Keyboard::animationDuration(ns::Value()), 0);

  auto window = std::make_shared<ui::Window>();
  window->makeKeyAndVisible();
  auto tv = std::make_shared<ui::TextView>(ui::Rect(0, 0, 200, 40));
  window->addSubview(tv);
  tv->setText("set in code");  // no notification
  EXPECT_TRUE(ui::testing::type(tv, "ab"));  // typing raises the keyboard first
  // Two keyboard notifications came earlier. Typing adds one will-show and one text change per
  // character, 2 + 1 + 2 = 5, which also proves that setting the text in code posted nothing.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[2].name, ui::kKeyboardWillShowNotification);
  EXPECT_EQ(seen[4].object.objectAs<ui::TextView>(), tv);
  EXPECT_EQ(tv->text(), "set in codeab");
  nc.removeObserver(&owner);
}

}  // namespace
