/*
 * Keeps one overlay for the whole process and finds its animation and label among the subviews by
 * tag, so each is built once and then reused. sharedView sets the frame before starting the
 * animation, because the image and the label take their place from the frame when they are built.
 */
#include "app/TLoadingView.h"

#include "app/QDLoadingView.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

std::shared_ptr<TLoadingView> TLoadingView::sharedView() {
  // Process-wide: never destroyed, so nothing alive at exit finds it gone.
  static const auto& shared = *new std::shared_ptr<TLoadingView>(
      std::make_shared<TLoadingView>(ui::Screen::main().bounds()));
  shared->setFrame(ui::Screen::main().bounds());
  shared->showLoadingWithMsg("");
  shared->setUserInteractionEnabled(false);
  return shared;
}

TLoadingView::TLoadingView(const ui::Rect& frame) : ui::View(frame) {}

void TLoadingView::showLoadingWithMsg(const std::string& message) {
  std::shared_ptr<ui::ImageView> frames;
  for (const auto& sub : subviews())
    if (sub->tag() == kAnimationTag)
      frames = std::dynamic_pointer_cast<ui::ImageView>(sub);
  if (frames) {
    // Stopping first makes a running animation begin again at its first frame.
    frames->stopAnimating();
    frames->startAnimating();
  } else {
    const double screenHeight = ui::Screen::main().bounds().height();
    // Centres the 225 by 200 image: on a screen of 375 by 667, x is 75 and y is 233.5.
    frames = ui::make<ui::ImageView>(
        ui::Rect((frame().width() - 225) / 2, (screenHeight - 200) / 2, 225, 200));
    frames->setTag(kAnimationTag);
    frames->setBackgroundColor(ui::Color::clearColor());
    frames->setAnimationImages(loadingAnimationFrames());
    frames->setAnimationDuration(1.0);
    addSubview(frames);
    frames->startAnimating();
  }
  // An empty message, as sharedView passes, never creates a label.
  if (message.empty())
    return;
  std::shared_ptr<ui::Label> label;
  for (const auto& sub : subviews())
    if (sub->tag() == kMessageTag)
      label = std::dynamic_pointer_cast<ui::Label>(sub);
  if (!label) {
    const ui::Rect image = frames->frame();
    label = ui::make<ui::Label>(ui::Rect(0, image.y() + image.height() + 10, frame().width(), 30));
    label->setTag(kMessageTag);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::whiteColor());
    addSubview(label);
  }
  label->setText(message);
}
