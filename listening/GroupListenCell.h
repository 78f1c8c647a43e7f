#pragma once
// A unit row of an expanded group in the unit list: the unit name (in the
// read colour once the unit was read), an arrow, a light grey background and
// the pressed background while the row is touched.

#include <memory>
#include <string>

#include "platform/uikit/TableViewCell.h"

namespace ui {
class Image;
class ImageView;
class Label;
}  // namespace ui

class GroupListenCell : public ui::TableViewCell {
 public:
  GroupListenCell(Style style, std::string reuseIdentifier);

  std::shared_ptr<ui::Label> labelTitle;
  std::shared_ptr<ui::ImageView> imageArrow;
  std::shared_ptr<ui::ImageView> imageViewLine;
  std::shared_ptr<ui::View> viewBg;
  std::shared_ptr<ui::ImageView> imageViewHighlight;
  std::shared_ptr<ui::Image> entryBackground;

  bool bHaveRead() const { return bHaveRead_; }
  void setBHaveRead(bool read);

  void setHighlighted(bool highlighted, bool animated) override;
  void layoutSubviews() override;
  void setFrame(const ui::Rect& frame) override;
  // " read" for a read unit.
  std::string describeDetails() const override;

 private:
  bool bHaveRead_ = false;
};
