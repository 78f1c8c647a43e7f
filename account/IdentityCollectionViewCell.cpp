/*
 * Shows one call name and whether it is the chosen one. The cell does not track taps: its owner
 * passes the name and the current choice to setIdentityInfo, which works out the state again, so
 * after a new choice the affected cells must be filled again.
 */
#include "account/IdentityCollectionViewCell.h"

#include "kit/Additions/ColorAdditions.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

IdentityCollectionViewCell::IdentityCollectionViewCell(const ui::Rect& frame)
    : ui::CollectionViewCell(frame) {
  initCellUI();
}

void IdentityCollectionViewCell::initCellUI() {
  setBackgroundColor(ov::color::colorWithHex("eceef3"));
  selectIconImageView = std::make_shared<ui::ImageView>(ui::Rect());
  // Matches the initial chosen_ of false, so the picture and isChosen agree before the first fill.
  selectIconImageView->setImage(ui::Image::named(kUnselectedImage));
  contentView()->addSubview(selectIconImageView);

  identityNameLabel = std::make_shared<ui::Label>(ui::Rect());
  identityNameLabel->setFont(ui::Font::systemFontOfSize(90.0 / 7));
  identityNameLabel->setTextColor(ov::color::colorWithHex("797A7C").value_or(ui::Color::blackColor()));
  identityNameLabel->setTextAlignment(ui::TextAlignment::Left);
  identityNameLabel->setNumberOfLines(0);
  identityNameLabel->setLineBreakMode(ui::LineBreakMode::WordWrapping);
  contentView()->addSubview(identityNameLabel);

  xuedouImage = std::make_shared<ui::ImageView>(ui::Rect());
  xuedouImage->setImage(ui::Image::named("xuedou.png"));
  xuedouImage->setHidden(true);
  contentView()->addSubview(xuedouImage);
  layoutParts();
}

void IdentityCollectionViewCell::setFrame(const ui::Rect& f) {
  ui::CollectionViewCell::setFrame(f);
  // Before the parts exist there is nothing to place; initCellUI calls layoutParts itself once all
  // three are made.
  if (selectIconImageView) layoutParts();
}

// In a cell of 160 by 50 the mark sits at (24, 15.5), the label starts at 67 and is 83 wide, and
// the badge starts at (110, 10), touching the bottom-right corner.
void IdentityCollectionViewCell::layoutParts() {
  const double w = frame().width();
  const double h = frame().height();
  selectIconImageView->setFrame({24, (h - 19) / 2, 19, 19});
  const double labelX = selectIconImageView->frame().maxX() + 24;
  identityNameLabel->setFrame({labelX, 0, w - labelX - 10, h});
  xuedouImage->setFrame({w - 50, h - 40, 50, 40});
}

void IdentityCollectionViewCell::setIdentityInfo(const std::string& name,
                                                 const std::string& selectName) {
  identityNameLabel->setText(name);
  // The choice is matched by text, so two identities with the same name would both show as chosen.
  chosen_ = name == selectName;
  selectIconImageView->setImage(ui::Image::named(chosen_ ? kSelectedImage : kUnselectedImage));
  xuedouImage->setHidden(!chosen_);
}
