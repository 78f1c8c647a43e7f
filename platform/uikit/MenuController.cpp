#include "platform/uikit/MenuController.h"

namespace ui {

MenuController& MenuController::shared() {
  static MenuController m;
  return m;
}

}  // namespace ui
