/*
 * Lays out and runs a modal card: a dark cover, a title over a detail text, and a row of buttons.
 * show calls the virtual adjustFrame, adds the view to the key window and starts the opening
 * animation. The layout goes from the inside out: the container finds its own height from its
 * texts, the card height follows from that, and the buttons are placed from the card's bottom
 * edge. The default buttons end in finish, which runs the matching block and removes the pop-up.
 */
#include "app/Common/OVPopBaseView.h"

#include <cmath>

#include "app/Common/TMyPopAskView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/Window.h"

// --- OVPopBaseContainerView ---

OVPopBaseContainerView::OVPopBaseContainerView() {
  titleLabel = std::make_shared<ui::Label>();
  titleLabel->setBackgroundColor(ui::Color::clearColor());
  titleLabel->setTextAlignment(ui::TextAlignment::Center);
  titleLabel->setFont(ui::Font::systemFontOfSize(18));
  addSubview(titleLabel);

  detailLabel = std::make_shared<ui::Label>();
  detailLabel->setBackgroundColor(ui::Color::clearColor());
  // Zero means no limit on lines, so the label can fill the wrapped height measured for it.
  detailLabel->setNumberOfLines(0);
  addSubview(detailLabel);

  scrollView = std::make_shared<ui::ScrollView>();
  scrollView->bounces = false;
  addSubview(scrollView);
}

ui::Size OVPopBaseContainerView::sizeWithLabel(const ui::Label& label) const {
  double width = frame().width() - 2 * margin;
  ui::Size s = ui::TextMeasurer::boundingSize(label.text(), label.font(), width);
  // Rounded up so that a fraction of a point does not cut off the last line or force another wrap.
  return {std::ceil(s.width), std::ceil(s.height)};
}

// The caller must set the frame's width and maxHeight first; the height is worked out here from
// the texts. With a title 22 high, a detail 100 high and a titleMargin of 20, the total is 142.
void OVPopBaseContainerView::adjustFrame() {
  double width = frame().width() - 2 * margin;
  double th = sizeWithLabel(*titleLabel).height;
  double dh = sizeWithLabel(*detailLabel).height;
  titleLabel->setFrame(ui::Rect(0, 0, width, th));
  double detailTop = titleLabel->frame().maxY() + titleMargin;
  double total = th + dh + titleMargin;
  double height = total;
  if (total > maxHeight) {
    // Without a title the scroll area starts at the very top, with no title margin above it.
    double scrollTop = th > 0 ? detailTop : 0;
    scrollView->setFrame(ui::Rect(0, scrollTop, width, maxHeight - th));
    if (detailLabel->superviewPtr() != scrollView.get())
      scrollView->addSubview(detailLabel);
    detailLabel->setFrame(ui::Rect(0, 0, width, std::floor(dh)));
    scrollView->setContentSize(detailLabel->frame().size);
    height = maxHeight;
  } else {
    // A text that fits again (after a change) leaves the scroll view.
    if (detailLabel->superviewPtr() != this)
      addSubview(detailLabel);
    detailLabel->setFrame(ui::Rect(0, detailTop, width, dh));
    // The emptied scroll view takes up no room over the label.
    scrollView->setFrame(ui::Rect());
    scrollView->setContentSize({});
  }
  ui::Rect f = frame();
  // The new width has lost twice the margin, so with a margin other than 0 the full width must be
  // set again before the next layout. OVPopBaseView::adjustFrame does so on each pass.
  f.size = {titleLabel->frame().width(), height};
  setFrame(f);
}

// --- OVPopBaseView ---

namespace {

ui::Rect keyWindowBounds() {
  if (auto w = ui::Application::shared().keyWindow())
    return w->bounds();
  return ui::Screen::main().bounds();
}

}  // namespace

OVPopBaseView::OVPopBaseView() : ui::View(keyWindowBounds()) {
  build();
}

OVPopBaseView::OVPopBaseView(const ui::Rect&) : ui::View(keyWindowBounds()) {
  build();
}

OVPopBaseView::~OVPopBaseView() {
  // The default handlers hold a plain pointer to this view, and the buttons may be kept by others
  // after it is gone.
  for (auto& b : buttons_)
    b->removeTarget(this, ui::kControlEventAllEvents);
}

void OVPopBaseView::build() {
  // The cover goes in before the card so that it lies beneath it. It gets no action here, so a tap
  // beside the card does not close the pop-up.
  cover = std::make_shared<ui::Button>();
  cover->setBackgroundColor(ui::Color::blackColor());
  cover->setAlpha(0.7);
  addSubview(cover);

  backgroundView = std::make_shared<ui::View>();
  backgroundView->setBackgroundColor(ui::Color::whiteColor());
  addSubview(backgroundView);

  contentView = std::make_shared<OVPopBaseContainerView>();
  backgroundView->addSubview(contentView);
}

std::shared_ptr<ui::Label> OVPopBaseView::titleLabel() const {
  // contentView can be replaced by another kind of view; the result is then null and callers have
  // to check it.
  auto c = std::dynamic_pointer_cast<OVPopBaseContainerView>(contentView);
  return c ? c->titleLabel : nullptr;
}

std::shared_ptr<ui::Label> OVPopBaseView::detailLabel() const {
  auto c = std::dynamic_pointer_cast<OVPopBaseContainerView>(contentView);
  return c ? c->detailLabel : nullptr;
}

const std::vector<std::shared_ptr<ui::Button>>& OVPopBaseView::buttons() {
  if (buttons_.empty()) {
    auto left = std::make_shared<ui::Button>();
    left->setBackgroundImage(ui::Image::named("btn_hollow"), ui::kControlStateNormal);
    left->setBackgroundImage(ui::Image::named("btn_hollow_press"), ui::kControlStateHighlighted);
    // The titles are read once, when the pair is built, so changed button texts must be set before
    // the first call or layout.
    left->setTitle(leftButtonText(), ui::kControlStateNormal);
    left->addTarget(
        this, [this](ui::Control&) { cancelBtnClick(); }, ui::kControlEventTouchUpInside);

    auto right = std::make_shared<ui::Button>();
    right->setBackgroundImage(ui::Image::named("btn_blue"), ui::kControlStateNormal);
    right->setBackgroundImage(ui::Image::named("btn_blue_press"), ui::kControlStateHighlighted);
    right->setTitle(rightButtonText(), ui::kControlStateNormal);
    right->addTarget(
        this, [this](ui::Control&) { confirmBtnClcik(); }, ui::kControlEventTouchUpInside);
    buttons_ = {left, right};
  }
  return buttons_;
}

void OVPopBaseView::setButtons(std::vector<std::shared_ptr<ui::Button>> buttons) {
  // The outgoing buttons lose this view's handlers. The incoming ones get none, so the caller
  // attaches their actions.
  for (auto& b : buttons_)
    b->removeTarget(this, ui::kControlEventAllEvents);
  buttons_ = std::move(buttons);
}

void OVPopBaseView::show() {
  auto window = ui::Application::shared().keyWindow();
  if (!window)
    return;
  adjustFrame();
  // shared_from_this requires the pop-up to be owned by a shared_ptr, so it cannot be shown from
  // the stack.
  window->addSubview(shared_from_this());
  addPopOpeningAnimation(backgroundView->layer());
}

void OVPopBaseView::adjustFrame() {
  double w = frame().width();
  double h = frame().height();
  cover->setFrame(bounds());

  if (auto c = std::dynamic_pointer_cast<OVPopBaseContainerView>(contentView)) {
    // The height of 0 is a placeholder that the container replaces. In a window 375 wide with the
    // default insets, the text is 375 - 10 - 10 - 80 = 275 wide.
    c->setFrame(ui::Rect(0, 0, w - contentViewInset.left - contentViewInset.right - 80, 0));
    c->titleMargin = titleMargin;
    // maxHeight limits the whole card, so the text gets what the insets and the button row leave:
    // 350 - 10 - 20 - 40 - 20 = 260 by default.
    c->maxHeight = maxHeight - contentViewInset.top - contentViewInset.bottom - buttonHeight -
                   buttonsInset.bottom;
    c->adjustFrame();
    ui::Rect f = c->frame();
    f.origin = {contentViewInset.left, contentViewInset.top};
    c->setFrame(f);
  }

  // With text ending at 152 and the defaults, the card is 152 + 20 + 40 + 20 = 232 high; in a
  // window 667 high it starts at 217.5.
  double cardHeight =
      contentView->frame().maxY() + contentViewInset.bottom + buttonHeight + buttonsInset.bottom;
  backgroundView->setFrame(ui::Rect(40, (h - cardHeight) / 2, w - 80, cardHeight));

  const auto& row = buttons();
  double n = static_cast<double>(row.size());
  double wb = backgroundView->frame().width();
  // The buttons share the row equally. On a card 295 wide, two buttons get (295 - 20 - 20 - 10) /
  // 2 = 122.5 each, and the second starts at 152.5.
  double bw =
      n > 0 ? (wb - buttonsInset.left - buttonsInset.right - (n - 1) * marginBrtweenButtons) / n
            : 0;
  for (size_t i = 0; i < row.size(); ++i) {
    auto& b = row[i];
    b->setFrame(ui::Rect(buttonsInset.left + static_cast<double>(i) * (bw + marginBrtweenButtons),
                         cardHeight - buttonsInset.bottom - buttonHeight, bw, buttonHeight));
    if (!b->superviewPtr())
      backgroundView->addSubview(b);
  }
}

void OVPopBaseView::finish(const std::function<void()>& block) {
  auto keep = shared_from_this();
  if (block) {
    // The argument refers to a member such as confirmBlock; running a copy lets the block reassign
    // that member without destroying itself midway.
    auto copy = block;
    copy();
  }
  // The block may already have taken the pop-up off the screen.
  if (superviewPtr())
    removeFromSuperview();
}

void OVPopBaseView::cancelBtnClick() {
  finish(cancleBlock);
}

void OVPopBaseView::confirmBtnClcik() {
  finish(confirmBlock);
}
