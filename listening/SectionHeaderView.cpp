/*
 * Builds the header of a group and switches its arrow and title colour. setBGroup picks the
 * arrow's image and frame, setBClick turns the arrow by half a circle when the expanded flag
 * changes, and setBHaveRead recolours the title. The views are placed from the constructor's
 * frame; after that only the arrow is placed again, by setBGroup, from the bounds of that moment.
 */
#include "listening/SectionHeaderView.h"

#include <numbers>

#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

namespace {

// The unit list's read title colour.
ui::Color readColor() { return ui::Color::rgb255(0, 199, 214); }

}  // namespace

SectionHeaderView::SectionHeaderView(const ui::Rect& frame) : ui::View(frame) {
  const double w = frame.width();
  const double h = frame.height();
  setBackgroundColor(ui::Color::whiteColor());

  btnClick = std::make_shared<ui::Button>(ui::Rect(0, (h - 1 - 57) / 2, w, 57));
  btnClick->setBackgroundColor(ui::Color::clearColor());
  auto pressed = ui::Image::named("list_pressbg.png");
  if (pressed) pressed = pressed->stretchableImageWithLeftCapWidth(31, 31);
  btnClick->setBackgroundImage(pressed, ui::kControlStateHighlighted);
  addSubview(btnClick);

  labelTitle = std::make_shared<ui::Label>(ui::Rect(15, 0, w - 37, h));
  labelTitle->setBackgroundColor(ui::Color::clearColor());
  labelTitle->setFont(ui::Font::systemFontOfSize(15));
  labelTitle->setTextColor(ui::Color::blackColor());
  labelTitle->setNumberOfLines(0);
  labelTitle->setText("Unit 1");
  // The title lies over btnClick, so it has to let touches through for the button beneath to get
  // them.
  labelTitle->setUserInteractionEnabled(false);
  addSubview(labelTitle);

  imageArrow = std::make_shared<ui::ImageView>(ui::Rect(w - 15 - 17, (h - 7.5) / 2, 17, 7.5));
  imageArrow->setImage(ui::Image::named("list_right.png"));
  imageArrow->setUserInteractionEnabled(false);
  addSubview(imageArrow);

  imageViewLine = std::make_shared<ui::ImageView>(ui::Rect(0, h - 1, w, 1));
  imageViewLine->setBackgroundColor(ui::Color::rgb255(242, 242, 242));
  addSubview(imageViewLine);
}

void SectionHeaderView::setBGroup(bool group) {
  bGroup_ = group;
  const double w = bounds().width();
  const double h = bounds().height();
  if (group) {
    imageArrow->setImage(ui::Image::named("list_down.png"));
    // At 320 by 58 this arrow sits at x 288, y 25.25, and the upright one below at x 292.5, y
    // 20.5.
    imageArrow->setFrame({w - 15 - 17, (h - 7.5) / 2, 17, 7.5});
  } else {
    imageArrow->setImage(ui::Image::named("list_right.png"));
    imageArrow->setFrame({w - 20 - 7.5, (h - 17) / 2, 7.5, 17});
  }
}

void SectionHeaderView::setBClick(bool click) {
  // The turn is relative, so repeating it for an unchanged value would leave the arrow pointing
  // the wrong way.
  if (click == bClick_) return;
  actionTouchHeader();
  bClick_ = click;
}

void SectionHeaderView::actionTouchHeader() {
  auto arrow = imageArrow;
  ui::View::animateWithDuration(kTurnDuration, [arrow] {
    // Adds to the current angle: the first call gives half a turn, the second completes the circle
    // and restores the first direction.
    arrow->setTransform(arrow->transform().rotated(std::numbers::pi));
  });
}

void SectionHeaderView::setBHaveRead(bool read) {
  bHaveRead_ = read;
  labelTitle->setTextColor(read ? readColor() : ui::Color::blackColor());
}

std::string SectionHeaderView::describeDetails() const {
  return ui::View::describeDetails() + (bClick_ ? " expanded" : "") + (bHaveRead_ ? " read" : "");
}
