/*
 * Builds a collection cell showing an icon with a caption to its right, and places both again
 * whenever the cell's frame changes.
 */
#include "account/AddButtonCollectionViewCell.h"

#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

AddButtonCollectionViewCell::AddButtonCollectionViewCell(const ui::Rect& frame)
    : ui::CollectionViewCell(frame) {
  initCellUI();
}

void AddButtonCollectionViewCell::initCellUI() {
  iconView = std::make_shared<ui::ImageView>(ui::Rect());
  iconView->setImage(ui::Image::named("me_addkids.png"));
  contentView()->addSubview(iconView);
  titleLabel = std::make_shared<ui::Label>(ui::Rect());
  titleLabel->setText("添加孩子");
  titleLabel->setFont(ui::Font::systemFontOfSize(18 / 1.4));
  titleLabel->setTextAlignment(ui::TextAlignment::Left);
  titleLabel->setNumberOfLines(0);
  contentView()->addSubview(titleLabel);
  layoutParts();
}

void AddButtonCollectionViewCell::setFrame(const ui::Rect& f) {
  ui::CollectionViewCell::setFrame(f);
  // titleLabel is the last view initCellUI creates, so a non-null label means layoutParts can
  // dereference both views.
  if (titleLabel) layoutParts();
}

void AddButtonCollectionViewCell::layoutParts() {
  // Centres the icon vertically: in a cell 57 high it sits at y = 10, and the label starts at x =
  // 47.
  iconView->setFrame({0, (frame().height() - 37) / 2, 37, 37});
  titleLabel->setFrame({iconView->frame().maxX() + 10, 0, 50, frame().height()});
}
