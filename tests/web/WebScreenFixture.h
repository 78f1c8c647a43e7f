#pragma once
// Web page screens against the suite's sandbox: the web base is the sandbox's
// web server, and a second web server on another port, addressed as
// "localhost", stands for a host off the platform. The clock is virtual;
// page loads and audio fetches are real HTTP and are waited for.

#include <memory>
#include <string>
#include <vector>

#include "app/StartupSettings.h"
#include "app/TUserModel.h"
#include "platform/av/AudioSession.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/ViewController.h"
#include "tests/app/AppViewsFixture.h"
#include "tests/support/SandboxSuite.h"
#include "tools/sandbox/DemoAudio.h"
#include "tools/sandbox/DemoData.h"
#include "tools/sandbox/WebServer.h"
#include "web/BaseWebViewController.h"
#include "web/PLNWebView.h"
#include "web/QDPlayer.h"

// A web page screen (of kind `Screen`) that counts its finished and failed loads.
template <class Screen = BaseWebViewController>
class Counting : public Screen {
 public:
  void webViewDidFinishLoad(ui::WebView& view) override {
    Screen::webViewDidFinishLoad(view);
    ++finished;
  }
  void webViewDidFailLoadWithError(ui::WebView& view, const ns::Error& error) override {
    Screen::webViewDidFailLoadWithError(view, error);
    failures.push_back(error.code);
  }
  size_t loads() const { return static_cast<size_t>(finished) + failures.size(); }
  int finished = 0;
  std::vector<int64_t> failures;
};
using CountingWebScreen = Counting<>;

class WebScreenTest : public ovtest::SandboxSuite<AppViewsTest> {
 protected:
  static void SetUpTestSuite() {
    SandboxSuite::SetUpTestSuite();
    foreign = new sandbox::WebServer(std::make_shared<sandbox::DemoData>(),
                                     sandbox::WebServer::defaultPagesDir());
    ASSERT_TRUE(foreign->start());
  }
  static void TearDownTestSuite() {
    delete foreign;
    foreign = nullptr;
    SandboxSuite::TearDownTestSuite();
  }

  void SetUp() override {
    SandboxSuite::SetUp();
    foreign->reset();
    ASSERT_TRUE(StartupSettings::setWebBase(box->web().baseUrl()));
    ASSERT_TRUE(AppConfig::setApiBase(box->appApi().baseUrl()));
    QDPlayer::resetForTesting();
    av::AudioSession::shared().reset();
    av::AudioSession::shared().setOutputVolume(1.0);
  }

  void TearDown() override {
    QDPlayer::resetForTesting();
    SandboxSuite::TearDown();
    StartupSettings::reset();
    av::AudioSession::shared().reset();
  }

  // A page of the platform and a page of the foreign host.
  static std::string platformPage(const std::string& path) { return box->web().baseUrl() + path; }
  static std::string foreignPage(const std::string& path) {
    return "http://localhost:" + std::to_string(foreign->port()) + "/" + path;
  }

  // A web page screen pushed over a plain root screen, its view loaded.
  std::shared_ptr<CountingWebScreen> pushScreen(bool share = false) {
    auto root = std::make_shared<ui::ViewController>();
    nav = showInNavigation(root);
    auto screen = std::make_shared<CountingWebScreen>();
    screen->isShare = share;
    nav->pushViewController(screen, false);
    screen->view();
    return screen;
  }
  // Loads `url` through setOpenUrlStr and waits for the load to end.
  std::shared_ptr<CountingWebScreen> open(const std::string& url, bool share = false) {
    auto screen = pushScreen(share);
    screen->setOpenUrlStr(url);
    EXPECT_TRUE(waitForLoads(*screen, 1)) << url;
    return screen;
  }
  template <class Screen>
  static bool waitForLoads(Counting<Screen>& screen, size_t n) {
    return dispatch::RunLoop::main().runUntil([&] { return screen.loads() >= n; });
  }

  // The status HUD showing `text` has been closed `n` times (the API calls
  // that show it while they run have completed).
  static bool waitForStatusClosed(const std::string& text, size_t n) {
    return dispatch::RunLoop::main().runUntil([&] {
      size_t closed = 0;
      for (const auto& e : ui::testing::hudHistory())
        closed += e.hud == "status" && e.action == "dismiss" && e.text == text;
      return closed >= n;
    });
  }

  // The calls the page recorded (qel.task.calls), parsed.
  static ns::Value pageCalls(BaseWebViewController& screen) {
    auto text =
        screen.webView->stringByEvaluatingJavaScriptFromString("JSON.stringify(qel.task.calls)");
    auto parsed = ns::JSON::parse(text);
    return parsed.ok() ? parsed.value() : ns::Value();
  }

  static void signIn(bool withChild, int64_t childId = 123) {
    ns::Value info = ns::Value::dict({{"user_id", 7}});
    if (withChild)
      info.set("students", ns::Value::array({ns::Value::dict({{"student_id", childId}})}));
    TUserModel::sharedUser()->setUserInfo(info);
  }

  // `seconds` of a tone as MP3 bytes.
  static std::string mp3(double seconds) { return sandbox::DemoAudio::encodeTone(440, seconds); }
  static void writeFile(const std::string& path, const std::string& bytes) {
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(ns::FileManager::writeAtomically(path, bytes));
  }

  std::shared_ptr<ui::NavigationController> nav;
  static inline sandbox::WebServer* foreign = nullptr;
};
