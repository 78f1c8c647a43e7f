#include "platform/uikit/MenuController.h"

#include "platform/uikit/Responder.h"
#include "platform/uikit/View.h"

namespace ui {

MenuController& MenuController::shared() {
  static MenuController& m = *new MenuController();  // process-wide: never destroyed
  return m;
}

bool MenuController::performMenuItem(size_t index) {
  if (!visible_ || index >= menuItems.size())
    return false;
  const std::string action = menuItems[index].action;
  visible_ = false;
  const Responder* start = Responder::currentFirstResponder();
  if (!start)
    start = targetView_;
  for (auto* r = const_cast<Responder*>(start); r; r = r->nextResponder())
    if (r->performMenuAction(action))
      return true;
  return false;
}

}  // namespace ui
