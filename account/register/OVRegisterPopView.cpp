/*
 * Builds a pop-up from a dark cover, a card picture and a content part with title, scrolling text,
 * icon and close button. Layout runs from the inside out: the content part places its views for a
 * given width, the pop-up reads back where they end, then places the buttons and sizes and centres
 * the card. Titles, icon and close button choice should be set before the first layout, which
 * creates the buttons from them. A tap runs the matching block and then removes the pop-up.
 */
#include "account/register/OVRegisterPopView.h"

#include <algorithm>

#include "account/register/OVRegisterImage.h"
#include "app/Common/TMyPopAskView.h"
#include "kit/Additions/ColorAdditions.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/Window.h"

namespace {

using ov::color::hex;

// Height of the label's text when wrapped to the given width in the label's own font.
double textHeight(const ui::Label& label, double width) {
  return ui::TextMeasurer::boundingSize(label.text(), label.font(), width).height;
}

}  // namespace

// --- card picture ---

OVRegisterPopBackImageView::OVRegisterPopBackImageView() {
  bgView = std::make_shared<ui::ImageView>(OVRegisterImage::imageNamed("ms_card_bg"));
  addSubview(bgView);
}

void OVRegisterPopBackImageView::layoutSubviews() {
  ui::View::layoutSubviews();
  // The picture follows the card, whose size is known only after the pop-up's layout.
  bgView->setFrame(bounds());
}

// --- content part ---

OVRegisterPopContainerView::OVRegisterPopContainerView(const ui::Rect& frame) : ui::View(frame) {
  iconView = std::make_shared<ui::ImageView>();
  addSubview(iconView);

  scrollView = std::make_shared<ui::ScrollView>();
  scrollView->bounces = false;
  addSubview(scrollView);
  detailLabel = std::make_shared<ui::Label>();
  detailLabel->setTextColor(hex("999999"));
  detailLabel->setBackgroundColor(ui::Color::clearColor());
  detailLabel->setFont(ui::Font::systemFontOfSize(14));
  // Zero lines means no limit, so the label can take the full measured height.
  detailLabel->setNumberOfLines(0);
  detailLabel->setAdjustsFontSizeToFitWidth(true);
  detailLabel->setTextAlignment(ui::TextAlignment::Center);
  scrollView->addSubview(detailLabel);

  titleLable = std::make_shared<ui::Label>();
  titleLable->setFont(ui::Font::systemFontOfSize(18));
  titleLable->setTextColor(hex("333333"));
  titleLable->setBackgroundColor(ui::Color::clearColor());
  titleLable->setTextAlignment(ui::TextAlignment::Center);
  addSubview(titleLable);

  deleteBtn = ui::Button::buttonWithType(ui::Button::Type::Custom);
  deleteBtn->setImage(ui::Image::named("ms_close.png"), ui::kControlStateNormal);
  deleteBtn->setImage(ui::Image::named("ms_close_press.png"), ui::kControlStateHighlighted);
  deleteBtn->setHidden(true);
  addSubview(deleteBtn);
  setBackgroundColor(ui::Color::clearColor());
}

void OVRegisterPopContainerView::setShowDeleteBtn(bool show) {
  showDeleteBtn_ = show;
  deleteBtn->setHidden(!show);
  // The icon is looked at only now, so it has to be set before this call. Without one, the pressed
  // picture becomes the normal look and the highlighted one is cleared.
  if (show && !iconView->image()) {
    deleteBtn->setImage(ui::Image::named("ms_close_press.png"), ui::kControlStateNormal);
    deleteBtn->setImage(nullptr, ui::kControlStateHighlighted);
  }
}

void OVRegisterPopContainerView::layoutSubviews() {
  ui::View::layoutSubviews();
  setAContainerVFrame();
}

// Places everything from the top down using only this view's width, never its height. The pop-up
// can therefore call it before the height is known, and a repeated run from layoutSubviews gives
// the same frames.
void OVRegisterPopContainerView::setAContainerVFrame() {
  const double width = frame().size.width;
  const double iw = width - 40;

  double th = textHeight(*titleLable, iw);
  titleLable->setFrame({20, 30, iw, th});

  double dh = textHeight(*detailLabel, iw);
  detailLabel->setFrame({0, 0, iw, dh});
  ui::Rect scroll{20, titleLable->frame().maxY() + 5, iw, dh};
  // Longer text is cut to the maximum height and scrolls inside it; the content size is set just
  // in that case, since shorter text fits completely.
  if (dh > kMaxDetailHeight) {
    scroll.size.height = kMaxDetailHeight;
    scrollView->setContentSize(detailLabel->frame().size);
  }
  scrollView->setFrame(scroll);

  ui::Size icon;
  if (auto image = iconView->image()) {
    icon = image->size();
    double maxWidth = ui::Screen::main().bounds().size.width - 40;
    // Shrinks a wide icon in proportion: on a 375 point screen the limit is 335, so 670 by 200
    // becomes 335 by 100.
    if (icon.width > maxWidth && icon.width > 0) {
      icon.height = icon.height * maxWidth / icon.width;
      icon.width = maxWidth;
    }
  }
  iconView->setFrame({(width - icon.width) / 2, scrollView->frame().maxY(), icon.width,
                      icon.height});

  // Location 1 puts the icon on top and moves the title and text below it, replacing the frames
  // set above but keeping their measured heights.
  if (imgLocation == 1) {
    iconView->setFrame({(width - icon.width) / 2, 0, icon.width, icon.height});
    titleLable->setFrame({20, iconView->frame().maxY() + 15, iw, th});
    ui::Rect s = scrollView->frame();
    s.origin.y = titleLable->frame().maxY() + 5;
    scrollView->setFrame(s);
  }

  if (showDeleteBtn_) {
    // With neither title nor icon the text would start right at the close button's lower edge, y =
    // 35, so it moves 30 points further down.
    if (titleLable->text().empty() && !iconView->image()) {
      ui::Rect s = scrollView->frame();
      s.origin.y = titleLable->frame().maxY() + 35;
      scrollView->setFrame(s);
    }
    deleteBtn->setFrame({width - 35, 15, 20, 20});
  }
}

// --- pop-up ---

OVRegisterPopView::OVRegisterPopView(const ui::Rect& frame) : ui::View(frame) {
  btns_.reserve(8);
  cover = ui::Button::buttonWithType(ui::Button::Type::Custom);
  cover->setBackgroundColor(ui::Color::blackColor());
  cover->setAlpha(0.7);
  addSubview(cover);

  bg = std::make_shared<OVRegisterPopBackImageView>();
  bg->setUserInteractionEnabled(true);
  addSubview(bg);

  containerV = std::make_shared<OVRegisterPopContainerView>();
  containerV->layer().cornerRadius = 15;
  containerV->setClipsToBounds(true);
  bg->addSubview(containerV);
}

std::shared_ptr<ui::Label> OVRegisterPopView::titleLable() { return containerV->titleLable; }

std::shared_ptr<ui::Label> OVRegisterPopView::detailLabel() { return containerV->detailLabel; }

void OVRegisterPopView::setIconImage(std::shared_ptr<ui::Image> image) {
  // The copy comes first because the move below empties the parameter.
  iconImage_ = image;
  containerV->iconView->setImage(std::move(image));
}

void OVRegisterPopView::setImgLocation(int64_t location) {
  imgLocation_ = location;
  containerV->imgLocation = location;
}

void OVRegisterPopView::setShowDeleteBtn(bool show) {
  showDeleteBtn_ = show;
  containerV->setShowDeleteBtn(show);
  deleteBtn = containerV->deleteBtn;
  // The button belongs to this pop-up, so its handler holds only a weak reference and does nothing
  // once the pop-up is gone. The pop-up must already be owned by a shared_ptr, or the reference
  // stays empty.
  std::weak_ptr<ui::View> weak = weak_from_this();
  // Removing the old handler keeps a second call from making one tap cancel twice.
  deleteBtn->removeTarget(this, ui::kControlEventTouchUpInside);
  deleteBtn->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto self = std::static_pointer_cast<OVRegisterPopView>(weak.lock()))
          self->cancelBtnClick();
      },
      ui::kControlEventTouchUpInside);
}

// Builds the buttons on first use and keeps them, so titles or a close button choice changed
// afterwards do not alter them. While the list is empty, each call builds it anew.
std::vector<std::shared_ptr<ui::Button>>& OVRegisterPopView::btns() {
  if (!btns_.empty())
    return btns_;
  std::weak_ptr<ui::View> weak = weak_from_this();
  auto self = [weak] { return std::static_pointer_cast<OVRegisterPopView>(weak.lock()); };
  auto make = [](const char* normal, const char* pressed, const std::string& title) {
    auto b = ui::Button::buttonWithType(ui::Button::Type::Custom);
    if (auto img = ui::Image::named(normal))
      b->setBackgroundImage(img->stretchableImageWithLeftCapWidth(22, 20), ui::kControlStateNormal);
    if (auto img = ui::Image::named(pressed))
      b->setBackgroundImage(img->stretchableImageWithLeftCapWidth(22, 20),
                            ui::kControlStateHighlighted);
    b->setTitle(title, ui::kControlStateNormal);
    return b;
  };
  auto left = make("ms_button_small_blue.png", "ms_button_small_blue_press.png", leftBtnTitle);
  left->addTarget(
      this,
      [self](ui::Control&) {
        if (auto s = self())
          s->cancelBtnClick();
      },
      ui::kControlEventTouchUpInside);
  auto right = make("ms_button_small.png", "ms_button_small_press.png", rightBtnTitle);
  right->addTarget(
      this,
      [self](ui::Control&) {
        if (auto s = self())
          s->confirmBtnClcik();
      },
      ui::kControlEventTouchUpInside);
  // A side without a title gets no button.
  if (!leftBtnTitle.empty())
    btns_.push_back(left);
  if (!rightBtnTitle.empty())
    btns_.push_back(right);
  // The close button takes over cancelling, so just the right button remains, even when its title
  // is empty.
  if (showDeleteBtn_)
    btns_ = {right};
  return btns_;
}

void OVRegisterPopView::show() {
  showPopUpOnKeyWindow(shared_from_this(), bg);
}

// Unlike the two button handlers, this runs no block.
void OVRegisterPopView::hide() {
  if (superview())
    removeFromSuperview();
}

void OVRegisterPopView::cancelBtnClick() {
  // The block or the removal may release the last outside reference, so this one keeps the pop-up
  // alive until the method ends.
  auto keep = shared_from_this();
  if (cancleBlock)
    cancleBlock();
  removeFromSuperview();
}

void OVRegisterPopView::confirmBtnClcik() {
  // Needed for the same reason as in cancelBtnClick.
  auto keep = shared_from_this();
  if (confirmBlock)
    confirmBlock();
  removeFromSuperview();
}

void OVRegisterPopView::layoutSubviews() {
  ui::View::layoutSubviews();
  const ui::Size size = frame().size;
  const double m = ui::Screen::main().isPad() ? 200 : 10;
  const double w = size.width - 2 * m;

  // The height of 10 is provisional; the width has to be right before the content is placed, and
  // the real height follows below.
  containerV->setFrame({10, 10, w - 20, 10});
  containerV->setAContainerVFrame();
  // The content ends at the text, or at the icon when there is one below it. With location 1 the
  // icon is above, so the text is last again.
  double contentHeight = containerV->scrollView->frame().maxY();
  if (containerV->iconView->image())
    contentHeight = containerV->iconView->frame().maxY();
  if (imgLocation_ == 1)
    contentHeight = containerV->scrollView->frame().maxY();
  ui::Rect content = containerV->frame();
  content.size.height = contentHeight;
  containerV->setFrame(content);
  const double contentBottom = content.maxY();

  auto& buttons = btns();
  const size_t n = buttons.size();
  if (n > 0) {
    // Leaves 30 points at each side and 10 between buttons. On a 375 point wide phone w is 355, so
    // two buttons are (355 - 60 - 10) / 2 = 142.5 wide, at x = 30 and 182.5.
    const double bw = (w - 60 - static_cast<double>(n - 1) * 10) / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) {
      buttons[i]->setFrame(
          {30 + static_cast<double>(i) * (bw + 10), contentBottom + 15, bw, kButtonHeight});
      // Layout can run many times, so a button is added only while it has no parent.
      if (!buttons[i]->superview())
        bg->addSubview(buttons[i]);
    }
  }

  cover->setFrame(bounds());
  // The room for a button row is kept even when there are no buttons.
  const double h = contentBottom + 15 + kButtonHeight + 30;
  bg->setFrame({m, (size.height - h) / 2, w, h});
}
