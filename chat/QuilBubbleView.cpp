/*
 * Creates the parts shared by the bubble's card layouts and builds the notice and homework cards
 * from them. A set-up call first makes the views, then runs the layout's record builder, which
 * gathers constraints in a local list and hands it to installMarginConstraints to take the place
 * of the installed one. A margin update goes through replaceMargin, which stores the new insets
 * and runs the same builder again without making the views anew. The builders therefore need their
 * views in place, and they read the stored margin at each run.
 */
#include "chat/QuilBubbleView.h"

#include "chat/ChatStyle.h"
#include "chat/CustomMessageExt.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/LayoutConstraint.h"

using ui::LayoutAttribute;
using ui::LayoutConstraint;

namespace {

// The mask translation is switched off because these views are placed by constraint records;
// constraints made from their frames would compete with those records.
std::shared_ptr<ui::Label> newLabel() {
  auto l = ui::make<ui::Label>();
  l->setTranslatesAutoresizingMaskIntoConstraints(false);
  return l;
}

std::shared_ptr<ui::ImageView> newImageView() {
  auto v = ui::make<ui::ImageView>();
  v->setTranslatesAutoresizingMaskIntoConstraints(false);
  return v;
}

}  // namespace

QuilBubbleView::QuilBubbleView(const ui::EdgeInsets& margin, bool isSender)
    : isSender_(isSender), margin_(margin) {
  setTranslatesAutoresizingMaskIntoConstraints(false);
}

QuilBubbleView::~QuilBubbleView() = default;

std::shared_ptr<QuilBubbleView> QuilBubbleView::initWithMargin(const ui::EdgeInsets& margin,
                                                               bool isSender) {
  return std::make_shared<QuilBubbleView>(margin, isSender);
}

// The pins added here are not part of marginConstraints_, so a margin rebuild leaves the
// background where it is. The member is set on the first call and later calls return the same
// view, which lets the builders call this freely.
std::shared_ptr<ui::ImageView> QuilBubbleView::backgroundImageView() {
  if (backgroundImageView_)
    return backgroundImageView_;
  backgroundImageView_ = newImageView();
  backgroundImageView_->setBackgroundColor(ui::Color::clearColor());
  addSubview(backgroundImageView_);
  ui::View* bg = backgroundImageView_.get();
  addConstraints({
      LayoutConstraint::equal(bg, LayoutAttribute::Top, this, LayoutAttribute::Top),
      LayoutConstraint::equal(bg, LayoutAttribute::Bottom, this, LayoutAttribute::Bottom),
      LayoutConstraint::equal(bg, LayoutAttribute::CenterY, this, LayoutAttribute::CenterY),
      LayoutConstraint::equal(bg, LayoutAttribute::Left, this, LayoutAttribute::Left),
      LayoutConstraint::equal(bg, LayoutAttribute::Right, this, LayoutAttribute::Right),
  });
  return backgroundImageView_;
}

// The caller passes the builder of its own layout, so one comparison serves every card. A builder
// of another layout would read views that this bubble never made.
bool QuilBubbleView::replaceMargin(const ui::EdgeInsets& margin,
                                   void (QuilBubbleView::*rebuild)()) {
  if (margin == margin_)
    return false;
  // Stored before the rebuild, because the builders take their insets from margin_ and not from a
  // parameter.
  margin_ = margin;
  (this->*rebuild)();
  return true;
}

// The old records must go first: added on top of them, new insets would leave two different
// constants for the same edge. On the first call the old list is empty and there is nothing to
// remove.
void QuilBubbleView::installMarginConstraints(ConstraintList list) {
  removeConstraints(marginConstraints_);
  marginConstraints_ = std::move(list);
  addConstraints(marginConstraints_);
}

// A status that is not a string counts as unchecked, so the detail row stays visible unless one of
// the two finished values is found.
bool QuilBubbleView::isCheckedHomework() const {
  const ns::Value& status = messageExt[CustomMessageExt::kHomeworkStatusKey];
  if (!status.isString())
    return false;
  const std::string& s = status.stringValue();
  return s == CustomMessageExt::kStatusCheckFinish || s == CustomMessageExt::kStatusCheckUnfinish;
}

// --- views and records shared by the cards ---

void QuilBubbleView::createCardHeader() {
  // The title sits inside the strip and the strip inside the background. This has to run before
  // addCardHeaderConstraints, which takes plain pointers to both views.
  auto bg = backgroundImageView();
  customNameImageView = newImageView();
  bg->addSubview(customNameImageView);
  customNameLabel = newLabel();
  customNameLabel->setTextAlignment(ui::TextAlignment::Right);
  customNameImageView->addSubview(customNameLabel);
}

void QuilBubbleView::createDetailLabel() {
  customDetailLabel = newLabel();
  customDetailLabel->setTextColor(chat::hexColor(kDetailColor));
  customDetailLabel->setTextAlignment(ui::TextAlignment::Right);
  customDetailLabel->setText(kDetailText);
  backgroundImageView()->addSubview(customDetailLabel);
}

// Fixes the card's width and the strip at its top. The records hold for either side of the chat;
// only the two insets below differ.
void QuilBubbleView::addCardHeaderConstraints(ConstraintList& list) {
  ui::View* bg = backgroundImageView().get();
  ui::View* header = customNameImageView.get();
  ui::View* title = customNameLabel.get();
  // The strip is 235 wide on both sides: a sent card leaves 5 free on the right (0 to 235), a
  // received one 5 on the left (5 to 240).
  const double rightInset = isSender_ ? -kHeaderInset : 0;
  const double leftInset = isSender_ ? 0 : kHeaderInset;
  list.insert(
      list.end(),
      {
          LayoutConstraint::equalConstant(this, LayoutAttribute::Width, kCardWidth),
          LayoutConstraint::equal(header, LayoutAttribute::Top, bg, LayoutAttribute::Top),
          LayoutConstraint::equal(header, LayoutAttribute::Right, bg, LayoutAttribute::Right,
                                  rightInset),
          LayoutConstraint::equal(header, LayoutAttribute::Left, bg, LayoutAttribute::Left,
                                  leftInset),
          LayoutConstraint::equalConstant(header, LayoutAttribute::Height, kHeaderHeight),
          LayoutConstraint::equal(title, LayoutAttribute::Top, header, LayoutAttribute::Top),
          LayoutConstraint::equal(title, LayoutAttribute::Left, header, LayoutAttribute::Left),
          LayoutConstraint::equal(title, LayoutAttribute::Bottom, header, LayoutAttribute::Bottom),
          LayoutConstraint::equal(title, LayoutAttribute::Height, header, LayoutAttribute::Height),
          LayoutConstraint::equal(title, LayoutAttribute::Right, header, LayoutAttribute::Right,
                                  -margin_.right),
      });
}

// Pins the row to the bottom of the background. Bottom and right insets are negated because the
// constant is added to the edge's coordinate: a bottom margin of 10 becomes -10 and lifts the row
// by 10.
void QuilBubbleView::addDetailConstraints(ConstraintList& list, double height) {
  ui::View* bg = backgroundImageView().get();
  ui::View* detail = customDetailLabel.get();
  list.insert(list.end(),
              {
                  LayoutConstraint::equal(detail, LayoutAttribute::Bottom, bg,
                                          LayoutAttribute::Bottom, -margin_.bottom),
                  LayoutConstraint::equal(detail, LayoutAttribute::Left, bg, LayoutAttribute::Left,
                                          margin_.left),
                  LayoutConstraint::equal(detail, LayoutAttribute::Right, bg,
                                          LayoutAttribute::Right, -margin_.right),
                  LayoutConstraint::equalConstant(detail, LayoutAttribute::Height, height),
              });
}

void QuilBubbleView::createNoticeCardViews() {
  createCardHeader();
  notificationContentLabel = newLabel();
  // Zero means no line limit. The body gets no height record, so a longer text makes the whole
  // card taller.
  notificationContentLabel->setNumberOfLines(0);
  notificationContentLabel->setBackgroundColor(ui::Color::clearColor());
  backgroundImageView()->addSubview(notificationContentLabel);
  createDetailLabel();
}

// Forms one unbroken chain from top to bottom, which gives the card its height. With a 40-high
// body, a bottom margin of 10 and the usual detail row it is 24 + 5 + 40 + 5 + 16.7 + 10 = 100.7;
// with a detail height of 0 it is 84.
void QuilBubbleView::installNoticeCardConstraints(double detailHeight) {
  ConstraintList list;
  addCardHeaderConstraints(list);
  ui::View* bg = backgroundImageView().get();
  ui::View* body = notificationContentLabel.get();
  list.insert(list.end(),
              {
                  LayoutConstraint::equal(body, LayoutAttribute::Top, customNameImageView.get(),
                                          LayoutAttribute::Bottom, 5),
                  LayoutConstraint::equal(body, LayoutAttribute::Left, bg, LayoutAttribute::Left,
                                          margin_.left),
                  LayoutConstraint::equal(body, LayoutAttribute::Right, bg, LayoutAttribute::Right,
                                          -margin_.right),
                  LayoutConstraint::equal(body, LayoutAttribute::Bottom, customDetailLabel.get(),
                                          LayoutAttribute::Top, -5),
              });
  addDetailConstraints(list, detailHeight);
  installMarginConstraints(std::move(list));
}

// --- notice card ---

void QuilBubbleView::setupNotiBubbleView() {
  createNoticeCardViews();
  setupNotiBubbleMarginConstraints();
}

void QuilBubbleView::setupNotiBubbleMarginConstraints() {
  installNoticeCardConstraints(kDetailHeight);
}

void QuilBubbleView::updateNotiMargin(const ui::EdgeInsets& margin) {
  replaceMargin(margin, &QuilBubbleView::setupNotiBubbleMarginConstraints);
}

// --- homework card ---

void QuilBubbleView::setupHomeworkBubbleView() {
  // messageExt has to be filled before this call, since the builder on the next step reads the
  // status from it.
  createNoticeCardViews();
  setupHomeworkBubbleMarginConstraints();
}

void QuilBubbleView::setupHomeworkBubbleMarginConstraints() {
  // The detail row follows the homework status, read again at every rebuild.
  const bool checked = isCheckedHomework();
  // Set on both paths, so a rebuild that finds an unchecked status shows the row again.
  customDetailLabel->setHidden(checked);
  // Only the row's 16.7 disappears for checked homework; the gap of 5 above it and the bottom
  // margin stay.
  installNoticeCardConstraints(checked ? 0 : kDetailHeight);
}

// A changed status alone does not reach the card here: with equal insets replaceMargin returns
// before the builder runs.
void QuilBubbleView::updateHomeworkMargin(const ui::EdgeInsets& margin) {
  replaceMargin(margin, &QuilBubbleView::setupHomeworkBubbleMarginConstraints);
}
