#include "platform/services/KeyboardManager.h"

namespace svc {

KeyboardManager& KeyboardManager::shared() {
  static KeyboardManager& manager = *new KeyboardManager();  // process-wide: never destroyed
  return manager;
}

void KeyboardManager::setEnable(bool enable) {
  {
    std::lock_guard<std::mutex> l(mu_);
    enabled_ = enable;
  }
  log_.record("setEnable", ns::Value::dict({{"enable", enable}}));
}

bool KeyboardManager::isEnabled() const {
  std::lock_guard<std::mutex> l(mu_);
  return enabled_;
}

void KeyboardManager::setShouldResignOnTouchOutside(bool resign) {
  {
    std::lock_guard<std::mutex> l(mu_);
    resignOnTouch_ = resign;
  }
  log_.record("setShouldResignOnTouchOutside", ns::Value::dict({{"resign", resign}}));
}

bool KeyboardManager::shouldResignOnTouchOutside() const {
  std::lock_guard<std::mutex> l(mu_);
  return resignOnTouch_;
}

void KeyboardManager::setEnableAutoToolbar(bool enable) {
  {
    std::lock_guard<std::mutex> l(mu_);
    autoToolbar_ = enable;
  }
  log_.record("setEnableAutoToolbar", ns::Value::dict({{"enable", enable}}));
}

bool KeyboardManager::isAutoToolbarEnabled() const {
  std::lock_guard<std::mutex> l(mu_);
  return autoToolbar_;
}

void KeyboardManager::disableDistanceHandlingInClass(const std::string& className) {
  {
    std::lock_guard<std::mutex> l(mu_);
    noDistance_.insert(className);
  }
  log_.record("disableDistanceHandlingInClass", ns::Value::dict({{"class", className}}));
}

void KeyboardManager::enableDistanceHandlingInClass(const std::string& className) {
  {
    std::lock_guard<std::mutex> l(mu_);
    noDistance_.erase(className);
  }
  log_.record("enableDistanceHandlingInClass", ns::Value::dict({{"class", className}}));
}

void KeyboardManager::disableToolbarInClass(const std::string& className) {
  {
    std::lock_guard<std::mutex> l(mu_);
    noToolbar_.insert(className);
  }
  log_.record("disableToolbarInClass", ns::Value::dict({{"class", className}}));
}

void KeyboardManager::enableToolbarInClass(const std::string& className) {
  {
    std::lock_guard<std::mutex> l(mu_);
    noToolbar_.erase(className);
  }
  log_.record("enableToolbarInClass", ns::Value::dict({{"class", className}}));
}

std::set<std::string> KeyboardManager::distanceHandlingDisabledClasses() const {
  std::lock_guard<std::mutex> l(mu_);
  return noDistance_;
}

std::set<std::string> KeyboardManager::toolbarDisabledClasses() const {
  std::lock_guard<std::mutex> l(mu_);
  return noToolbar_;
}

void KeyboardManager::reset() {
  {
    std::lock_guard<std::mutex> l(mu_);
    enabled_ = true;
    resignOnTouch_ = false;
    autoToolbar_ = true;
    noDistance_.clear();
    noToolbar_.clear();
  }
  log_.clear();
}

}  // namespace svc
