/*
 * Moves a recogniser through its states and runs its actions. fire() goes straight to runActions()
 * unless an ending has to wait for another recogniser; then a block on the main run loop decides
 * later and reports through tapDecided().
 */
#include "platform/uikit/GestureRecognizer.h"

#include <algorithm>

#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/View.h"
#include "platform/uikit/internal/Touches.h"

namespace ui {

void GestureRecognizer::addTarget(const void* target, Action action) {
  if (action)
    targets_.push_back({target, std::move(action)});
}

// A null target removes every action, not just the anonymous ones.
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
  auto other = requiredToFail_.lock();
  if (s == State::Ended && other && other->isEnabled() && other->view()) {
    // Wait for the other recogniser to fail before ending.
    uint64_t seen = other->recognitions_;
    // The block may outlive both recognisers, so it holds them weakly and touches `this` only
    // after alive_ shows that it still exists.
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<GestureRecognizer> weakOther = other;
    location_ = windowLocation;
    const uint64_t touch = internal::currentTouch();
    dispatch::RunLoop::main().schedule(
        dispatch::Clock::now() + dispatch::seconds(kRequiredFailureInterval),
        [this, alive, weakOther, seen, windowLocation, touch] {
          if (!alive.lock()) {
            internal::tapDecided(nullptr, false, touch);
            return;
          }
          auto o = weakOther.lock();
          // The count is compared rather than the state, because a reset() in the meantime would
          // hide a recognition.
          if (o && o->recognitions_ != seen) {
            state_ = State::Failed;
            internal::tapDecided(this, false, touch);
            return;
          }
          if (o && o->state_ == State::Possible)
            o->state_ = State::Failed;
          const bool ran = enabled_ && view_ && runActions(State::Ended, windowLocation);
          internal::tapDecided(this, ran, touch);
        });
    // The actions have not run yet: true means the ending is pending.
    return true;
  }
  return runActions(s, windowLocation);
}

bool GestureRecognizer::runActions(State s, Point windowLocation) {
  bool starting = state_ == State::Possible || state_ == State::Ended ||
                  state_ == State::Cancelled || state_ == State::Failed;
  location_ = windowLocation;
  // A gesture may start again from a finished state without reset(). Changed and Cancelled do not
  // ask the delegate.
  if (starting && (s == State::Began || s == State::Ended)) {
    if (auto d = delegate_.lock()) {
      if (!d->gestureRecognizerShouldBegin(*this)) {
        state_ = State::Failed;
        return false;
      }
    }
  }
  state_ = s;
  // Goes up once per call however many targets there are, and before the actions run; fire()
  // compares it after the wait.
  ++recognitions_;
  auto copy = targets_;  // an action may remove targets
  for (auto& t : copy)
    t.action(*this);
  return true;
}

}  // namespace ui
