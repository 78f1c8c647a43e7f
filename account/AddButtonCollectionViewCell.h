#pragma once
// The "添加孩子" tile at the end of the children strip.

#include <memory>

#include "platform/uikit/CollectionViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class AddButtonCollectionViewCell : public ui::CollectionViewCell {
 public:
  explicit AddButtonCollectionViewCell(const ui::Rect& frame = {});

  std::shared_ptr<ui::ImageView> iconView;
  std::shared_ptr<ui::Label> titleLabel;

  void setFrame(const ui::Rect& f) override;

 private:
  void initCellUI();
  void layoutParts();
};
