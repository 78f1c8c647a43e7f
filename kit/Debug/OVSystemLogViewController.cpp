/*
 * Copies the process log's lines into rows in their stored order, each row holding its text for
 * the detail view.
 */
#include "kit/Debug/OVSystemLogViewController.h"

#include "kit/Debug/OVSystemLog.h"

std::vector<OVDebugListController::Row> OVSystemLogViewController::loadRows() {
  std::vector<Row> rows;
  for (const auto& m : OVSystemLog::shared().messages()) {
    std::string text = m.displayedText();
    rows.push_back({text, m.sender, [text] { return detail("Log", text); }});
  }
  return rows;
}
