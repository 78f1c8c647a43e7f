/*
 * Holds a control's state flags and turns touches into control events for registered actions. A
 * touch must start with touchesBegan on an enabled control, which sets tracking_; the move, end
 * and cancel handlers return early without it. Each handler updates flags and highlight first and
 * sends events last, so actions see the new state. Every flag change goes through a setter that
 * calls stateChanged, even when the value is the same.
 */
#include "platform/uikit/Control.h"

#include <algorithm>

namespace ui {

void Control::setEnabled(bool e) {
  enabled_ = e;
  stateChanged();
}
void Control::setSelected(bool s) {
  selected_ = s;
  stateChanged();
}
void Control::setHighlighted(bool h) {
  highlighted_ = h;
  stateChanged();
}

unsigned Control::state() const {
  unsigned s = kControlStateNormal;
  if (highlighted_)
    s |= kControlStateHighlighted;
  if (!enabled_)
    s |= kControlStateDisabled;
  if (selected_)
    s |= kControlStateSelected;
  return s;
}

// An empty action or an empty event mask is dropped here, so each stored entry is callable.
// Repeated calls for one target add separate entries, and each of them runs.
void Control::addTarget(const void* target, Action action, uint64_t events) {
  if (!action || events == 0)
    return;
  registrations_.push_back({target, std::move(action), events});
}

void Control::removeTarget(const void* target, uint64_t events) {
  for (auto& r : registrations_) {
    // Clears only the given bits: an entry for TouchDown and TouchUpInside (1 + 64 = 65) keeps 64
    // when TouchDown is removed. Entries left with no bits are erased below.
    if (!target || r.target == target)
      r.events &= ~events;
  }
  registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                      [](const Registration& r) { return r.events == 0; }),
                       registrations_.end());
}

size_t Control::actionCount(uint64_t events) const {
  return std::count_if(registrations_.begin(), registrations_.end(),
                       [&](const Registration& r) { return (r.events & events) != 0; });
}

std::vector<const void*> Control::allTargets() const {
  std::vector<const void*> out;
  for (const auto& r : registrations_) {
    if (std::find(out.begin(), out.end(), r.target) == out.end())
      out.push_back(r.target);
  }
  return out;
}

void Control::sendActionsForControlEvents(uint64_t events) {
  // An action may drop the last outside reference to this control; keep holds it alive until the
  // loop ends. This requires the control to be owned by a shared_ptr.
  auto keep = shared_from_this();
  // Working on the copy also means an action removed during the send still runs this time, and one
  // added waits for the next send.
  auto copy = registrations_;  // actions may change the registrations
  for (auto& r : copy) {
    if (r.events & events)
      r.action(*this);
  }
}

bool Control::insideWithSlop(const Touch& touch) const {
  const Point p = touch.locationInView(this);
  const Rect b = bounds();
  // With bounds 100 wide from 0, x counts as inside from -70 to 170, both ends included.
  return p.x >= b.minX() - kTouchSlop && p.x <= b.maxX() + kTouchSlop &&
         p.y >= b.minY() - kTouchSlop && p.y <= b.maxY() + kTouchSlop;
}

void Control::touchesBegan(const std::vector<Touch>& touches) {
  if (touches.empty() || !enabled_)
    return;
  auto keep = shared_from_this();
  tracking_ = true;
  touchInside_ = true;
  setHighlighted(true);
  beginTracking(touches.front());
  sendActionsForControlEvents(kControlEventTouchDown);
}

void Control::touchesMoved(const std::vector<Touch>& touches) {
  if (touches.empty() || !tracking_)
    return;
  auto keep = shared_from_this();
  const bool inside = insideWithSlop(touches.front());
  // The old touchInside_ must be compared before it is overwritten, or no crossing would be seen.
  // A crossing sends DragEnter or DragExit first, then the drag event below.
  const bool crossed = inside != touchInside_;
  touchInside_ = inside;
  if (crossed) {
    setHighlighted(inside);
    sendActionsForControlEvents(inside ? kControlEventTouchDragEnter : kControlEventTouchDragExit);
  }
  sendActionsForControlEvents(inside ? kControlEventTouchDragInside
                                     : kControlEventTouchDragOutside);
}

void Control::touchesEnded(const std::vector<Touch>& touches) {
  if (touches.empty() || !tracking_)
    return;
  auto keep = shared_from_this();
  const bool inside = insideWithSlop(touches.front());
  // Tracking ends before any hook or action runs, so a nested end or cancel call finds nothing to
  // do and the touch finishes once.
  tracking_ = false;
  touchInside_ = inside;
  setHighlighted(false);
  endTracking(touches.front());
  sendActionsForControlEvents(inside ? kControlEventTouchUpInside : kControlEventTouchUpOutside);
}

// The touch list is not read, so an empty one still cancels.
void Control::touchesCancelled(const std::vector<Touch>&) {
  if (!tracking_)
    return;
  auto keep = shared_from_this();
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(kControlEventTouchCancel);
}

std::string Control::describeDetails() const {
  std::string s;
  if (!enabled_)
    s += " disabled";
  if (selected_)
    s += " selected";
  return s;
}

}  // namespace ui
