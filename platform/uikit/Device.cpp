#include "platform/uikit/Device.h"

namespace ui {

Device& Device::current() {
  static Device* device = new Device();
  return *device;
}

}  // namespace ui
