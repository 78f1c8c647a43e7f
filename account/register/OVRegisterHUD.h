#pragma once
// Toasts, loading indicators and error messages of the registration module.
// Main thread.

#include <memory>
#include <string>

namespace ui {
class View;
}

class OVRegisterHUD {
 public:
  // A text-only toast on the key window for 2 s, after hiding the key
  // window's other progress HUDs; touches pass through.
  static void showMessage(const std::string& message);
  // A loading indicator on `view` (the key window when null) until dismissed.
  static void showLoadingWithMsg(const std::string& message,
                                 const std::shared_ptr<ui::View>& toView = nullptr);
  // Hides every progress HUD of `view` (the key window when null).
  static void dismissHUDFromView(const std::shared_ptr<ui::View>& view = nullptr);
  static void dismissHUD() { dismissHUDFromView(nullptr); }
  // The status HUD's error style; it hides itself.
  static void showErrorMsg(const std::string& message);
};
