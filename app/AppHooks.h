#pragma once
// Calls from the app frame up into the application delegate, which installs
// them at start-up. Until then each has a fallback noted below. Main thread.
//
// - showLogController: the one road back to the login screen after the server
//   ended the session (reply result "900"). The delegate drops its tab bar
//   controller, ends the IM login, runs TUserModel::logout() and shows the
//   login screen. Without a hook the session still ends: TNetWorkManager
//   runs logout() itself.
// - setDeviceAlias: hands the push tags (an array) and the alias to the push
//   service; logout passes an empty array. Without a hook nothing happens.
// - appWindow: the delegate's window, where toasts and the full-screen
//   loading overlay go. Without a hook: the key window, else the first window.

#include <functional>
#include <memory>

namespace ns {
class Value;
}
namespace ui {
class Window;
}

class AppHooks {
 public:
  using ShowLogController = std::function<void()>;
  using SetDeviceAlias = std::function<void(const ns::Value& tags)>;
  using AppWindow = std::function<std::shared_ptr<ui::Window>()>;

  static void setShowLogController(ShowLogController hook);
  static void setSetDeviceAlias(SetDeviceAlias hook);
  static void setAppWindow(AppWindow hook);

  // True when a hook was installed and has run.
  static bool showLogController();
  static bool setDeviceAlias(const ns::Value& tags);
  static std::shared_ptr<ui::Window> appWindow();

  // Removes every hook.
  static void reset();
};
