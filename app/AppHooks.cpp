#include "app/AppHooks.h"

#include <mutex>

#include "platform/foundation/Value.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"

namespace {

struct Hooks {
  std::mutex mu;
  AppHooks::ShowLogController showLog;
  AppHooks::SetDeviceAlias alias;
  AppHooks::AppWindow window;
};

Hooks& hooks() {
  static Hooks h;
  return h;
}

// A copy of the hook, so it runs without the lock held (it may install hooks).
template <class F>
F copyOf(F Hooks::*member) {
  auto& h = hooks();
  std::lock_guard lock(h.mu);
  return h.*member;
}

template <class F>
void install(F Hooks::*member, F hook) {
  auto& h = hooks();
  std::lock_guard lock(h.mu);
  h.*member = std::move(hook);
}

}  // namespace

void AppHooks::setShowLogController(ShowLogController hook) {
  install(&Hooks::showLog, std::move(hook));
}

void AppHooks::setSetDeviceAlias(SetDeviceAlias hook) {
  install(&Hooks::alias, std::move(hook));
}

void AppHooks::setAppWindow(AppWindow hook) {
  install(&Hooks::window, std::move(hook));
}

bool AppHooks::showLogController() {
  auto hook = copyOf(&Hooks::showLog);
  if (!hook)
    return false;
  hook();
  return true;
}

bool AppHooks::setDeviceAlias(const ns::Value& tags) {
  auto hook = copyOf(&Hooks::alias);
  if (!hook)
    return false;
  hook(tags);
  return true;
}

std::shared_ptr<ui::Window> AppHooks::appWindow() {
  if (auto hook = copyOf(&Hooks::window))
    if (auto w = hook())
      return w;
  auto& app = ui::Application::shared();
  if (auto key = app.keyWindow())
    return key;
  auto windows = app.windows();
  return windows.empty() ? nullptr : windows.front();
}

void AppHooks::reset() {
  auto& h = hooks();
  std::lock_guard lock(h.mu);
  h.showLog = nullptr;
  h.alias = nullptr;
  h.window = nullptr;
}
