/*
 * Drives navigation stacks, modal presentation and tabs in a window, and checks the exact order of
 * the callbacks that each step causes. Test screens, a navigation delegate and a tab controller
 * write to one shared log, which a test empties between steps so that an expectation covers just
 * the calls since the last one. Appearance callbacks need the window to be made visible first;
 * before that a root screen is loaded but does not appear. The last test leaves the log and the
 * window aside and works on the shared application's list of background tasks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiFixture.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBar.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TabBarItem.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace {

// One list for all recorders, so entries from different screens, the delegates and a completion
// block show their order relative to each other.
std::vector<std::string> gLog;

// Logs its callbacks as "name.event". With allowBack false it refuses the back button, which is
// how the tests tell a pop that asks from one that does not.
class Screen : public ui::ViewController {
 public:
  explicit Screen(std::string name, bool allowBack = true)
      : name_(std::move(name)), allowBack_(allowBack) {}
  void viewDidLoad() override { gLog.push_back(name_ + ".load"); }
  void viewWillAppear(bool) override { gLog.push_back(name_ + ".willAppear"); }
  void viewDidAppear(bool) override { gLog.push_back(name_ + ".didAppear"); }
  void viewWillDisappear(bool) override { gLog.push_back(name_ + ".willDisappear"); }
  void viewDidDisappear(bool) override { gLog.push_back(name_ + ".didDisappear"); }
  // The question is logged even when the answer is no, so a refused tap still leaves a trace.
  bool navigationShouldPopOnBackButton() override {
    gLog.push_back(name_ + ".askBack");
    return allowBack_;
  }

 private:
  std::string name_;
  bool allowBack_;
};

class NavRecorder : public ui::NavigationControllerDelegate {
 public:
  void navigationControllerDidShowViewController(ui::NavigationController&,
                                                 ui::ViewController& vc,
                                                 bool animated) override {
    // Uses the title, not the screen's log name, so a test that expects a name here has to call
    // setTitle first.
    gLog.push_back("didShow:" + vc.title() + (animated ? ":animated" : ""));
  }
};

class Tabs : public ui::TabBarController {
 public:
  void tabBarDidSelectItem(ui::TabBar&, ui::TabBarItem& item) override {
    // Logs the item's tag, which need not be the tab's index.
    gLog.push_back("tabBar:didSelectItem:" + std::to_string(item.tag));
  }
};

class Lifecycle : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The log is global and outlives each fixture, so entries left by an earlier test must go
    // before this one starts.
    gLog.clear();
    window = std::make_shared<ui::Window>();
  }
  // Returns the entries since the last call and empties the log. Calling it without using the
  // result discards setup noise.
  std::vector<std::string> take() {
    auto out = gLog;
    gLog.clear();
    return out;
  }
  std::shared_ptr<ui::Window> window;
};

using Log = std::vector<std::string>;

TEST_F(Lifecycle, PushAndPopOnAVisibleNavigationStack) {
  auto a = std::make_shared<Screen>("A");
  a->setTitle("A");
  auto nav = std::make_shared<ui::NavigationController>(a);
  auto rec = std::make_shared<NavRecorder>();
  nav->setDelegate(rec);
  window->setRootViewController(nav);
  EXPECT_EQ(take(), Log{"A.load"});  // loading is not appearing
  window->makeKeyAndVisible();
  EXPECT_EQ(take(), (Log{"A.willAppear", "A.didAppear"}));

  auto b = std::make_shared<Screen>("B");
  b->setTitle("B");
  // The new view loads before anything moves. Then both "will" calls run, both "did" calls, each
  // pair with the leaving screen first, and the delegate hears last.
  nav->pushViewController(b, true);
  EXPECT_EQ(take(), (Log{"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear",
                         "B.didAppear", "didShow:B:animated"}));
  EXPECT_EQ(b->navigationController(), nav);
  EXPECT_EQ(nav->topViewController(), b);

  // Pushing a screen that is already in a stack is refused.
  nav->pushViewController(b, false);
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_TRUE(take().empty());

  EXPECT_EQ(nav->popViewControllerAnimated(false), b);
  EXPECT_EQ(take(),
            (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear", "didShow:A"}));
  // A popped screen loses its link to the stack, even though the test still holds it.
  EXPECT_EQ(b->navigationController(), nullptr);
  EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);  // root stays
  // Only operations that took effect are listed: the refused second push and the refused pop of
  // the root are absent.
  EXPECT_EQ(nav->operations(),
            (std::vector<ui::NavigationController::Operation>{{"push", true}, {"pop", false}}));
}

TEST_F(Lifecycle, PopToRootOnlyTheTopScreenDisappears) {
  auto nav = std::make_shared<ui::NavigationController>(std::make_shared<Screen>("A"));
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  nav->pushViewController(std::make_shared<Screen>("B"), false);
  nav->pushViewController(std::make_shared<Screen>("C"), false);
  take();
  auto popped = nav->popToRootViewControllerAnimated(true);
  EXPECT_EQ(popped.size(), 2u);
  // B is popped too but gets no calls, as it had already disappeared when C covered it. No
  // delegate is set, so there is no didShow entry.
  EXPECT_EQ(take(), (Log{"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"}));
  EXPECT_EQ(nav->operations().back().kind, "popToRoot");
}

TEST_F(Lifecycle, BackButtonAsksTheTopScreenFirst) {
  auto nav = std::make_shared<ui::NavigationController>(std::make_shared<Screen>("A"));
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  nav->pushViewController(std::make_shared<Screen>("Stay", false), false);
  take();
  EXPECT_FALSE(ui::testing::tapBack(nav));
  // The question is the only entry: a refusal stops the pop before any appearance call.
  EXPECT_EQ(take(), Log{"Stay.askBack"});
  EXPECT_EQ(nav->viewControllers().size(), 2u);

  // The stack is now A, Stay, Go, so popping Go brings it back to two.
  nav->pushViewController(std::make_shared<Screen>("Go"), false);
  take();
  // The bar's back button does the same as the helper.
  auto back = nav->navigationBar()->backButton();
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(ui::testing::tap(back));
  // Only the first entry matters here; the appearance calls of the pop follow it.
  EXPECT_EQ(take().front(), "Go.askBack");
  EXPECT_EQ(nav->viewControllers().size(), 2u);

  // The edge swipe pops without asking, unless the gesture is off.
  nav->interactivePopGestureRecognizer()->setEnabled(false);
  EXPECT_FALSE(ui::testing::swipeBack(nav));
  nav->interactivePopGestureRecognizer()->setEnabled(true);
  // This pops Stay, which refused the back button above, and leaves A alone.
  EXPECT_TRUE(ui::testing::swipeBack(nav));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(Lifecycle, PresentAndDismissCoverTheWholeContainer) {
  auto a = std::make_shared<Screen>("A");
  auto nav = std::make_shared<ui::NavigationController>(a);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  take();
  auto m = std::make_shared<Screen>("M");
  bool done = false;
  // The screen asks, but its navigation controller becomes the presenter, as the checks below
  // show. The completion has run by the time the call returns, even with animation on.
  a->presentViewController(m, true, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(take(),
            (Log{"M.load", "A.willDisappear", "M.willAppear", "A.didDisappear", "M.didAppear"}));
  EXPECT_EQ(nav->presentedViewController(), m);
  EXPECT_EQ(m->presentingViewController(), nav);
  EXPECT_EQ(m->viewIfLoaded()->window(), window.get());

  // A second presentation from the same container is refused.
  bool second = false;
  a->presentViewController(std::make_shared<Screen>("N"), false, [&] { second = true; });
  // A refused presentation does not run its completion either.
  EXPECT_FALSE(second);

  // The presented screen dismisses itself; the completion comes after the last appearance call.
  m->dismissViewControllerAnimated(true, [&] { gLog.push_back("completion"); });
  EXPECT_EQ(take(), (Log{"M.willDisappear", "A.willAppear", "M.didDisappear", "A.didAppear",
                         "completion"}));
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  EXPECT_EQ(m->viewIfLoaded()->superview(), nullptr);
}

TEST_F(Lifecycle, TabSwitchAndHiddenBottomBar) {
  auto tabs = std::make_shared<Tabs>();
  auto home = std::make_shared<Screen>("Home");
  home->tabBarItem()->tag = 0;
  auto navHome = std::make_shared<ui::NavigationController>(home);
  auto me = std::make_shared<Screen>("Me");
  // The tag 3 differs from this tab's index 1, so the checks below can tell the two apart.
  me->tabBarItem()->tag = 3;
  tabs->setViewControllers({navHome, me});
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  // Me is missing here: a tab's view is not loaded until the tab is first selected.
  EXPECT_EQ(take(), (Log{"Home.load", "Home.willAppear", "Home.didAppear"}));

  EXPECT_TRUE(ui::testing::tapTabWithTag(tabs, 3));
  EXPECT_EQ(take(), (Log{"Me.load", "Home.willDisappear", "Me.willAppear", "Home.didDisappear",
                         "Me.didAppear", "tabBar:didSelectItem:3"}));
  EXPECT_EQ(tabs->selectedIndex(), 1);
  // A tap on the selected tab still reaches tabBar:didSelectItem:, without appearance calls.
  EXPECT_TRUE(ui::testing::tapTab(tabs, 1));
  EXPECT_EQ(take(), Log{"tabBar:didSelectItem:3"});

  // Back to the first tab, so that the push below happens on the visible stack.
  ui::testing::tapTab(tabs, 0);
  auto detail = std::make_shared<Screen>("Detail");
  detail->setHidesBottomBarWhenPushed(true);
  navHome->pushViewController(detail, true);
  EXPECT_TRUE(tabs->tabBar()->isHidden());
  // The screen finds the tab controller through the navigation controller between them.
  EXPECT_EQ(detail->tabBarController(), tabs);
  navHome->popViewControllerAnimated(true);
  EXPECT_FALSE(tabs->tabBar()->isHidden());
}

// Background tasks: ids start above the invalid 0, ending one forgets it, and
// the expiry runs the handlers of the tasks still running (which end them).
TEST(ApplicationBackgroundTasks, BeginEndAndExpire) {
  // The application object is shared by the whole process, so tasks left by other tests are
  // dropped before the ids are compared.
  auto& app = ui::Application::shared();
  app.reset();
  std::vector<std::string> expired;
  const auto first = app.beginBackgroundTaskWithExpirationHandler([&] {
    expired.push_back("first");
  });
  const auto second = app.beginBackgroundTaskWithExpirationHandler([&] {
    expired.push_back("second");
  });
  // Declared before the handler because the handler captures it by reference: it reads the id at
  // expiry, after the assignment below has filled it in.
  auto third = ui::Application::kInvalidBackgroundTask;
  third = app.beginBackgroundTaskWithExpirationHandler([&] {
    expired.push_back("third");
    app.endBackgroundTask(third);
  });
  EXPECT_NE(first, ui::Application::kInvalidBackgroundTask);
  EXPECT_NE(first, second);
  app.endBackgroundTask(second);
  // Ending the invalid id changes nothing; both running tasks are still listed below.
  app.endBackgroundTask(ui::Application::kInvalidBackgroundTask);
  EXPECT_EQ(app.backgroundTasks(), (std::vector<uint64_t>{first, third}));

  // The third handler ends its own task from inside this call, so the list shrinks while the
  // handlers are being run.
  app.expireBackgroundTasks();
  EXPECT_EQ(expired, (std::vector<std::string>{"first", "third"}));
  // The first handler did not end its task, so it stays listed.
  EXPECT_EQ(app.backgroundTasks(), std::vector<uint64_t>{first});
  // Drops the first task, whose handler refers to locals of this test and must not run once they
  // are gone.
  app.reset();
  EXPECT_TRUE(app.backgroundTasks().empty());
}

}  // namespace
