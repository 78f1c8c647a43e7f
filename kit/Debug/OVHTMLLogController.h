#pragma once
// The web-page log: a searchable list of ORVALog's lines that refreshes every
// second while visible and follows new lines when the reader is within 100
// points of the bottom. Lines are read as a copy taken on the main queue,
// prepared on a background queue and shown on the main queue; a search whose
// text is no longer the search field's text is dropped.

#include <memory>
#include <string>
#include <vector>

#include "kit/Debug/OVSystemLogMessage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

namespace dispatch {
class Timer;
}
namespace ui {
class TextField;
}

class OVHTMLLogController : public ui::ViewController,
                            public ui::TableViewDataSource,
                            public ui::TableViewDelegate {
 public:
  static constexpr const char* kCellId = "OVSystemLogCell";
  static constexpr double kRefreshSeconds = 1.0;
  static constexpr double kFollowDistance = 100;

  ~OVHTMLLogController() override;

  std::shared_ptr<ui::TableView> tableView;
  // The search bar and the table of its results (shown while it has text).
  std::shared_ptr<ui::TextField> searchBar;
  std::shared_ptr<ui::TableView> searchResultsTableView;
  std::vector<OVSystemLogMessage> logMessages;
  std::vector<OVSystemLogMessage> filteredLogMessages;
  std::shared_ptr<dispatch::Timer> logUpdateTimer;

  static std::vector<OVSystemLogMessage> allLogMessagesForCurrentProcess();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void updateLogMessages();
  void scrollToLastRow();
  void handleNotification(const ns::Notification& n);
  // Always false: the results table is reloaded when the background filter ends.
  bool searchDisplayControllerShouldReloadTableForSearchString(const std::string& searchString);
  // The cell's preferred height for a line at a width.
  static double preferredHeight(const OVSystemLogMessage& m, double width);

  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath&) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                         const ui::IndexPath&) override;
  bool tableViewShouldShowMenuForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
  bool tableViewCanPerformActionForRowAtIndexPathWithSender(ui::TableView&,
                                                            const std::string& action,
                                                            const ui::IndexPath&) override;
  void tableViewPerformActionForRowAtIndexPathWithSender(ui::TableView&,
                                                         const std::string& action,
                                                         const ui::IndexPath&) override;

 private:
  const std::vector<OVSystemLogMessage>* linesFor(const ui::TableView& t) const;
};
