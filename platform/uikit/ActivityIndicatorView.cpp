/*
 * Keeps the indicator's animating flag and its hidden state in step, with size and colour chosen
 * once from the style.
 */
#include "platform/uikit/ActivityIndicatorView.h"

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(Style style)
    : View(style == Style::WhiteLarge ? Rect(0, 0, 37, 37) : Rect(0, 0, 20, 20)),
      style_(style),
      color_(style == Style::Gray ? Color::grayColor() : Color::whiteColor()) {
  // It starts out stopped, and hiding while stopped is the default.
  setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  // While animating only the flag changes; stopAnimating() reads it later.
  if (!animating_)
    setHidden(h);
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_)
    setHidden(true);
}

std::string ActivityIndicatorView::describeDetails() const {
  return animating_ ? " animating" : " stopped";
}

}  // namespace ui
