/*
 * Holds three replaceable callbacks in one process-wide table, so lower code can call up into the
 * application delegate. Setters store a hook; callers fetch and run it, or fall back when none is
 * installed.
 */
#include "app/AppHooks.h"

#include "app/LockedTable.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"

namespace {

struct Hooks {
  AppHooks::ShowLogController showLog;
  AppHooks::SetDeviceAlias alias;
  AppHooks::AppWindow window;
};

LockedTable<Hooks>& hooks() {
  static LockedTable<Hooks>& h = *new LockedTable<Hooks>();  // never destroyed
  return h;
}

}  // namespace

void AppHooks::setShowLogController(ShowLogController hook) {
  hooks().set(&Hooks::showLog, std::move(hook));
}

void AppHooks::setSetDeviceAlias(SetDeviceAlias hook) {
  hooks().set(&Hooks::alias, std::move(hook));
}

void AppHooks::setAppWindow(AppWindow hook) {
  hooks().set(&Hooks::window, std::move(hook));
}

bool AppHooks::showLogController() {
  // The local copy is what runs, so a hook that replaces or resets the table meanwhile does not
  // destroy itself.
  auto hook = hooks().get(&Hooks::showLog);
  if (!hook)
    return false;
  hook();
  return true;
}

bool AppHooks::setDeviceAlias(const ns::Value& tags) {
  auto hook = hooks().get(&Hooks::alias);
  if (!hook)
    return false;
  hook(tags);
  return true;
}

std::shared_ptr<ui::Window> AppHooks::appWindow() {
  // A hook that returns null counts as absent; the result is null only when the application has no
  // window at all.
  if (auto hook = hooks().get(&Hooks::window))
    if (auto w = hook())
      return w;
  auto& app = ui::Application::shared();
  if (auto key = app.keyWindow())
    return key;
  auto windows = app.windows();
  return windows.empty() ? nullptr : windows.front();
}

void AppHooks::reset() {
  hooks().reset();
}
