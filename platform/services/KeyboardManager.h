#pragma once
// The keyboard-avoidance manager: it keeps and records what the app switches
// on and off, per screen class by class name, and, once the app has switched
// it on, does its distance handling: when the keyboard comes up over the
// field being edited, the top screen's view moves up until the field's bottom
// lies kKeyboardDistance points above the keyboard (not for a screen whose
// class has distance handling off); when the keyboard goes down the view
// moves back. Main thread only for the moving.

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/services/CallLog.h"
#include "platform/uikit/Geometry.h"

namespace ui {
class View;
}

namespace svc {

class KeyboardManager {
 public:
  static KeyboardManager& shared();
  KeyboardManager(const KeyboardManager&) = delete;
  KeyboardManager& operator=(const KeyboardManager&) = delete;

  void setEnable(bool enable);
  bool isEnabled() const;
  void setShouldResignOnTouchOutside(bool resign);
  bool shouldResignOnTouchOutside() const;
  void setEnableAutoToolbar(bool enable);
  bool isAutoToolbarEnabled() const;

  // Screens (by class name) the manager leaves alone.
  void disableDistanceHandlingInClass(const std::string& className);
  void enableDistanceHandlingInClass(const std::string& className);
  void disableToolbarInClass(const std::string& className);
  void enableToolbarInClass(const std::string& className);
  std::set<std::string> distanceHandlingDisabledClasses() const;
  std::set<std::string> toolbarDisabledClasses() const;

  static constexpr double kKeyboardDistance = 10;

  const CallLog& log() const { return log_; }
  // Back to the initial state: enabled, no resign on touch, toolbar on, no
  // disabled classes, log empty; no view is moved until the next
  // setEnable(true).
  void reset();

 private:
  KeyboardManager() = default;
  void keyboardWillShow(const ns::Value& userInfo);
  void keyboardWillHide(const ns::Value& userInfo);

  mutable std::mutex mu_;
  bool enabled_ = true;
  bool resignOnTouch_ = false;
  bool autoToolbar_ = true;
  std::set<std::string> noDistance_;
  std::set<std::string> noToolbar_;
  CallLog log_{"keyboard"};
  // Set by setEnable(true): the manager moves views (the app switched it on).
  bool handling_ = false;
  bool observing_ = false;
  // The view moved up for the keyboard, and its frame before.
  std::weak_ptr<ui::View> moved_;
  ui::Rect movedFrom_;
};

}  // namespace svc
