#pragma once
// A read-only list of every key in the standard user defaults (sorted
// without regard to case) with a one-line view of its value; a tap shows the
// value in full. The key list is taken when the view loads; values are read
// each time a row is drawn or chosen.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

class OVDefaultsExplorerViewController : public ui::ViewController,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate {
 public:
  static constexpr const char* kCellId = "OVDefaultsExplorerCell";

  std::shared_ptr<ns::UserDefaults> defaults() const { return defaults_; }
  std::vector<std::string> cachedCustomSectionRowCookies;
  std::vector<size_t> customSectionVisibleIndexes;
  std::shared_ptr<ui::TableView> myTableView;

  void viewDidLoad() override;

  std::vector<std::string> customSectionRowCookies() const;
  std::string customSectionRowCookieForVisibleRow(int64_t row) const;
  std::string customSectionSubtitleForRowCookie(const std::string& key) const;
  // "YES"/"NO" for a boolean, "nil" for a missing value, else the value's
  // description with line breaks and tabs made blanks.
  static std::string descriptionForIvarOrPropertyValue(const ns::Value& value);

  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath&) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

 private:
  std::shared_ptr<ns::UserDefaults> defaults_;
};
