#include "platform/uikit/Pasteboard.h"

namespace ui {

Pasteboard& Pasteboard::general() {
  static Pasteboard& p = *new Pasteboard();  // process-wide: never destroyed
  return p;
}

}  // namespace ui
