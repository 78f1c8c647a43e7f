#include "platform/uikit/MenuController.h"

namespace ui {

MenuController& MenuController::shared() {
  static MenuController& m = *new MenuController();  // process-wide: never destroyed
  return m;
}

}  // namespace ui
