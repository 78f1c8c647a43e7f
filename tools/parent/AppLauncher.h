#pragma once
// The seam between the runner and the app's start-up. The runner prepares the
// process (app home, clock, servers, AppConfig pointed at them) and then calls
// an AppLauncher once. The launcher starts the app the way the platform would:
// it makes the window, creates the application delegate, installs it with
// ui::Application::shared().setDelegate() and runs its launch callback. What
// the app shows is then read from the key window.
//
// The default launcher (defaultAppLauncher(), DefaultLauncher.cpp) starts the
// app: the window, the AppDelegate and its launch. Tests install small screens
// through Runner::setLauncher().

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace runner {

// Where the servers are and where the app keeps its files. Base URLs end in "/".
struct LaunchEnvironment {
  std::string apiBase;           // app API (also set as AppConfig::apiBase())
  std::string webBase;           // web pages and static files
  std::string logBase;           // log server (also AppConfig::logServerRoot())
  std::string registrationBase;  // registration API
  std::string imAddress;         // the IM service's server-list URL
  std::string home;              // app home root (ns::AppHome::root())
  bool embeddedSandbox = false;  // the servers run inside this process
  bool virtualClock = false;     // time moves only with the runner's `wait`
  ns::Value launchOptions;       // what the platform passes at launch (nil: none)
};

// What the launcher hands back: the hooks the runner drives and the objects
// that must live as long as the session.
struct LaunchedApp {
  // The application delegate's remote-notification callback (with the
  // fetch-completion form); the runner calls it on the main thread while the
  // application is inactive, as for a notification the user tapped. Null: the
  // runner gives the payload to the push stand-in only.
  std::function<void(const ns::Value& payload)> didReceiveRemoteNotification;
  // The application delegate's open-URL callback; its answer is printed.
  // Null: the runner reports that nothing handles URLs.
  std::function<bool(const std::string& url)> openURL;
  // Opens a screen that no road of the app leads to yet (`screen NAME ARGS`)
  // on the navigation stack in view. Returns "" when the screen is on its way,
  // else what went wrong; a fault found later (a failed request) goes to
  // `fault`, and what the screen's stand-in owner is handed (a panel's
  // photos) to `note`, one line each. Null: the app has no such screens.
  std::function<std::string(const std::string& name,
                            const std::string& args,
                            std::function<void(const std::string&)> fault,
                            std::function<void(const std::string&)> note)>
      openScreen;
  // Keeps the app (its delegate and whatever it owns) alive until the runner ends.
  std::shared_ptr<void> keepAlive;
};

using AppLauncher = std::function<LaunchedApp(const LaunchEnvironment&)>;

// The launcher orvanta-parent uses.
AppLauncher defaultAppLauncher();

}  // namespace runner
