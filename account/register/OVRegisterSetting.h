#pragma once
// Style settings of the registration module, read once from the JSON file
// at the handle's settingUrl: {"settings": {...}}. A file that cannot be read
// gives the built-in defaults; a file without "settings" stores nothing and
// is read again at the next access.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class OVRegisterSetting {
 public:
  static std::shared_ptr<OVRegisterSetting> sharedRegisterSetting();

  // The settings dictionary (nil while none could be stored).
  ns::Value setting();
  // Hex colour (six digits, no "#") of the module's borderless text buttons.
  std::optional<std::string> TransparentButtonTitleColor();
  std::optional<std::string> TransparentButtonTitleFont();

  // Forgets the loaded dictionary (tests).
  void resetForTesting();

 private:
  std::optional<std::string> text(const char* key);

  std::mutex mutex_;
  ns::Value setting_;
};
