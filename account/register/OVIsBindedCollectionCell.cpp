/*
 * Shows one bound account as a round avatar above a centred nickname. The subviews are made once
 * in the constructor, setBindedUser fills them for an account, and layoutSubviews derives their
 * frames from the cell's width alone.
 */
#include "account/register/OVIsBindedCollectionCell.h"

#include "account/register/OVRegisterIfBinded.h"
#include "kit/Additions/ColorAdditions.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

OVIsBindedCollectionCell::OVIsBindedCollectionCell(const ui::Rect& frame)
    : ui::CollectionViewCell(frame) {
  setBackgroundColor(ui::Color::clearColor());
  initialize();
}

void OVIsBindedCollectionCell::initialize() {
  imageView = std::make_shared<ui::ImageView>();
  imageView->setContentMode(ui::ContentMode::ScaleAspectFill);
  imageView->setClipsToBounds(true);
  addSubview(imageView);
  label = std::make_shared<ui::Label>();
  label->setTextColor(ov::color::colorWithHex("333333").value_or(ui::Color::blackColor()));
  label->setTextAlignment(ui::TextAlignment::Center);
  addSubview(label);
}

void OVIsBindedCollectionCell::setBindedUser(std::shared_ptr<OVRegisterIfBindedUser> user) {
  bindedUser_ = std::move(user);
  if (!bindedUser_)
    return;
  svc::ImageDownloader::shared().setImageWithURL(imageView, bindedUser_->avatar_url.value_or(""),
                                                 ui::Image::named("main_user_icon_default.png"));
  label->setText(bindedUser_->nick_name.value_or(""));
}

void OVIsBindedCollectionCell::layoutSubviews() {
  ui::CollectionViewCell::layoutSubviews();
  const double w = bounds().size.width;
  imageView->setFrame({0, 0, w, w});
  // Half the width as radius turns the square picture into a circle, cut out by the clipping set
  // in initialize. At a width of 60 the radius is 30 and the label runs from 70 to 100, so a cell
  // needs width + 40 in height.
  imageView->layer().cornerRadius = w / 2;
  label->setFrame({0, w + 10, w, 30});
}
