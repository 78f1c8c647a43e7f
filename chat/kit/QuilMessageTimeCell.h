#pragma once
// The chat kit's time row: one centred grey line of text (the time of the
// message below it).

#include <memory>
#include <string>

#include "platform/uikit/TableViewCell.h"

namespace ui {
class Label;
}

class QuilMessageTimeCell : public ui::TableViewCell {
 public:
  static constexpr double kTitleFontSize = 12;
  static constexpr const char* kTitleColor = "aaaaaa";

  explicit QuilMessageTimeCell(Style style = Style::Default,
                               std::string reuseIdentifier = cellIdentifier());
  ~QuilMessageTimeCell() override;

  static std::string cellIdentifier() { return "QuilMessageTimeCell"; }

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);

  std::shared_ptr<ui::Label> titleLabel;

  void setFrame(const ui::Rect& f) override;

 private:
  std::string title_;
};
