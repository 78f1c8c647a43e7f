#pragma once
// The debug panel's menu: eight rows (process log, network log, cookies,
// files, user defaults, the environment switch, the build number and the
// web-page log) and the "X" button that closes the panel.

#include <memory>
#include <string>

#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

class ORVALogController : public ui::ViewController,
                          public ui::TableViewDataSource,
                          public ui::TableViewDelegate,
                          public ui::ActionSheetDelegate {
 public:
  static constexpr const char* kCellId = "detailCellStr";
  static constexpr const char* kSettingKey = "setting";
  static constexpr int64_t kRowCount = 8;

  std::shared_ptr<ui::TableView> myTableView;

  void viewDidLoad() override;
  // Closes the panel and brings the floating button back to the front.
  void rightAction();
  // The text of a menu row.
  std::string rowText(int64_t row) const;

  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath&) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
  // The environment switch: buttons 0..3 store prod, staging, test, dragon.
  void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int64_t buttonIndex) override;
};
