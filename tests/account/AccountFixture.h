#pragma once
// A fresh app against the suite's sandbox, on the virtual clock, with the
// real application delegate and a key window, so the sign-in roads end in
// the real tab bar. Analytics are read from the service stand-in (module and
// operation) and from the stored records (extras).

#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/FrameLinks.h"
#include "app/SuperTabBarController.h"
#include "app/TVorClick.h"
#include "im/client/QXClient.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/Analytics.h"
#include "platform/services/StandIns.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "tests/app/SandboxFrameFixture.h"

class AccountTest : public SandboxFrameTest {
 protected:
  void SetUp() override {
    SandboxFrameTest::SetUp();
    dispatch::Clock::useVirtual();
    svc::resetStandInsForTesting();
    QXClient::sharedClient().resetForTesting();
    ui::Application::shared().reset();
    app = std::make_shared<AppDelegate>();
    ui::Application::shared().setDelegate(app);
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    app->window = window;
    for (const char* name : {"addChildNoti", "refreshIndex"})
      tokens.push_back(ns::NotificationCenter::defaultCenter().addObserver(
          name, [this](const ns::Notification& n) { posted.push_back(n.name); }));
  }

  void TearDown() override {
    for (auto t : tokens) ns::NotificationCenter::defaultCenter().removeObserver(t);
    FrameLinks::reset();
    if (window) window->setRootViewController(nullptr);
    dispatch::RunLoop::main().resetForTesting();
    app.reset();
    window.reset();
    ui::Application::shared().reset();
    SandboxFrameTest::TearDown();
  }

  std::shared_ptr<ui::NavigationController> showInNavigation(
      const std::shared_ptr<ui::ViewController>& root) {
    auto nav = std::make_shared<ui::NavigationController>(root);
    window->setRootViewController(nav);
    return nav;
  }

  static void advance(double s) { dispatch::Clock::advance(dispatch::seconds(s)); }

  // "module/op" of every analytics event, in order.
  static std::vector<std::string> events() {
    std::vector<std::string> out;
    for (auto& e : svc::Analytics::shared().events())
      out.push_back(e.eventId + "/" + e.label.value_or(""));
    return out;
  }
  static bool recorded(const std::string& event) {
    for (auto& e : events())
      if (e == event) return true;
    return false;
  }
  // The stored record of the last event with this operation (nil when none).
  static ns::Value lastRecord(const std::string& op) {
    ns::Value found;
    const ns::Value logs = TVorClick::norLogs();
    for (auto& r : logs.items())
      if (r["op"].description() == op) found = r;
    return found;
  }

  bool tabBarShown() const {
    return std::dynamic_pointer_cast<SuperTabBarController>(window->rootViewController()) !=
           nullptr;
  }

  // Waits for the `n`th request to the API path ("v1/...") and returns it.
  static sandbox::RecordedRequest request(const std::string& path, size_t n = 1) {
    EXPECT_TRUE(box->appApi().log().waitForCount(n, path)) << path;
    auto all = box->appApi().log().forPath(path);
    return all.size() >= n ? all[n - 1] : sandbox::RecordedRequest{};
  }
  static void script(const std::string& path, const std::string& json) {
    box->appApi().script(path, sandbox::ScriptedReply::json(json));
  }

  // Pumps the main queue until no HUD-showing request is pending and `pred` holds.
  template <class Pred>
  static bool pumpUntil(Pred pred) {
    return dispatch::RunLoop::main().runUntil([&] { return pred(); });
  }

  // Texts of the toasts shown (their text line, else their detail line).
  static std::vector<std::string> toasts() {
    std::vector<std::string> out;
    for (auto& e : ui::testing::hudHistory())
      if (e.hud == "progress" && e.mode == "text" && e.action == "show")
        out.push_back(e.text.empty() ? e.detail : e.text);
    return out;
  }

  static std::vector<std::string> errorHuds() {
    std::vector<std::string> out;
    for (auto& e : ui::testing::hudHistory())
      if (e.hud == "status" && e.action == "error") out.push_back(e.text);
    return out;
  }

  std::shared_ptr<AppDelegate> app;
  std::shared_ptr<ui::Window> window;
  std::vector<ns::NotificationCenter::Token> tokens;
  std::vector<std::string> posted;
};
