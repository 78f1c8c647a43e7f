#pragma once
// The responder chain: first-responder status (one per process, as the
// single key window has one) and raw touch handling.

#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/uikit/Geometry.h"

namespace ui {

class View;

// A finger on the screen. Locations are in the coordinates of the window the
// touched view sits in.
struct Touch {
  Point windowLocation;
  int tapCount = 1;
  View* view = nullptr;
  // The touch location in `v`'s own coordinates (`v` null: window coordinates).
  Point locationInView(const View* v) const;
};

// Responders are foundation objects, so views and controllers can travel in
// values (a notification's object, for example).
class Responder : public ns::Object {
 public:
  ~Responder() override;
  // The dynamic class name without the "ui::" namespace ("Label", "TBaseViewController").
  std::string className() const override;

  virtual Responder* nextResponder() const { return nullptr; }
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  // Makes this the first responder after asking the current one to resign.
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const { return current_ == this; }
  static Responder* currentFirstResponder() { return current_; }
  // Whether this responder takes typing (an enabled text field, an editable
  // text view): the platform's keyboard is up while such a responder is the
  // first responder inside a window (Keyboard.h).
  virtual bool takesKeyInput() const { return false; }

  // A menu item's action ("copyMenuAction:") sent along the chain; true
  // when this responder ran it. See MenuController::performMenuItem.
  virtual bool performMenuAction(const std::string& /*action*/) { return false; }

  virtual void touchesBegan(const std::vector<Touch>& touches);
  virtual void touchesMoved(const std::vector<Touch>& touches);
  virtual void touchesEnded(const std::vector<Touch>& touches);
  virtual void touchesCancelled(const std::vector<Touch>& touches);
  // Whether this responder's class handles touches itself (it overrides
  // touchesBegan or touchesEnded) rather than passing them up the chain:
  // what the runner offers a tap on.
  bool handlesTouches() const;

 protected:
  // Lets subclasses take or drop the first-responder slot after their own checks.
  static void setCurrentFirstResponder(Responder* r);
  // A responder that asked to become first responder where it could not yet
  // (a view outside any window); see View::becomeFirstResponder.
  static Responder* pendingFirstResponder() { return pending_; }
  static void setPendingFirstResponder(Responder* r) { pending_ = r; }

  // Held by every change of the first responder: once the outermost change
  // is over (a new responder asked the old one to resign, both with their
  // callbacks), the keyboard follows the first responder. So moving from one
  // field to another keeps the keyboard up rather than lowering and raising it.
  class FirstResponderChange {
   public:
    FirstResponderChange() { ++depth_; }
    ~FirstResponderChange();
    FirstResponderChange(const FirstResponderChange&) = delete;
    FirstResponderChange& operator=(const FirstResponderChange&) = delete;

   private:
    static inline int depth_ = 0;
  };

 private:
  static inline Responder* current_ = nullptr;
  static inline Responder* pending_ = nullptr;
};

}  // namespace ui
