#pragma once
// Base of the debug viewer screens: a plain table of title/subtitle rows,
// rebuilt each time the screen appears; a row with a destination pushes it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

class OVDebugListController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate {
 public:
  struct Row {
    std::string title;
    std::string subtitle;
    // Makes the screen a tap pushes; empty: the row does nothing.
    std::function<std::shared_ptr<ui::ViewController>()> open;
  };
  static constexpr const char* kCellId = "OVDebugListCell";

  std::shared_ptr<ui::TableView> tableView;
  const std::vector<Row>& rows() const { return rows_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void reloadRows();

  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath&) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

 protected:
  virtual std::string screenTitle() const = 0;
  virtual std::vector<Row> loadRows() = 0;
  // A detail screen showing the text in full.
  static std::shared_ptr<ui::ViewController> detail(const std::string& title,
                                                    const std::string& text);

 private:
  std::vector<Row> rows_;
};
