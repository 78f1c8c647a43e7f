/*
 * Shows a microphone picture above a hint line while a voice message is recorded. The record
 * button's touch events arrive as method calls, and each goes through showHint, which stores the
 * state and restyles the label to match. No recording is started or stopped here.
 */
#include "chat/kit/QuilRecordView.h"

#include "chat/kit/QuilUIResource.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

QuilRecordView::QuilRecordView(const ui::Rect& frame) : ui::View(frame) {
  const double W = frame.width();
  const double H = frame.height();
  setBackgroundColor(ui::Color::grey(0.2, 0.7));
  layer().cornerRadius = kCornerRadius;

  // The sizes come from the frame once, at construction. At a height of 140 the picture spans 10
  // to 100 and the label 105 to 130.
  recordAnimationView = std::make_shared<ui::ImageView>(ui::Rect(10, 10, W - 20, H - 50));
  recordAnimationView->setImage(ui::Image::named(QuilUIResource::imageName(kMicrophoneImage)));
  recordAnimationView->setContentMode(ui::ContentMode::ScaleAspectFit);
  addSubview(recordAnimationView);

  textLabel = std::make_shared<ui::Label>(ui::Rect(5, H - 35, W - 10, 25));
  textLabel->setTextAlignment(ui::TextAlignment::Center);
  textLabel->setFont(ui::Font::systemFontOfSize(13));
  textLabel->setTextColor(ui::Color::whiteColor());
  textLabel->setBackgroundColor(ui::Color::clearColor());
  textLabel->layer().cornerRadius = kCornerRadius;
  // Lets the corner radius cut the red background that the label gets in the cancel state.
  textLabel->setClipsToBounds(true);
  textLabel->setText(QuilUIResource::localizedString(QuilUIResource::kRecordUpCancel));
  addSubview(textLabel);
}

// Only ReleaseToCancel looks different; Idle and Recording share the same text and clear
// background, so state_ alone tells them apart.
void QuilRecordView::showHint(State state) {
  state_ = state;
  const bool cancel = state == State::ReleaseToCancel;
  textLabel->setText(QuilUIResource::localizedString(cancel ? QuilUIResource::kRecordLoosenCancel
                                                            : QuilUIResource::kRecordUpCancel));
  textLabel->setBackgroundColor(cancel ? ui::Color::redColor() : ui::Color::clearColor());
}

void QuilRecordView::recordButtonTouchDown() {
  showHint(State::Recording);
}

void QuilRecordView::recordButtonTouchUpInside() {
  showHint(State::Idle);
}

void QuilRecordView::recordButtonTouchUpOutside() {
  showHint(State::Idle);
}

void QuilRecordView::recordButtonDragInside() {
  // A drag event after the touch has ended must not bring the recording state back, so only a
  // touch down leaves Idle.
  if (state_ != State::Idle)
    showHint(State::Recording);
}

void QuilRecordView::recordButtonDragOutside() {
  if (state_ != State::Idle)
    showHint(State::ReleaseToCancel);
}
