// A finger on the screen: controls pressed and let go, page dots, views that
// take touches, the tab in view tapped again, the background's time limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiFixture.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/PageControl.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace {

using Touches = UiTest;
using Phase = ui::testing::TouchPhase;

struct PressCase {
  const char* what;
  std::vector<std::pair<Phase, ui::Point>> touches;  // window points
  std::vector<std::string> events;                     // "+": highlighted then
  bool highlightedAfter;
};

// The control is highlighted from touch down until the finger lifts; it
// follows the finger across its edge (with the phone's slop of 70 points),
// and lifting decides inside or outside.
TEST_F(Touches, AControlIsHighlightedWhilePressed) {
  auto window = std::make_shared<ui::Window>();
  window->makeKeyAndVisible();
  const ui::Point mid{150, 315};  // the button's middle
  const ui::Point near{150, 250};  // above it, within the slop
  const ui::Point far{150, 100};   // well off it
  const PressCase cases[] = {
      {"tap", {{Phase::Began, mid}, {Phase::Ended, mid}}, {"down+", "upInside"}, false},
      {"held", {{Phase::Began, mid}}, {"down+"}, true},
      {"slid off and back",
       {{Phase::Began, mid}, {Phase::Moved, near}, {Phase::Moved, far}, {Phase::Moved, mid},
        {Phase::Ended, mid}},
       {"down+", "in+", "exit", "out", "enter+", "in+", "upInside"},
       false},
      {"let go outside",
       {{Phase::Began, mid}, {Phase::Moved, far}, {Phase::Ended, far}},
       {"down+", "exit", "out", "upOutside"},
       false},
      {"cancelled", {{Phase::Began, mid}, {Phase::Cancelled, mid}}, {"down+", "cancel"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = std::make_shared<ui::Button>(ui::Rect(100, 300, 100, 30));
    window->addSubview(b);
    auto log = std::make_shared<std::vector<std::string>>();
    for (uint64_t event = 1; event <= ui::kControlEventTouchCancel; event <<= 1)
      b->addTarget(
          nullptr,
          [log, event](ui::Control& control) {
            static const std::pair<uint64_t, const char*> names[] = {
                {ui::kControlEventTouchDown, "down"},
                {ui::kControlEventTouchDragInside, "in"},
                {ui::kControlEventTouchDragOutside, "out"},
                {ui::kControlEventTouchDragEnter, "enter"},
                {ui::kControlEventTouchDragExit, "exit"},
                {ui::kControlEventTouchUpInside, "upInside"},
                {ui::kControlEventTouchUpOutside, "upOutside"},
                {ui::kControlEventTouchCancel, "cancel"}};
            for (const auto& [bit, name] : names)
              if (bit == event)
                log->push_back(std::string(name) + (control.isHighlighted() ? "+" : ""));
          },
          event);
    for (const auto& [phase, at] : c.touches)
      ui::testing::touchAt(b, phase, at);
    EXPECT_EQ(*log, c.events);
    EXPECT_EQ(b->isHighlighted(), c.highlightedAfter);
    b->removeFromSuperview();
  }
  // ui::testing::tap is a touch down and up at the middle; a disabled
  // control takes no touch.
  auto b = std::make_shared<ui::Button>(ui::Rect(0, 0, 40, 40));
  window->addSubview(b);
  std::vector<bool> highlighted;
  b->addTarget(
      nullptr, [&](ui::Control& c) { highlighted.push_back(c.isHighlighted()); },
      ui::kControlEventTouchDown | ui::kControlEventTouchUpInside);
  EXPECT_TRUE(ui::testing::tap(b));
  EXPECT_EQ(highlighted, (std::vector<bool>{true, false}));
  b->setEnabled(false);
  ui::testing::touchAt(b, Phase::Began, {20, 20});
  EXPECT_FALSE(b->isHighlighted());
  EXPECT_EQ(highlighted.size(), 2u);
}

// A tap on the dots turns one page: forward on the right half, back on the
// left, with ValueChanged only when the page changed.
TEST_F(Touches, PageDotsTurnThePageTheyAreTappedOn) {
  auto window = std::make_shared<ui::Window>();
  window->makeKeyAndVisible();
  auto dots = std::make_shared<ui::PageControl>(ui::Rect(0, 600, 320, 37));
  dots->setNumberOfPages(3);
  window->addSubview(dots);
  std::vector<int64_t> changes;
  dots->addTarget(
      nullptr, [&](ui::Control& c) { changes.push_back(static_cast<ui::PageControl&>(c).currentPage()); },
      ui::kControlEventValueChanged);
  auto tapAt = [&](double x) {
    ui::testing::touchAt(dots, Phase::Began, {x, 618});
    ui::testing::touchAt(dots, Phase::Ended, {x, 618});
  };
  for (double x : {300.0, 200.0, 300.0, 20.0})
    tapAt(x);
  EXPECT_EQ(changes, (std::vector<int64_t>{1, 2, 1}));
  EXPECT_EQ(dots->currentPage(), 1);
}

class TouchedView : public ui::View {
 public:
  void touchesBegan(const std::vector<ui::Touch>&) override {}
};
class TouchedScreen : public ui::ViewController {
 public:
  void touchesEnded(const std::vector<ui::Touch>&) override {}
};

TEST_F(Touches, ClassesThatHandleTouchesAreKnown) {
  EXPECT_FALSE(ui::View().handlesTouches());
  EXPECT_FALSE(ui::ViewController().handlesTouches());
  EXPECT_TRUE(TouchedView().handlesTouches());
  EXPECT_TRUE(TouchedScreen().handlesTouches());
  EXPECT_TRUE(ui::Button().handlesTouches());  // controls track their touches
}

// A tap on the tab in view takes its navigation stack back to its first
// screen; a tap on another tab leaves that tab's stack as it is.
TEST_F(Touches, TheTabInViewTappedAgainGoesBackToItsFirstScreen) {
  auto window = std::make_shared<ui::Window>();
  auto tabs = std::make_shared<ui::TabBarController>();
  auto first = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
  auto second = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
  tabs->setViewControllers({first, second});
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  first->pushViewController(std::make_shared<ui::ViewController>(), false);
  second->pushViewController(std::make_shared<ui::ViewController>(), false);
  EXPECT_TRUE(ui::testing::tapTab(tabs, 1));
  EXPECT_EQ(second->viewControllers().size(), 2u);
  EXPECT_TRUE(ui::testing::tapTab(tabs, 1));
  EXPECT_EQ(second->viewControllers().size(), 1u);
  EXPECT_EQ(first->viewControllers().size(), 2u);
}

// In the background the tasks still running when the system's time runs out
// (180 s on the clock) are expired; coming back in time spares them.
TEST_F(Touches, BackgroundTasksExpireWhenTheBackgroundTimeRunsOut) {
  auto& app = ui::Application::shared();
  int expired = 0;
  ui::Application::BackgroundTaskIdentifier task = ui::Application::kInvalidBackgroundTask;
  auto begin = [&] {
    task = app.beginBackgroundTaskWithExpirationHandler([&] {
      ++expired;
      app.endBackgroundTask(task);
    });
  };
  begin();
  app.enterBackground();
  advance(179);
  EXPECT_EQ(expired, 0);
  app.enterForeground();
  app.becomeActive();
  advance(10);
  EXPECT_EQ(expired, 0);
  app.endBackgroundTask(task);

  app.enterBackground();
  begin();
  advance(ui::Application::kBackgroundTimeAllowed);
  EXPECT_EQ(expired, 1);
  EXPECT_TRUE(app.backgroundTasks().empty());
  app.enterForeground();
  app.becomeActive();
}

}  // namespace
