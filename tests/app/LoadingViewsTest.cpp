/*
 * Checks three loading indicators: a panel shown and hidden by its caller, a view that spins once
 * it is attached to a window, and a shared overlay. SetUp gives each test a new key window and a
 * virtual clock, so tests move time with advance() instead of sleeping. The spinning view is
 * judged by its transform, read as quarter turns, and by the number of pending animations, which
 * shows whether its loop is running, doubled or stopped.
 */
#include <numbers>

#include "app/QDLoadingView.h"
#include "app/RotatingView.h"
#include "app/TLoadingView.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Window.h"
#include "tests/app/AppFrameFixture.h"

namespace {

class LoadingViewsTest : public AppFrameTest {
 protected:
  void SetUp() override {
    AppFrameTest::SetUp();
    dispatch::Clock::useVirtual();
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
  }
  static void advance(double s) { dispatch::Clock::advance(dispatch::seconds(s)); }
  // A view turned by three quarters reads as -1 here, not 3.
  static double turns(const ui::View& v) {
    // Quarter turns of the transform (atan2 wraps at half a revolution).
    return v.transform().angle() / (std::numbers::pi / 2);
  }
  std::shared_ptr<ui::Window> window;
};

TEST_F(LoadingViewsTest, LoadingViewLayoutShowAndHide) {
  auto view = std::make_shared<QDLoadingView>(ui::Rect(0, 64, 320, 400));
  EXPECT_TRUE(view->isHidden());
  EXPECT_EQ(view->imageViewBg->frame(), ui::Rect(0, 0, 320, 400));
  EXPECT_TRUE(view->imageViewBg->isUserInteractionEnabled());
  EXPECT_EQ(view->imageViewBg->image()->capInsets().left, 51);
  // Centred in the 320 x 400 panel: (320 - 159) / 2 = 80.5 and (400 - 120) / 2 = 140.
  EXPECT_EQ(view->imageViewLoading->frame(), ui::Rect(80.5, 140, 159, 120));
  EXPECT_EQ(view->imageViewLoading->animationImages().at(0)->name(), "loading0001.png");
  EXPECT_EQ(view->imageViewLoading->animationDuration(), 1.0);

  view->setBLoadingBg(false);
  view->showLoading();
  EXPECT_FALSE(view->isHidden());
  EXPECT_TRUE(view->imageViewLoading->isAnimating());
  EXPECT_EQ(view->imageViewBg->alpha(), 0);
  EXPECT_TRUE(view->imageViewBg->isUserInteractionEnabled());  // still blocks touches
  view->setBLoadingBg(true);
  EXPECT_EQ(view->imageViewBg->alpha(), 1);

  view->hideLoading();
  EXPECT_TRUE(view->isHidden());
  EXPECT_FALSE(view->imageViewLoading->isAnimating());
  view->showLoading();
  EXPECT_TRUE(view->imageViewLoading->isAnimating());
}

TEST_F(LoadingViewsTest, RotatingViewTurnsHalfARevolutionPerSecondOnceInAWindow) {
  auto rotating = std::make_shared<RotatingView>(ui::Rect(0, 0, 45, 45));
  EXPECT_FALSE(rotating->animating());
  window->addSubview(rotating);
  EXPECT_TRUE(rotating->animating());
  EXPECT_NEAR(turns(*rotating), 1, 1e-9);  // the first step's change applies at once
  advance(0.5);
  // Half a revolution may come back as +pi or -pi, so only the size is compared.
  EXPECT_NEAR(std::abs(turns(*rotating)), 2, 1e-9);
  advance(0.5);  // the loop starts over: a third quarter turn
  EXPECT_NEAR(turns(*rotating), -1, 1e-9);
  advance(0.5);
  EXPECT_NEAR(turns(*rotating), 0, 1e-9);
}

TEST_F(LoadingViewsTest, RotatingViewNeverRunsTwoLoopsAndRestartsAfterAnInterruption) {
  auto rotating = std::make_shared<RotatingView>(ui::Rect(0, 0, 45, 45));
  window->addSubview(rotating);
  // Leaving and re-entering the window while a step is pending must not start a second loop beside
  // the first.
  rotating->removeFromSuperview();
  window->addSubview(rotating);
  EXPECT_EQ(ui::testing::pendingAnimations(), 1u);
  advance(0.5);
  EXPECT_EQ(ui::testing::pendingAnimations(), 1u);

  ui::testing::interruptAnimations();
  // Draining the main queue lets the interruption be handled before the flag is read. After that,
  // even two more seconds start no new step.
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(rotating->animating());
  advance(2);
  EXPECT_EQ(ui::testing::pendingAnimations(), 0u);

  rotating->removeFromSuperview();  // moving to no window starts it again
  EXPECT_TRUE(rotating->animating());
  EXPECT_EQ(ui::testing::pendingAnimations(), 1u);
}

TEST_F(LoadingViewsTest, RotatingViewLeftAloneDuringItsLoopIsNotKeptAlive) {
  std::weak_ptr<RotatingView> weak;
  {
    auto rotating = std::make_shared<RotatingView>(ui::Rect(0, 0, 45, 45));
    weak = rotating;
    window->addSubview(rotating);
    // With the window out of the picture, a strong reference held by the loop would keep the weak
    // pointer below from expiring.
    rotating->removeFromSuperview();
  }
  EXPECT_TRUE(weak.expired());
  advance(1);  // the pending step finds no view and stops
  EXPECT_EQ(ui::testing::pendingAnimations(), 0u);
}

TEST_F(LoadingViewsTest, SharedOverlayKeepsOneAnimationAndOneMessageLabel) {
  auto overlay = TLoadingView::sharedView();
  EXPECT_EQ(overlay->frame(), ui::Rect(0, 0, 375, 667));
  auto frames = std::dynamic_pointer_cast<ui::ImageView>(overlay->viewWithTag(3333));
  ASSERT_TRUE(frames);
  // (375 - 225) / 2 = 75 and (667 - 200) / 2 = 233.5.
  EXPECT_EQ(frames->frame(), ui::Rect(75, 233.5, 225, 200));

  overlay->showLoadingWithMsg("请稍候");
  overlay->showLoadingWithMsg("马上就好");
  // An empty message keeps the previous text, so the label still reads as the second call left it.
  overlay->showLoadingWithMsg("");
  EXPECT_EQ(ui::testing::findByTag(overlay, 3333).size(), 1u);
  auto labels = ui::testing::findByTag(overlay, 3334);
  ASSERT_EQ(labels.size(), 1u);
  auto label = std::dynamic_pointer_cast<ui::Label>(labels[0]);
  EXPECT_EQ(label->text(), "马上就好");
  // The label begins 10 points below the frames: 233.5 + 200 + 10 = 443.5.
  EXPECT_EQ(label->frame(), ui::Rect(0, 443.5, 375, 30));
}

}  // namespace
