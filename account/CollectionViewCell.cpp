/*
 * Draws one child and refills the same subviews each time a model is set, since the collection
 * reuses its cells. Construction builds the parts once; setFrame lays the name out again when the
 * size changes.
 */
#include "account/CollectionViewCell.h"

#include "account/ChildrenModel.h"
#include "app/Common/ViewCategory.h"
#include "app/LocalGlobalUtils.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Layer.h"

CollectionViewCell::CollectionViewCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
  initCellUI();
}

void CollectionViewCell::initCellUI() {
  avatar = std::make_shared<ui::ImageView>(ui::Rect(3, 8, 34, 34));
  avatar->setBackgroundColor(ui::Color::whiteColor());
  app::view::setRoundImage(*avatar);
  avatar->layer().borderWidth = 2;
  avatar->layer().borderColor = ui::Color::grey(0, 0.1);
  contentView()->addSubview(avatar);

  // Placed from the avatar's corner: its right edge is 37 and its bottom 42, so the mark sits at
  // (29, 26), reaches 8 points past the avatar and ends level with its bottom. It is added after
  // the avatar to be drawn above it.
  selectIconImageView = std::make_shared<ui::ImageView>(
      ui::Rect(avatar->frame().maxX() - 8, avatar->frame().maxY() - 16, 16, 16));
  selectIconImageView->setImage(ui::Image::named("avatar_choose.png"));
  selectIconImageView->setHidden(true);
  contentView()->addSubview(selectIconImageView);

  userNameLabel = std::make_shared<ui::Label>(ui::Rect());
  userNameLabel->setFont(ui::Font::systemFontOfSize(18 / 1.4));
  userNameLabel->setTextColor(ui::Color::blackColor());
  userNameLabel->setTextAlignment(ui::TextAlignment::Left);
  userNameLabel->setLineBreakMode(ui::LineBreakMode::WordWrapping);
  userNameLabel->setNumberOfLines(0);
  contentView()->addSubview(userNameLabel);
  layoutParts();
}

void CollectionViewCell::setFrame(const ui::Rect& f) {
  ui::CollectionViewCell::setFrame(f);
  // The label is the last part made, so once it exists the avatar that layoutParts measures from
  // exists too.
  if (userNameLabel) layoutParts();
}

void CollectionViewCell::layoutParts() {
  userNameLabel->setFrame({avatar->frame().maxX() + 12, 0,
                           frame().width() - avatar->frame().width() - 10, frame().height()});
}

void CollectionViewCell::setChildrenModel(std::shared_ptr<ChildrenModel> model) {
  childrenModel_ = std::move(model);
  if (!childrenModel_) return;
  // Set both ways on each call, or a reused cell would keep the mark of the child it showed
  // before.
  selectIconImageView->setHidden(childrenModel_->student_id !=
                                 LocalGlobalUtils::getCurrentChildrenId());
  // A nil name becomes empty text, which clears the name left by an earlier child.
  userNameLabel->setText(childrenModel_->real_name.value_or(""));
  svc::ImageDownloader::shared().setImageWithURL(avatar, childrenModel_->img_url.value_or(""),
                                                 ui::Image::named("avatar_small.png"));
}
