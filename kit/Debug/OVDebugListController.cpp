/*
 * Drives a table from rows that a subclass supplies. loadRows() fills rows_, which the table
 * callbacks then read by index, so rows and table are refreshed together in reloadRows(). A tap
 * runs the row's own factory and pushes the screen it returns.
 */
#include "kit/Debug/OVDebugListController.h"

#include "kit/Debug/OVDefaultDetailController.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"

void OVDebugListController::viewDidLoad() {
  setTitle(screenTitle());
  auto b = view()->bounds();
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), b.height()));
  auto self = std::static_pointer_cast<OVDebugListController>(shared_from_this());
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  view()->addSubview(tableView);
  reloadRows();
}

// Loading and appearing both reload, so the first showing calls loadRows() twice; a subclass must
// tolerate repeated calls.
void OVDebugListController::viewWillAppear(bool) {
  reloadRows();
}

void OVDebugListController::reloadRows() {
  // The rows are replaced before the table is told to reload, so its callbacks see the new count.
  // Before the view is loaded there is no table and only the rows change.
  rows_ = loadRows();
  if (tableView)
    tableView->reloadData();
}

int64_t OVDebugListController::tableViewNumberOfRowsInSection(ui::TableView&, int64_t) {
  return static_cast<int64_t>(rows_.size());
}

std::shared_ptr<ui::TableViewCell> OVDebugListController::tableViewCellForRowAtIndexPath(
    ui::TableView& t,
    const ui::IndexPath& ip) {
  auto cell = t.dequeueReusableCellWithIdentifier(kCellId);
  if (!cell)
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Subtitle, kCellId);
  // An index outside the rows leaves the cell's content untouched.
  if (ip.row >= 0 && static_cast<size_t>(ip.row) < rows_.size()) {
    const Row& r = rows_[static_cast<size_t>(ip.row)];
    cell->textLabel()->setText(r.title);
    cell->detailTextLabel()->setText(r.subtitle);
    cell->accessoryType = r.open ? ui::TableViewCell::AccessoryType::DisclosureIndicator
                                 : ui::TableViewCell::AccessoryType::None;
  }
  return cell;
}

void OVDebugListController::tableViewDidSelectRowAtIndexPath(ui::TableView& t,
                                                             const ui::IndexPath& ip) {
  t.deselectRowAtIndexPath(ip, true);
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= rows_.size())
    return;
  // The function is copied out of the row, so it stays valid even if the rows are rebuilt while it
  // runs.
  auto open = rows_[static_cast<size_t>(ip.row)].open;
  if (!open)
    return;
  auto next = open();
  auto nav = navigationController();
  // A factory may return null, in which case nothing is pushed.
  if (next && nav)
    nav->pushViewController(next, true);
}

// The text is set before the screen is pushed, because the detail controller reads it once, when
// its view loads.
std::shared_ptr<ui::ViewController> OVDebugListController::detail(const std::string& title,
                                                                  const std::string& text) {
  auto d = std::make_shared<OVDefaultDetailController>();
  d->setTitle(title);
  d->detailText = text;
  return d;
}
