#pragma once
// A row of the class picker: the class name, "(无法加入)" under a class that
// cannot be joined, and a check mark on the picked joinable class.

#include <memory>

#include "platform/uikit/TableViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui
class OVRegisterClazz;

class OVRegisterActionSheetCell : public ui::TableViewCell {
 public:
  OVRegisterActionSheetCell(Style style, std::string reuseIdentifier);

  const std::shared_ptr<OVRegisterClazz>& clazz() const { return clazz_; }
  void setClazz(const std::shared_ptr<OVRegisterClazz>& clazz);
  void setSelected(bool selected, bool animated) override;
  void layoutSubviews() override;

  // A class counts as joinable when its status is any non-zero number.
  static bool joinable(const OVRegisterClazz& clazz);

  std::shared_ptr<ui::ImageView> imageV;  // check mark
  std::shared_ptr<ui::Label> titleLine;
  std::shared_ptr<ui::Label> detailLine;
  std::shared_ptr<ui::View> dottedLine;

 private:
  std::shared_ptr<OVRegisterClazz> clazz_;
};
