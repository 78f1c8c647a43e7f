// The QR login: codes fed through the scriptable camera session, the link
// and secret checks, the confirmation, and the trade for a session.

#include "account/ScanCaptureSession.h"
#include "platform/av/Authorization.h"
#include "platform/av/StillImageOutput.h"
#include "account/ScanLoginViewController.h"
#include "app/TUserModel.h"
#include "platform/uikit/Layer.h"
#include "tests/account/AccountFixture.h"

namespace {

constexpr const char* kScan = "v1/parent/twoDimensionCodeLogin.vpage";

class QrLoginTest : public AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    // The camera state is shared by the whole process. It is put back here and again in TearDown,
    // because a test that takes the camera away would otherwise spoil the next one.
    av::resetCamera();
    ScanLoginViewController::setAllowedHosts({"orvanta.com"});
    home = std::make_shared<TBaseViewController>();
    nav = showInNavigation(home);
    scan = std::make_shared<ScanLoginViewController>();
    nav->pushViewController(scan, false);
  }
  void TearDown() override {
    av::resetCamera();
    av::Authorization::reset();
    ScanLoginViewController::setAllowedHosts({"orvanta.com"});
    AccountTest::TearDown();
  }
  // Shows a code to the camera and waits until the screen handled it.
  void show(std::optional<std::string> text, const char* type = kMetadataObjectTypeQRCode) {
    // The screen drops captureSession once it has taken a code, so the session is fed through a
    // local copy. Tests that expect the code to be taken go on to pump until handled() holds.
    auto session = scan->captureSession;
    // A failed assertion here leaves show() but not the test that called it.
    ASSERT_TRUE(session && session->isRunning());
    session->feed({{type, std::move(text)}});
  }
  // A missing session means "done" only after a running one was seen. A screen that could not open
  // the camera has none from the start.
  bool handled() const { return !scan->captureSession; }

  std::shared_ptr<TBaseViewController> home;
  std::shared_ptr<ui::NavigationController> nav;
  std::shared_ptr<ScanLoginViewController> scan;
};

TEST_F(QrLoginTest, RefusesCodesThatAreNotPlatformLoginLinks) {
  const std::optional<std::string> codes[] = {
      std::nullopt,
      "",
      "hello",
      "http://www.orvanta.com/login?secret=abc",    // plain http
      "https://evil.example.com/login?secret=abc",  // other host
      "https://orvanta.com.evil.example/?secret=abc",
      "https://www.orvanta.com/login",            // no secret
      "https://www.orvanta.com/login?secret=",    // empty secret
  };
  for (const auto& code : codes) {
    SCOPED_TRACE(code.value_or("(none)"));
    // The toasts are compared as a whole list, so a message left from the previous code, or a
    // second one for this code, would fail the check.
    ui::testing::clearHudHistory();
    // Taken before the push, so that the check at the end of the round proves the refused screen
    // was popped and nothing else.
    const auto below = nav->topViewController();
    // A screen that has handled a code has no session left, so each code needs a new one.
    scan = std::make_shared<ScanLoginViewController>();
    nav->pushViewController(scan, false);
    show(code);
    ASSERT_TRUE(pumpUntil([&] { return handled(); }));
    advance(1);
    EXPECT_EQ(toasts(),
              std::vector<std::string>{"无效的二维码，请扫描正确的二维码来登录。"});
    EXPECT_EQ(nav->topViewController(), below);
  }
  EXPECT_EQ(box->appApi().log().count(kScan), 0u);
}

TEST_F(QrLoginTest, OtherBarcodesAreIgnoredAndCameraKeepsRunning) {
  show("4006123456789", kMetadataObjectTypeEAN13Code);
  // Without this drain the checks below could pass simply because the barcode had not been looked
  // at yet.
  dispatch::RunLoop::main().drain();
  EXPECT_TRUE(scan->captureSession && scan->captureSession->isRunning());
  EXPECT_EQ(nav->topViewController(), scan);
  EXPECT_EQ(scan->videoPreviewLayer->frame, scan->viewPreview->bounds());
}

TEST_F(QrLoginTest, UnusableCameraShowsHintAndNoPreview) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"no camera", [] { av::CaptureDevice::setCameraAvailable(false); }},
      {"access denied",
       [] { av::Authorization::setCamera(av::AuthorizationStatus::Denied); }},
      {"input refused", [] { av::CaptureSession::setRefusesInputs(true); }},
  };
  for (const auto& [name, breakCamera] : cases) {
    SCOPED_TRACE(name);
    // Both resets come before the next fault. Otherwise "access denied" would still run without a
    // camera and pass for the wrong reason.
    av::resetCamera();
    av::Authorization::reset();
    breakCamera();
    ui::testing::clearHudHistory();
    auto denied = std::make_shared<ScanLoginViewController>();
    nav->pushViewController(denied, false);
    // Nothing is pumped between the push and these checks: the screen has to find the camera
    // unusable while it is being pushed.
    EXPECT_FALSE(denied->captureSession);
    EXPECT_FALSE(denied->videoPreviewLayer);
    EXPECT_TRUE(denied->viewPreview->layer().sublayers().empty());
    // back() on an empty list is undefined, so an absent hint must end the test here.
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), "请到系统设置页面打开相机访问权限!");
    nav->popViewControllerAnimated(false);
  }
}

TEST_F(QrLoginTest, ConfirmedCodeTradesSecretForSession) {
  script(kScan, R"({"result":"success","user_id":5,"students":[]})");
  // The secret need not come first and its key matches in any case. Its value travels as written:
  // "s3cr%2Bt" reaches the server with the escape intact, not as "s3cr+t".
  show("https://www.orvanta.com/qr/login?x=1&SECRET=s3cr%2Bt");
  ASSERT_TRUE(pumpUntil([&] { return handled(); }));
  // Nothing is sent before the parent confirms.
  EXPECT_EQ(box->appApi().log().count(kScan), 0u);
  ASSERT_TRUE(ui::testing::tapButton(window, "确定"));
  // An empty student list does not hold up the login: the tab bar still opens and the user counts
  // as logged in.
  ASSERT_TRUE(pumpUntil([&] { return tabBarShown(); }));
  EXPECT_EQ(request(kScan).param("secret"), "s3cr%2Bt");
  EXPECT_TRUE(TUserModel::sharedUser()->isLogin());
  EXPECT_TRUE(recorded("login/login_scan_success"));
  EXPECT_FALSE(recorded("login/login_newcreat"));
}

TEST_F(QrLoginTest, RefusedOrFailedTradeOnlyRecords) {
  script(kScan, R"({"result":"","message":"过期"})");
  show("https://orvanta.com/?secret=a");
  ASSERT_TRUE(pumpUntil([&] { return handled(); }));
  ASSERT_TRUE(ui::testing::tapButton(window, "确定"));
  // An empty result counts as success for the envelope but not for this login.
  ASSERT_TRUE(pumpUntil([] { return recorded("login/login_scan_failed"); }));
  EXPECT_FALSE(tabBarShown());
  EXPECT_FALSE(TUserModel::sharedUser()->isLogin());
  // The reply carried the message "过期", yet the record has no errMsg. The "E9" reply below, an
  // error for the envelope too, puts its message in both the toast and the record.
  EXPECT_TRUE(lastRecord("login_scan_failed")["errMsg"].isNil());

  // The first failure left a record of the same name, which would end the second wait at once.
  svc::Analytics::shared().reset();
  scan = std::make_shared<ScanLoginViewController>();
  nav->pushViewController(scan, false);
  script(kScan, R"({"result":"E9","message":"二维码已失效"})");
  show("https://orvanta.com/?secret=b");
  ASSERT_TRUE(pumpUntil([&] { return handled(); }));
  ASSERT_TRUE(ui::testing::tapButton(window, "确定"));
  ASSERT_TRUE(pumpUntil([] { return recorded("login/login_scan_failed"); }));
  EXPECT_EQ(toasts().back(), "二维码已失效");
  EXPECT_EQ(lastRecord("login_scan_failed")["errMsg"].description(), "二维码已失效");
}

// Cancelling also pops the scan screen, so the stack is back at the controller that SetUp placed
// under it.
TEST_F(QrLoginTest, CancelledConfirmationLeavesWithoutSending) {
  show("https://orvanta.com/?secret=a");
  ASSERT_TRUE(pumpUntil([&] { return handled(); }));
  ASSERT_TRUE(ui::testing::tapButton(window, "取消"));
  advance(1);
  EXPECT_EQ(nav->topViewController(), home);
  EXPECT_EQ(box->appApi().log().count(kScan), 0u);
}

}  // namespace
