// The shared edit menu: its items' actions travel up the responder chain
// from the first responder (or the target view); a finger anywhere else on
// the screen hides it, and it goes with the view it points at.

#include "platform/uikit/MenuController.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "tests/platform/uikit/UiFixture.h"

namespace {

class ActionScreen : public ui::ViewController {
 public:
  bool performMenuAction(const std::string& action) override {
    if (action != "copyMenuAction:")
      return false;
    ran.push_back(action);
    return true;
  }
  std::vector<std::string> ran;
};

class MenuControllerTest : public UiTest {};

TEST_F(MenuControllerTest, ItemActionReachesTheScreenAboveTheFirstResponder) {
  auto screen = std::make_shared<ActionScreen>();
  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(screen);
  window->makeKeyAndVisible();
  auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, "c");
  cell->setCanBecomeFirstResponder(true);
  screen->view()->addSubview(cell);
  ASSERT_TRUE(cell->becomeFirstResponder());

  auto& menu = ui::MenuController::shared();
  menu.menuItems = {{"复制", "copyMenuAction:"}, {"删除", "deleteMenuAction:"}};
  // A hidden menu runs nothing.
  EXPECT_FALSE(menu.performMenuItem(0));
  menu.setTargetRect(ui::Rect{0, 0, 10, 10}, cell.get());
  menu.setMenuVisible(true, true);
  EXPECT_TRUE(menu.performMenuItem(0));
  EXPECT_EQ(screen->ran, std::vector<std::string>{"copyMenuAction:"});
  EXPECT_FALSE(menu.isMenuVisible());

  // An action nobody answers, and a missing item.
  menu.setMenuVisible(true);
  EXPECT_FALSE(menu.performMenuItem(1));
  menu.setMenuVisible(true);
  EXPECT_FALSE(menu.performMenuItem(5));

  // Without a first responder the chain starts at the target view.
  cell->resignFirstResponder();
  menu.setMenuVisible(true);
  EXPECT_TRUE(menu.performMenuItem(0));
  EXPECT_EQ(screen->ran.size(), 2u);
}

// A list whose long press shows the menu for the row under the finger (the
// row becomes first responder), and a button beside it.
class ListScreen : public ui::ViewController,
                   public ui::TableViewDataSource,
                   public ui::TableViewDelegate {
 public:
  void viewDidLoad() override {
    table = std::make_shared<ui::TableView>(ui::Rect(0, 100, 375, 300));
    table->setDataSource(std::dynamic_pointer_cast<ui::TableViewDataSource>(shared_from_this()));
    table->setDelegate(std::dynamic_pointer_cast<ui::TableViewDelegate>(shared_from_this()));
    table->addGestureRecognizer(
        std::make_shared<ui::LongPressGestureRecognizer>([this](ui::GestureRecognizer& g) {
          if (g.state() != ui::GestureRecognizer::State::Began)
            return;
          auto ip = table->indexPathForRowAtPoint(g.locationInView(table.get()));
          auto cell = ip ? table->cellForRowAtIndexPath(*ip) : nullptr;
          if (!cell)
            return;
          cell->becomeFirstResponder();
          auto& menu = ui::MenuController::shared();
          menu.menuItems = {{"复制", "copyMenuAction:"}};
          menu.setTargetRect(cell->frame(), table.get());
          menu.setMenuVisible(true, true);
        }));
    view()->addSubview(table);
    button = std::make_shared<ui::Button>(ui::Rect(20, 500, 100, 40));
    button->addTarget(
        nullptr, [this](ui::Control&) { ++pressed; }, ui::kControlEventTouchUpInside);
    view()->addSubview(button);
    table->reloadData();
  }
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override { return rows; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath&) override {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, "row");
    cell->setCanBecomeFirstResponder(true);
    return cell;
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
    selected.push_back(ip.row);
  }
  bool performMenuAction(const std::string& action) override {
    ran.push_back(action);
    return true;
  }
  std::shared_ptr<ui::TableView> table;
  std::shared_ptr<ui::Button> button;
  int64_t rows = 3;
  int pressed = 0;
  std::vector<int64_t> selected;
  std::vector<std::string> ran;
};

class MenuTouchTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<ListScreen>();
    nav = std::make_shared<ui::NavigationController>(screen);
    tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers({nav, std::make_shared<ui::ViewController>()});
    window = std::make_shared<ui::Window>();
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    ui::MenuController::shared().reset();
    UiTest::TearDown();
  }
  // A finger held on row `row` past the long press's time, then lifted.
  void hold(int64_t row) {
    auto cell = ui::testing::cellForRow(screen->table, ui::IndexPath{0, row});
    ASSERT_TRUE(cell);
    const ui::Point at = ui::testing::middleInWindow(*cell);
    ui::testing::touchAt(cell, ui::testing::TouchPhase::Began, at);
    advance(1);
    ui::testing::touchAt(cell, ui::testing::TouchPhase::Ended, at);
    ASSERT_TRUE(ui::MenuController::shared().isMenuVisible());
    advance(1);  // the next touch is no second tap
  }
  std::shared_ptr<ListScreen> screen;
  std::shared_ptr<ui::NavigationController> nav;
  std::shared_ptr<ui::TabBarController> tabs;
  std::shared_ptr<ui::Window> window;
};

// The menu outlives the finger that showed it; the next touch anywhere
// (a button, another row, the tab bar, the back button) hides it and goes
// on to what it lands on.
TEST_F(MenuTouchTest, ATouchOutsideTheMenuHidesItAndActs) {
  auto& menu = ui::MenuController::shared();
  ASSERT_NO_FATAL_FAILURE(hold(1));
  EXPECT_TRUE(ui::testing::tap(screen->button));
  EXPECT_FALSE(menu.isMenuVisible());
  EXPECT_EQ(screen->pressed, 1);
  EXPECT_FALSE(menu.performMenuItem(0));
  EXPECT_TRUE(screen->ran.empty());

  ASSERT_NO_FATAL_FAILURE(hold(1));
  EXPECT_TRUE(ui::testing::selectRow(screen->table, ui::IndexPath{0, 2}));
  EXPECT_FALSE(menu.isMenuVisible());
  EXPECT_EQ(screen->selected, std::vector<int64_t>{2});

  ASSERT_NO_FATAL_FAILURE(hold(0));
  EXPECT_TRUE(ui::testing::tapTab(tabs, 0));
  EXPECT_FALSE(menu.isMenuVisible());

  nav->pushViewController(std::make_shared<ui::ViewController>(), false);
  nav->popViewControllerAnimated(false);
  ASSERT_NO_FATAL_FAILURE(hold(0));
  nav->pushViewController(std::make_shared<ui::ViewController>(), false);
  EXPECT_FALSE(menu.isMenuVisible()) << "the list left the window with its screen";
  EXPECT_TRUE(ui::testing::tapBack(nav));
  EXPECT_FALSE(menu.isMenuVisible());

  // Shown, its item runs on the screen.
  ASSERT_NO_FATAL_FAILURE(hold(1));
  EXPECT_TRUE(menu.performMenuItem(0));
  EXPECT_EQ(screen->ran, std::vector<std::string>{"copyMenuAction:"});
}

}  // namespace
