#pragma once
// Base cell of the registration lists: a dotted line along the bottom, an
// optional arrow, a grey rounded selection background and a detail label of
// its own.

#include <memory>
#include <string>

#include "platform/uikit/TableViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class OVRegisterTableViewCell : public ui::TableViewCell {
 public:
  explicit OVRegisterTableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");

  std::shared_ptr<ui::ImageView> arrow();
  std::shared_ptr<ui::Label> detailTextLabelCus();
  std::shared_ptr<ui::ImageView> dottedLine();
  std::shared_ptr<ui::ImageView> imageV;
  bool hasAccessory = false;

  const std::string& detaileText() const { return detaileText_; }
  void setDetaileText(const std::string& text);
  bool haveSelected() const { return haveSelected_; }
  void setHaveSelected(bool selected);

  void layoutSubviews() override;

 private:
  std::shared_ptr<ui::ImageView> arrow_;
  std::shared_ptr<ui::Label> detailTextLabelCus_;
  std::shared_ptr<ui::ImageView> dottedLine_;
  std::string detaileText_;
  bool haveSelected_ = false;
};
