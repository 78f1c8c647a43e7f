/*
 * Shows the debug menu as a fixed table and routes each tapped row to a viewer screen or to the
 * environment sheet. Row numbers are the link between the parts: the text switch and the selection
 * switch must agree on them, and kRowCount must cover them. The sheet reports back by button
 * index, which is translated through kEnvironments and stored in the user defaults; the table is
 * then reloaded to show the new choice. Closing the menu also restores the floating button that
 * was hidden when it opened.
 */
#include "kit/Debug/ORVALogController.h"

#include "kit/Additions/ImageAdditions.h"
#include "kit/Debug/ORVALog.h"
#include "kit/Debug/OVCookieListViewController.h"
#include "kit/Debug/OVDefaultsExplorerViewController.h"
#include "kit/Debug/OVFileBrowserViewController.h"
#include "kit/Debug/OVHTMLLogController.h"
#include "kit/Debug/OVNetworkHistoryViewController.h"
#include "kit/Debug/OVSystemLogViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/Window.h"

namespace {
// The order must match the button titles of the sheet below, because the button index is used
// directly as the index here.
const char* const kEnvironments[] = {"prod", "staging", "test", "dragon"};
}

void ORVALogController::viewDidLoad() {
  setTitle("OVKit-OVLog");
  if (auto nav = navigationController())
    nav->navigationBar()->setBackgroundImage(ov::image::imageWithColor(ui::Color::orangeColor()),
                                             ui::BarMetrics::Default);
  // The button's handler holds the controller weakly. A strong reference would let the
  // controller's own navigation item keep it alive in a cycle.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
      "X", ui::BarButtonItem::Style::Bordered, [weak](ui::BarButtonItem&) {
        if (auto self = std::static_pointer_cast<ORVALogController>(weak.lock()))
          self->rightAction();
      }));
  auto bounds = view()->bounds();
  myTableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, bounds.width(), bounds.height()),
                                                ui::TableView::Style::Grouped);
  // shared_from_this() requires that the controller is already owned by a shared_ptr, as it is
  // when ORVALog::moveAction makes it.
  auto self = std::static_pointer_cast<ORVALogController>(shared_from_this());
  myTableView->setDataSource(self);
  myTableView->setDelegate(self);
  view()->addSubview(myTableView);
  // The list starts under the navigation bar: as the phone's toolkit insets a
  // screen's first scroll view there, its first rows show below the bar.
  const double barBottom = 20 + ui::NavigationBar::kHeight;
  myTableView->setContentInset({barBottom, 0, 0, 0});
  // The offset is minus the inset, which puts the top of the content exactly at barBottom.
  myTableView->setContentOffset({0, -barBottom});
  myTableView->reloadData();
}

// Runs the reveal after the dismissal, undoing the hiding done by ORVALog::moveAction. The button
// is looked up by tag, and nothing happens if the key window or the button is gone.
void ORVALogController::rightAction() {
  dismissViewControllerAnimated(true, [] {
    auto window = ui::Application::shared().keyWindow();
    if (!window)
      return;
    if (auto button = window->viewWithTag(ORVALog::kButtonTag)) {
      button->setHidden(false);
      if (auto sup = button->superview())
        sup->bringSubviewToFront(button.get());
    }
  });
}

// Text is built on each call, so a reload picks up a changed setting. With "staging" stored, row 5
// reads "当前环境staging(切换之后请重新登录)"; a missing value shows as "(null)".
std::string ORVALogController::rowText(int64_t row) const {
  switch (row) {
    case 0:
      return "所有Log";
    case 1:
      return "网络Log";
    case 2:
      return "Cookies";
    case 3:
      return "File Browser";
    case 4:
      return "NSUserDefaults";
    case 5: {
      auto env = ns::UserDefaults::standard()->stringForKey(kSettingKey);
      return "当前环境" + env.value_or("(null)") + "(切换之后请重新登录)";
    }
    case 6:
      return "当前版本: " + ns::Bundle::main().infoValue("CFBundleVersion").value_or("(null)");
    case 7:
      return "HtmlLog";
    default:
      return "";
  }
}

int64_t ORVALogController::tableViewNumberOfRowsInSection(ui::TableView&, int64_t) {
  return kRowCount;
}

std::shared_ptr<ui::TableViewCell> ORVALogController::tableViewCellForRowAtIndexPath(
    ui::TableView& table,
    const ui::IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellId);
  if (!cell)
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, kCellId);
  // Everything is set again on each call, because a reused cell still carries the content of its
  // former row.
  cell->accessoryType = ui::TableViewCell::AccessoryType::DisclosureIndicator;
  cell->textLabel()->setFont(ui::Font::systemFontOfSize(15));
  cell->textLabel()->setText(rowText(ip.row));
  return cell;
}

void ORVALogController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                         const ui::IndexPath& ip) {
  table.deselectRowAtIndexPath(ip, true);
  std::shared_ptr<ui::ViewController> next;
  switch (ip.row) {
    case 0:
      next = std::make_shared<OVSystemLogViewController>();
      break;
    case 1:
      next = std::make_shared<OVNetworkHistoryViewController>();
      break;
    case 2:
      next = std::make_shared<OVCookieListViewController>();
      break;
    case 3:
      next = std::make_shared<OVFileBrowserViewController>();
      break;
    case 4:
      next = std::make_shared<OVDefaultsExplorerViewController>();
      break;
    // The sheet answers later through actionSheetClickedButtonAtIndex, so this case returns
    // without pushing a screen.
    case 5: {
      auto sheet = std::make_shared<ui::ActionSheet>(
          "切换环境", std::static_pointer_cast<ORVALogController>(shared_from_this()), "取消",
          std::nullopt,
          std::vector<std::string>{"prod(正式环境)", "staging(staging环境)", "test(test环境)",
                                   "dragon(dragon环境)"});
      sheet->showInView(view());
      return;
    }
    case 7:
      next = std::make_shared<OVHTMLLogController>();
      break;
    // Row 6, the build number, lands here and opens nothing.
    default:
      return;
  }
  if (auto nav = navigationController())
    nav->pushViewController(next, true);
}

// Index 1, for example, stores "staging". An index outside 0..3 leaves the value read beforehand
// in place, and that same value is written back. The bounds check also guards the array access.
void ORVALogController::actionSheetClickedButtonAtIndex(ui::ActionSheet&, int64_t buttonIndex) {
  auto defaults = ns::UserDefaults::standard();
  ns::Value value = defaults->objectForKey(kSettingKey);
  if (buttonIndex >= 0 && buttonIndex < 4)
    value = ns::Value(kEnvironments[buttonIndex]);
  defaults->setObject(value, kSettingKey);
  if (myTableView)
    myTableView->reloadData();
}
