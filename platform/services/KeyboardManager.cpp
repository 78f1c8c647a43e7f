/*
 * Keeps the app's keyboard settings under mu_ and slides the top screen's view with the keyboard.
 * The first setEnable(true) registers two notification observers, which lead to keyboardWillShow
 * and keyboardWillHide. These two share moved_ and movedFrom_, which mu_ does not guard, so they
 * belong on the main thread. The resign-on-touch and toolbar settings are only stored, logged and
 * handed back.
 */
#include "platform/services/KeyboardManager.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace svc {

KeyboardManager& KeyboardManager::shared() {
  static KeyboardManager& manager = *new KeyboardManager();  // process-wide: never destroyed
  return manager;
}

void KeyboardManager::setEnable(bool enable) {
  bool observe = false;
  {
    std::lock_guard<std::mutex> l(mu_);
    enabled_ = enable;
    // Stays set once true: setEnable(false) clears enabled_ alone. A view moves only when both are
    // true, and after reset() handling_ is false although enabled_ is true.
    handling_ = handling_ || enable;
    observe = enable && !observing_;
    observing_ = observing_ || enable;
  }
  log_.record("setEnable", ns::Value::dict({{"enable", enable}}));
  // The decision was taken under the lock, so repeated or concurrent calls register the observers
  // once.
  if (observe) {
    auto& center = ns::NotificationCenter::defaultCenter();
    center.addObserver(ui::kKeyboardWillShowNotification, [this](const ns::Notification& n) {
      keyboardWillShow(n.userInfo);
    });
    center.addObserver(ui::kKeyboardWillHideNotification, [this](const ns::Notification& n) {
      keyboardWillHide(n.userInfo);
    });
  }
}

namespace {

// The screen whose view holds `v` (the nearest up the tree), or null.
const ui::ViewController* screenOf(const ui::View& v) {
  for (const ui::View* p = &v; p; p = p->superviewPtr())
    if (const auto* screen = p->owningViewController())
      return screen;
  return nullptr;
}

}  // namespace

void KeyboardManager::keyboardWillShow(const ns::Value& userInfo) {
  auto* field = dynamic_cast<ui::View*>(ui::Responder::currentFirstResponder());
  const auto keyboard = ui::Keyboard::frameEnd(userInfo);
  ui::Window* window = field ? field->window() : nullptr;
  if (!window || !keyboard)
    return;
  {
    std::lock_guard<std::mutex> l(mu_);
    // The class looked up is that of the nearest screen around the field, not of the top screen
    // moved below, so a child screen can opt out by itself.
    const auto* screen = screenOf(*field);
    if (!enabled_ || !handling_ || (screen && noDistance_.count(screen->className())))
      return;
  }
  // The top screen: the window's root and what it presents.
  auto top = window->rootViewController();
  while (top && top->presentedViewController())
    top = top->presentedViewController();
  auto view = top ? top->viewIfLoaded() : nullptr;
  if (!view)
    return;
  // The starting frame is recorded once per raised view. A second show, for another field or a
  // taller keyboard, finds the view already up and must not take that frame as the one to return
  // to.
  if (moved_.lock() != view) {
    moved_ = view;
    movedFrom_ = view->frame();
  }
  const ui::Rect at = field->convertRectToView(field->bounds(), nullptr);
  // Measured from where the field is now, so it corrects the current frame. With the view at 0,
  // the field's bottom at 700 and the keyboard at 500, move is 210 and y becomes -210. If the next
  // field's bottom is then at 300, move is -190 and y becomes -20.
  const double move = at.maxY() + kKeyboardDistance - keyboard->y();
  ui::Rect f = view->frame();
  // Up as far as the field needs; never below where the view stood.
  f.origin.y = std::min(movedFrom_.y(), f.y() - move);
  if (f == view->frame())
    return;
  ui::View::animateWithDuration(ui::Keyboard::animationDuration(userInfo),
                                [view, f] { view->setFrame(f); });
}

void KeyboardManager::keyboardWillHide(const ns::Value& userInfo) {
  auto view = moved_.lock();
  // Forgotten before the early return, so the next show records a fresh frame. enabled_ is not
  // asked here: a view raised before setEnable(false) still goes back.
  moved_.reset();
  if (!view || view->frame() == movedFrom_)
    return;
  const ui::Rect back = movedFrom_;
  ui::View::animateWithDuration(ui::Keyboard::animationDuration(userInfo),
                                [view, back] { view->setFrame(back); });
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
    // The set holds a name once, so one enable call undoes several disable calls.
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
    // observing_ is left as it is: the observers stay registered, and a later setEnable(true) must
    // not add a second pair.
    handling_ = false;
  }
  moved_.reset();
  log_.clear();
}

}  // namespace svc
