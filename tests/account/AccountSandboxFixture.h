#pragma once
// The account screens against the sandbox app API: a fresh app on the
// virtual clock with a key window (AppViewsTest), the API base pointed at one
// sandbox shared by the suite (AppSandboxTest), and the notifications of the
// add-child and child-switch roads recorded in order.

#include <memory>
#include <string>
#include <vector>

#include "tests/app/AppSandboxFixture.h"
#include "tests/app/AppViewsFixture.h"
#include "tests/support/NotificationRecorder.h"

class AccountSandboxTest : public AppSandboxTest<AppViewsTest> {
 protected:
  // Answers the next request to "v1/<path>" (or the given version) with `json`.
  static void reply(const std::string& path, const std::string& json, bool sticky = false) {
    box->appApi().script(path, sandbox::ScriptedReply::json(json), sticky);
  }
  static size_t requests(const std::string& path) { return box->appApi().log().count("/" + path); }
  // Pumps the main queue until `pred` holds (a few seconds at most).
  template <class Pred>
  static bool pump(Pred pred) {
    return dispatch::RunLoop::main().runUntil([&]() -> bool { return static_cast<bool>(pred()); });
  }
  static std::optional<std::string> lastParam(const std::string& path, const std::string& name) {
    auto all = box->appApi().log().forPath("/" + path);
    return all.empty() ? std::nullopt : all.back().param(name);
  }
  // Whether the blocking full-screen loading overlay is still up.
  bool loadingOverlayShown() const { return !ui::testing::findByTag(window, 9898).empty(); }
  static bool hudShown(const std::string& action, const std::string& text) {
    for (const auto& e : ui::testing::hudHistory())
      if (e.action == action && e.text == text) return true;
    return false;
  }
};
