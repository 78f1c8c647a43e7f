#pragma once
// The header of one section of the unit list: a group of units (arrow down,
// turned half a turn while the group is expanded) or, in the plain list, one
// unit (arrow right, title in the read colour once the unit was read). The
// screen sets the button's tag and target.

#include <memory>
#include <string>

#include "platform/uikit/View.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class SectionHeaderView : public ui::View {
 public:
  static constexpr double kTurnDuration = 0.3;

  explicit SectionHeaderView(const ui::Rect& frame);

  std::shared_ptr<ui::Button> btnClick;
  std::shared_ptr<ui::Label> labelTitle;
  std::shared_ptr<ui::ImageView> imageArrow;
  std::shared_ptr<ui::ImageView> imageViewLine;

  bool bGroup() const { return bGroup_; }
  void setBGroup(bool group);
  bool bClick() const { return bClick_; }
  // Turns the arrow half a turn when the value changes; nothing otherwise.
  void setBClick(bool click);
  bool bHaveRead() const { return bHaveRead_; }
  void setBHaveRead(bool read);
  // " expanded" and " read" when they hold.
  std::string describeDetails() const override;

 private:
  // The half turn of the arrow from where it stands.
  void actionTouchHeader();

  bool bGroup_ = false;
  bool bClick_ = false;
  bool bHaveRead_ = false;
};
