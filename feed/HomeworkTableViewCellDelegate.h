#pragma once
// What the feed screen hears from its native cards.

#include <string>

namespace ui {
class TableViewCell;
}  // namespace ui

class HomeworkTableViewCellDelegate {
 public:
  virtual ~HomeworkTableViewCellDelegate() = default;
  // Opens a card's web page.
  virtual void showHomeworkdetail(const std::string& /*url*/) {}
  // The card laid itself out again with another height (after a flower was
  // sent, or a praise); the feed reloads its row so the new height shows.
  virtual void homeworkCellHeightDidChange(ui::TableViewCell& /*cell*/) {}
};
