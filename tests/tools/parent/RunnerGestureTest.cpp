// The runner driving the platform's fingers on the app: the keyboard a
// text input raises, controls held down, taps on views that take touches and
// on scroll views, and drags that settle.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "account/register/OVRegisterHandle.h"
#include "im/client/QXClient.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/services/StandIns.h"
#include "platform/uikit/Testing.h"
#include "tests/support/BuildPaths.h"
#include "tests/tools/parent/ScreenText.h"
#include "tools/parent/AppLauncher.h"
#include "tools/parent/Runner.h"
#include "tools/sandbox/ImModel.h"
#include "tools/sandbox/Sandbox.h"

using namespace runner;

namespace {

class RunnerGestureTest : public ::testing::Test {
 protected:
  void SetUp() override { resetAll(); }
  void TearDown() override {
    runner.reset();
    Runner::resetStop();
    resetAll();
    dispatch::Clock::useReal();
  }
  static void resetAll() {
    OVRegisterHandle::sharedRegisterHandle()->clearController();
    ui::testing::reset();
    svc::resetStandInsForTesting();
    QXClient::sharedClient().resetForTesting();
    dispatch::RunLoop::main().resetForTesting();
  }
  // The app on the virtual clock, on its first screen.
  void startApp() {
    RunnerOptions options;
    options.virtualClock = true;
    runner = std::make_unique<Runner>(options, out);
    runner->setLauncher(defaultAppLauncher());
    std::string error;
    ASSERT_TRUE(runner->start(&error)) << error;
    runner_test::untilShown([&] { run("wait 0.1"); },
                            [&] { return out.str().find("暂不登录，先看看") != std::string::npos; });
    ASSERT_NE(out.str().find("暂不登录，先看看"), std::string::npos) << out.str();
  }
  std::string run(const std::string& command) {
    out.str("");
    runner->execute(command);
    return out.str();
  }
  // Runs tests/fixtures/runner/<name>; answers what it printed.
  std::string runFixtureScript(const std::string& name) {
    std::ifstream script(std::string(ovtest::fixturesDir()) + "/runner/" + name);
    EXPECT_TRUE(script) << name;
    out.str("");
    EXPECT_EQ(runner->run(script), 0);
    return out.str();
  }
  // What the script line `command` (its first one at or after `start`)
  // printed, up to the next command.
  static std::string printedBy(const std::string& all, const std::string& command,
                               size_t start = 0) {
    const auto from = all.find("> " + command + "\n", start);
    EXPECT_NE(from, std::string::npos) << command;
    if (from == std::string::npos)
      return {};
    const auto to = all.find("\n> ", from + 1);
    return all.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }

  std::ostringstream out;
  std::unique_ptr<Runner> runner;
};

// Typing in the chat raises the keyboard: the input bar stands on it, the
// list shrinks above it and nothing under the keyboard is numbered; a tap on
// the list puts it away. "按住说话" held for three seconds sends a voice
// message of three seconds; held and slid off, it sends nothing.
TEST_F(RunnerGestureTest, ChatBarRisesOverTheKeyboardAndHoldToTalkRecords) {
  ASSERT_NO_FATAL_FAILURE(startApp());
  const std::string all = runFixtureScript("chat_keyboard.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;

  const std::string typing = printedBy(all, "type 6 明天几点到校？");
  for (const char* text : {"QuilChatToolbar (0,405,375,262)", "TableView (0,35,375,370)",
                           "text=\"明天几点到校？\" editing #6",
                           "[keyboard] up (typing into #6) over (0,451,375,216)"})
    EXPECT_NE(typing.find(text), std::string::npos) << text << "\n" << typing;
  // The bar's buttons stand above the keyboard and keep their numbers; the
  // rows of the list hidden behind the bar have none.
  EXPECT_NE(typing.find("image=QuilUIResource.bundle/chatBar_face #9"), std::string::npos)
      << typing;

  const std::string away = printedBy(all, "tap 1");
  EXPECT_NE(away.find("QuilChatToolbar (0,621,375,46)"), std::string::npos) << away;
  EXPECT_EQ(away.find("[keyboard]"), std::string::npos) << away;
  EXPECT_NE(away.find("text=\"明天几点到校？\" #12"), std::string::npos) << away;

  const std::string voice = printedBy(all, "hold 13 3");
  EXPECT_NE(voice.find("rows=18"), std::string::npos) << voice;
  EXPECT_NE(voice.find("text=\"3''\""), std::string::npos) << voice;
  EXPECT_NE(voice.find("label: \"class_chat_voice\""), std::string::npos) << voice;
  const std::string cancelled = printedBy(all, "hold 13 2 outside");
  EXPECT_NE(cancelled.find("rows=18"), std::string::npos) << cancelled;
  EXPECT_EQ(cancelled.find("text=\"2''\""), std::string::npos) << cancelled;
  // One voice message reached the server, the cancelled one did not.
  const auto stored = runner->sandbox()->imModel().storedMessages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].from, "ovp20001");

  // A hold needs a number it can press, and a sensible time.
  EXPECT_NE(run("hold 13 -1").find("error: usage: hold N [SECONDS] [outside]"), std::string::npos);
  EXPECT_NE(run("hold 13 2 sideways").find("error: usage: hold N"), std::string::npos);
  EXPECT_NE(run("hold 1 2 outside").find("only a control's press ends outside"),
            std::string::npos);
}

// A pull on the personal centre springs back to its resting offset when the
// finger lets go; on the way the screen saw every step (its banner follows
// the pull). Drags farther than a finger could go are refused.
TEST_F(RunnerGestureTest, PulledListsSpringBackAndAbsurdDragsAreRefused) {
  ASSERT_NO_FATAL_FAILURE(startApp());
  const std::string all = runFixtureScript("personal_centre_pull.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  const std::string before = printedBy(all, "wait 1");
  EXPECT_NE(before.find("ImageView (0,-62,375,150) image=me_bannerbg.png"), std::string::npos)
      << before;
  const std::string pulled = printedBy(all, "scroll 1 -100");
  EXPECT_NE(pulled.find("sections=4 rows=7 offset=(0,-75) #1"), std::string::npos) << pulled;
  // The banner last followed the pull just short of the resting offset.
  EXPECT_EQ(pulled.find("ImageView (0,-62,375,150) image=me_bannerbg.png"), std::string::npos)
      << pulled;
  EXPECT_NE(run("scroll 1 20001").find("error: a drag goes at most 20000 points"),
            std::string::npos);
}

// The official account's feed rewrites its inset as it scrolls (its date
// header scrolls away with the rows): a drag to the top follows the moving
// top and shows the newest bundle's date at the top.
TEST_F(RunnerGestureTest, ScrollToTopFollowsATopThatMovesWhileScrolling) {
  ASSERT_NO_FATAL_FAILURE(startApp());
  for (const char* command : {"type 2 13800000000", "type 3 1234", "tap 5", "wait 2",
                              "push {\"tag\":\"公众号\",\"officialAccountID\":\"9\","
                              "\"officialAccountName\":\"Orvanta\"}"})
    run(command);
  const std::string feed = run("wait 2");
  EXPECT_NE(feed.find("sections=2 rows=5 offset=(0,50) #1"), std::string::npos) << feed;
  const std::string top = run("scroll 1 top");
  EXPECT_NE(top.find("TableView (0,64,375,603) sections=2 rows=5 #1"), std::string::npos) << top;
  EXPECT_NE(top.find("OfficialAccountHeaderView (0,0,375,30)"), std::string::npos) << top;
}

// The class picker closes on a touch outside its panel: its dimmed area is
// the sheet itself, numbered as a view that takes touches.
TEST_F(RunnerGestureTest, ClassPickerClosesByItsDimmedArea) {
  ASSERT_NO_FATAL_FAILURE(startApp());
  const std::string all = runFixtureScript("class_picker.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  const auto opened = all.find("> tap 1\n");
  const std::string picker = printedBy(all, "tap 1", opened);
  EXPECT_NE(picker.find("OVRegisterClazzActionSheet (0,0,375,667) #1"), std::string::npos)
      << picker;
  EXPECT_NE(picker.find("text=\"三年级2班\""), std::string::npos) << picker;
  const std::string closed = printedBy(all, "wait 1", all.find("> tap 1\n", opened + 1));
  EXPECT_EQ(closed.find("OVRegisterClazzActionSheet"), std::string::npos) << closed;
  EXPECT_NE(closed.find("placeholder=\"请选择所在班级和年级\" #1"), std::string::npos) << closed;
}

}  // namespace
