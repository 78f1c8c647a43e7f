#pragma once
// The chat kit's refreshable table screen: a screen whose view holds one
// plain table (the screen is its data source and delegate), with an optional
// pull-down header. Turning the header on installs it and refreshes once at
// once; every pull then calls tableViewDidTriggerHeaderRefresh. A subclass
// ends a refresh with tableViewDidFinishTriggerHeader, which reloads the
// table when asked and lets the list spring back, on the main queue.
//
// Screens must be owned by a shared_ptr, as every controller is.

#include <memory>

#include "app/TBaseViewController.h"
#include "platform/uikit/TableView.h"

namespace ui {
class RefreshHeader;
}

class QuilRefreshTableViewController : public TBaseViewController,
                                       public ui::TableViewDataSource,
                                       public ui::TableViewDelegate {
 public:
  explicit QuilRefreshTableViewController(
      ui::TableView::Style style = ui::TableView::Style::Plain);
  ~QuilRefreshTableViewController() override;

  // Made with the screen; it fills the view once the view loads.
  std::shared_ptr<ui::TableView> tableView;

  bool showRefreshHeader() const { return showRefreshHeader_; }
  // On: the header is installed and one refresh starts at once. Off: the
  // header is removed. Setting the current value again does nothing.
  void setShowRefreshHeader(bool show);
  // The installed header (null while it is off).
  std::shared_ptr<ui::RefreshHeader> refreshHeader() const { return refreshHeader_; }

  // A pull of the header (and the one refresh of turning it on).
  virtual void tableViewDidTriggerHeaderRefresh() {}
  // The end of a refresh: on the main queue, the table reloads when `reload`
  // is set, then the header stops refreshing.
  void tableViewDidFinishTriggerHeader(bool isHeader, bool reload);

  void viewDidLoad() override;

  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override { return 0; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath&) override;

 private:
  bool showRefreshHeader_ = false;
  std::shared_ptr<ui::RefreshHeader> refreshHeader_;
};
