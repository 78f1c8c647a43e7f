// The tip, common-card and share-card layouts of the bubble.

#include "chat/ChatStyle.h"
#include "chat/QuilBubbleView.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/LayoutConstraint.h"

using ui::LayoutAttribute;
using ui::LayoutConstraint;

// --- tip ---

void QuilBubbleView::setupTipBubbleView() {
  // The tip is drawn with the bubble's own colour and corners instead of the bubble image. Its
  // label goes straight into the bubble, because a child of the hidden background would be hidden
  // too.
  backgroundImageView()->setHidden(true);
  setBackgroundColor(chat::hexColor(kTipBackgroundColor));
  // The radius is taken from the point size of a system font of size 14, so the corners are 14.
  layer().cornerRadius = ui::Font::systemFontOfSize(kTipCornerRadius).pointSize();

  tipTextLabel = ui::make<ui::Label>();
  tipTextLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
  tipTextLabel->setBackgroundColor(ui::Color::clearColor());
  tipTextLabel->setTextAlignment(ui::TextAlignment::Center);
  // No line limit: the label's height sets the bubble's height through the top and bottom pins.
  tipTextLabel->setNumberOfLines(0);
  addSubview(tipTextLabel);
  setupTipBubbleConstraints();
}

void QuilBubbleView::setupTipBubbleConstraints() {
  setupTipBubbleMarginConstraints();
}

void QuilBubbleView::setupTipBubbleMarginConstraints() {
  ui::View* label = tipTextLabel.get();
  // The right inset: 5 less than the margin's on a sent tip, 5 more on a
  // received one, so the text sits evenly inside either.
  const double right = isSender() ? 5 - margin().right : -5 - margin().right;
  // With a right margin of 10 the label ends 5 before the bubble's right edge on a sent tip and 15
  // before it on a received one. Top and bottom carry no inset, so changes to those two margins
  // rebuild the list without moving the text.
  installMarginConstraints({
      LayoutConstraint::equal(label, LayoutAttribute::Top, this, LayoutAttribute::Top),
      LayoutConstraint::equal(label, LayoutAttribute::Bottom, this, LayoutAttribute::Bottom),
      LayoutConstraint::equal(label, LayoutAttribute::Left, this, LayoutAttribute::Left,
                              margin().left),
      LayoutConstraint::equal(label, LayoutAttribute::Right, this, LayoutAttribute::Right, right),
  });
}

void QuilBubbleView::updateTipMargin(const ui::EdgeInsets& margin) {
  replaceMargin(margin, &QuilBubbleView::setupTipBubbleMarginConstraints);
}

// --- common card ---

void QuilBubbleView::setupCommonBubbleView() {
  // Uses the notice card's views and chain as they are. Unlike the homework card it does not look
  // at messageExt, so the detail row keeps its full height.
  createNoticeCardViews();
  setupCommonBubbleMarginConstraints();
}

void QuilBubbleView::setupCommonBubbleMarginConstraints() {
  installNoticeCardConstraints(kDetailHeight);
}

void QuilBubbleView::updateCommonMargin(const ui::EdgeInsets& margin) {
  replaceMargin(margin, &QuilBubbleView::setupCommonBubbleMarginConstraints);
}

// --- share card ---

void QuilBubbleView::setupShareBubbleView() {
  createCardHeader();
  auto bg = backgroundImageView();
  // Without a picture shareImageView is left unset, and the builder must then place the text
  // against the background instead.
  if (shareImageShow) {
    shareImageView = ui::make<ui::ImageView>();
    shareImageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    shareImageView->setBackgroundColor(ui::Color::clearColor());
    bg->addSubview(shareImageView);
  }
  shareContentLabel = ui::make<ui::Label>();
  shareContentLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
  shareContentLabel->setBackgroundColor(ui::Color::clearColor());
  shareContentLabel->setNumberOfLines(0);
  bg->addSubview(shareContentLabel);
  createDetailLabel();
  // Copied before the builder runs, because the builder decides by this copy and not by the public
  // flag.
  shareImageShowAtSetup_ = shareImageShow;
  setupShareBubbleMarginConstraints();
}

void QuilBubbleView::setupShareBubbleMarginConstraints() {
  ConstraintList list;
  addCardHeaderConstraints(list);
  ui::View* bg = backgroundImageView().get();
  ui::View* header = customNameImageView.get();
  ui::View* body = shareContentLabel.get();
  // The picture exists only when it was asked for at the set-up; a later
  // change of shareImageShow cannot make records for a view that is not there.
  ui::View* picture = shareImageShowAtSetup_ ? shareImageView.get() : nullptr;
  if (picture) {
    // The width record and the width-equals-height record together make a 40 by 40 square. With a
    // left margin of 10 it spans 10 to 50, and the text, 10 further on, starts at 60.
    list.insert(list.end(), {
                                LayoutConstraint::equal(picture, LayoutAttribute::Top, header,
                                                        LayoutAttribute::Bottom, 10),
                                LayoutConstraint::equal(picture, LayoutAttribute::Left, bg,
                                                        LayoutAttribute::Left, margin().left),
                                LayoutConstraint::equalConstant(picture, LayoutAttribute::Width,
                                                                kShareImageSide),
                                LayoutConstraint::equal(picture, LayoutAttribute::Width, picture,
                                                        LayoutAttribute::Height),
                            });
  }
  // The body is 40 high whatever its text. Without a picture its left inset is fixed and ignores
  // margin().left: 10 on a sent card and 15 on a received one, which is 10 past the strip's left
  // edge in both cases, as a received strip itself starts at 5.
  list.insert(list.end(),
              {
                  LayoutConstraint::equal(body, LayoutAttribute::Top, header,
                                          LayoutAttribute::Bottom, margin().top),
                  LayoutConstraint::equal(body, LayoutAttribute::Right, bg, LayoutAttribute::Right,
                                          -margin().right),
                  picture ? LayoutConstraint::equal(body, LayoutAttribute::Left, picture,
                                                    LayoutAttribute::Right, 10)
                          : LayoutConstraint::equal(body, LayoutAttribute::Left, bg,
                                                    LayoutAttribute::Left, isSender() ? 10 : 15),
                  LayoutConstraint::equalConstant(body, LayoutAttribute::Height, kShareBodyHeight),
              });
  // Unlike the notice card, the row is added without a record that ties it to the body above.
  addDetailConstraints(list, kDetailHeight);
  installMarginConstraints(std::move(list));
}

// Moves the picture, if there is one, along with the text and detail row, since all of their
// records are in the replaced list.
void QuilBubbleView::updateShareMargin(const ui::EdgeInsets& margin) {
  replaceMargin(margin, &QuilBubbleView::setupShareBubbleMarginConstraints);
}
