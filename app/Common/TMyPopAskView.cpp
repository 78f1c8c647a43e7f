/*
 * Builds a modal confirm dialog, lays it out and puts it over the key window, and also supplies
 * the shared opening animation and a three-piece pop-up background. Showing fills the window's
 * bounds, forces a layout pass and then animates the card; that pass measures the text, sizes the
 * card around it and creates the button row on first use. A tap ends in finish, which runs the
 * stored block and then takes the view off the window. The default buttons copy their titles when
 * they are built, so titles must be set before the first layout. The dialog must be owned by a
 * shared_ptr, because show and finish call shared_from_this.
 */
#include "app/Common/TMyPopAskView.h"

#include <algorithm>

#include "app/GlobalUtils.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/ImageAdditions.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/Window.h"

namespace {

using ov::color::hex;

// Measures the label's own text and font wrapped at the given width; the label's frame plays no
// part, so this works before layout.
double textHeight(const ui::Label& label, double width) {
  return ui::TextMeasurer::boundingSize(label.text(), label.font(), width).height;
}

void setHeight(ui::View& v, double h) {
  ui::Rect f = v.frame();
  f.size.height = h;
  v.setFrame(f);
}

}  // namespace

void addPopOpeningAnimation(ui::Layer& layer) {
  ui::LayerAnimation a;
  a.kind = ui::LayerAnimation::Kind::Keyframe;
  a.keyPath = "transform";
  a.duration = 0.4;
  a.values = {0.01, 1.1, 0.9, 1.0};
  // Key times are fractions of the duration: the overshoot to 1.1 comes at 0.2 s and the dip to
  // 0.9 at 0.3 s. Four values leave three segments, hence three timing functions.
  a.keyTimes = {0.2, 0.5, 0.75, 1.0};
  a.timingFunctions = {"easeInEaseOut", "easeInEaseOut", "easeInEaseOut"};
  layer.addAnimation(a, "transform");
}

void showPopUpOnKeyWindow(const std::shared_ptr<ui::View>& popUp,
                          const std::shared_ptr<ui::View>& card) {
  auto window = ui::Application::shared().keyWindow();
  if (!window)
    return;
  popUp->setFrame(window->bounds());
  window->addSubview(popUp);
  // Layout is forced now so that the card has its final frame before its layer starts to scale.
  popUp->setNeedsLayout();
  popUp->layoutIfNeeded();
  if (card)
    addPopOpeningAnimation(card->layer());
}

std::shared_ptr<TMyPopAskView> showDetailAsk(const std::string& detail,
                                             std::function<void()> confirm) {
  auto ask = std::make_shared<TMyPopAskView>();
  if (auto title = ask->titleLable()) {
    title->setText("");
    title->setNumberOfLines(0);
  }
  if (auto label = ask->detailLabel()) {
    label->setText(detail);
    label->setTextAlignment(ui::TextAlignment::Center);
  }
  // Set before show, so the block is in place by the time the button can be tapped.
  ask->confirmBlock = std::move(confirm);
  ask->show();
  return ask;
}

// --- TMyPopAskContainerView ---

TMyPopAskContainerView::TMyPopAskContainerView() {
  // The members are weak references, so the view tree is what keeps these children alive, and
  // layoutSubviews relies on them still being there.
  auto icon = std::make_shared<ui::ImageView>();
  addSubview(icon);
  iconView_ = icon;

  auto scroll = std::make_shared<ui::ScrollView>();
  scroll->bounces = false;
  addSubview(scroll);
  scrollView_ = scroll;

  auto title = std::make_shared<ui::Label>();
  title->setFont(ui::Font::systemFontOfSize(20));
  title->setTextColor(hex("3b3e47"));
  title->setTextAlignment(ui::TextAlignment::Center);
  title->setBackgroundColor(ui::Color::clearColor());
  addSubview(title);
  titleLable_ = title;

  auto detail = std::make_shared<ui::Label>();
  detail->setFont(ui::Font::systemFontOfSize(14));
  detail->setTextColor(hex("797a7c"));
  detail->setNumberOfLines(0);
  detail->setBackgroundColor(ui::Color::clearColor());
  // The detail label sits inside the scroll view, so its frame is in scroll coordinates and starts
  // at (0, 0).
  scroll->addSubview(detail);
  detailLabel_ = detail;
}

void TMyPopAskContainerView::layoutSubviews() {
  ui::View::layoutSubviews();
  auto icon = iconView();
  auto scroll = scrollView();
  auto title = titleLable();
  auto detail = detailLabel();
  double wc = frame().width();
  double hc = frame().height();

  ui::Size iconSize = icon->image() ? icon->image()->size() : ui::Size{};
  // An icon shorter than the container is enlarged to the full height at its own aspect ratio: 40
  // by 40 in a height of 94 becomes 94 by 94. A taller icon keeps its size, and a missing one has
  // width 0, which gives the text the whole width.
  if (iconSize.width != 0 && iconSize.height < hc && iconSize.height > 0) {
    iconSize = {iconSize.width * hc / iconSize.height, hc};
  }
  icon->setFrame(ui::Rect(0, 0, iconSize.width, iconSize.height));

  double x = iconSize.width;
  double d = wc - x;
  double f = textHeight(*detail, d);
  detail->setFrame(ui::Rect(0, 0, d, f));
  // The text is set against the bottom edge. While the container is still 10 high, a taller text
  // gets a negative y, and the dialog takes that overlap with the title as its cue to enlarge the
  // container.
  scroll->setFrame(ui::Rect(x, hc - f, d, f));
  scroll->setContentSize({0, 0});
  // Only text above the cap scrolls: at 300 high the scroll view is 220 and its content size 300.
  // Below the cap the content size stays zero.
  if (scroll->frame().height() > kMaxScrollHeight) {
    scroll->setFrame(ui::Rect(x, hc - kMaxScrollHeight, d, kMaxScrollHeight));
    scroll->setContentSize(detail->frame().size);
  }

  double t = textHeight(*title, d);
  title->setFrame(ui::Rect(x, 0, d, t));

  // With room to spare, the scroll view takes all the space under the title and the label grows
  // with it. For a title of 24, a text of 60 and a container of 94, both become 70 high.
  if (hc > t + detail->frame().height()) {
    scroll->setFrame(ui::Rect(x, t, d, hc - t));
    setHeight(*detail, scroll->frame().height());
  }
}

// --- TMyPopAskView ---

TMyPopAskView::TMyPopAskView() {
  build();
}

TMyPopAskView::TMyPopAskView(const ui::Rect& frame) : ui::View(frame) {
  build();
}

TMyPopAskView::~TMyPopAskView() {
  // The button handlers capture a raw this, and a caller may hold the buttons longer than the
  // dialog, so the targets must go first.
  for (auto& b : btns_)
    b->removeTarget(this, ui::kControlEventAllEvents);
}

void TMyPopAskView::build() {
  // The cover is added before the card so that it lies beneath it. As a sibling, its 0.3 alpha
  // does not fade the card.
  auto cover = std::make_shared<ui::Button>();
  cover->setBackgroundColor(ui::Color::blackColor());
  cover->setAlpha(0.3);
  addSubview(cover);
  cover_ = cover;

  auto card = std::make_shared<ui::View>();
  card->setBackgroundColor(hex("ffffff"));
  addSubview(card);
  bg_ = card;

  auto container = std::make_shared<TMyPopAskContainerView>();
  card->addSubview(container);
  containerV_ = container;
}

std::shared_ptr<ui::Label> TMyPopAskView::titleLable() const {
  auto c = containerV();
  return c ? c->titleLable() : nullptr;
}

std::shared_ptr<ui::Label> TMyPopAskView::detailLabel() const {
  auto c = containerV();
  return c ? c->detailLabel() : nullptr;
}

std::string TMyPopAskView::leftBtnTitle() const {
  // The optional is tested first, so an unset title is never dereferenced.
  if (leftBtnTitle_ && GlobalUtils::isLegalString(ns::Value(*leftBtnTitle_)))
    return *leftBtnTitle_;
  return "取消";
}

std::string TMyPopAskView::rightBtnTitle() const {
  if (rightBtnTitle_ && GlobalUtils::isLegalString(ns::Value(*rightBtnTitle_)))
    return *rightBtnTitle_;
  return "确定";
}

void TMyPopAskView::setIconImage(std::shared_ptr<ui::Image> image) {
  iconImage_ = std::move(image);
  if (auto c = containerV())
    c->iconView()->setImage(iconImage_);
}

const std::vector<std::shared_ptr<ui::Button>>& TMyPopAskView::btns() {
  // A flag, not an emptiness test, marks the row as built, so an empty row given through setBtns
  // stays empty.
  if (!btnsBuilt_) {
    btnsBuilt_ = true;
    ui::Color brand = hex("5a70d6");

    auto left = std::make_shared<ui::Button>();
    left->setTitle(leftBtnTitle(), ui::kControlStateNormal);
    left->setTitleColor(brand, ui::kControlStateNormal);
    left->layer().borderWidth = 2;
    left->layer().borderColor = brand;
    left->addTarget(
        this, [this](ui::Control&) { cancelBtnClick(); }, ui::kControlEventTouchUpInside);

    auto right = std::make_shared<ui::Button>();
    right->setBackgroundImage(ov::image::createImageWithColor(brand), ui::kControlStateNormal);
    right->setBackgroundImage(ui::Image::named("btn_confirm_highlighted"),
                              ui::kControlStateHighlighted);
    right->setTitle(rightBtnTitle(), ui::kControlStateNormal);
    right->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
    right->addTarget(
        this, [this](ui::Control&) { confirmBtnClcik(); }, ui::kControlEventTouchUpInside);

    btns_ = {left, right};
  }
  return btns_;
}

void TMyPopAskView::setBtns(std::vector<std::shared_ptr<ui::Button>> buttons) {
  // Buttons being replaced lose this dialog's handlers, so one that the caller kept can no longer
  // close it. The flag set below also stops the default pair from being built later.
  for (auto& b : btns_)
    b->removeTarget(this, ui::kControlEventAllEvents);
  btns_ = std::move(buttons);
  btnsBuilt_ = true;
}

void TMyPopAskView::show() {
  showPopUpOnKeyWindow(shared_from_this(), bg());
}

void TMyPopAskView::hide() {
  // The check lets a block hide the dialog itself before finish does so again.
  if (superviewPtr())
    removeFromSuperview();
}

void TMyPopAskView::finish(const std::function<void()>& block) {
  // Removal may drop the last outside reference to the dialog, so this one keeps it alive until
  // the function returns.
  auto keep = shared_from_this();
  if (block) {
    // The argument refers to the member cancleBlock or confirmBlock. Running a copy lets the block
    // reassign that member without destroying the function being run.
    auto copy = block;
    copy();
  }
  hide();
}

void TMyPopAskView::cancelBtnClick() {
  finish(cancleBlock);
}

void TMyPopAskView::confirmBtnClcik() {
  finish(confirmBlock);
}

void TMyPopAskView::layoutSubviews() {
  ui::View::layoutSubviews();
  auto container = containerV();
  auto card = bg();
  double w = frame().width();
  double h = frame().height();

  // The first pass uses a token height of 10 just to measure. If title and text then overlap, the
  // container grows to both heights plus 10 and is laid out again: 24 and 60 give 94.
  container->setFrame(ui::Rect(30, 20, w - 80, 10));
  container->layoutSubviews();
  auto title = container->titleLable();
  auto scroll = container->scrollView();
  if (title->frame().maxY() > scroll->frame().minY()) {
    setHeight(*container, title->frame().height() + scroll->frame().height() + 10);
    container->layoutSubviews();
  }
  auto icon = container->iconView();
  if (icon->frame().maxY() > container->frame().height())
    setHeight(*container, icon->frame().height() + 10);

  if (auto c = cover())
    c->setFrame(bounds());

  double hc = container->frame().height();
  // The extra 111 is 20 above the container, 25 between it and the buttons, 51 for the buttons and
  // 15 below them. The card is centred vertically.
  card->setFrame(ui::Rect(10, (h - (hc + 111)) / 2, w - 20, hc + 111));

  const auto& buttons = btns();
  double n = static_cast<double>(buttons.size());
  double wb = card->frame().width();
  double hb = card->frame().height();
  // Buttons share the card width less 15 on either side and the gaps. On a 300 wide card two
  // buttons get (300 - 30 - 13) / 2 = 128.5 each; an empty row skips the division.
  double bw = n > 0 ? (wb - 30 - (n - 1) * kButtonGap) / n : 0;
  for (size_t i = 0; i < buttons.size(); ++i) {
    auto& b = buttons[i];
    b->setFrame(ui::Rect(15 + static_cast<double>(i) * (bw + kButtonGap), hb - 15 - kButtonHeight,
                         bw, kButtonHeight));
    // Layout runs many times, so a button is added just when it has no superview yet.
    if (!b->superviewPtr())
      card->addSubview(b);
  }
}

// --- TMyPopBackImageView ---

TMyPopBackImageView::TMyPopBackImageView() {
  build();
}

TMyPopBackImageView::TMyPopBackImageView(const ui::Rect& frame) : ui::View(frame) {
  build();
}

void TMyPopBackImageView::build() {
  auto left = std::make_shared<ui::ImageView>(ui::Image::named("my_pop_left"));
  auto center = std::make_shared<ui::ImageView>(ui::Image::named("my_pop_center"));
  auto right = std::make_shared<ui::ImageView>(ui::Image::named("my_pop_right"));
  addSubview(left);
  addSubview(center);
  addSubview(right);
  bgLeft_ = left;
  bgCenter_ = center;
  bgRight_ = right;
}

void TMyPopBackImageView::layoutSubviews() {
  ui::View::layoutSubviews();
  double w = frame().width();
  double h = frame().height();
  // The sides share what the fixed centre leaves: at width 300 each is 121 wide and the centre
  // spans 121 to 179. The sides end 26.5 above the bottom, so the centre piece reaches lower than
  // they do.
  double x = (w - kCenterWidth) / 2;
  bgCenter()->setFrame(ui::Rect(x, 0, kCenterWidth, h));
  bgLeft()->setFrame(ui::Rect(0, 0, x, h - kTail));
  bgRight()->setFrame(ui::Rect(x + kCenterWidth, 0, x, h - kTail));
}
