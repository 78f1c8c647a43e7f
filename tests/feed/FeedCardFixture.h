#pragma once
// A fresh app against the suite's sandbox for the feed's cards: an app
// window for toasts, the virtual clock, and readers for toasts, analytics
// labels and the JSON of an item's info.

#include <memory>
#include <string>
#include <vector>

#include "app/AppHooks.h"
#include "app/TUserModel.h"
#include "kit/Additions/StringAdditions.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Window.h"
#include "tests/app/SandboxFrameFixture.h"
#include "tools/sandbox/AppApiServer.h"

class FeedCardTest : public SandboxFrameTest {
 public:
  static ns::Value json(const std::string& text) {
    auto v = ns::JSON::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? v.value() : ns::Value();
  }

 protected:
  void SetUp() override {
    SandboxFrameTest::SetUp();
    dispatch::Clock::useVirtual();
    window->makeKeyAndVisible();
    AppHooks::setAppWindow([w = window] { return w; });
  }

  // Height of a 15-point text wrapped at `width`.
  static double textHeight(const std::string& text, double width = 315) {
    return ov::str::qdSizeWithFont(text, ui::Font::systemFontOfSize(15), {width, 100000}).height;
  }
  // The texts of the toasts shown, in order.
  static std::vector<std::string> toasts() {
    std::vector<std::string> out;
    for (const auto& e : ui::testing::hudHistory())
      if (e.action == "show" && e.mode == "text") out.push_back(e.detail);
    return out;
  }
  static std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& e : svc::Analytics::shared().events())
      out.push_back(e.label.value_or(""));
    return out;
  }
  // Signed in with a session the sandbox accepts; the current child is 999.
  static void signIn() {
    signInDemoParent(ns::Value::array({ns::Value::dict({{"student_id", 999}})}));
    TUserModel::sharedUser()->saveHttpCookies();
  }

  std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
};
