#include "platform/uikit/GestureRecognizer.h"

#include <algorithm>

#include "platform/uikit/View.h"

namespace ui {

void GestureRecognizer::addTarget(const void* target, Action action) {
  if (action)
    targets_.push_back({target, std::move(action)});
}

void GestureRecognizer::removeTarget(const void* target) {
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                [&](const Target& t) { return !target || t.target == target; }),
                 targets_.end());
}

Point GestureRecognizer::locationInView(const View* v) const {
  if (!v)
    return location_;
  return v->convertPointFromView(location_, nullptr);
}

bool GestureRecognizer::fire(State s, Point windowLocation) {
  if (!enabled_ || !view_)
    return false;
  bool starting = state_ == State::Possible || state_ == State::Ended ||
                  state_ == State::Cancelled || state_ == State::Failed;
  location_ = windowLocation;
  if (starting && (s == State::Began || s == State::Ended)) {
    if (auto d = delegate_.lock()) {
      if (!d->gestureRecognizerShouldBegin(*this)) {
        state_ = State::Failed;
        return false;
      }
    }
  }
  state_ = s;
  auto copy = targets_;  // an action may remove targets
  for (auto& t : copy)
    t.action(*this);
  return true;
}

}  // namespace ui
