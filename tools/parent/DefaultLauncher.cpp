#include "tools/parent/AppLauncher.h"

#include "app/AppDelegate.h"
#include "app/StartupSettings.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Window.h"
#include "tools/parent/OffRoadScreens.h"

namespace runner {

// Starts the app the way the platform does: a window, the application
// delegate installed on the shared application, then its launch callback.
// The runner has already pointed AppConfig at the servers; the web base and
// the IM server list are set here because only the app's start-up settings
// know them.
AppLauncher defaultAppLauncher() {
  return [](const LaunchEnvironment& env) {
    if (!env.webBase.empty())
      StartupSettings::setWebBase(env.webBase);
    if (!env.imAddress.empty())
      StartupSettings::setIMServerListUrl(env.imAddress);
    auto app = std::make_shared<AppDelegate>();
    ui::Application::shared().setDelegate(app);
    app->window = std::make_shared<ui::Window>();
    app->didFinishLaunchingWithOptions(env.launchOptions);

    LaunchedApp launched;
    std::weak_ptr<AppDelegate> weak = app;
    launched.didReceiveRemoteNotification = [weak](const ns::Value& payload) {
      if (auto a = weak.lock())
        a->didReceiveRemoteNotificationFetchCompletionHandler(payload);
    };
    launched.openURL = [weak](const std::string& url) {
      auto a = weak.lock();
      return a && a->handleOpenURL(url);
    };
    launched.openScreen = openOffRoadScreen;
    launched.keepAlive = app;
    return launched;
  };
}

}  // namespace runner
