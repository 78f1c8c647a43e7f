#pragma once
// Gesture recognisers: target-actions and a state. Taps and long presses
// recognise from the platform's touches (internal/Touches.h: they see a
// touch before the view under them, and take it from that view where
// cancelsTouchesInView asks); pans and swipes only when fired (fire()).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/Geometry.h"
#include "platform/uikit/Responder.h"

namespace ui {

class View;
class GestureRecognizer;

class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
  virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) {
    return true;
  }
  virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
      GestureRecognizer&,
      GestureRecognizer&) {
    return false;
  }
};

class GestureRecognizer {
 public:
  enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
  using Action = std::function<void(GestureRecognizer&)>;

  GestureRecognizer() = default;
  explicit GestureRecognizer(Action action) { addTarget(nullptr, std::move(action)); }
  virtual ~GestureRecognizer() = default;

  // `target` only identifies the action for removeTarget (null: anonymous).
  void addTarget(const void* target, Action action);
  void removeTarget(const void* target);
  size_t targetCount() const { return targets_.size(); }

  State state() const { return state_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  std::weak_ptr<GestureRecognizerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }
  View* view() const { return view_; }

  bool cancelsTouchesInView = true;
  bool delaysTouchesBegan = false;
  bool delaysTouchesEnded = true;

  // Location of the gesture in window coordinates, and in a view's coordinates.
  Point location() const { return location_; }
  Point locationInView(const View* v) const;

  // Moves the gesture to `s` at `windowLocation` and runs the actions. Starting
  // a gesture (Possible -> Began or Ended) first asks the delegate's
  // gestureRecognizerShouldBegin; a refusal sets Failed and runs nothing.
  // Returns whether the actions ran. A disabled or detached recogniser does nothing.
  bool fire(State s, Point windowLocation);
  // Back to Possible (after Ended/Cancelled/Failed).
  void reset() { state_ = State::Possible; }

  // This recogniser ends only once `other` has failed: an ending fire() waits
  // kRequiredFailureInterval on the clock, then runs the actions unless
  // `other` recognised meanwhile (which fails this one instead). The wait is
  // skipped when `other` is gone, disabled or detached.
  void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    requiredToFail_ = other;
  }
  static constexpr double kRequiredFailureInterval = 0.35;
  // Times the actions ran.
  uint64_t recognitionCount() const { return recognitions_; }

 private:
  friend class View;
  void setView(View* v) { view_ = v; }

  struct Target {
    const void* target;
    Action action;
  };
  bool runActions(State s, Point windowLocation);

  std::vector<Target> targets_;
  std::weak_ptr<GestureRecognizer> requiredToFail_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  uint64_t recognitions_ = 0;
  State state_ = State::Possible;
  bool enabled_ = true;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  View* view_ = nullptr;
  Point location_;
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  int numberOfTapsRequired = 1;
  int numberOfTouchesRequired = 1;
};

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  double minimumPressDuration = 0.5;
  double allowableMovement = 10;
};

class PanGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  Point translation;
  Point velocity;
  Point translationInView(const View*) const { return translation; }
  void setTranslationInView(Point t, const View*) { translation = t; }
  Point velocityInView(const View*) const { return velocity; }
};

enum RectEdge : uint32_t {
  kRectEdgeNone = 0,
  kRectEdgeTop = 1,
  kRectEdgeLeft = 2,
  kRectEdgeBottom = 4,
  kRectEdgeRight = 8,
  kRectEdgeAll = 15
};

class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
 public:
  using PanGestureRecognizer::PanGestureRecognizer;
  uint32_t edges = kRectEdgeLeft;
};

class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  enum Direction : uint32_t { Right = 1, Left = 2, Up = 4, Down = 8 };
  uint32_t direction = Right;
};

}  // namespace ui
