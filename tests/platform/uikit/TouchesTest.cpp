// A finger on the screen: controls pressed and let go, page dots, views that
// take touches, taps whose handler takes the tapped view away, the tab in
// view tapped again, the background's time limit.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "UiFixture.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/CollectionViewCell.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/PageControl.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/TextField.h"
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

// A screen in the phone's touch order: a list of rows and a button, under a
// view with a tap and a long-press recogniser (as a chat's list has).
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override { return 3; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath&) override {
    return std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, "row");
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
    selected.push_back(ip.row);
  }
  std::vector<int64_t> selected;
};

class TouchOrder : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    list = std::make_shared<ui::View>(ui::Rect(0, 0, 375, 400));
    window->addSubview(list);
    tap = std::make_shared<ui::TapGestureRecognizer>(
        [this](ui::GestureRecognizer& g) { events.push_back("tap" + state(g)); });
    press = std::make_shared<ui::LongPressGestureRecognizer>(
        [this](ui::GestureRecognizer& g) { events.push_back("press" + state(g)); });
    list->addGestureRecognizer(tap);
    list->addGestureRecognizer(press);
    button = std::make_shared<ui::Button>(ui::Rect(20, 20, 100, 40));
    for (auto [event, name] : {std::pair{ui::kControlEventTouchDown, "down"},
                               {ui::kControlEventTouchUpInside, "up"},
                               {ui::kControlEventTouchCancel, "cancel"}})
      button->addTarget(
          nullptr, [this, name = std::string(name)](ui::Control&) { events.push_back(name); },
          event);
    list->addSubview(button);
    table = std::make_shared<ui::TableView>(ui::Rect(0, 100, 375, 200));
    table->setDataSource(rows);
    table->setDelegate(rows);
    list->addSubview(table);
    table->reloadData();
  }
  static std::string state(const ui::GestureRecognizer& g) {
    switch (g.state()) {
      case ui::GestureRecognizer::State::Began:
        return " began";
      case ui::GestureRecognizer::State::Ended:
        return " ended";
      default:
        return " other";
    }
  }
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::View> list;
  std::shared_ptr<ui::TapGestureRecognizer> tap;
  std::shared_ptr<ui::LongPressGestureRecognizer> press;
  std::shared_ptr<ui::Button> button;
  std::shared_ptr<ui::TableView> table;
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  std::vector<std::string> events;
};

using Events = std::vector<std::string>;

// A quick tap on the button is the button's; on a row the list's tap
// recogniser takes it and the row is not selected (unless the recogniser
// leaves the touches to the view); on bare ground the recogniser has it.
TEST_F(TouchOrder, ATapRecogniserLeavesAButtonItsTapAndTakesARowsSelection) {
  EXPECT_TRUE(ui::testing::tap(button));
  EXPECT_EQ(events, (Events{"down", "up"}));

  events.clear();
  EXPECT_FALSE(ui::testing::selectRow(table, {0, 1}));
  EXPECT_EQ(events, Events{"tap ended"});
  EXPECT_TRUE(rows->selected.empty());
  EXPECT_FALSE(table->indexPathForSelectedRow());

  events.clear();
  EXPECT_TRUE(ui::testing::tapAt(list, {300, 350}));
  EXPECT_EQ(events, Events{"tap ended"});

  tap->cancelsTouchesInView = false;
  events.clear();
  EXPECT_TRUE(ui::testing::selectRow(table, {0, 1}));
  EXPECT_EQ(events, Events{"tap ended"});
  EXPECT_EQ(rows->selected, std::vector<int64_t>{1});

  // Without recognisers over it the row is selected as before.
  list->removeGestureRecognizer(tap.get());
  list->removeGestureRecognizer(press.get());
  EXPECT_TRUE(ui::testing::selectRow(table, {0, 2}));
  EXPECT_EQ(rows->selected, (std::vector<int64_t>{1, 2}));
}

// A finger held on the button: once the long press recognises (0.5 s on the
// clock) the button's touch is cancelled and lifting sends no action; let go
// sooner, it is a press of the button.
TEST_F(TouchOrder, ALongPressCancelsTheButtonUnderIt) {
  using Phase = ui::testing::TouchPhase;
  const ui::Point at = ui::testing::middleInWindow(*button);
  ui::testing::touchAt(button, Phase::Began, at);
  advance(0.4);
  EXPECT_EQ(events, Events{"down"});
  EXPECT_TRUE(button->isHighlighted());
  advance(0.2);
  EXPECT_EQ(events, (Events{"down", "press began", "cancel"}));
  EXPECT_FALSE(button->isHighlighted());
  ui::testing::touchAt(button, Phase::Ended, at);
  EXPECT_EQ(events, (Events{"down", "press began", "cancel", "press ended"}));

  events.clear();
  ui::testing::touchAt(button, Phase::Began, at);
  advance(0.3);
  ui::testing::touchAt(button, Phase::Ended, at);
  advance(1);
  EXPECT_EQ(events, (Events{"down", "up"}));

  // A finger that wanders off before the time fails the long press.
  events.clear();
  ui::testing::touchAt(button, Phase::Began, at);
  ui::testing::touchAt(button, Phase::Moved, {at.x + 30, at.y});
  advance(1);
  ui::testing::touchAt(button, Phase::Ended, {at.x + 30, at.y});
  EXPECT_EQ(events, (Events{"down", "up"}));
}

// Recognisers nearer the finger go first, and one that recognises fails the
// others; a delegate can keep a recogniser out of a touch, or let two
// recognise together.
class Delegate : public ui::GestureRecognizerDelegate {
 public:
  bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch&) override {
    return receive;
  }
  bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
      ui::GestureRecognizer&,
      ui::GestureRecognizer&) override {
    return together;
  }
  bool receive = true;
  bool together = false;
};

TEST_F(TouchOrder, TheNearestRecogniserWinsUnlessADelegateSaysOtherwise) {
  auto label = std::make_shared<ui::Label>(ui::Rect(200, 20, 100, 40));
  label->setText("icon");
  label->setUserInteractionEnabled(true);
  list->addSubview(label);
  auto own = std::make_shared<ui::TapGestureRecognizer>(
      [this](ui::GestureRecognizer&) { events.push_back("label tap"); });
  label->addGestureRecognizer(own);
  events.clear();
  EXPECT_TRUE(ui::testing::tap(label));
  EXPECT_EQ(events, Events{"label tap"});

  auto delegate = std::make_shared<Delegate>();
  own->setDelegate(delegate);
  delegate->together = true;
  events.clear();
  EXPECT_TRUE(ui::testing::tap(label));
  EXPECT_EQ(events, (Events{"label tap", "tap ended"}));

  delegate->receive = false;
  events.clear();
  EXPECT_TRUE(ui::testing::tap(label));
  EXPECT_EQ(events, Events{"tap ended"});
}

// A double tap: the nearer two-tap recogniser takes the second tap, and the
// one-tap recogniser that waits for its failure gives up; a lone tap ends the
// one-tap recogniser once the double-tap interval has passed.
TEST_F(TouchOrder, TapsInQuickSuccessionMakeADoubleTap) {
  auto photo = std::make_shared<ui::View>(ui::Rect(0, 320, 375, 80));
  list->addSubview(photo);
  auto twice = std::make_shared<ui::TapGestureRecognizer>(
      [this](ui::GestureRecognizer&) { events.push_back("double"); });
  twice->numberOfTapsRequired = 2;
  photo->addGestureRecognizer(twice);
  tap->requireGestureRecognizerToFail(twice);
  ui::testing::tap(photo);
  ui::testing::tap(photo);
  advance(1);
  EXPECT_EQ(events, Events{"double"});
  events.clear();
  ui::testing::tap(photo);
  EXPECT_TRUE(events.empty());
  advance(1);
  EXPECT_EQ(events, Events{"tap ended"});
}

// A tap no finger could make fails the test and touches nothing: a button
// under another view, under the keyboard, or outside its superview.
TEST_F(TouchOrder, ATapThatNoFingerCouldMakeFailsTheTest) {
  auto cover = std::make_shared<ui::View>(ui::Rect(0, 0, 200, 80));
  list->addSubview(cover);
  EXPECT_NONFATAL_FAILURE(ui::testing::tap(button), "lands on View (0,0,200,80)");
  cover->removeFromSuperview();

  auto field = std::make_shared<ui::TextField>(ui::Rect(20, 70, 200, 20));
  list->addSubview(field);
  button->setFrame(ui::Rect(20, 360, 100, 40));
  list->setFrame(ui::Rect(0, 260, 375, 407));
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(ui::Keyboard::isVisible());
  EXPECT_NONFATAL_FAILURE(ui::testing::tap(button), "lands on the keyboard");
  field->resignFirstResponder();

  button->setFrame(ui::Rect(400, 20, 100, 40));  // past the list's right edge
  EXPECT_NONFATAL_FAILURE(ui::testing::tap(button), "lands on nothing");
  EXPECT_NONFATAL_FAILURE(ui::testing::touchAt(button, ui::testing::TouchPhase::Ended, {410, 300}),
                          "no finger went down on it");
  EXPECT_TRUE(events.empty());
}

}  // namespace

namespace {

// The hit test every finger goes through: hidden views, views under 0.01
// alpha and views that take no user interaction are passed over, with what
// they hold; a view at 0.01 alpha still takes the touch.
TEST_F(TouchOrder, AFingerPassesOverHiddenTransparentAndNonInteractiveViews) {
  struct Case {
    const char* what;
    double alpha;
    bool hidden;
    bool interactive;
    bool takes;
  };
  const Case cases[] = {
      {"opaque", 1.0, false, true, true},
      {"at 0.01 alpha", 0.01, false, true, true},
      {"under 0.01 alpha", 0.009, false, true, false},
      {"hidden", 1.0, true, true, false},
      {"no user interaction", 1.0, false, false, false},
  };
  const ui::Point at{300, 350};  // bare ground of the list
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto cover = std::make_shared<ui::View>(ui::Rect(250, 320, 100, 60));
    auto inside = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 60));
    cover->addSubview(inside);
    cover->setAlpha(c.alpha);
    cover->setHidden(c.hidden);
    cover->setUserInteractionEnabled(c.interactive);
    list->addSubview(cover);
    int coverTaps = 0;
    inside->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        [&](ui::GestureRecognizer&) { ++coverTaps; }));
    EXPECT_EQ(ui::testing::viewAt(window, at), c.takes ? inside : list);
    events.clear();
    EXPECT_TRUE(ui::testing::tapAt(c.takes ? inside : list, at));
    EXPECT_EQ(coverTaps, c.takes ? 1 : 0);
    EXPECT_EQ(events, c.takes ? Events{} : Events{"tap ended"});
    cover->removeFromSuperview();
    advance(1);  // the next case's tap is no second tap
  }
}

// Where the list's tap waits for a double tap to fail, the row under it does
// not get the end of the touch at once: a single tap, once the wait is over,
// is the recogniser's (the row's touch is cancelled, no row selected); a
// double tap is the double-tap recogniser's; a recogniser that leaves the
// touches to the view lets the row be selected, after the wait.
TEST_F(TouchOrder, ATapWaitingForADoubleTapHoldsTheRowsSelectionBack) {
  auto twice = std::make_shared<ui::TapGestureRecognizer>(
      [this](ui::GestureRecognizer&) { events.push_back("double"); });
  twice->numberOfTapsRequired = 2;
  list->addGestureRecognizer(twice);
  tap->requireGestureRecognizerToFail(twice);

  EXPECT_FALSE(ui::testing::selectRow(table, {0, 1}));
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(rows->selected.empty());
  advance(1);
  EXPECT_EQ(events, Events{"tap ended"});
  EXPECT_TRUE(rows->selected.empty());
  EXPECT_FALSE(table->indexPathForSelectedRow());

  events.clear();
  ui::testing::selectRow(table, {0, 1});
  ui::testing::selectRow(table, {0, 1});
  advance(1);
  EXPECT_EQ(events, Events{"double"});
  EXPECT_TRUE(rows->selected.empty());

  // A lone tap after the double tap's time is a new single tap.
  tap->cancelsTouchesInView = false;
  twice->cancelsTouchesInView = false;
  events.clear();
  EXPECT_FALSE(ui::testing::selectRow(table, {0, 2}));
  EXPECT_TRUE(rows->selected.empty());
  advance(1);
  EXPECT_EQ(events, Events{"tap ended"});
  EXPECT_EQ(rows->selected, std::vector<int64_t>{2});

  // Without the wait the row's touch ends with the finger, as before.
  tap->cancelsTouchesInView = true;
  list->removeGestureRecognizer(twice.get());
  list->removeGestureRecognizer(tap.get());
  events.clear();
  EXPECT_TRUE(ui::testing::selectRow(table, {0, 0}));
  EXPECT_EQ(rows->selected, (std::vector<int64_t>{2, 0}));
}

}  // namespace

namespace {

// The list's tap does not begin over the first row.
class NotOverTheFirstRow : public ui::GestureRecognizerDelegate {
 public:
  bool gestureRecognizerShouldBegin(ui::GestureRecognizer& g) override {
    return g.location().y >= 144;
  }
};

// A tap that waits for the long press to fail decides about each touch on
// its own: its late refusal of a first tap (over the first row) does not
// settle the next touch's end, which is its to take once its own wait is over.
TEST_F(TouchOrder, ALateDecisionAboutAnEarlierTouchLeavesTheNextTouchHeld) {
  auto refuses = std::make_shared<NotOverTheFirstRow>();
  tap->setDelegate(refuses);
  tap->requireGestureRecognizerToFail(press);
  EXPECT_FALSE(ui::testing::selectRow(table, {0, 0}));
  advance(0.2);
  EXPECT_FALSE(ui::testing::selectRow(table, {0, 2}));
  advance(0.2);  // the first tap's wait is over: refused
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(rows->selected.empty());
  advance(1);  // the second's: the tap takes it from the row
  EXPECT_EQ(events, Events{"tap ended"});
  EXPECT_TRUE(rows->selected.empty());
  EXPECT_FALSE(table->indexPathForSelectedRow());
}

// A list whose rows are selected on a screen, and where a double tap (that
// leaves the touches to the rows) waits for its second tap.
class RowsWithADoubleTap : public ui::ViewController,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate {
 public:
  void viewDidLoad() override {
    ui::ViewController::viewDidLoad();
    table = std::make_shared<ui::TableView>(ui::Rect(0, 100, 320, 200));
    view()->addSubview(table);
    auto twice = std::make_shared<ui::TapGestureRecognizer>();
    twice->numberOfTapsRequired = 2;
    twice->cancelsTouchesInView = false;
    view()->addGestureRecognizer(twice);
  }
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override { return 3; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath&) override {
    return std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, "row");
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
    if (selected)
      selected(ip.row);
  }
  std::shared_ptr<ui::TableView> table;
  std::function<void(int64_t)> selected;
};

// A finger on the tab bar or on the back button lands as any finger does:
// the end of a row's touch still held back (for a double tap's second tap)
// is decided first, and the row is selected on its own screen, not later
// on the screen the bar brought.
TEST_F(Touches, ATabOrTheBackButtonDecidesAHeldTouchEndFirst) {
  auto window = std::make_shared<ui::Window>();
  auto tabs = std::make_shared<ui::TabBarController>();
  auto home = std::make_shared<RowsWithADoubleTap>();
  auto first = std::make_shared<ui::NavigationController>(home);
  auto second = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
  tabs->setViewControllers({first, second});
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  auto show = [](const std::shared_ptr<RowsWithADoubleTap>& rows) {
    rows->view();
    rows->table->setDataSource(rows);
    rows->table->setDelegate(rows);
    rows->table->reloadData();
  };
  show(home);
  std::vector<std::string> seen;
  home->selected = [&](int64_t row) {
    seen.push_back("row " + std::to_string(row) + " on tab " +
                   std::to_string(tabs->selectedIndex()));
  };
  EXPECT_FALSE(ui::testing::selectRow(home->table, {0, 1}));
  EXPECT_TRUE(seen.empty());  // held for the second tap
  EXPECT_TRUE(ui::testing::tapTab(tabs, 1));
  advance(1);
  EXPECT_EQ(seen, std::vector<std::string>{"row 1 on tab 0"});

  EXPECT_TRUE(ui::testing::tapTab(tabs, 0));
  auto pushed = std::make_shared<RowsWithADoubleTap>();
  first->pushViewController(pushed, false);
  show(pushed);
  seen.clear();
  pushed->selected = [&](int64_t row) {
    seen.push_back("row " + std::to_string(row) +
                   (first->topViewController() == pushed ? " on its screen" : " after it left"));
  };
  advance(1);
  EXPECT_FALSE(ui::testing::selectRow(pushed->table, {0, 2}));
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(ui::testing::tapBack(first));
  advance(1);
  EXPECT_EQ(seen, std::vector<std::string>{"row 2 on its screen"});
}

}  // namespace

namespace {

// A screen whose taps take the tapped view away: a strip of items in the
// list's first row (choosing one reloads the list, as a choice of child
// does), a row that reloads the list and a row that pops the screen, and
// beside the list a picture, a disabled button and a picture that takes no
// touches.
class Replacing : public ui::ViewController,
                  public ui::TableViewDataSource,
                  public ui::TableViewDelegate,
                  public ui::CollectionViewDataSource,
                  public ui::CollectionViewDelegate {
 public:
  void viewDidLoad() override {
    ui::ViewController::viewDidLoad();
    table = std::make_shared<ui::TableView>(ui::Rect(0, 80, 375, 200));
    view()->addSubview(table);
    picture = std::make_shared<ui::View>(ui::Rect(0, 300, 375, 100));
    view()->addSubview(picture);
    button = std::make_shared<ui::Button>(ui::Rect(20, 420, 100, 40));
    button->addTarget(
        nullptr, [this](ui::Control&) { log.push_back("button"); }, ui::kControlEventTouchUpInside);
    button->setEnabled(false);
    view()->addSubview(button);
    inert = std::make_shared<ui::View>(ui::Rect(0, 480, 375, 60));
    inert->setUserInteractionEnabled(false);
    view()->addSubview(inert);
  }
  void load(const std::shared_ptr<Replacing>& self) {
    view();
    table->setDataSource(self);
    table->setDelegate(self);
    me = self;
    table->reloadData();
  }
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override { return 3; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
      ui::TableView&,
      const ui::IndexPath& ip) override {
    auto cell = std::make_shared<ui::TableViewCell>();  // a new cell at every reload
    if (ip.row == 0) {
      auto layout = std::make_shared<ui::CollectionViewFlowLayout>();
      layout->itemSize = {44, 44};
      strip = std::make_shared<ui::CollectionView>(ui::Rect(0, 0, 375, 44), layout);
      strip->setDataSource(me);
      strip->setDelegate(me);
      cell->contentView()->addSubview(strip);
      strip->reloadData();
    }
    return cell;
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
    log.push_back("row " + std::to_string(ip.row));
    if (ip.row == 1)
      table->reloadData();
    else if (ip.row == 2)
      navigationController()->popViewControllerAnimated(false);
  }
  int64_t collectionViewNumberOfItemsInSection(ui::CollectionView&, int64_t) override { return 2; }
  std::shared_ptr<ui::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      ui::CollectionView&,
      const ui::IndexPath&) override {
    return std::make_shared<ui::CollectionViewCell>();
  }
  void collectionViewDidSelectItemAtIndexPath(ui::CollectionView&,
                                              const ui::IndexPath& ip) override {
    log.push_back("item " + std::to_string(ip.item()));
    table->reloadData();
  }
  std::shared_ptr<ui::TableView> table;
  std::shared_ptr<ui::CollectionView> strip;
  std::shared_ptr<ui::View> picture;
  std::shared_ptr<ui::Button> button;
  std::shared_ptr<ui::View> inert;
  std::weak_ptr<Replacing> me;
  std::vector<std::string> log;
};

// A navigation controller that goes back on a touch its screens leave to it.
class PopsOnTouch : public ui::NavigationController {
 public:
  using ui::NavigationController::NavigationController;
  void touchesEnded(const std::vector<ui::Touch>&) override {
    popped = popViewControllerAnimated(false) != nullptr;
  }
  bool popped = false;
};

// A tap is taken when something on the touch's way up handles it as the
// finger lands, though its handler then takes the tapped view out of the
// window (a reload of the list around it, a pop of its screen); a disabled
// control, a view that takes no touches and a view nothing on its way up
// handles still do not take it.
TEST_F(Touches, ATapIsTakenThoughItsHandlerTakesTheTappedViewAway) {
  struct Case {
    const char* what;
    std::function<std::shared_ptr<ui::View>(Replacing&, ui::Window&)> target;
    bool taken;
    std::vector<std::string> log;
    bool popped;
  };
  const Case cases[] = {
      {"an item whose choice reloads the list holding it",
       [](Replacing& s, ui::Window&) {
         return s.strip->cellForItemAtIndexPath({0, 1});
       },
       true,
       {"item 1"},
       false},
      {"a row that reloads its list",
       [](Replacing& s, ui::Window&) {
         return s.table->cellForRowAtIndexPath({0, 1});
       },
       true,
       {"row 1"},
       false},
      {"a row that pops its screen",
       [](Replacing& s, ui::Window&) {
         return s.table->cellForRowAtIndexPath({0, 2});
       },
       true,
       {"row 2"},
       false},
      {"a picture the navigation controller pops on",
       [](Replacing& s, ui::Window&) { return s.picture; },
       true,
       {},
       true},
      {"a disabled button",
       [](Replacing& s, ui::Window&) -> std::shared_ptr<ui::View> { return s.button; },
       false,
       {},
       false},
      {"a picture that takes no touches",
       [](Replacing& s, ui::Window&) { return s.inert; },
       false,
       {},
       false},
      {"a picture over the screen nothing handles",
       [](Replacing&, ui::Window& w) {
         auto over = std::make_shared<ui::View>(ui::Rect(0, 560, 375, 60));
         w.addSubview(over);
         return over;
       },
       false,
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto window = std::make_shared<ui::Window>();
    auto nav = std::make_shared<PopsOnTouch>(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto screen = std::make_shared<Replacing>();
    nav->pushViewController(screen, false);
    screen->load(screen);
    auto target = c.target(*screen, *window);
    ASSERT_TRUE(target);
    EXPECT_EQ(ui::testing::tap(target), c.taken);
    EXPECT_EQ(screen->log, c.log);
    EXPECT_EQ(nav->popped, c.popped);
    // The handlers of the taken taps took the tapped view out of the window.
    EXPECT_EQ(target->window() == nullptr, c.taken);
    advance(1);  // the next case's tap is no second tap
  }
}

}  // namespace
