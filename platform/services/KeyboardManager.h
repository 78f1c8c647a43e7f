#pragma once
// The keyboard-avoidance manager. Nothing moves on Linux: it only keeps and
// records what the app switches on and off, per screen class by class name.

#include <mutex>
#include <set>
#include <string>

#include "platform/services/CallLog.h"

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

  const CallLog& log() const { return log_; }
  // Back to the initial state: enabled, no resign on touch, toolbar on, no
  // disabled classes, log empty.
  void reset();

 private:
  KeyboardManager() = default;

  mutable std::mutex mu_;
  bool enabled_ = true;
  bool resignOnTouch_ = false;
  bool autoToolbar_ = true;
  std::set<std::string> noDistance_;
  std::set<std::string> noToolbar_;
  CallLog log_{"keyboard"};
};

}  // namespace svc
