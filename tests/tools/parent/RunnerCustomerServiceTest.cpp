/*
 * Drives the app in-process through one customer service session, from a demo page to the rating
 * the sandbox's web server receives. Each command goes through run(), which returns that command's
 * print and remembers the last screen in it. tap() looks up element numbers on that remembered
 * screen, so a screen must have been printed before the first tap. The test ends by comparing the
 * logged request with the choices tapped.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/services/StandIns.h"
#include "platform/uikit/Testing.h"
#include "tests/tools/parent/ScreenText.h"
#include "tools/parent/Runner.h"
#include "tools/sandbox/Sandbox.h"

namespace {

using runner::defaultAppLauncher;
using runner::Runner;
using runner::RunnerOptions;

// The real app in the runner, browsing without an account.
class RunnerCustomerServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { resetAll(); }
  void TearDown() override {
    app.reset();
    resetAll();
    dispatch::Clock::useReal();
  }
  static void resetAll() {
    ui::testing::reset();
    svc::resetStandInsForTesting();
    dispatch::RunLoop::main().resetForTesting();
  }

  std::string run(const std::string& command) {
    out.str("");
    app->execute(command);
    const std::string printed = out.str();
    // A command that prints no screen leaves the previous one in place, so a later tap() still has
    // numbers to look up.
    if (auto s = runner_test::lastScreen(printed); !s.empty())
      screen = s;
    return printed;
  }
  std::string tap(const std::string& text) {
    const std::string n = runner_test::numberOf(screen, text);
    EXPECT_FALSE(n.empty()) << "no element shows " << text << " in\n" << screen;
    return run("tap " + (n.empty() ? "0" : n));
  }
  // Searches everything `show` printed, not just the screen, up to 50 times with a 0.1 wait after
  // each miss: about five seconds of waiting in all.
  bool waitForScreenText(const std::string& text) {
    for (int i = 0; i < 50; ++i) {
      if (run("show").find(text) != std::string::npos)
        return true;
      run("wait 0.1");
    }
    return false;
  }

  std::ostringstream out;
  std::string screen;
  std::unique_ptr<Runner> app;
};

TEST_F(RunnerCustomerServiceTest, ADemoPageOpensTheServiceAndTheRatingIsSent) {
  app = std::make_unique<Runner>(RunnerOptions{}, out);
  app->setLauncher(defaultAppLauncher());
  std::string error;
  ASSERT_TRUE(app->start(&error)) << error;
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << screen;
  tap("暂不登录，先看看");
  ASSERT_TRUE(waitForScreenText("个人中心")) << screen;

  run("push {\"url\":\"pages/demo.html\"}");
  ASSERT_TRUE(waitForScreenText("page button \"在线客服\"")) << screen;
  std::string printed = run("page 在线客服");
  ASSERT_NE(printed.find("page title \"在线客服\""), std::string::npos) << printed;
  run("page 结束会话");

  // The back button shows the rating over the page; no error is reported.
  printed = run("back");
  EXPECT_EQ(printed.find("error:"), std::string::npos) << printed;
  ASSERT_NE(printed.find("您的问题解决了吗？"), std::string::npos) << printed;
  printed = tap("未解决");
  ASSERT_NE(printed.find("您对在线客服的评价为："), std::string::npos) << printed;
  printed = tap("\"不满意\"");
  ASSERT_NE(printed.find("提交评价"), std::string::npos) << printed;
  tap("回答不及时");
  printed = tap("其他");
  // The grade and both reasons show selected.
  size_t selected = 0;
  for (auto at = printed.find(" selected #"); at != std::string::npos;
       at = printed.find(" selected #", at + 1))
    ++selected;
  EXPECT_EQ(selected, 3u) << printed;
  tap("提交评价");
  ASSERT_TRUE(waitForScreenText("[pop-up] success \"提交评价成功\"")) << screen;
  EXPECT_NE(screen.find("page title \"示例页面\""), std::string::npos) << screen;

  // The parameters mirror the taps: "未解决" gives solveProblem 0, and of the three reason flags the
  // two tapped are 1 and the untouched one is 0.
  auto sent = app->sandbox()->web().log().last("redirector/onlinecsm/evaluate.vpage");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->param("soid"), "soid_20261213");
  EXPECT_EQ(sent->param("solveProblem"), "0");
  EXPECT_EQ(sent->param("satisfactionId"), "2");
  EXPECT_EQ(sent->param("reason2"), "1");
  EXPECT_EQ(sent->param("reason0"), "1");
  EXPECT_EQ(sent->param("reason1"), "0");
}

}  // namespace
