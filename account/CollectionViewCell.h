#pragma once
// One child in the personal centre's children strip: round avatar, the mark
// of the current child over its corner, and the child's name.

#include <memory>

#include "platform/uikit/CollectionViewCell.h"

class ChildrenModel;
namespace ui {
class ImageView;
class Label;
}  // namespace ui

class CollectionViewCell : public ui::CollectionViewCell {
 public:
  explicit CollectionViewCell(const ui::Rect& frame = {});

  std::shared_ptr<ui::Label> userNameLabel;
  std::shared_ptr<ui::ImageView> avatar;
  std::shared_ptr<ui::ImageView> selectIconImageView;

  std::shared_ptr<ChildrenModel> childrenModel() const { return childrenModel_; }
  // Shows the child; the mark shows exactly when it is the current child.
  void setChildrenModel(std::shared_ptr<ChildrenModel> model);

  void setFrame(const ui::Rect& f) override;

 private:
  void initCellUI();
  void layoutParts();
  std::shared_ptr<ChildrenModel> childrenModel_;
};
