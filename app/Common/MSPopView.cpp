/*
 * Adds a picture, a tinted title band and a close button to the base pop-up's card. The
 * constructor changes the base's fonts, margins and insets, which the base reads at layout time.
 * adjustFrame lets the base lay out first, then fits the extra views to the resulting card and,
 * with a picture, runs the base layout a second time. The close button ends through the base's
 * finish, as the base's own buttons do.
 */
#include "app/Common/MSPopView.h"

#include <algorithm>

#include "kit/Additions/ColorAdditions.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

MSPopView::MSPopView() {
  if (auto title = titleLabel()) {
    title->setTextColor(ov::color::colorWithHex("333333").value_or(ui::Color::blackColor()));
    title->setFont(ui::Font::systemFontOfSize(15));
  }
  if (auto detail = detailLabel()) {
    detail->setFont(ui::Font::systemFontOfSize(13));
    detail->setTextColor(ov::color::colorWithHex("999999").value_or(ui::Color::blackColor()));
  }
  buttonHeight = 40;
  titleMargin = 20;
  backgroundView->setClipsToBounds(true);
  titleBackground = std::make_shared<ui::View>();
  titleBackground->setBackgroundColor(ui::Color::rgb255(245, 250, 255));
  // Placed below the content so that the band does not cover the title; it gets its frame in
  // adjustFrame.
  backgroundView->insertSubviewBelowSubview(titleBackground, contentView.get());
  contentViewInset = {20, 20, 20, 20};
}

MSPopView::~MSPopView() {
  // The handler holds a plain pointer to this view, and the button can outlive it if someone else
  // keeps a reference.
  if (closeButton_)
    closeButton_->removeTarget(this, ui::kControlEventAllEvents);
}

void MSPopView::setImage(std::shared_ptr<ui::Image> image) {
  image_ = std::move(image);
  if (!image_)
    return;
  if (!imageView_) {
    imageView_ = std::make_shared<ui::ImageView>(image_);
    backgroundView->addSubview(imageView_);
  } else {
    // The picture shown follows the property.
    imageView_->setImage(image_);
  }
}

std::shared_ptr<ui::Button> MSPopView::closeButton() {
  if (!closeButton_) {
    closeButton_ = std::make_shared<ui::Button>();
    closeButton_->setBackgroundImage(ui::Image::named("pop_close"), ui::kControlStateNormal);
    closeButton_->addTarget(
        this, [this](ui::Control&) { closeButtonClick(); }, ui::kControlEventTouchUpInside);
  }
  return closeButton_;
}

void MSPopView::adjustFrame() {
  OVPopBaseView::adjustFrame();
  double cardWidth = backgroundView->frame().width();
  double topInset = contentViewInset.top;
  if (image_ && imageView_ && image_->size().width > 0) {
    ui::Size size = image_->size();
    // A picture is scaled down to the card but never up. On a card 295 wide, a 590 x 200 picture
    // becomes 295 x 100, while one 195 wide keeps its size and starts at x = 50.
    double a = std::min(size.width, cardWidth);
    double pictureHeight = a * size.height / size.width;
    imageView_->setFrame(ui::Rect((cardWidth - a) / 2, 0, a, pictureHeight));
    // The content moves down by the picture for this layout only, so laying
    // out again does not move it further.
    ui::EdgeInsets saved = contentViewInset;
    // The base takes the insets out of maxHeight, so the picture uses up text space: with the
    // default 350 and a picture 100 high, the text limit drops from 250 to 150.
    contentViewInset.top += pictureHeight;
    topInset = contentViewInset.top;
    OVPopBaseView::adjustFrame();
    contentViewInset = saved;
  }
  auto title = titleLabel();
  if (title && title->frame().height() > 0)
    titleBackground->setFrame(ui::Rect(0, 0, cardWidth, title->frame().height() + topInset + 10));
  if (showCloseButton) {
    auto close = closeButton();
    close->setFrame(ui::Rect(cardWidth - 40, 10, 30, 30));
    // Layout can run repeatedly; the button is added just the first time.
    if (close->superviewPtr() != backgroundView.get())
      backgroundView->addSubview(close);
  }
}

void MSPopView::closeButtonClick() {
  finish(BlockCloseButtonClick);
}
