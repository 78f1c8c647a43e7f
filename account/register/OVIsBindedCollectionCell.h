#pragma once
// Avatar cell of the bound-accounts screen: a round picture with the
// pupil's nickname under it.

#include <memory>

#include "platform/uikit/CollectionViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui
class OVRegisterIfBindedUser;

class OVIsBindedCollectionCell : public ui::CollectionViewCell {
 public:
  explicit OVIsBindedCollectionCell(const ui::Rect& frame = {});

  std::shared_ptr<ui::ImageView> imageView;
  std::shared_ptr<ui::Label> label;

  const std::shared_ptr<OVRegisterIfBindedUser>& bindedUser() const { return bindedUser_; }
  void setBindedUser(std::shared_ptr<OVRegisterIfBindedUser> user);

  void layoutSubviews() override;

 private:
  void initialize();
  std::shared_ptr<OVRegisterIfBindedUser> bindedUser_;
};
