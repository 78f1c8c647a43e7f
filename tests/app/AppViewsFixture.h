#pragma once
// A fresh app (see AppFrameFixture.h) on the virtual clock with a key window
// showing a navigation stack, the outside-service stand-ins reset, no
// feature links installed, and the console lines collected.

#include <memory>
#include <string>
#include <vector>

#include "account/register/OVRegisterHandle.h"
#include "app/FrameLinks.h"
#include "platform/services/Analytics.h"
#include "platform/services/ImageCache.h"
#include "platform/services/KeyboardManager.h"
#include "platform/services/Reachability.h"
#include "platform/services/ShareKit.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "tests/app/AppFrameFixture.h"

class AppViewsTest : public AppFrameTest {
 protected:
  void SetUp() override {
    AppFrameTest::SetUp();
    dispatch::Clock::useVirtual();
    resetServices();
    FrameLinks::setConsole([this](const std::string& line) { console.push_back(line); });
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
  }

  void TearDown() override {
    ui::Application::shared().removeWindow(window.get());
    window->setRootViewController(nullptr);
    window.reset();
    // Screens held by pending checks go now, while the console is collected.
    dispatch::RunLoop::main().resetForTesting();
    FrameLinks::reset();
    resetServices();
    AppFrameTest::TearDown();
  }

  static void resetServices() {
    svc::ShareKit::shared().reset();
    svc::Analytics::shared().reset();
    svc::Reachability::shared().reset();
    svc::KeyboardManager::shared().reset();
    svc::ImageCache::shared().resetForTesting();
    auto handle = OVRegisterHandle::sharedRegisterHandle();
    handle->setLoginBlock(nullptr);
    handle->setClickBlock(nullptr);
    handle->setJumpToCustomServiceBlock(nullptr);
    handle->clearController();
  }

  // Shows `root` in a navigation stack as the window's root screen.
  std::shared_ptr<ui::NavigationController> showInNavigation(
      const std::shared_ptr<ui::ViewController>& root) {
    auto nav = std::make_shared<ui::NavigationController>(root);
    window->setRootViewController(nav);
    return nav;
  }

  // Records analytics events as "module/op" plus the extra's description.
  void recordEvents() {
    FrameLinks::setEvent(
        [this](const std::string& m, const std::string& op, const ns::Value& extra) {
          events.push_back({m + "/" + op, extra});
        });
  }

  static void advance(double s) { dispatch::Clock::advance(dispatch::seconds(s)); }

  struct Event {
    std::string name;
    ns::Value extra;
  };
  std::shared_ptr<ui::Window> window;
  std::vector<std::string> console;
  std::vector<Event> events;
};
