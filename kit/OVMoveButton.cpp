/*
 * Uses isMove_, cleared when a touch begins and set by a move, to decide at the end between
 * calling the delegate and sliding to a side.
 */
#include "kit/OVMoveButton.h"

OVMoveButton::OVMoveButton(const ui::Rect& frame) : ui::Button(frame) {}

void OVMoveButton::touchesBegan(const std::vector<ui::Touch>&) {
  isMove_ = false;
}

void OVMoveButton::touchesMoved(const std::vector<ui::Touch>& touches) {
  auto sup = superview();
  if (touches.empty() || !sup)
    return;
  setCenter(touches.front().locationInView(sup.get()));
  isMove_ = true;
}

void OVMoveButton::touchesEnded(const std::vector<ui::Touch>&) {
  if (!isMove_) {
    auto keep = shared_from_this();
    if (auto d = delegate.lock())
      d->moveAction(*this);
    return;
  }
  auto sup = superview();
  if (!sup)
    return;
  double half = frame().size.width / 2;
  double supWidth = sup->frame().size.width;
  // The centre stops half a width from the edge: for a 60 wide button in a 320 wide superview, 100
  // goes to 30 and 200 to 290.
  double x = center().x <= supWidth / 2 ? half : supWidth - half;
  double y = center().y;
  std::weak_ptr<ui::View> weak = shared_from_this();
  ui::View::animateWithDuration(kSnapSeconds, [weak, x, y] {
    if (auto self = weak.lock())
      self->setCenter({x, y});
  });
}
