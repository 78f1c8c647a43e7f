#pragma once
// A container that turns its content endlessly in quarter turns, starting as
// it is about to enter a window (or leave one). An interrupted step stops the
// turning until the view next moves to a window; `animating` keeps two loops
// from running at once.

#include "platform/uikit/View.h"

class RotatingView : public ui::View {
 public:
  explicit RotatingView(const ui::Rect& frame = {});

  // Seconds for two quarter turns (half a revolution).
  double duration = 1.0;
  // Seconds before the first step.
  double delay = 0;
  bool animating() const { return animating_; }

  void willMoveToWindow(ui::Window* newWindow) override;
  // Starts the turning unless a step is running.
  void addAnimation();

 private:
  void secondStep();
  bool animating_ = false;
};
