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

  // A menu item's action ("copyMenuAction:") sent along the chain; true
  // when this responder ran it. See MenuController::performMenuItem.
  virtual bool performMenuAction(const std::string& /*action*/) { return false; }

  virtual void touchesBegan(const std::vector<Touch>& touches);
  virtual void touchesMoved(const std::vector<Touch>& touches);
  virtual void touchesEnded(const std::vector<Touch>& touches);
  virtual void touchesCancelled(const std::vector<Touch>& touches);

 protected:
  // Lets subclasses take or drop the first-responder slot after their own checks.
  static void setCurrentFirstResponder(Responder* r) { current_ = r; }

 private:
  static inline Responder* current_ = nullptr;
};

}  // namespace ui
