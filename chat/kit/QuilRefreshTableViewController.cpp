/*
 * Sets up a table that fills the screen and runs its refresh cycle. Turning the header on starts a
 * refresh, which reaches the subclass through tableViewDidTriggerHeaderRefresh(). The subclass
 * loads its data and answers with tableViewDidFinishTriggerHeader(), which goes back to the main
 * queue to update the table and stop the header.
 */
#include "chat/kit/QuilRefreshTableViewController.h"

#include "platform/dispatch/Queue.h"
#include "platform/uikit/RefreshControl.h"

QuilRefreshTableViewController::QuilRefreshTableViewController(ui::TableView::Style style)
    : tableView(std::make_shared<ui::TableView>(ui::Rect{}, style)) {}

QuilRefreshTableViewController::~QuilRefreshTableViewController() = default;

void QuilRefreshTableViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  tableView->setFrame(view()->bounds());
  tableView->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
  // shared_from_this() yields a base pointer, so it is cast down before the two table interfaces
  // can be taken from it.
  auto self = std::dynamic_pointer_cast<QuilRefreshTableViewController>(shared_from_this());
  tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  view()->addSubview(tableView);
}

void QuilRefreshTableViewController::setShowRefreshHeader(bool show) {
  if (show == showRefreshHeader_)
    return;
  showRefreshHeader_ = show;
  if (!show) {
    tableView->setRefreshHeader(nullptr);
    refreshHeader_.reset();
    return;
  }
  // The screen owns the header and the header owns this closure, so a strong pointer here would
  // keep both alive forever.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  refreshHeader_ = std::make_shared<ui::RefreshHeader>([weak] {
    if (auto self = std::dynamic_pointer_cast<QuilRefreshTableViewController>(weak.lock()))
      self->tableViewDidTriggerHeaderRefresh();
  });
  tableView->setRefreshHeader(refreshHeader_);
  refreshHeader_->beginRefreshing();
}

void QuilRefreshTableViewController::tableViewDidFinishTriggerHeader(bool /*isHeader*/,
                                                                     bool reload) {
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  dispatch::onMain([weak, reload] {
    auto self = std::dynamic_pointer_cast<QuilRefreshTableViewController>(weak.lock());
    if (!self)
      return;
    // The new rows go in before the header springs back.
    if (reload)
      self->tableView->reloadData();
    // The header may have been turned off while this block was waiting in the queue.
    if (self->refreshHeader_)
      self->refreshHeader_->endRefreshing();
  });
}

std::shared_ptr<ui::TableViewCell> QuilRefreshTableViewController::tableViewCellForRowAtIndexPath(
    ui::TableView&,
    const ui::IndexPath&) {
  return std::make_shared<ui::TableViewCell>();
}
