#pragma once
// One identity of the identity grid: a round check mark, the call name and,
// on the chosen identity, a badge in the bottom-right corner.

#include <memory>
#include <string>

#include "platform/uikit/CollectionViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class IdentityCollectionViewCell : public ui::CollectionViewCell {
 public:
  static constexpr const char* kSelectedImage = "identitySelect.png";
  static constexpr const char* kUnselectedImage = "identityUnSelect.png";

  explicit IdentityCollectionViewCell(const ui::Rect& frame = {});

  std::shared_ptr<ui::ImageView> selectIconImageView;
  std::shared_ptr<ui::Label> identityNameLabel;
  std::shared_ptr<ui::ImageView> xuedouImage;

  // Shows `name`; the cell counts as chosen when it equals `selectName`.
  void setIdentityInfo(const std::string& name, const std::string& selectName);
  bool isChosen() const { return chosen_; }

  void setFrame(const ui::Rect& f) override;

 private:
  void initCellUI();
  void layoutParts();
  bool chosen_ = false;
};
