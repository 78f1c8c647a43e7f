/*
 * Keeps the state of one shared menu and sends a chosen item's action along the responder chain;
 * visibility is worked out on each query, so a lost target hides the menu without any call.
 */
#include "platform/uikit/MenuController.h"

#include "platform/uikit/Responder.h"
#include "platform/uikit/View.h"

namespace ui {

MenuController& MenuController::shared() {
  static MenuController& m = *new MenuController();  // process-wide: never destroyed
  return m;
}

void MenuController::setTargetRect(const Rect& r, const View* inView) {
  targetRect_ = r;
  targetView_ = inView ? inView->weak_from_this() : std::weak_ptr<const View>();
  // Remembers that a view was given, so isMenuVisible can tell a lost target from none.
  targetSet_ = inView != nullptr;
}

bool MenuController::isMenuVisible() const {
  if (!visible_)
    return false;
  if (!targetSet_)
    return true;
  const auto target = targetView_.lock();
  return target && target->window();
}

bool MenuController::performMenuItem(size_t index) {
  if (!isMenuVisible() || index >= menuItems.size())
    return false;
  // Copied, and the menu hidden, before any handler runs, since a handler may change the items or
  // show the menu again.
  const std::string action = menuItems[index].action;
  visible_ = false;
  const auto target = targetView_.lock();
  Responder* start = Responder::currentFirstResponder();
  if (!start)
    start = const_cast<View*>(target.get());
  for (auto* r = start; r; r = r->nextResponder())
    if (r->performMenuAction(action))
      return true;
  return false;
}

}  // namespace ui
