#pragma once
// A control: enabled/selected/highlighted state and target-actions per event.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/uikit/View.h"

namespace ui {

enum ControlEvents : uint64_t {
  kControlEventTouchDown = 1 << 0,
  kControlEventTouchDownRepeat = 1 << 1,
  kControlEventTouchDragInside = 1 << 2,
  kControlEventTouchDragOutside = 1 << 3,
  kControlEventTouchDragEnter = 1 << 4,
  kControlEventTouchDragExit = 1 << 5,
  kControlEventTouchUpInside = 1 << 6,
  kControlEventTouchUpOutside = 1 << 7,
  kControlEventTouchCancel = 1 << 8,
  kControlEventValueChanged = 1 << 12,
  kControlEventEditingDidBegin = 1 << 16,
  kControlEventEditingChanged = 1 << 17,
  kControlEventEditingDidEnd = 1 << 18,
  kControlEventEditingDidEndOnExit = 1 << 19,
  kControlEventAllTouchEvents = 0x00000FFF,
  kControlEventAllEditingEvents = 0x000F0000,
  kControlEventAllEvents = 0xFFFFFFFF,
};

// State bits; combined states (selected | highlighted) are keys of their own.
enum ControlState : unsigned {
  kControlStateNormal = 0,
  kControlStateHighlighted = 1,
  kControlStateDisabled = 2,
  kControlStateSelected = 4,
};

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;
  using View::View;

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool e);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  // Current state bits.
  unsigned state() const;

  // `target` identifies the registration for removeTarget (it is never called).
  void addTarget(const void* target, Action action, uint64_t events);
  // Drops the events from the target's registrations (null target: every target).
  void removeTarget(const void* target, uint64_t events);
  // Number of registrations that listen to any of the events.
  size_t actionCount(uint64_t events = kControlEventAllEvents) const;
  std::vector<const void*> allTargets() const;
  // Runs every action registered for any of the events, in registration order.
  void sendActionsForControlEvents(uint64_t events);

  ContentHorizontalAlignment contentHorizontalAlignment = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment contentVerticalAlignment = ContentVerticalAlignment::Center;

  // A finger on an enabled control: highlighted from touch down until the
  // finger lifts. Down sends TouchDown; moving sends DragInside or
  // DragOutside (DragExit and DragEnter as it crosses the edge, the highlight
  // following); lifting sends TouchUpInside or TouchUpOutside, a cancel
  // TouchCancel. A touch counts as inside within kTouchSlop points of the
  // bounds, as on the phone.
  static constexpr double kTouchSlop = 70;
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }
  void touchesBegan(const std::vector<Touch>& touches) override;
  void touchesMoved(const std::vector<Touch>& touches) override;
  void touchesEnded(const std::vector<Touch>& touches) override;
  void touchesCancelled(const std::vector<Touch>& touches) override;

  std::string describeDetails() const override;

 protected:
  // Hook for subclasses that mirror the state into subviews.
  virtual void stateChanged() {}
  // Hooks of a touch's tracking: called before the control's own events.
  virtual void beginTracking(const Touch& /*touch*/) {}
  virtual void endTracking(const Touch& /*touch*/) {}

 private:
  struct Registration {
    const void* target;
    Action action;
    uint64_t events;
  };
  std::vector<Registration> registrations_;
  bool insideWithSlop(const Touch& touch) const;

  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
};

}  // namespace ui
