#include "platform/uikit/Pasteboard.h"

namespace ui {

Pasteboard& Pasteboard::general() {
  static Pasteboard p;
  return p;
}

}  // namespace ui
