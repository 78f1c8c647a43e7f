#pragma once
// The date line above a bundle of the official-account feed: a centred
// label filling the header.

#include <memory>
#include <string>

#include "platform/uikit/TableViewCell.h"

namespace ui {
class Label;
}

class OfficialAccountHeaderView : public ui::TableViewHeaderFooterView {
 public:
  static constexpr const char* kTextColor = "7a7f8d";
  static constexpr double kFontSize = 12;

  explicit OfficialAccountHeaderView(const std::string& reuseIdentifier);

  std::string title;
  std::shared_ptr<ui::Label> LabelCus;
  void setTitle(const std::string& text);

  void setFrame(const ui::Rect& f) override;
};
