#pragma once
// WeChat payments against the suite's sandbox: the demo parent signed in with
// a session the app API accepts, the WeChat stand-in registered under the
// app's id (installed, supported), the device's "en0" overridden as a test
// needs, and helpers that wait for the API client's completions.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/StartupSettings.h"
#include "app/TNetWorkManager.h"
#include "kit/Additions/DeviceAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/HttpSession.h"
#include "platform/services/Analytics.h"
#include "platform/services/WeChatApi.h"
#include "platform/uikit/Testing.h"
#include "tests/web/WebScreenFixture.h"
#include "tools/sandbox/AppApiServer.h"
#include "web/PayOrder.h"

class PaymentTest : public WebScreenTest {
 protected:
  static constexpr const char* kPrepay = "/v1/parent/confirm/wechat.vpage";
  static constexpr const char* kProductPrepay = "/v1/parent/order/confirm/wechat.vpage";
  static constexpr const char* kOrderTail = "/v1/parent/orderTail.vpage";
  static constexpr const char* kProductOrderTail = "/v1/parent/order/orderTail.vpage";

  void SetUp() override {
    WebScreenTest::SetUp();
    TUserModel::sharedUser()->setUserInfo(ns::Value::dict(
        {{"user_id", 20001},
         {"session_key", sandbox::AppApiServer::sessionKeyFor("13800000000")},
         {"students", ns::Value::array({ns::Value::dict({{"student_id", 30001}})})}}));
    svc::WeChatApi::shared().reset();
    svc::WeChatApi::shared().registerApp(StartupSettings::kWeChatAppId, "Pellucina");
    ov::device::overrideInterfaceAddress("en0", std::nullopt);
    transfers = ns::HttpSession::transferMark();
  }

  void TearDown() override {
    // The API calls this test started (a result screen's check it did not
    // wait for) answer now: their transfers end, the client's completion
    // queue hands them to the main queue, and they run here.
    EXPECT_TRUE(dispatch::RunLoop::main().runUntil(
        [&] { return !ns::HttpSession::transfersPendingSince(transfers); }));
    TNetWorkManager::sharedClient()->completionQueue().sync([] {});
    dispatch::RunLoop::main().drain();
    ov::device::clearInterfaceAddressOverrides();
    svc::WeChatApi::shared().reset();
    WebScreenTest::TearDown();
  }

  // The loading HUD has been closed `n` times: that many API completions ran.
  static bool waitForCompletions(size_t n) {
    return waitForStatusClosed(PayOrder::kLoadingText, n);
  }

  // The texts of the toasts shown (GlobalUtils::showMessage puts its text in
  // the details line).
  static std::vector<std::string> toasts() {
    std::vector<std::string> out;
    for (const auto& e : ui::testing::hudHistory()) {
      if (e.hud == "progress" && e.action == "show" && e.mode == "text")
        out.push_back(e.text.empty() ? e.detail : e.text);
    }
    return out;
  }

  // No toast came while the loading HUD was up.
  static bool toastsAfterLoadingClosed() {
    bool loading = false;
    for (const auto& e : ui::testing::hudHistory()) {
      if (e.hud == "status")
        loading = e.action == "show";
      else if (e.action == "show" && e.mode == "text" && loading)
        return false;
    }
    return true;
  }

  // The form fields of a request that the client does not add to every call.
  static std::map<std::string, std::string> ownFields(const sandbox::RecordedRequest& request) {
    static const std::set<std::string> kCommon = {"app_key", "session_key", "sig", "sys",
                                                  "channel", "uuid",        "ver"};
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : request.form) {
      if (!kCommon.count(key))
        out[key] = value;
    }
    return out;
  }

  static std::vector<std::string> paymentEvents() {
    std::vector<std::string> out;
    for (const auto& e : svc::Analytics::shared().events()) {
      if (e.eventId == "payment")
        out.push_back(e.label.value_or(""));
    }
    return out;
  }

  // The answer WeChat gives through the app's open URL.
  void answer(int errCode, const std::optional<std::string>& errStr = std::nullopt) {
    if (!app)
      app = std::make_shared<AppDelegate>();
    ASSERT_TRUE(app->handleOpenURL(
        svc::WeChatApi::payResponseURL(StartupSettings::kWeChatAppId, errCode, errStr)));
  }

  std::shared_ptr<AppDelegate> app;
  uint64_t transfers = 0;
};
