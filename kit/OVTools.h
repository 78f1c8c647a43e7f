#pragma once
// Where the kit presents its own screens, and AES-256 helpers.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"

namespace ui {
class ViewController;
}

class OVTools {
 public:
  // The controller at the top of the normal-level window: the key window, or
  // when it sits above the normal level (an alert) the first normal-level
  // window; its first subview's controller, else its root controller; null
  // when the window has no subviews. Main thread.
  static std::shared_ptr<ui::ViewController> topController();
  // The key window's root controller, or what it presents (one level only).
  static std::shared_ptr<ui::ViewController> getPresentedViewController();

  // AES-256-CBC, zero IV, PKCS#7. The key is the text's UTF-8 bytes, zero
  // padded (or cut) to 32 bytes. nullopt when the cipher fails.
  static std::optional<ns::Data> AES256EncryptWithKey(const std::string& key, const ns::Data& data);
  static std::optional<ns::Data> AES256DecryptWithKey(const std::string& key, const ns::Data& data);
};
