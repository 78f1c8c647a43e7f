/*
 * Builds a list cell whose extra views are created on first access and placed in layoutSubviews().
 * The selection background is made in the constructor and lent to the base cell by
 * setHaveSelected(). The detail text is drawn by a second label that takes its position from the
 * hidden standard one.
 */
#include "account/register/OVRegisterTableViewCell.h"

#include "account/register/OVRegisterImage.h"
#include "kit/Additions/ColorAdditions.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

OVRegisterTableViewCell::OVRegisterTableViewCell(Style style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  setBackgroundColor(ui::Color::clearColor());
  auto grey = ov::color::colorWithHex("d7d7d7").value_or(ui::Color::lightGrayColor());
  imageV = std::make_shared<ui::ImageView>(ui::Image::withColor(grey));
  imageV->layer().cornerRadius = 20;
  // Without clipping, the picture would not follow the rounded corners.
  imageV->setClipsToBounds(true);
}

std::shared_ptr<ui::ImageView> OVRegisterTableViewCell::arrow() {
  if (!arrow_) {
    arrow_ = std::make_shared<ui::ImageView>(OVRegisterImage::imageNamed("arrow"));
    addSubview(arrow_);
  }
  return arrow_;
}

std::shared_ptr<ui::ImageView> OVRegisterTableViewCell::dottedLine() {
  if (!dottedLine_) {
    dottedLine_ = std::make_shared<ui::ImageView>(OVRegisterImage::imageNamed("dotted_line"));
    addSubview(dottedLine_);
  }
  return dottedLine_;
}

std::shared_ptr<ui::Label> OVRegisterTableViewCell::detailTextLabelCus() {
  if (!detailTextLabelCus_) {
    detailTextLabelCus_ = std::make_shared<ui::Label>();
    auto standard = detailTextLabel();
    // Colour and font are copied once, at creation; later changes to the standard label do not
    // carry over.
    detailTextLabelCus_->setTextColor(standard->textColor());
    detailTextLabelCus_->setFont(standard->font());
    addSubview(detailTextLabelCus_);
  }
  return detailTextLabelCus_;
}

void OVRegisterTableViewCell::setDetaileText(const std::string& text) {
  detaileText_ = text;
  detailTextLabel()->setText(text);
  // Hidden but still given the text, because layoutSubviews() reads this label's frame to place
  // the visible one.
  detailTextLabel()->setHidden(true);
  detailTextLabelCus()->setText(text);
}

void OVRegisterTableViewCell::setHaveSelected(bool selected) {
  haveSelected_ = selected;
  selectedBackgroundView = selected ? imageV : nullptr;
}

void OVRegisterTableViewCell::layoutSubviews() {
  // Runs first, so that the frames read below come after the base layout.
  ui::TableViewCell::layoutSubviews();
  const ui::Size size = bounds().size;
  dottedLine()->setFrame({0, size.height - 4, size.width, 4});
  if (hasAccessory) {
    auto a = arrow();
    ui::Size s = a->image() ? a->image()->size() : ui::Size{};
    // Centred vertically, 20 points from the right edge: a 10 by 16 arrow in a 320 by 60 cell
    // lands at x 290, y 22.
    a->setFrame({size.width - s.width - 20, (size.height - s.height) / 2, s.width, s.height});
  } else if (arrow_) {
    arrow_->removeFromSuperview();
    arrow_.reset();
  }
  ui::Rect detail = detailTextLabel()->frame();
  // The shift is applied to a copy, so repeated layouts do not add up.
  detail.origin.x -= 10;
  detailTextLabelCus()->setFrame(detail);
  ui::Rect sel = imageV->frame();
  // Leaves the bottom 4 points to the dotted line.
  sel.size.height = size.height - 4;
  sel.size.width = size.width;
  imageV->setFrame(sel);
}
