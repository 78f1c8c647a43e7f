/*
 * Turns the view by chaining two quarter-turn animations: the first one's completion starts the
 * second, whose completion starts the pair again. One flag covers the whole pair, so a further
 * start request during either step does nothing.
 */
#include "app/RotatingView.h"

#include <numbers>

RotatingView::RotatingView(const ui::Rect& frame) : ui::View(frame) {}

void RotatingView::willMoveToWindow(ui::Window*) {
  addAnimation();
}

void RotatingView::addAnimation() {
  if (animating_)
    return;
  animating_ = true;
  std::weak_ptr<ui::View> weak = weak_from_this();
  ui::View::animateWithDuration(
      duration / 2, delay, ui::kAnimationOptionCurveLinear,
      [this] { setTransform(transform().rotated(std::numbers::pi / 2)); },
      [weak](bool finished) {
        auto self = std::static_pointer_cast<RotatingView>(weak.lock());
        if (!self)
          return;
        if (!finished) {
          self->animating_ = false;
          return;
        }
        self->secondStep();
      });
}

void RotatingView::secondStep() {
  std::weak_ptr<ui::View> weak = weak_from_this();
  ui::View::animateWithDuration(
      duration / 2, 0, ui::kAnimationOptionCurveLinear,
      [this] { setTransform(transform().rotated(std::numbers::pi / 2)); },
      [weak](bool finished) {
        auto self = std::static_pointer_cast<RotatingView>(weak.lock());
        if (!self)
          return;
        // The flag must drop before the restart, because addAnimation returns at once while it is
        // set and the turning would end after half a revolution.
        self->animating_ = false;
        if (finished)
          self->addAnimation();
      });
}
