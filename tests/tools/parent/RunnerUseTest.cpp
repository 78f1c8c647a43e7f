// The runner as a new user meets it: a send made to fail by stopping the
// embedded IM server and resent from its fail mark, everything printed
// escaped, texts typed as written, controls that take no touches marked, a
// script's failed commands in its exit status, strict arguments, and the
// noise one would read past folded or marked.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "account/register/OVRegisterHandle.h"
#include "app/OVSplashView.h"
#include "im/client/QXClient.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/CallLog.h"
#include "platform/services/StandIns.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/tools/parent/ScreenText.h"
#include "tools/parent/Runner.h"
#include "tools/sandbox/Sandbox.h"

using namespace runner;

namespace runner_use_test {

// One screen: a field, a button that takes no touches, a disabled one and a
// button that asks a service the same thing three times and another once.
class UseScreen : public ui::ViewController {
 public:
  void viewDidLoad() override {
    field = std::make_shared<ui::TextField>(ui::Rect(16, 80, 300, 40));
    field->setPlaceholder("Name");
    view()->addSubview(field);
    auto off = std::make_shared<ui::Button>(ui::Button::Type::System);
    off->setFrame(ui::Rect(16, 130, 200, 44));
    off->setTitle("Off", ui::kControlStateNormal);
    off->setUserInteractionEnabled(false);
    view()->addSubview(off);
    auto grey = std::make_shared<ui::Button>(ui::Button::Type::System);
    grey->setFrame(ui::Rect(16, 180, 200, 44));
    grey->setTitle("Grey", ui::kControlStateNormal);
    grey->setEnabled(false);
    view()->addSubview(grey);
    auto calls = std::make_shared<ui::Button>(ui::Button::Type::System);
    calls->setFrame(ui::Rect(16, 230, 200, 44));
    calls->setTitle("Calls", ui::kControlStateNormal);
    calls->addTarget(
        nullptr,
        [this](ui::Control&) {
          for (int i = 0; i < 3; ++i)
            log.record("ping", ns::Value::dict({{"n", 1}}));
          log.record("ping", ns::Value::dict({{"n", 2}}));
        },
        ui::kControlEventTouchUpInside);
    view()->addSubview(calls);
  }
  std::shared_ptr<ui::TextField> field;
  svc::CallLog log{"demo"};
};

class RunnerUseTest : public ::testing::Test {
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
  // The runner over UseScreen, on the virtual clock.
  void startScreen(RunnerOptions options = {}) {
    options.virtualClock = true;
    runner = std::make_unique<Runner>(options, out);
    runner->setLauncher([this](const LaunchEnvironment&) {
      window = std::make_shared<ui::Window>();
      screen = std::make_shared<UseScreen>();
      window->setRootViewController(screen);
      window->makeKeyAndVisible();
      return LaunchedApp{};
    });
    std::string error;
    ASSERT_TRUE(runner->start(&error)) << error;
  }
  // The app itself from a fresh home, on the virtual clock.
  void startApp() {
    RunnerOptions options;
    options.virtualClock = true;
    runner = std::make_unique<Runner>(options, out);
    runner->setLauncher(defaultAppLauncher());
    std::string error;
    ASSERT_TRUE(runner->start(&error)) << error;
  }
  std::string run(const std::string& command) {
    out.str("");
    runner->execute(command);
    return out.str();
  }
  std::string numberOf(const std::string& text) {
    const std::string n = runner_test::numberOf(runner_test::lastScreen(out.str()), text);
    EXPECT_FALSE(n.empty()) << "no element shows " << text << " in\n" << out.str();
    return n.empty() ? "0" : n;
  }
  // The printed part of `all` from `from` up to the next `to`.
  static std::string between(const std::string& all, const std::string& from, const std::string& to) {
    const auto a = all.find(from);
    EXPECT_NE(a, std::string::npos) << from << "\n" << all;
    if (a == std::string::npos)
      return {};
    return all.substr(a, all.find(to, a + from.size()) - a);
  }

  std::ostringstream out;
  std::unique_ptr<Runner> runner;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<UseScreen> screen;
};

TEST(RunnerPrintableTest, ShowsControlsAndBytesOfNoUtf8Escaped) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"家长 好 😀 é\n", "家长 好 😀 é\n"},                    // text and line breaks as they are
      {"a\x1b[31mb\x07", "a\\u001b[31mb\\u0007"},              // escape, bell
      {"tab\there\r", "tab\\u0009here\\u000d"},                // tab, carriage return
      {"\x7f|\xc2\x85|\xc2\xa0", "\\u007f|\\u0085|\xc2\xa0"},  // DEL, C1 NEL; NBSP kept
      {"bad\xff\xfe", "bad\\xff\\xfe"},                        // bytes of no UTF-8 at all
      {"\xe5\xae", "\\xe5\\xae"},                              // a character cut short
      {"\xc0\xaf", "\\xc0\\xaf"},                              // an overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                     // an encoded surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},            // past U+10FFFF
      {"\x80x\xe5\xae\xb6", "\\x80x家"},                       // a stray continuation byte
  };
  for (const auto& c : cases)
    EXPECT_EQ(printable(c.text), c.shown) << c.shown;
}

TEST_F(RunnerUseTest, TypeKeepsTheTextAsWrittenAndRefusesBytesThatAreNoText) {
  startScreen();
  const std::string field = numberOf("placeholder=\"Name\"");
  // One blank separates the number from the text; the rest is the text.
  run("type " + field + "  two  words ");
  EXPECT_EQ(screen->field->text(), " two  words ");
  run("clear " + field);
  run("type " + field + "   ");
  EXPECT_EQ(screen->field->text(), "  ");
  EXPECT_NE(run("type " + field).find("error: usage: type N TEXT"), std::string::npos);
  EXPECT_NE(run("type " + field + " ").find("error: usage: type N TEXT"), std::string::npos);

  // A script written with CR LF line ends types the text without the CR.
  run("clear " + field);
  std::istringstream script("type " + field + " abc\r\n");
  out.str("");
  EXPECT_EQ(runner->run(script), 0) << out.str();
  EXPECT_EQ(screen->field->text(), "abc");

  // Bytes that are no UTF-8 text are refused, and nothing prints them raw:
  // neither the echo nor the error lines.
  std::istringstream bad("type " + field + " bad\xff\xfe\ntap \xff\n");
  out.str("");
  EXPECT_EQ(runner->run(bad), 1);
  const std::string printed = out.str();
  EXPECT_EQ(screen->field->text(), "abc");
  EXPECT_NE(printed.find("> type " + field + " bad\\xff\\xfe\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("error: the text is not valid UTF-8; nothing was typed\n"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("error: \"\\xff\" is not an element number"), std::string::npos) << printed;
  EXPECT_EQ(printed.find('\xff'), std::string::npos);
  EXPECT_NE(run("peer \xfe").find("error: the text is not valid UTF-8"), std::string::npos);
}

TEST_F(RunnerUseTest, AControlThatTakesNoTouchesSaysSoAndHasNoNumber) {
  startScreen();
  const std::string shown = runner_test::lastScreen(out.str());
  auto line = [&](const std::string& text) {
    const auto at = shown.find(text);
    EXPECT_NE(at, std::string::npos) << text << "\n" << shown;
    return at == std::string::npos ? std::string()
                                   : shown.substr(shown.rfind('\n', at) + 1,
                                                  shown.find('\n', at) - shown.rfind('\n', at) - 1);
  };
  EXPECT_TRUE(line("title=\"Off\"").ends_with("title=\"Off\" disabled")) << shown;
  // A disabled control says it once, and keeps its number (a tap says it
  // was not taken).
  const std::string grey = line("title=\"Grey\"");
  EXPECT_NE(grey.find("title=\"Grey\" disabled #"), std::string::npos) << grey;
  EXPECT_EQ(grey.find("disabled"), grey.rfind("disabled")) << grey;
  EXPECT_EQ(line("title=\"Calls\"").find("disabled"), std::string::npos);
}

TEST_F(RunnerUseTest, ServiceCallsRepeatedInACommandArePrintedOnceAndCounted) {
  startScreen();
  const std::string calls = "tap " + numberOf("title=\"Calls\"");
  for (int round = 0; round < 2; ++round) {
    // Every command prints each call once.
    const std::string printed = run(calls);
    EXPECT_EQ(printed.find("[svc] demo.ping {n: 1}\n[svc] demo.ping {n: 2}\n"
                           "[svc] (2 repeats of the calls above left out)\n--- screen ---"),
              printed.find("[svc]"))
        << printed;
  }
  EXPECT_EQ(screen->log.count("ping"), 8u);
}

TEST_F(RunnerUseTest, ArgumentsAreCheckedStrictly) {
  startScreen();
  for (const char* bad : {"show extra", "back now", "help me", "quit now", "background 1",
                          "foreground x"})
    EXPECT_NE(run(bad).find("takes nothing after it"), std::string::npos) << bad;
  EXPECT_NE(run("show extra").find("\"extra\" was not expected"), std::string::npos);
  for (const char* bad : {"wait 0x10", "wait 1e2", "wait inf", "wait 1.5s", "wait .", "wait -0",
                          "wait +1", "wait 86401"})
    EXPECT_NE(run(bad).find("error: usage: wait SECONDS"), std::string::npos) << bad;
  for (const char* good : {"wait 2", "wait 0.5", "wait .5", "wait 3.", "show"})
    EXPECT_EQ(run(good).find("error:"), std::string::npos) << good;
  EXPECT_EQ(runner->errorCount(), 15u);
  // A session whose commands went wrong is still going: quit ends it.
  EXPECT_FALSE(runner->execute("quit"));
}

TEST_F(RunnerUseTest, AScriptsFailedCommandsShowInItsExitStatus) {
  startScreen();
  std::istringstream good("show\nwait 1\n# a comment\n\n");
  EXPECT_EQ(runner->run(good), 0);
  std::istringstream bad("show\ntap 99\nwait 1\n");
  EXPECT_EQ(runner->run(bad), 1);
  EXPECT_NE(out.str().find("error: no element #99"), std::string::npos);
}

// The program itself: its exit status, and the IM core's start-up line
// printed as a console line of the app.
TEST(RunnerProgramTest, ExitsOneAfterAFailedCommandAndMarksTheAppsOwnOutput) {
  const std::string dir = ovtest::makeTempDir("ov-runner-use");
  ASSERT_FALSE(dir.empty());
  // Its exit code (-1 when it does not end within the far bound) and, in
  // `printed`, its standard output and error as one.
  auto runScript = [&](const std::string& commands, std::string* printed) {
    const std::string script = dir + "/script.txt";
    const std::string output = dir + "/printed.txt";
    std::ofstream(script) << commands;
    ovtest::Program runner(ovtest::runnerBinary(), {"--virtual-clock", "--script", script},
                           {output, output}, {"TMPDIR=" + dir});
    if (!runner.started())
      return -1;
    const int code = runner.exitCodeWithin(ovtest::kFarLimit);
    std::ifstream in(output, std::ios::binary);
    printed->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return code;
  };
  std::string ok, failed;
  EXPECT_EQ(runScript("show\nwait 1\n", &ok), 0) << ok;
  EXPECT_EQ(runScript("show\nfly away\nwait 1\n", &failed), 1) << failed;
  EXPECT_NE(failed.find("error: unknown command \"fly\""), std::string::npos) << failed;
  EXPECT_NE(failed.find("bye\n"), std::string::npos) << failed;
  for (const std::string& printed : {ok, failed}) {
    EXPECT_NE(printed.find("\n[log] QXCoreLog::QXCoreLog()\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("\nQXCoreLog::QXCoreLog()"), std::string::npos) << printed;
  }
  ovtest::removeTempDir(dir);
}

TEST_F(RunnerUseTest, ImServerStopsAndStartsTheEmbeddedImServer) {
  startScreen();
  sandbox::Sandbox& box = *runner->sandbox();
  const int port = box.imSync().port();
  for (const char* bad : {"imserver", "imserver pause", "imserver start now"})
    EXPECT_NE(run(bad).find("error: usage: imserver stop | imserver start"), std::string::npos)
        << bad;
  EXPECT_NE(run("imserver start").find("error: the IM server is running already"),
            std::string::npos);
  EXPECT_NE(run("imserver stop").find("the IM server is stopped"), std::string::npos);
  EXPECT_FALSE(box.imRunning());
  EXPECT_NE(run("imserver stop").find("error: the IM server is stopped already"),
            std::string::npos);
  const std::string started = run("imserver start");
  EXPECT_NE(started.find("the IM server is running again at 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << started;
  EXPECT_TRUE(box.imRunning());
  EXPECT_EQ(box.imSync().port(), port);
  runner.reset();

  // With IM servers of its own the runner has none to stop.
  RunnerOptions options;
  options.im = "http://127.0.0.1:9/quillon/server.json";
  startScreen(options);
  EXPECT_NE(run("imserver stop").find("error: imserver needs the embedded sandbox's IM server"),
            std::string::npos);
}

// A wait for a condition lets time pass until it holds (the clock moved
// on as far as it needed), or names it after at most 120 s.
TEST_F(RunnerUseTest, WaitUntilOrWhileATextShowsOrTheImClientConnects) {
  startScreen();
  auto label = std::make_shared<ui::Label>(ui::Rect(16, 300, 200, 20));
  label->setText("busy");
  screen->view()->addSubview(label);
  auto& loop = dispatch::RunLoop::main();
  loop.schedule(dispatch::Clock::now() + dispatch::seconds(7),
                [label] { label->setText("ready"); });
  loop.schedule(dispatch::Clock::now() + dispatch::seconds(9), [label] { label->setHidden(true); });
  struct Case {
    const char* command;
    double from, to;    // the clock moved on this far (seconds)
    const char* error;  // the line printed when the condition never came
  };
  const Case cases[] = {
      {"wait until ready", 7, 7.5, nullptr},
      {"wait while ready", 2, 2.5, nullptr},  // hidden at 9 s
      {"wait until 从未出现", 120, 120.5,
       "error: after 120 s the screen does not show \"从未出现\""},
      {"wait connected", 120, 120.5, "error: after 120 s the app's IM client is not connected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto before = dispatch::Clock::now();
    const std::string printed = run(c.command);
    const double moved = std::chrono::duration<double>(dispatch::Clock::now() - before).count();
    EXPECT_GE(moved, c.from);
    EXPECT_LE(moved, c.to);
    if (c.error)
      EXPECT_NE(printed.find(c.error), std::string::npos) << printed;
    else
      EXPECT_EQ(printed.find("error:"), std::string::npos) << printed;
    EXPECT_NE(printed.find("--- screen ---"), std::string::npos) << printed;
  }
  for (const char* bad : {"wait until", "wait while", "wait connected now"})
    EXPECT_NE(run(bad).find("error: usage: wait SECONDS"), std::string::npos) << bad;
}

// The checked-in walk: a text sent while the IM server is down fails, and a
// tap on its fail mark sends it once the server is back.
TEST_F(RunnerUseTest, ResendScriptSendsAFailedTextFromItsFailMark) {
  startApp();
  std::ifstream script(std::string(ovtest::fixturesDir()) + "/runner/class_chat_resend.txt");
  ASSERT_TRUE(script);
  out.str("");
  EXPECT_EQ(runner->run(script), 0);
  const std::string all = out.str();
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  const std::string text = "text=\"服务器停了，这条先发不出去\"";
  // Sent while the server is down: the row waits, then shows its fail mark.
  const std::string sending = between(all, "> return 6", "> wait until");
  EXPECT_NE(sending.find(text), std::string::npos) << sending;
  EXPECT_NE(sending.find("ActivityIndicatorView"), std::string::npos) << sending;
  const std::string failed = between(all, "> wait until messageSendFail", "> imserver start");
  const auto mark = failed.find("image=QuilUIResource.bundle/messageSendFail #10");
  EXPECT_NE(mark, std::string::npos) << failed;
  EXPECT_LT(mark, failed.find(text)) << failed;  // the mark beside the text's bubble
  // Resent from the mark once the client is back: it leaves, the server
  // holds it once, the teacher answers.
  const std::string back = all.substr(all.find("> imserver start"));
  EXPECT_NE(between(back, "> wait connected", "> tap 10").find("messageSendFail"),
            std::string::npos);
  const std::string after = all.substr(all.rfind("> wait"));
  EXPECT_NE(after.find(text), std::string::npos) << after;
  EXPECT_EQ(after.find("messageSendFail"), std::string::npos) << after;
  EXPECT_EQ(after.find("ActivityIndicatorView"), std::string::npos) << after;
  EXPECT_NE(after.find("text=\"收到，谢谢家长的留言！\""), std::string::npos) << after;
  const auto stored = runner->sandbox()->imModel().storedMessages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].from, "ovp20001");
}

// A tap on a child in the personal centre's strip reloads the list that
// holds the strip, taking the tapped item off the screen while it handles
// the tap: the tap was still taken, and a script doing it ends with 0.
TEST_F(RunnerUseTest, ATapOnAChildWhoseChoiceReloadsTheStripIsTaken) {
  startApp();
  for (const char* command : {"type 2 13800000000", "type 3 1234", "tap 5", "tab 3", "wait 1"})
    EXPECT_EQ(run(command).find("error:"), std::string::npos) << command << "\n" << out.str();
  const std::string child = numberOf("text=\"林小雨\"");
  out.str("");
  std::istringstream script("tap " + child + "\ntap " + child + "\n");
  EXPECT_EQ(runner->run(script), 0);
  const std::string all = out.str();
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  EXPECT_NE(all.find("add_child_switch"), std::string::npos) << all;
}

// A kept home keeps the IM server's side beside it: the demo messages the
// app took in one session are not delivered again in the next. The next
// session opens on the launch advert the first one downloaded: "跳过" is
// #2 there. The advert leaves by itself; a `tap 2` from that print once it
// has gone (time passed with no print, as while a user reads) is refused,
// not taken by the button that left the screen.
TEST_F(RunnerUseTest, AKeptHomeGetsTheDemoMessagesOnceAndOpensOnTheAdvert) {
  const std::string dir = ovtest::makeTempDir("ov-runner-home");
  ASSERT_FALSE(dir.empty());
  RunnerOptions options;
  options.home = dir + "/home";
  options.virtualClock = true;
  runner = std::make_unique<Runner>(options, out);
  runner->setLauncher(defaultAppLauncher());
  std::string error;
  ASSERT_TRUE(runner->start(&error)) << error;
  // Signed in, the messages tab logs in to the IM server and takes its queue.
  for (const char* command : {"type 2 13800000000", "type 3 1234", "tap 5", "wait 2"})
    EXPECT_EQ(run(command).find("error:"), std::string::npos) << command << "\n" << out.str();
  // A busy machine may take longer than the command's settling to fetch it all.
  auto& sync = runner->sandbox()->imSync();
  runner_test::untilShown([&] { run("wait 0.1"); },
                          [&] { return sync.queueSize("ovp20001") == 0; });
  EXPECT_EQ(sync.queueSize("ovp20001"), 0u);
  // The advert's picture comes in the background, unwaited for by any print:
  // the next start shows the advert only once it is kept.
  const auto advertKept = [] {
    const ns::Value advert =
        ns::UserDefaults::standard()->objectForKey(OVSplashView::currentAdvertKey());
    if (!advert.isDictionary())
      return false;
    const std::string path = OVSplashView::imagePathFor(OVSplashView::imageUrlOf(advert));
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
  };
  runner_test::untilShown([&] { run("wait 0.1"); }, advertKept);
  EXPECT_TRUE(advertKept());
  runner.reset();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/home.im-server.json"));

  resetAll();
  out.str("");
  runner = std::make_unique<Runner>(options, out);
  runner->setLauncher(defaultAppLauncher());
  ASSERT_TRUE(runner->start(&error)) << error;
  EXPECT_EQ(runner->sandbox()->imSync().queueSize("ovp20001"), 0u);
  EXPECT_GT(runner->sandbox()->imSync().queueSize("ovt60003"), 0u);  // who never signed in
  const std::string advert = runner_test::lastScreen(out.str());
  EXPECT_NE(advert.find("OVSplashView"), std::string::npos) << advert;
  EXPECT_EQ(numberOf("title=\"跳过 \""), "2") << advert;
  dispatch::Clock::advance(dispatch::seconds(4));
  const std::string stale = run("tap 2");
  EXPECT_NE(stale.find("error: element #2 has gone from the screen"), std::string::npos) << stale;
  const std::string home = run("show");
  EXPECT_EQ(home.find("OVSplashView"), std::string::npos) << home;
  const std::string chat = run("tap " + numberOf("text=\"三年级2班\""));
  EXPECT_NE(chat.find("QuilChatToolbar"), std::string::npos) << chat;
  runner.reset();
  ovtest::removeTempDir(dir);
}

}  // namespace runner_use_test
