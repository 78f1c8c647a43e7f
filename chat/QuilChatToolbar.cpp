/*
 * Runs the chat input bar: a text field that grows with its text, buttons on both sides, a
 * hold-to-talk button that takes the field's place, and a strip below that is given to the
 * keyboard or to a panel. Text changes end in willShowInputTextViewToHeight and panel or keyboard
 * changes in willShowBottomHeight; both keep the toolbar's bottom edge still, move its top edge
 * and tell the delegate the new height. The buttons' selected states, the open panel and the
 * keyboard focus have to agree, so tap, focus and keyboard handlers each reset their share of
 * them. Bars are made through initWithFrame, because the constructor alone creates no subviews.
 */
#include "chat/QuilChatToolbar.h"

#include <algorithm>
#include <cmath>

#include "app/Common/OVTextView.h"
#include "app/TVorClick.h"
#include "chat/kit/QuilChatBarMoreView.h"
#include "chat/kit/QuilEmoji.h"
#include "chat/kit/QuilEmotion.h"
#include "chat/kit/QuilEmotionEscape.h"
#include "chat/kit/QuilRecordView.h"
#include "chat/kit/QuilUIResource.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace {

std::shared_ptr<ui::Image> kitImage(const char* name) {
  return ui::Image::named(QuilUIResource::imageName(name));
}

// A button action that holds the toolbar weakly.
void onEvent(ui::Button& button,
             const std::weak_ptr<QuilChatToolbar>& weak,
             uint64_t events,
             std::function<void(QuilChatToolbar&, ui::Button&)> action) {
  // The toolbar owns its buttons, so a strong reference in the stored action would form a cycle
  // and keep both alive. The cast holds because the action is registered on a button, which is
  // then the sender.
  button.addTarget(
      &button,
      [weak, action = std::move(action)](ui::Control& sender) {
        // The lock also keeps the toolbar alive until the action has returned, even if the
        // delegate lets go of it meanwhile.
        if (auto self = weak.lock())
          action(*self, static_cast<ui::Button&>(sender));
      },
      events);
}

// The button gets no frame here; the item layout gives one of zero size its place and size. A null
// highlighted name leaves that state without its own image.
std::shared_ptr<ui::Button> barButton(const char* normal, const char* highlighted) {
  auto button = ui::Button::buttonWithType(ui::Button::Type::Custom);
  button->setAutoresizingMask(ui::kAutoresizingFlexibleTopMargin);
  button->setImage(kitImage(normal), ui::kControlStateNormal);
  if (highlighted)
    button->setImage(kitImage(highlighted), ui::kControlStateHighlighted);
  return button;
}

void setHeight(ui::View& v, double height) {
  ui::Rect f = v.frame();
  f.size.height = height;
  v.setFrame(f);
}

void moveBy(ui::View& v, double dy) {
  ui::Rect f = v.frame();
  f.origin.y += dy;
  v.setFrame(f);
}

// Keeps the right edge of `v` and moves its left edge to `x`.
void setLeftEdge(ui::View& v, double x) {
  ui::Rect f = v.frame();
  const double right = f.maxX();
  f.origin.x = x;
  f.size.width = right - x;
  v.setFrame(f);
}

// Keeps the left edge: a view starting at 52 with x = 279 becomes 227 wide.
void setRightEdge(ui::View& v, double x) {
  ui::Rect f = v.frame();
  f.size.width = x - f.x();
  v.setFrame(f);
}

}  // namespace

std::shared_ptr<QuilChatToolbar> QuilChatToolbar::initWithFrame(const ui::Rect& frame) {
  return initWithFrame(frame, 1);
}

std::shared_ptr<QuilChatToolbar> QuilChatToolbar::initWithFrame(const ui::Rect& frame, int type) {
  return initWithFrame(frame, kDefaultHorizontalPadding, kDefaultVerticalPadding,
                       kDefaultInputViewMinHeight, kDefaultInputViewMaxHeight, type);
}

std::shared_ptr<QuilChatToolbar> QuilChatToolbar::initWithFrame(const ui::Rect& frame,
                                                                double horizontalPadding,
                                                                double verticalPadding,
                                                                double inputViewMinHeight,
                                                                double inputViewMaxHeight,
                                                                int type) {
  ui::Rect f = frame;
  // The frame is never lower than one row of input with its padding: with a padding of 5 and a
  // least height of 36, a frame 40 high becomes 46. The least height must not exceed the greatest,
  // as std::clamp later needs the two in order.
  f.size.height = std::max(f.height(), 2 * verticalPadding + inputViewMinHeight);
  auto bar = std::make_shared<QuilChatToolbar>(f);
  // The paddings, limits and type have to be stored before setupSubviews, which reads them and
  // builds the more panel with the type.
  bar->horizontalPadding_ = horizontalPadding;
  bar->verticalPadding_ = verticalPadding;
  bar->inputViewMinHeight_ = inputViewMinHeight;
  bar->inputViewMaxHeight_ = inputViewMaxHeight;
  bar->chatBarType_ = type;

  std::weak_ptr<QuilChatToolbar> weak = bar;
  // The observer holds the bar weakly, so the notification centre does not keep it alive. The raw
  // pointer passed last is the key by which the destructor removes it.
  ns::NotificationCenter::defaultCenter().addObserver(
      ui::kKeyboardWillChangeFrameNotification,
      [weak](const ns::Notification& n) {
        if (auto self = weak.lock())
          self->chatKeyboardWillChangeFrame(n.userInfo);
      },
      bar.get());
  // Runs after make_shared and not in the constructor, because it calls shared_from_this, which
  // needs an owner.
  bar->setupSubviews();
  return bar;
}

// The same sum that initWithFrame uses as its lower bound with the default sizes, available before
// a bar exists.
double QuilChatToolbar::defaultHeight() {
  return 2 * kDefaultVerticalPadding + kDefaultInputViewMinHeight;
}

QuilChatToolbar::QuilChatToolbar(const ui::Rect& frame) : ui::View(frame) {}

QuilChatToolbar::~QuilChatToolbar() {
  ns::NotificationCenter::defaultCenter().removeObserver(this);
  delegate_.reset();
  // The field is a shared pointer that others may hold longer than the bar, so it is detached from
  // its delegate here.
  if (inputTextView)
    inputTextView->setDelegate({});
}

// The order of the steps matters: the field comes first, the left items then trim it, the record
// button copies the trimmed frame, and the right items finally trim both.
void QuilChatToolbar::setupSubviews() {
  auto self = std::static_pointer_cast<QuilChatToolbar>(shared_from_this());
  std::weak_ptr<QuilChatToolbar> weak = self;
  const ui::Rect b = bounds();

  backgroundImageView = std::make_shared<ui::ImageView>(b);
  backgroundImageView->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                           ui::kAutoresizingFlexibleHeight);
  backgroundImageView->setBackgroundColor(ui::Color::clearColor());
  backgroundImageView->setImage(
      kitImage("messageToolbarBg")->stretchableImageWithLeftCapWidth(0, 10));
  addSubview(backgroundImageView);

  // Starts with the full bounds and from then on holds only the input row. When the toolbar grows
  // for a panel or the keyboard this view keeps its height, so its bottom edge marks where the
  // strip begins.
  toolbarView = std::make_shared<ui::View>(b);
  toolbarView->setBackgroundColor(ui::Color::clearColor());
  addSubview(toolbarView);
  toolbarBackgroundImageView = std::make_shared<ui::ImageView>(toolbarView->bounds());
  toolbarBackgroundImageView->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                                  ui::kAutoresizingFlexibleHeight);
  toolbarBackgroundImageView->setBackgroundColor(ui::Color::clearColor());
  toolbarView->addSubview(toolbarBackgroundImageView);

  inputTextView = std::make_shared<OVTextView>(ui::Rect(horizontalPadding_, verticalPadding_,
                                                        b.width() - 2 * verticalPadding_,
                                                        b.height() - 2 * verticalPadding_));
  inputTextView->setAutoresizingMask(ui::kAutoresizingFlexibleHeight);
  inputTextView->scrollEnabled = true;
  inputTextView->returnKeyType = ui::ReturnKeyType::Send;
  inputTextView->enablesReturnKeyAutomatically = true;
  inputTextView->setMyPlaceholder(
      QuilUIResource::localizedString(QuilUIResource::kInputPlaceHolder));
  inputTextView->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(self));
  inputTextView->setBackgroundColor(ui::Color::clearColor());
  inputTextView->layer().borderColor = ui::Color::grey(0.8, 1.0);
  inputTextView->layer().borderWidth = 0.65;
  inputTextView->layer().cornerRadius = 6;
  // The height last applied; the input never starts below its least height.
  previousTextViewContentHeight_ =
      std::clamp(textViewContentHeight(), inputViewMinHeight_, inputViewMaxHeight_);
  toolbarView->addSubview(inputTextView);

  styleButton = barButton("chatBar_record", nullptr);
  // The keyboard picture marks the selected state, in which the next tap brings the text field
  // back.
  styleButton->setImage(kitImage("chatBar_keyboard"), ui::kControlStateSelected);
  onEvent(*styleButton, weak, ui::kControlEventTouchUpInside,
          [](QuilChatToolbar& t, ui::Button& b) { t.styleButtonAction(b); });
  // The record button does not exist yet, which is why the item layout checks it for null.
  setInputViewLeftItems({{styleButton, nullptr}});

  // Has the same frame as the field because the two replace each other; only one of them is shown
  // at a time.
  recordButton = std::make_shared<ui::Button>(inputTextView->frame());
  recordButton->titleLabel()->setFont(ui::Font::systemFontOfSize(15));
  recordButton->setTitleColor(ui::Color::darkGrayColor(), ui::kControlStateNormal);
  recordButton->setBackgroundImage(
      kitImage("chatBar_recordBg")->stretchableImageWithLeftCapWidth(10, 10),
      ui::kControlStateNormal);
  recordButton->setBackgroundImage(
      kitImage("chatBar_recordSelectedBg")->stretchableImageWithLeftCapWidth(10, 10),
      ui::kControlStateHighlighted);
  recordButton->setTitle(QuilUIResource::localizedString(QuilUIResource::kRecordTouch),
                         ui::kControlStateNormal);
  recordButton->setTitle(QuilUIResource::localizedString(QuilUIResource::kRecordSend),
                         ui::kControlStateHighlighted);
  recordButton->setHidden(true);
  // A press starts a recording, a release on the button finishes it and a release outside cancels
  // it. Dragging out or back in only reports the change, so one press can cross the edge several
  // times before its release decides.
  onEvent(*recordButton, weak, ui::kControlEventTouchDown,
          [](QuilChatToolbar& t, ui::Button&) { t.recordButtonTouchDown(); });
  onEvent(*recordButton, weak, ui::kControlEventTouchUpOutside,
          [](QuilChatToolbar& t, ui::Button&) { t.recordButtonTouchUpOutside(); });
  onEvent(*recordButton, weak, ui::kControlEventTouchUpInside,
          [](QuilChatToolbar& t, ui::Button&) { t.recordButtonTouchUpInside(); });
  onEvent(*recordButton, weak, ui::kControlEventTouchDragExit,
          [](QuilChatToolbar& t, ui::Button&) { t.recordDragOutside(); });
  onEvent(*recordButton, weak, ui::kControlEventTouchDragEnter,
          [](QuilChatToolbar& t, ui::Button&) { t.recordDragInside(); });
  toolbarView->addSubview(recordButton);

  faceButton = barButton("chatBar_face", "chatBar_faceSelected");
  faceButton->setImage(kitImage("chatBar_keyboard"), ui::kControlStateSelected);
  onEvent(*faceButton, weak, ui::kControlEventTouchUpInside,
          [](QuilChatToolbar& t, ui::Button& b) { t.faceButtonAction(b); });
  moreButton = barButton("chatBar_more", "chatBar_moreSelected");
  moreButton->setImage(kitImage("chatBar_keyboard"), ui::kControlStateSelected);
  onEvent(*moreButton, weak, ui::kControlEventTouchUpInside,
          [](QuilChatToolbar& t, ui::Button& b) { t.moreButtonAction(b); });
  // The calls to faceView() and moreView() create both panels now, but they join the view tree
  // only when showBottomView adds them.
  setInputViewRightItems({{faceButton, faceView()}, {moreButton, moreView()}});
}

// --- delegate and panels ---

void QuilChatToolbar::setDelegate(std::weak_ptr<QXChatToolbarDelegate> delegate) {
  // The more panel was built during set-up, before a delegate could be given, so it is connected
  // here. If the delegate does not also implement the panel's interface, the cast yields null and
  // the panel has none.
  delegate_ = std::move(delegate);
  if (auto more = std::dynamic_pointer_cast<QuilChatBarMoreView>(moreView_))
    more->delegate = std::dynamic_pointer_cast<QuilChatBarMoreViewDelegate>(delegate_.lock());
}

std::shared_ptr<ui::View> QuilChatToolbar::faceView() {
  if (!faceView_) {
    // The top edge is only a first value; showBottomView sets it again, since the input row may
    // have grown by then.
    auto face = std::make_shared<QuilFaceView>(
        ui::Rect(0, toolbarView->frame().maxY(), frame().width(), kFaceViewHeight));
    face->delegate = std::static_pointer_cast<QXFaceDelegate>(
        std::static_pointer_cast<QuilChatToolbar>(shared_from_this()));
    face->setBackgroundColor(ui::Color::rgb255(240, 242, 247));
    face->setOpaque(true);
    face->setAutoresizingMask(ui::kAutoresizingFlexibleTopMargin);
    faceView_ = face;
  }
  return faceView_;
}

std::shared_ptr<ui::View> QuilChatToolbar::moreView() {
  if (!moreView_) {
    auto more = QuilChatBarMoreView::initWithFrame(
        ui::Rect(0, toolbarView->frame().maxY(), frame().width(), kMoreViewHeight), chatBarType_);
    more->setBackgroundColor(ui::Color::rgb255(240, 242, 247));
    more->setOpaque(true);
    more->setAutoresizingMask(ui::kAutoresizingFlexibleTopMargin);
    more->delegate = std::dynamic_pointer_cast<QuilChatBarMoreViewDelegate>(delegate_.lock());
    moreView_ = more;
  }
  return moreView_;
}

// Created at first use, with a fixed frame. This class only hands the view to the delegate calls
// and does not add it to a parent itself.
std::shared_ptr<ui::View> QuilChatToolbar::recordView() {
  if (!recordView_)
    recordView_ = std::make_shared<QuilRecordView>(ui::Rect(90, 130, 140, 140));
  return recordView_;
}

// The button's item keeps its own pointer to the panel, and a tap opens the item's view. Both have
// to change, or the button would go on opening the old panel.
void QuilChatToolbar::setFaceView(const std::shared_ptr<ui::View>& view) {
  if (view == faceView_)
    return;
  faceView_ = view;
  for (auto& item : rightItems_)
    if (item.button == faceButton)
      item.view = view;
}

void QuilChatToolbar::setMoreView(const std::shared_ptr<ui::View>& view) {
  if (view == moreView_)
    return;
  moreView_ = view;
  for (auto& item : rightItems_)
    if (item.button == moreButton)
      item.view = view;
}

// --- item layout ---

void QuilChatToolbar::setInputViewLeftItems(const std::vector<QuilChatToolbarItem>& items) {
  // Takes the previous items out completely, including a panel that may be open, before the new
  // ones are placed.
  for (auto& item : leftItems_) {
    if (item.button)
      item.button->removeFromSuperview();
    if (item.view)
      item.view->removeFromSuperview();
  }
  leftItems_.clear();

  const double barHeight = toolbarView->frame().height();
  double x = horizontalPadding_;
  for (const auto& item : items) {
    // An item without a button is dropped together with its view, as nothing could open it.
    if (!item.button)
      continue;
    ui::Rect f = item.button->frame();
    // A button without a size becomes a square that fills the row inside the vertical padding. In
    // a 46-high row with padding 5 it is 36 by 36 at y = 5; with a horizontal padding of 8 it
    // starts at x = 8 and the field begins at 52.
    const double h = f.height() == 0 ? barHeight - 2 * verticalPadding_ : f.height();
    const double w = f.width() == 0 ? h : f.width();
    item.button->setFrame(ui::Rect(x, (barHeight - h) / 2, w, h));
    toolbarView->addSubview(item.button);
    leftItems_.push_back(item);
    x += w + horizontalPadding_;
  }
  setLeftEdge(*inputTextView, x);
  if (recordButton)
    setLeftEdge(*recordButton, x);
}

// Lays the items out from the right edge inwards, then ends the field where they stop. In a bar
// 375 wide, two 36-wide buttons with a padding of 8 start at 331 and 287, and the field ends at
// 279.
void QuilChatToolbar::setInputViewRightItems(const std::vector<QuilChatToolbarItem>& items) {
  for (auto& item : rightItems_) {
    if (item.button)
      item.button->removeFromSuperview();
    if (item.view)
      item.view->removeFromSuperview();
  }
  rightItems_.clear();

  const double barHeight = toolbarView->frame().height();
  double x = toolbarView->frame().width() - horizontalPadding_;
  // Walks backwards so that the last item given is the rightmost one. rightItems_ therefore holds
  // the items in reverse order, which matters to code that would use it by index.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (!it->button)
      continue;
    ui::Rect f = it->button->frame();
    const double h = f.height() == 0 ? barHeight - 2 * verticalPadding_ : f.height();
    const double w = f.width() == 0 ? h : f.width();
    it->button->setFrame(ui::Rect(x - w, (barHeight - h) / 2, w, h));
    toolbarView->addSubview(it->button);
    rightItems_.push_back(*it);
    x -= w + horizontalPadding_;
  }
  setRightEdge(*inputTextView, x);
  if (recordButton)
    setRightEdge(*recordButton, x);
}

// --- heights ---

void QuilChatToolbar::setFrame(const ui::Rect& f) {
  ui::View::setFrame(f);
  // The background image follows the toolbar in width and height.
  if (backgroundImageView)
    backgroundImageView->setFrame(bounds());
}

// Measured against the field's present width, so it has to be asked again after the text changes.
// Rounding up keeps a fraction of a point from cutting the last line.
double QuilChatToolbar::textViewContentHeight() const {
  return std::ceil(inputTextView->sizeThatFits(inputTextView->frame().size).height);
}

void QuilChatToolbar::applyInputHeight() {
  willShowInputTextViewToHeight(textViewContentHeight());
}

// Applies only the difference to the last applied height. If the field goes from 36 to 53, the
// toolbar's top moves up by 17 and its height grows by 17, so its bottom edge stays put.
void QuilChatToolbar::willShowInputTextViewToHeight(double toHeight) {
  // Clamped before the comparison: once the text is taller than the limit, further lines give the
  // same height and neither the frames nor the delegate are touched.
  toHeight = std::clamp(toHeight, inputViewMinHeight_, inputViewMaxHeight_);
  if (toHeight == previousTextViewContentHeight_)
    return;
  const double d = toHeight - previousTextViewContentHeight_;
  ui::Rect f = frame();
  f.origin.y -= d;
  f.size.height += d;
  setFrame(f);

  // The bar grows with the input; what sits at the bar's bottom (its items)
  // and below it (a panel) moves down with the toolbar's bottom edge.
  setHeight(*toolbarView, toolbarView->frame().height() + d);
  setHeight(*toolbarBackgroundImageView, toolbarBackgroundImageView->frame().height() + d);
  setHeight(*inputTextView, inputTextView->frame().height() + d);
  for (auto* items : {&leftItems_, &rightItems_})
    for (auto& item : *items)
      if (item.button)
        moveBy(*item.button, d);
  if (activityButtomView_)
    moveBy(*activityButtomView_, d);

  // Has to follow every applied change, because the next difference is taken from it; a stale
  // value would shift all frames by the wrong amount.
  previousTextViewContentHeight_ = toHeight;
  if (auto d = liveDelegate())
    d->chatToolbarDidChangeFrameToHeight(frame().height());
}

// Sets the height of the strip below the input row, which is 0 when nothing is shown there. A
// toolbar at y = 600 and 46 high that opens a strip of 200 keeps its bottom at 646 and becomes 246
// high at y = 400.
void QuilChatToolbar::willShowBottomHeight(double bottomHeight) {
  const double barHeight = toolbarView->frame().height();
  // Nothing to close, so the delegate gets no call about an unchanged height.
  if (bottomHeight == 0 && frame().height() == barHeight)
    return;
  isShowButtomView_ = bottomHeight != 0;
  ui::Rect f = frame();
  const double bottom = f.maxY();
  f.size.height = barHeight + bottomHeight;
  f.origin.y = bottom - f.height();
  setFrame(f);
  if (auto d = liveDelegate())
    d->chatToolbarDidChangeFrameToHeight(frame().height());
}

// Swaps the panel below the input row; null closes it. The strip takes the height of the new
// panel's frame, so a panel needs its height before it comes here.
void QuilChatToolbar::showBottomView(const std::shared_ptr<ui::View>& view) {
  // This also covers null with no panel open. The strip is then left alone, so space held for the
  // keyboard is given back by the keyboard handler and not here.
  if (view == activityButtomView_)
    return;
  if (view) {
    willShowBottomHeight(view->frame().height());
    ui::Rect f = view->frame();
    f.origin.y = toolbarView->frame().maxY();
    view->setFrame(f);
    addSubview(view);
  } else {
    willShowBottomHeight(0);
  }
  // The old panel goes after the new one is in place, and the member still names the old one until
  // the last step.
  if (activityButtomView_)
    activityButtomView_->removeFromSuperview();
  activityButtomView_ = view;
}

void QuilChatToolbar::willShowBottomView(const std::shared_ptr<ui::View>& view) {
  showBottomView(view);
}

// --- keyboard ---

void QuilChatToolbar::chatKeyboardWillChangeFrame(const ns::Value& userInfo) {
  // A notification without both frames is ignored, as the direction of the move could not be told.
  const auto begin = ui::Keyboard::frameBegin(userInfo);
  const auto end = ui::Keyboard::frameEnd(userInfo);
  if (!begin || !end)
    return;
  const double duration = ui::Keyboard::animationDuration(userInfo);
  // UIKit's animation options carry the curve from bit 16 upwards, so curve 7 becomes 458752. A
  // negative value is raised to 0 before the unsigned cast, which would otherwise turn it into a
  // huge number.
  const uint64_t curve =
      static_cast<uint64_t>(std::max<int64_t>(0, ui::Keyboard::animationCurve(userInfo)));
  // The block holds the bar strongly, so it is still there when the block runs.
  auto self = std::static_pointer_cast<QuilChatToolbar>(shared_from_this());
  const ui::Rect from = *begin;
  const ui::Rect to = *end;
  ui::View::animateWithDuration(
      duration, 0, (curve << 16) | ui::kAnimationOptionBeginFromCurrentState, [self, from, to] {
        const double screenBottom = ui::Screen::main().bounds().height();
        // The direction is read from the frames: on a screen 844 high, a keyboard going from y =
        // 844 to y = 508 is coming up, and the reverse is going away. A move with neither end at
        // the bottom is a change of the keyboard's size.
        if (from.y() == screenBottom) {
          // The keyboard comes up: it takes the place of any panel.
          self->willShowBottomHeight(to.height());
          if (self->activityButtomView_)
            self->activityButtomView_->removeFromSuperview();
          // Without this reset showBottomView would take the next tap for the same panel as a
          // repeat and do nothing.
          self->activityButtomView_ = nullptr;
        } else if (to.y() == screenBottom) {
          // The keyboard goes away. A panel shown meanwhile (the face or
          // more button took the keyboard down) keeps its place.
          self->willShowBottomHeight(
              self->activityButtomView_ ? self->activityButtomView_->frame().height() : 0);
        } else {
          // A keyboard that stays up but changes its height only resizes the strip.
          self->willShowBottomHeight(to.height());
        }
      });
}

// --- buttons ---

void QuilChatToolbar::deselectAllExcept(const ui::Button* keep, bool left, bool right) {
  // Buttons are compared by pointer, and a null `keep` clears the chosen sides entirely.
  if (left)
    for (auto& item : leftItems_)
      if (item.button && item.button.get() != keep)
        item.button->setSelected(false);
  if (right)
    for (auto& item : rightItems_)
      if (item.button && item.button.get() != keep)
        item.button->setSelected(false);
}

// The height is applied by hand after the text is set, so the bar shrinks at once after a long
// message.
void QuilChatToolbar::clearInput() {
  inputTextView->setText("");
  applyInputHeight();
}

// The button's new selected state is the mode: selected means hold-to-talk, unselected means
// typing. Going to voice drops the text in the field.
void QuilChatToolbar::styleButtonAction(ui::Button& sender) {
  auto keep = shared_from_this();
  sender.setSelected(!sender.isSelected());
  const bool voice = sender.isSelected();
  if (voice) {
    deselectAllExcept(&sender, true, true);
    // The panel is closed before the field gives up the focus, so the keyboard handler finds no
    // panel and reduces the strip to 0.
    showBottomView(nullptr);
    clearInput();
    inputTextView->resignFirstResponder();
  } else {
    inputTextView->becomeFirstResponder();
  }
  // The block takes its own pointers to the two views and so does not depend on the toolbar.
  auto record = recordButton;
  auto input = inputTextView;
  ui::View::animateWithDuration(kButtonAnimationDuration, [record, input, voice] {
    record->setHidden(!voice);
    input->setHidden(voice);
  });
}

namespace {
// The view the item of `button` opens below the bar.
std::shared_ptr<ui::View> viewOfButton(const std::vector<QuilChatToolbarItem>& items,
                                       const ui::Button& button) {
  // Null when the button belongs to no item or its item has no view; showBottomView then closes
  // the open panel.
  for (const auto& item : items)
    if (item.button.get() == &button)
      return item.view;
  return nullptr;
}
}  // namespace

// Serves both panel buttons: the panel is found through the tapped button. A first tap opens it, a
// second tap goes back to the keyboard.
void QuilChatToolbar::faceButtonAction(ui::Button& sender) {
  auto keep = shared_from_this();
  sender.setSelected(!sender.isSelected());
  // This clears the voice button as well, so the record button has to be hidden and the field
  // shown again below.
  deselectAllExcept(&sender, true, true);
  if (sender.isSelected()) {
    // If the keyboard's notice arrives at once, the strip closes and showBottomView opens it
    // again; if it arrives later, the handler finds the panel and keeps its height. Both orders
    // end with the panel's height.
    inputTextView->resignFirstResponder();
    showBottomView(viewOfButton(rightItems_, sender));
    auto record = recordButton;
    auto input = inputTextView;
    ui::View::animateWithDuration(kButtonAnimationDuration, [record, input] {
      record->setHidden(true);
      input->setHidden(false);
    });
  } else {
    // The panel is not closed here. The keyboard handler removes it when the keyboard comes up and
    // takes over the strip.
    inputTextView->becomeFirstResponder();
  }
}

void QuilChatToolbar::moreButtonAction(ui::Button& sender) {
  faceButtonAction(sender);
}

// Closes both the keyboard and an open panel, so a tap elsewhere on the screen can use this one
// call. The result speaks only of the editing, not of the panel.
bool QuilChatToolbar::endEditing(bool force) {
  auto keep = shared_from_this();
  const bool ended = ui::View::endEditing(force);
  // Only the right side is cleared: the voice button on the left stands for the input mode, which
  // outlasts the end of editing.
  for (auto& item : rightItems_)
    if (item.button)
      item.button->setSelected(false);
  showBottomView(nullptr);
  return ended;
}

// --- hold-to-talk ---

void QuilChatToolbar::recordButtonTouchDown() {
  if (auto d = liveDelegate())
    d->didStartRecordingVoiceAction(recordView(), recordButton);
}

void QuilChatToolbar::recordButtonTouchUpOutside() {
  if (auto d = liveDelegate())
    d->didCancelRecordingVoiceAction(recordView());
}

void QuilChatToolbar::recordButtonTouchUpInside() {
  // The delegate may release the toolbar during the call, and the button is still needed
  // afterwards to be enabled again.
  auto keep = shared_from_this();
  // The button takes no new press while the delegate handles the finished recording.
  recordButton->setEnabled(false);
  if (auto d = liveDelegate())
    d->didFinishRecoingVoiceAction(recordView());
  recordButton->setEnabled(true);
}

void QuilChatToolbar::recordDragOutside() {
  if (auto d = liveDelegate())
    d->didDragOutsideAction(recordView());
}

void QuilChatToolbar::recordDragInside() {
  if (auto d = liveDelegate())
    d->didDragInsideAction(recordView());
}

// Works on the member and not on recordView(), so cancelling before the first recording creates no
// overlay. An overlay of another type fails the cast and is left alone.
void QuilChatToolbar::cancelTouchRecord() {
  if (auto overlay = std::dynamic_pointer_cast<QuilRecordView>(recordView_)) {
    overlay->recordButtonTouchUpInside();
    overlay->removeFromSuperview();
  }
}

// --- the input ---

bool QuilChatToolbar::textViewShouldBeginEditing(ui::TextView& textView) {
  if (auto d = liveDelegate())
    d->inputTextViewWillBeginEditing(textView);
  // Focus in the field means typing, so no button may keep its keyboard picture. This also covers
  // a tap straight into the field while a panel is open.
  deselectAllExcept(nullptr, true, true);
  return true;
}

void QuilChatToolbar::textViewDidBeginEditing(ui::TextView& textView) {
  textView.becomeFirstResponder();
  if (auto d = liveDelegate())
    d->inputTextViewDidBeginEditing(textView);
}

void QuilChatToolbar::textViewDidEndEditing(ui::TextView& textView) {
  textView.resignFirstResponder();
}

bool QuilChatToolbar::textViewShouldChangeTextInRange(ui::TextView& textView,
                                                      ui::Range,
                                                      const std::string& text) {
  // Only a change that is exactly one line break counts as send; pasted text with line breaks
  // among other characters goes in as usual.
  if (text != "\n")
    return true;
  // The send key: the text goes to the delegate and is never inserted.
  auto keep = shared_from_this();
  if (auto d = liveDelegate()) {
    // The field is emptied only when the delegate accepts the text. If it refuses, or there is no
    // delegate, the draft stays.
    if (d->didSendText(textView.text()))
      clearInput();
  }
  return false;
}

// Covers changes typed by the user; clearInput and selectedFacialView apply the height themselves.
void QuilChatToolbar::textViewDidChange(ui::TextView&) {
  applyInputHeight();
}

// --- the emoji panel ---

int64_t QuilChatToolbar::deleteLengthBeforeCaret(const std::string& text, int64_t caret) {
  // Works in UTF-16 units, as the caret does, and returns how many to remove: 0 at the start,
  // otherwise 1 or 2. In "a" followed by 😀 the text has 3 units, and at caret 3 the last two form
  // a surrogate pair, so the result is 2; at caret 1 it is 1.
  const std::u16string units = ns::toUtf16(text);
  caret = std::clamp<int64_t>(caret, 0, static_cast<int64_t>(units.size()));
  if (caret == 0)
    return 0;
  if (caret >= 2) {
    const char16_t a = units[caret - 2];
    const char16_t b = units[caret - 1];
    const bool pair = a >= 0xD800 && a <= 0xDBFF && b >= 0xDC00 && b <= 0xDFFF;
    // An emoji with its presentation selector ("❤️") goes as one.
    const bool selected = (b == 0xFE0F || b == 0xFE0E) && !(a >= 0xD800 && a <= 0xDFFF) &&
                          QuilEmoji::stringContainsEmoji(ns::fromUtf16(units.substr(caret - 2, 1)));
    // Removing a single unit here would leave half a character or a bare symbol without its
    // selector.
    if (pair || selected)
      return 2;
  }
  return 1;
}

// Emotions shown as pictures in the field are turned back into their text form. Without attributed
// text the plain text is used as it is.
std::string QuilChatToolbar::plainTextWithEmotionNames() const {
  const auto& attributed = inputTextView->attributedText();
  return attributed ? QuilEmotionEscape::textFromAttributedString(*attributed)
                    : inputTextView->text();
}

// Edits at the caret, not at the end of the text, and treats an empty string as a delete. Insert
// and delete both end in the height update.
void QuilChatToolbar::selectedFacialView(const std::string& str, bool isDelete) {
  auto keep = shared_from_this();
  // Held between 0 and the length in UTF-16 units, so the ranges built from it stay inside the
  // text.
  const int64_t caret =
      std::clamp<int64_t>(inputTextView->selectedRange.location, 0,
                          static_cast<int64_t>(ns::utf16Length(inputTextView->text())));
  if (isDelete || str.empty()) {
    if (!inputTextView->text().empty()) {
      // For a caret at 5 behind a two-unit emoji this removes the range that starts at 3 with
      // length 2; at the start of the text the length is 0 and nothing is replaced.
      const int64_t n = deleteLengthBeforeCaret(inputTextView->text(), caret);
      if (n > 0)
        inputTextView->replaceCharacters({caret - n, n}, std::string());
    }
  } else {
    // A range of length 0 inserts without replacing. The field's font is passed along so that the
    // new piece is built to match the text around it.
    inputTextView->replaceCharacters(
        {caret, 0}, QuilEmotionEscape::attributedStringFromText(str, inputTextView->font()));
  }
  applyInputHeight();
}

void QuilChatToolbar::sendFace() {
  auto keep = shared_from_this();
  if (inputTextView->text().empty())
    return;
  // Checked before the text is converted; without a delegate the draft is kept.
  auto d = liveDelegate();
  if (!d)
    return;
  const std::string text = plainTextWithEmotionNames();
  if (!d->didSendText(text))
    return;
  // The click is counted only after the delegate has accepted the text, so refused messages do not
  // appear in the count.
  TVorClick::event(kEmoEventModule, kEmoEventLabel);
  clearInput();
}

// Sends one emotion at once, with its title as the text and the object itself in the extension
// dictionary. The draft in the field is not touched, and a null emotion sends nothing.
void QuilChatToolbar::sendFaceWithEmotion(const std::shared_ptr<QuilEmotion>& emotion) {
  auto keep = shared_from_this();
  if (emotion) {
    if (auto d = liveDelegate())
      d->didSendTextWithExt(emotion->emotionTitle,
                            ns::Value::dict({{kEmotionExtKey, ns::Value(emotion)}}));
  }
  applyInputHeight();
}
