// Running an item of the shared edit menu: its action travels up the
// responder chain from the first responder (or the target view).

#include "platform/uikit/MenuController.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/TableViewCell.h"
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

}  // namespace
