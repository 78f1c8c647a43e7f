#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>

#include "account/register/OVRegisterHandle.h"
#include "app/AppConfig.h"
#include "app/FrameLinks.h"
#include "app/GlobalUtils.h"
#include "app/OVSplashView.h"
#include "app/TNavigationViewController.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "app/StartupSettings.h"
#include "im/client/QXClient.h"
#include "listening/DownLoadAndPlayViewController.h"
#include "listening/SelectBookViewController.h"
#include "media/KXNavigationController.h"
#include "media/RZCropViewController.h"
#include "media/TakeMediaSetting.h"
#include "platform/av/Authorization.h"
#include "platform/av/StillImageOutput.h"
#include "platform/av/ImagePickerController.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/HttpSession.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/script/Context.h"
#include "platform/services/Analytics.h"
#include "platform/services/PushClient.h"
#include "platform/services/StandIns.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/HudLog.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/StatusHUD.h"
#include "platform/uikit/TabBar.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TabBarItem.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/Latch.h"
#include "tests/support/TempDir.h"
#include "tests/support/Watchdog.h"
#include "tests/tools/parent/ScreenText.h"
#include "tools/parent/Runner.h"
#include "tools/sandbox/AppApiServer.h"
#include "tools/sandbox/DemoAudio.h"
#include "tools/sandbox/DemoFamily.h"
#include "tools/sandbox/ImModel.h"
#include "tools/sandbox/Sandbox.h"
#include "web/QDPlayer.h"

using namespace runner;

namespace {

std::shared_ptr<ui::Button> makeButton(const std::string& title,
                                       double y,
                                       std::function<void()> action) {
  auto b = std::make_shared<ui::Button>(ui::Button::Type::System);
  b->setFrame(ui::Rect(16, y, 200, 44));
  b->setTitle(title, ui::kControlStateNormal);
  b->addTarget(
      nullptr, [action](ui::Control&) { action(); }, ui::kControlEventTouchUpInside);
  return b;
}

// The test screens' table cell: "Row N".
std::shared_ptr<ui::TableViewCell> rowCell(const ui::IndexPath& ip) {
  auto cell = std::make_shared<ui::TableViewCell>();
  cell->textLabel()->setText("Row " + std::to_string(ip.row));
  return cell;
}

// A pushed screen: a name field, a status label, a button that finishes two
// seconds later, and a table of 30 rows.
class DetailScreen : public ui::ViewController,
                     public ui::TableViewDataSource,
                     public ui::TableViewDelegate {
 public:
  void viewDidLoad() override {
    setTitle("Detail");
    field = std::make_shared<ui::TextField>();
    field->setFrame(ui::Rect(16, 70, 300, 40));
    field->setPlaceholder("Name");
    view()->addSubview(field);
    status = std::make_shared<ui::Label>(ui::Rect(16, 120, 300, 20));
    status->setText("idle");
    view()->addSubview(status);
    std::weak_ptr<ui::Label> weakStatus = status;
    view()->addSubview(makeButton("Later", 150, [weakStatus] {
      dispatch::RunLoop::main().schedule(dispatch::Clock::now() + dispatch::seconds(2),
                                         [weakStatus] {
                                           if (auto s = weakStatus.lock())
                                             s->setText("done");
                                         });
    }));
    table = std::make_shared<ui::TableView>(ui::Rect(0, 200, 375, 220));
    table->setDataSource(std::dynamic_pointer_cast<ui::TableViewDataSource>(shared_from_this()));
    table->setDelegate(std::dynamic_pointer_cast<ui::TableViewDelegate>(shared_from_this()));
    view()->addSubview(table);
    table->reloadData();
  }
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override { return 30; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
      ui::TableView&,
      const ui::IndexPath& ip) override {
    return rowCell(ip);
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
    status->setText("picked " + std::to_string(ip.row));
  }

  std::shared_ptr<ui::TextField> field;
  std::shared_ptr<ui::Label> status;
  std::shared_ptr<ui::TableView> table;
};

class HomeScreen : public ui::ViewController, public ui::AlertViewDelegate {
 public:
  void viewDidLoad() override {
    setTitle("Home");
    view()->addSubview(makeButton("Next", 80, [this] {
      navigationController()->pushViewController(std::make_shared<DetailScreen>(), true);
    }));
    view()->addSubview(makeButton("Ask", 130, [this] {
      alert = std::make_shared<ui::AlertView>(
          "Sure?", "", std::dynamic_pointer_cast<ui::AlertViewDelegate>(shared_from_this()),
          std::string("No"), std::vector<std::string>{"Yes"});
      alert->show();
    }));
  }
  void alertViewClickedButtonAtIndex(ui::AlertView&, int64_t index) override {
    answers.push_back(index);
  }
  std::shared_ptr<ui::AlertView> alert;
  std::vector<int64_t> answers;
};

// What the test launcher built and saw.
struct TestApp {
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::TabBarController> tabs;
  std::shared_ptr<HomeScreen> home;
  LaunchEnvironment env;
  std::vector<ns::Value> pushes;
  std::vector<ui::ApplicationState> statesDuringPush;
};

AppLauncher testLauncher(std::shared_ptr<TestApp> t, bool withHooks = true) {
  return [t, withHooks](const LaunchEnvironment& env) {
    t->env = env;
    t->window = std::make_shared<ui::Window>();
    t->home = std::make_shared<HomeScreen>();
    auto me = std::make_shared<ui::ViewController>();
    me->setTitle("Me");
    auto homeNav = std::make_shared<ui::NavigationController>(t->home);
    homeNav->setTabBarItem(std::make_shared<ui::TabBarItem>("Home", nullptr, nullptr));
    auto meNav = std::make_shared<ui::NavigationController>(me);
    meNav->setTabBarItem(std::make_shared<ui::TabBarItem>("Me", nullptr, nullptr));
    t->tabs = std::make_shared<ui::TabBarController>();
    t->tabs->setViewControllers({homeNav, meNav});
    t->window->setRootViewController(t->tabs);
    t->window->makeKeyAndVisible();
    LaunchedApp app;
    if (withHooks) {
      app.didReceiveRemoteNotification = [t](const ns::Value& payload) {
        t->pushes.push_back(payload);
        t->statesDuringPush.push_back(ui::Application::shared().applicationState());
      };
    }
    app.keepAlive = t;
    return app;
  };
}

// A launcher that starts nothing, as before any app exists.
AppLauncher noScreenLauncher() {
  return [](const LaunchEnvironment&) { return LaunchedApp{}; };
}

// The part of a script's output `all` from `from` (the first at or after
// `start`) up to the next `to`; empty, with a failure, when either is missing.
std::string printedBetween(const std::string& all,
                           const std::string& from,
                           const std::string& to,
                           size_t start = 0) {
  const auto a = all.find(from, start);
  const auto b = all.find(to, a == std::string::npos ? 0 : a + from.size());
  EXPECT_NE(a, std::string::npos) << from;
  EXPECT_NE(b, std::string::npos) << to;
  return a == std::string::npos || b == std::string::npos ? std::string() : all.substr(a, b - a);
}

// `printed` without the app's log lines: they are printed as the app writes
// them, so one may fall between any two lines of a command's print (a screen
// freed late on a loaded machine).
std::string withoutLogLines(const std::string& printed) {
  std::istringstream in(printed);
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (!line.starts_with("[log] "))
      kept += line + '\n';
  return kept;
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { resetAll(); }
  void TearDown() override {
    runner.reset();
    Runner::resetStop();
    resetAll();
    dispatch::Clock::useReal();
  }
  static void resetAll() {
    // The registration module keeps its first screen (and what was typed
    // there) for the process: the next test starts a new registration.
    OVRegisterHandle::sharedRegisterHandle()->clearController();
    ui::testing::reset();
    svc::resetStandInsForTesting();
    QXClient::sharedClient().resetForTesting();
    dispatch::RunLoop::main().resetForTesting();
  }

  // Starts a runner on the test screens (virtual clock unless told otherwise).
  void startTestApp(bool withHooks = true, RunnerOptions options = {}) {
    options.virtualClock = true;
    runner = std::make_unique<Runner>(options, out);
    runner->setLauncher(testLauncher(app, withHooks));
    std::string error;
    ASSERT_TRUE(runner->start(&error)) << error;
  }
  // Runs a command and returns what it printed.
  std::string run(const std::string& command) {
    out.str("");
    runner->execute(command);
    return out.str();
  }
  // The last screen printed so far (between the markers).
  std::string lastScreen() {
    if (auto printed = runner_test::lastScreen(out.str()); !printed.empty())
      screen = printed;
    return screen;
  }
  // The number of the element showing `text` on the last screen.
  std::string numberOf(const std::string& text) {
    const std::string n = runner_test::numberOf(lastScreen(), text);
    if (n.empty()) {
      ADD_FAILURE() << "no element shows " << text << " in\n" << screen;
      return "0";
    }
    return n;
  }

  std::string screen;
  std::ostringstream out;
  std::shared_ptr<TestApp> app = std::make_shared<TestApp>();
  std::unique_ptr<Runner> runner;
};

TEST(RunnerOptionsTest, ParsesFlagsAndRejectsBadOnes) {
  RunnerOptions o;
  std::string error;
  const char* good[] = {"orvanta-parent",      "--home", "/tmp/h",      "--script=s.txt", "--api",
                        "http://127.0.0.1:1/", "--im",   "http://127.0.0.1:5/s.json", "--virtual-clock"};
  ASSERT_TRUE(Runner::parseArgs(9, good, &o, &error)) << error;
  EXPECT_EQ(o.home, "/tmp/h");
  EXPECT_EQ(o.script, "s.txt");
  EXPECT_EQ(o.api, "http://127.0.0.1:1/");
  EXPECT_EQ(o.im, "http://127.0.0.1:5/s.json");
  EXPECT_TRUE(o.virtualClock);
  EXPECT_FALSE(o.help);

  struct Bad {
    std::vector<const char*> argv;
    const char* why;
  };
  const Bad bad[] = {
      {{"x", "--bogus"}, "unknown option --bogus"},
      {{"x", "--home"}, "--home needs a value"},
      {{"x", "--web="}, "--web needs a value"},
      {{"x", "--virtual-clock=1"}, "--virtual-clock takes no value"},
  };
  for (const auto& b : bad) {
    RunnerOptions o2;
    EXPECT_FALSE(Runner::parseArgs(static_cast<int>(b.argv.size()), b.argv.data(), &o2, &error));
    EXPECT_EQ(error, b.why);
  }
}

TEST_F(RunnerTest, RunsAgainstTheSandboxWithNoScreenAndEndsCleanly) {
  runner = std::make_unique<Runner>(RunnerOptions{}, out);
  runner->setLauncher(noScreenLauncher());
  ASSERT_TRUE(runner->start());
  const LaunchEnvironment env = runner->environment();
  EXPECT_EQ(env.apiBase.rfind("http://127.0.0.1:", 0), 0u) << env.apiBase;
  EXPECT_EQ(AppConfig::apiBase(), env.apiBase);
  EXPECT_EQ(AppConfig::logServerRoot(), env.logBase);
  EXPECT_TRUE(env.embeddedSandbox);
  ASSERT_NE(runner->sandbox(), nullptr);
  EXPECT_EQ(env.imAddress, runner->sandbox()->imRest().serverListUrl());
  EXPECT_EQ(ns::AppHome::root(), env.home);
  EXPECT_TRUE(std::filesystem::is_directory(env.home));

  std::istringstream script("show\nfly away\ntap 1\npush {\"tag\":\"订单\"}\nquit\nshow\n");
  EXPECT_EQ(runner->run(script), 1);  // two commands failed
  const std::string text = out.str();
  EXPECT_NE(text.find("no screen yet"), std::string::npos);
  EXPECT_NE(text.find("error: unknown command \"fly\""), std::string::npos);
  EXPECT_NE(text.find("error: no element #1"), std::string::npos);
  // Without an app the push stand-in still receives the payload, echoed as a call.
  ASSERT_EQ(svc::PushClient::shared().receivedNotifications().size(), 1u);
  EXPECT_NE(text.find("[svc] push."), std::string::npos);
  // Nothing after quit runs: the start-up print, the "show" print, the push print.
  size_t screens = 0;
  for (auto p = text.find("--- screen ---"); p != std::string::npos;
       p = text.find("--- screen ---", p + 1))
    ++screens;
  EXPECT_EQ(screens, 3u);
  EXPECT_EQ(text.substr(text.size() - 4), "bye\n");

  // The temporary home goes with the runner; the end of input also ends a session.
  runner.reset();
  EXPECT_FALSE(std::filesystem::exists(env.home));
  runner = std::make_unique<Runner>(RunnerOptions{}, out);
  runner->setLauncher(noScreenLauncher());
  ASSERT_TRUE(runner->start());
  std::istringstream empty("show");
  EXPECT_EQ(runner->run(empty), 0);
  EXPECT_EQ(out.str().substr(out.str().size() - 4), "bye\n");
}

TEST_F(RunnerTest, KeepsAGivenHomeAndRefusesAPlainHttpApiOffLoopback) {
  // A session on a temporary home first, in this process.
  runner = std::make_unique<Runner>(RunnerOptions{}, out);
  runner->setLauncher(noScreenLauncher());
  ASSERT_TRUE(runner->start());
  runner.reset();
  // A folder of this test's own: nothing another run of it does meets it.
  const std::string above = ovtest::makeTempDir("ov-runner-kept-home");
  ASSERT_FALSE(above.empty());
  const std::string dir = above + "/home";
  RunnerOptions kept;
  kept.home = dir;
  runner = std::make_unique<Runner>(kept, out);
  runner->setLauncher(noScreenLauncher());
  ASSERT_TRUE(runner->start());
  EXPECT_EQ(ns::AppHome::root(), dir);
  // The keychain is the kept home's, not the gone temporary home's.
  const char* given = std::getenv("ORVANTA_KEYCHAIN");
  EXPECT_EQ(ns::AppHome::keychainPath(), given && *given ? given : dir + ".keychain");
  runner.reset();
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  // The embedded servers' sides of a kept home lie beside it.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + ".im-server.json"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + ".app-api.json"));
  ovtest::removeTempDir(above);

  RunnerOptions remote;
  remote.api = "http://api.example.org/";
  runner = std::make_unique<Runner>(remote, out);
  std::string error;
  EXPECT_FALSE(runner->start(&error));
  EXPECT_NE(error.find("neither https nor loopback http"), std::string::npos) << error;
}

TEST_F(RunnerTest, PrintsTheDescribedTreeWithNumberedElements) {
  startTestApp();
  const std::string screen = lastScreen();
  // Without the numbers, the tree is exactly the describe dump.
  std::string tree;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#", 0) == 0)
      continue;  // tabs and alert buttons listed below the tree
    tree += std::regex_replace(line, std::regex(" #[0-9]+$"), "") + "\n";
  }
  EXPECT_EQ(tree, ui::testing::describeScreen());

  // Numbers run from 1 in print order, each once.
  std::vector<int> seen;
  std::smatch m;
  for (auto it = screen.cbegin(); std::regex_search(it, screen.cend(), m, std::regex("#([0-9]+)"));
       it = m.suffix().first)
    seen.push_back(std::stoi(m[1]));
  ASSERT_EQ(seen.size(), 4u) << screen;  // Next, Ask, two tabs
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], static_cast<int>(i + 1));
  EXPECT_NE(screen.find("#3 tab 0 \"Home\" (selected)\n#4 tab 1 \"Me\"\n"), std::string::npos)
      << screen;
}

TEST_F(RunnerTest, TapsTypesSelectsRowsScrollsAndGoesBack) {
  startTestApp();
  std::string printed = run("tap " + numberOf("title=\"Next\""));
  EXPECT_NE(printed.find("placeholder=\"Name\""), std::string::npos) << printed;

  printed = run("type " + numberOf("placeholder=\"Name\"") + " Ann  Lee");
  EXPECT_NE(printed.find("text=\"Ann  Lee\""), std::string::npos) << printed;

  printed = run("tap " + numberOf("\"Row 2\""));
  EXPECT_NE(printed.find("\"picked 2\""), std::string::npos) << printed;

  // Rows below the table's bottom appear once it is scrolled.
  EXPECT_EQ(lastScreen().find("\"Row 9\""), std::string::npos);
  run("scroll " + numberOf("TableView"));
  EXPECT_NE(lastScreen().find("\"Row 9\""), std::string::npos) << lastScreen();
  printed = run("tap " + numberOf("\"Row 9\""));
  EXPECT_NE(printed.find("\"picked 9\""), std::string::npos) << printed;

  // Wrong targets are errors, and the session goes on.
  const struct {
    std::string command;
    std::string error;
  } errors[] = {
      {"tap 99", "error: no element #99"},
      {"tap x", "error: \"x\" is not an element number"},
      {"type " + numberOf("title=\"Later\"") + " hi", "does not take text"},
      {"type " + numberOf("TextField"), "error: usage: type N TEXT"},
      {"return " + numberOf("title=\"Later\""), "does not take text"},
      {"return 99", "error: no element #99"},
      {"tap " + numberOf("TableView"), "is a scroll view"},
      {"scroll " + numberOf("title=\"Later\""), "is not a scroll view"},
      {"tab 0", "error: the tab bar is covered"},  // the keyboard lies over it
  };
  for (const auto& e : errors)
    EXPECT_NE(run(e.command).find(e.error), std::string::npos) << e.command << "\n" << out.str();

  // The field leaves the screen, and the keyboard goes down.
  EXPECT_NE(run("back").find("title=\"Next\""), std::string::npos);
  EXPECT_NE(run("tab 5").find("error: there is no tab 5 (tabs 0..1)"), std::string::npos);
  EXPECT_EQ(run("back"), "error: there is no screen to go back to\n");

  printed = run("tab 1");
  EXPECT_EQ(app->tabs->selectedIndex(), 1);
  EXPECT_NE(printed.find("tab 1 \"Me\" (selected)"), std::string::npos) << printed;
}

// A command typed without the element it acts on says how it is used, as
// every other command does, and touches nothing.
TEST_F(RunnerTest, ACommandWithoutItsElementNumberPrintsItsUsage) {
  startTestApp();
  const std::string before = lastScreen();
  const struct {
    const char* command;
    const char* usage;
  } bare[] = {
      {"tap", "error: usage: tap N (N: an element's number in the last screen printed)\n"},
      {"tap   ", "error: usage: tap N (N: an element's number in the last screen printed)\n"},
      {"scroll", "error: usage: scroll N [D|top|end]\n"},
      {"hold", "error: usage: hold N [SECONDS] [outside] (SECONDS from 0 to 86400)\n"},
      {"clear", "error: usage: clear N\n"},
      {"return", "error: usage: return N\n"},
  };
  for (const auto& c : bare)
    EXPECT_EQ(run(c.command), c.usage) << c.command;
  run("show");
  EXPECT_EQ(lastScreen(), before);
}

TEST_F(RunnerTest, AnswersAlertsByTheirListedButtons) {
  startTestApp();
  const std::string printed = run("tap " + numberOf("title=\"Ask\""));
  EXPECT_NE(printed.find("alert button 0 \"No\""), std::string::npos) << printed;
  run("tap " + numberOf("alert button 1 \"Yes\""));
  EXPECT_EQ(app->home->answers, std::vector<int64_t>{1});
  EXPECT_EQ(lastScreen().find("alert button"), std::string::npos);
}

TEST_F(RunnerTest, WaitMovesTheVirtualClock) {
  startTestApp();
  run("tap " + numberOf("title=\"Next\""));
  run("tap " + numberOf("title=\"Later\""));
  EXPECT_NE(run("wait 1.5").find("\"idle\""), std::string::npos);
  EXPECT_NE(run("wait 0.5").find("\"done\""), std::string::npos);
  for (const char* bad : {"wait", "wait -1", "wait soon", "wait nan"})
    EXPECT_NE(run(bad).find("error: usage: wait SECONDS"), std::string::npos) << bad;
}

TEST_F(RunnerTest, PushDeliversATappedNotificationToTheApp) {
  startTestApp();
  run("push {\"tag\":\"订单\",\"studentId\":7}");
  ASSERT_EQ(app->pushes.size(), 1u);
  EXPECT_EQ(app->pushes[0]["tag"].stringValue(), "订单");
  EXPECT_EQ(app->pushes[0]["studentId"].integerValue(), 7);
  // From the background the app comes forward; the callback sees it inactive.
  run("background");
  EXPECT_EQ(ui::Application::shared().applicationState(), ui::ApplicationState::Background);
  run("push {}");
  EXPECT_EQ(app->statesDuringPush,
            (std::vector<ui::ApplicationState>{ui::ApplicationState::Inactive,
                                               ui::ApplicationState::Inactive}));
  EXPECT_EQ(ui::Application::shared().applicationState(), ui::ApplicationState::Active);

  for (const char* bad : {"push", "push [1]", "push {\"tag\":", "push \"x\""})
    EXPECT_NE(run(bad).find("error: usage: push JSON"), std::string::npos) << bad;
  EXPECT_EQ(app->pushes.size(), 2u);
  EXPECT_TRUE(svc::PushClient::shared().receivedNotifications().empty());
}

TEST_F(RunnerTest, InteractiveInputKeepsTheMainLoopRunning) {
  startTestApp();
  // Work posted from another thread runs while the runner waits for input.
  bool ran = false;
  std::thread([&ran] { dispatch::RunLoop::main().post([&ran] { ran = true; }); }).join();
  std::istringstream in("show\nquit\n");
  out.str("");
  EXPECT_EQ(runner->runInteractive(in, false), 0);
  EXPECT_TRUE(ran);
  EXPECT_NE(out.str().find("> show\n--- screen ---"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().substr(out.str().size() - 4), "bye\n");
}

TEST_F(RunnerTest, TypePastesTheWholeTextAsOneChangeAndPrintsLongTextsCut) {
  struct Counting : ui::TextFieldDelegate {
    bool textFieldShouldChangeCharactersInRange(ui::TextField&,
                                                ui::Range range,
                                                const std::string& text) override {
      ranges.push_back(range);
      sizes.push_back(text.size());
      return true;
    }
    std::vector<ui::Range> ranges;
    std::vector<size_t> sizes;
  };
  startTestApp();
  auto delegate = std::make_shared<Counting>();
  auto field = std::make_shared<ui::TextField>(ui::Rect(16, 300, 300, 40));
  field->setPlaceholder("Long");
  field->setDelegate(delegate);
  app->home->view()->addSubview(field);
  run("show");
  const std::string text(100000, 'x');
  const std::string printed = run("type " + numberOf("placeholder=\"Long\"") + " " + text);
  EXPECT_EQ(field->text(), text);
  ASSERT_EQ(delegate->sizes, std::vector<size_t>{text.size()});
  EXPECT_EQ(delegate->ranges[0].location, 0);
  EXPECT_EQ(delegate->ranges[0].length, 0);
  EXPECT_NE(printed.find("…(100000 characters)\""), std::string::npos);
  EXPECT_LT(printed.size(), 5000u);
  // A second type appends; short texts print whole.
  field->setText("");
  EXPECT_NE(run("type " + numberOf("TextField") + " 家长 好").find("text=\"家长 好\""),
            std::string::npos);
}

TEST_F(RunnerTest, PrintsTheStatusPopUpAndTheKeyboard) {
  startTestApp();
  struct Case {
    std::function<void()> show;
    std::string line;
  };
  const Case cases[] = {
      {[] { ui::StatusHUD::showErrorWithStatus("验证码错误，请重新输入"); },
       "[pop-up] error \"验证码错误，请重新输入\"\n"},
      {[] { ui::StatusHUD::showWithStatus("正在登录..."); }, "[pop-up] loading \"正在登录...\"\n"},
      {[] { ui::StatusHUD::showProgress(0.5); }, "[pop-up] progress 50%\n"},
  };
  for (const auto& c : cases) {
    c.show();
    EXPECT_NE(run("show").find(c.line), std::string::npos) << c.line << out.str();
  }
  ui::StatusHUD::dismiss();
  EXPECT_EQ(run("show").find("[pop-up]"), std::string::npos);

  run("tap " + numberOf("title=\"Next\""));
  EXPECT_EQ(lastScreen().find("[keyboard]"), std::string::npos);
  const std::string field = numberOf("placeholder=\"Name\"");
  EXPECT_NE(run("tap " + field).find("[keyboard] up (typing into #" + field + ")"),
            std::string::npos)
      << out.str();
}

TEST(RunnerOptionsTest, ChecksServerAddresses) {
  struct Case {
    const char* flag;
    const char* value;
    const char* error;  // "" when accepted
  };
  const Case cases[] = {
      {"--api", "https://api.example.org/", ""},
      {"--api", "https://api.example.org:8443", ""},
      {"--register", "http://localhost:8080/", ""},
      {"--web", "http://[::1]:9/", ""},
      {"--im", "https://dns.example.org/quillon/server.json", ""},
      {"--api", "http://api.example.org/", "plain http is accepted only for a loopback host"},
      {"--web", "javascript:alert(1)", "must start with https://"},
      {"--log", "ftp://127.0.0.1/", "must start with https://"},
      {"--api", "https://:443/", "has no host"},
      {"--api", "https://api.example.org:99999/", "port must be a number from 1 to 65535"},
      {"--api", "https://api.example.org:x/", "port must be a number from 1 to 65535"},
      {"--api", "https://api.example.org/?a=1", "plain base"},
      {"--im", "127.0.0.1:5222", "must start with https://"},
      {"--im", "http://127.0.0.1:0/server.json", "port must be a number from 1 to 65535"},
      {"--im", "http://dns.example.org/server.json", "plain http is accepted only for a loopback host"},
  };
  for (const auto& c : cases) {
    RunnerOptions o;
    std::string error;
    const char* argv[] = {"x", c.flag, c.value};
    const bool ok = Runner::parseArgs(3, argv, &o, &error);
    EXPECT_EQ(ok, *c.error == 0) << c.flag << " " << c.value << ": " << error;
    if (*c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

}  // namespace

namespace {

// The real app from a fresh home: the login screen first, then the tab bar.
class RunnerAppTest : public RunnerTest {
 protected:
  void startRealApp(bool virtualClock = false) {
    RunnerOptions options;
    options.virtualClock = virtualClock;
    runner = std::make_unique<Runner>(options, out);
    runner->setLauncher(defaultAppLauncher());
    std::string error;
    ASSERT_TRUE(runner->start(&error)) << error;
  }
  // Signs the demo parent in with the one child `sid` and pushes the screen
  // `make` builds over a root screen, as the road to it would.
  void startScreen(int64_t sid, std::function<std::shared_ptr<ui::ViewController>()> make) {
    runner = std::make_unique<Runner>(RunnerOptions{}, out);
    runner->setLauncher([keep = app, sid, make](const LaunchEnvironment&) {
      TUserModel::sharedUser()->setUserInfo(ns::Value::dict(
          {{"user_id", 20001},
           {"session_key", sandbox::AppApiServer::sessionKeyFor("13800000000")},
           {"students", ns::Value::array({ns::Value::dict({{"student_id", sid}})})}}));
      keep->window = std::make_shared<ui::Window>();
      auto nav = std::make_shared<TNavigationViewController>(std::make_shared<ui::ViewController>());
      keep->window->setRootViewController(nav);
      keep->window->makeKeyAndVisible();
      nav->pushViewController(make(), false);
      return LaunchedApp{};
    });
    std::string error;
    ASSERT_TRUE(runner->start(&error)) << error;
  }
  // Asks for the screen every 0.1 s, for a minute of real time at most.
  bool waitForScreenText(const std::string& text) {
    return runner_test::untilShown([&] { run("wait 0.1"); },
                                   [&] { return run("show").find(text) != std::string::npos; });
  }
  // As waitForScreenText, until the element showing `text` takes a tap (a
  // user waits for a button to light up before tapping it).
  bool waitForTappable(const std::string& text) {
    return runner_test::untilShown([&] { run("wait 0.1"); }, [&] {
      run("show");
      return runner_test::tappable(lastScreen(), text);
    });
  }
  // The app started and browsed to the tab bar without an account.
  void startOnTheTabBar(bool virtualClock = false) {
    startRealApp(virtualClock);
    ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
    run("tap " + numberOf("暂不登录，先看看"));
    ASSERT_TRUE(waitForScreenText("个人中心")) << lastScreen();
  }
  // The main road's textbook part, as a script printed it from `page
  // 课本随身听` on the child-performance tab on: the demo child's unit list, its
  // first group opened (`tap 4`), the unit "My school" downloaded (`tap 5`),
  // "开始播放" (`tap 11`) and `wait` steps, then `back` to the list.
  void checkTextbookRoad(const std::string& all) {
    const std::string road = all.substr(std::min(all.find("> page 课本随身听"), all.size()));
    auto between = [&](const std::string& from, const std::string& to) {
      return printedBetween(road, from, to);
    };
    const std::string books = between("> page 课本随身听", "> tap 4");
    for (const char* text : {"SelectBookView", "text=\"英语（三年级上册）\"", "title=\"换课本\"",
                             "text=\"Module 1 School\"", "text=\"Module 2 Family\""})
      EXPECT_NE(books.find(text), std::string::npos) << text << "\n" << books;
    const std::string group = between("> tap 4", "> tap 5");
    EXPECT_NE(group.find("SectionHeaderView (0,0,375,60) expanded"), std::string::npos) << group;
    EXPECT_NE(group.find("text=\"My school\""), std::string::npos) << group;
    // The unit: every sentence's audio came down before its list showed.
    const std::string unit = between("> tap 5", "> tap 11");
    for (const char* text : {"label: \"o_2DgC1z7I\"", "text=\"My school\"", "text=\"Lesson 2\"",
                             "title=\"开始播放\""})
      EXPECT_NE(unit.find(text), std::string::npos) << text << "\n" << unit;
    EXPECT_EQ(unit.find("DownLoadView"), std::string::npos) << unit;
    // The overlay hid once the last clip was in; its steps were printed.
    const auto steps = unit.find("[progress] \"正在下载音频～\" ");
    ASSERT_NE(steps, std::string::npos) << unit;
    const std::string line = unit.substr(steps, unit.find('\n', steps) - steps);
    EXPECT_TRUE(line.ends_with(" 100%")) << line;
    auto& web = runner->sandbox()->web().log();
    for (const char* clip :
         {"/audio/U30101_1_1.mp3", "/audio/U30101_1_3.mp3", "/audio/U30101_2_7.mp3"})
      EXPECT_EQ(web.count(clip), 1u) << clip;
    // Playing: the row marked "正在播放" moves on with each wait, and the
    // list scrolls after it.
    const std::vector<std::string> sentences = {
        "This is my school.",   "It's big and beautiful.",   "I like my school.",
        "Where is the library?", "It's next to the gym.",     "Where is the music room?",
        "It's on the second floor.", "Is this the art room?", "Yes, it is.",
        "Let's go and see."};
    const std::string played = road.substr(std::min(road.find("> tap 11"), road.size()));
    std::vector<size_t> playing;
    for (size_t at = played.find("--- screen ---"); at != std::string::npos;
         at = played.find("--- screen ---", at + 1)) {
      const std::string shown = played.substr(at, played.find("\n---\n", at) - at);
      // The current row's mark; a reused row keeps its own in an empty frame.
      size_t mark = shown.find("text=\"正在播放\"");
      while (mark != std::string::npos &&
             shown.substr(shown.rfind('\n', mark) + 1, mark - shown.rfind('\n', mark) - 1)
                     .find("(0,0,0,0)") != std::string::npos)
        mark = shown.find("text=\"正在播放\"", mark + 1);
      if (mark == std::string::npos) break;  // back on the list
      // The sentence is the text printed last before the mark, in its row.
      const auto open = shown.rfind("text=\"", mark - 1) + 6;
      const std::string text = shown.substr(open, shown.find('"', open) - open);
      const auto index = std::find(sentences.begin(), sentences.end(), text);
      ASSERT_NE(index, sentences.end()) << text;
      playing.push_back(static_cast<size_t>(index - sentences.begin()));
    }
    ASSERT_GE(playing.size(), 3u) << played;
    EXPECT_EQ(playing.front(), 0u);
    EXPECT_TRUE(std::is_sorted(playing.begin(), playing.end()) && playing.back() > 0) << played;
    EXPECT_NE(played.find("title=\"暂停\""), std::string::npos) << played;
    EXPECT_NE(played.find("rows=10 offset=(0,"), std::string::npos) << played;
    // Back on the list: the unit is read, on screen and in the read marks.
    const std::string read = road.substr(std::min(road.rfind("> back"), road.size()));
    EXPECT_NE(read.find("GroupListenCell (0,60,375,60) read"), std::string::npos) << read;
    const ns::Value ids = GlobalUtils::getNSMutableArryFromKey(kUnitIDArryKey);
    bool marked = false;
    for (size_t i = 0; ids.isArray() && i < ids.count(); ++i)
      marked = marked || ids.at(i).stringValue() == "U30101";
    EXPECT_TRUE(marked);
  }
  // The rows of the last chat list in a print, top to bottom: "T" for a
  // time row, else the first text of the message row ("" for none).
  static std::vector<std::string> chatRows(const std::string& printed) {
    const std::string shown =
        printed.substr(std::min(printed.rfind("--- screen ---"), printed.size()));
    std::vector<std::string> rows;
    std::istringstream lines(shown);
    bool inRow = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("          Quil")) {
        inRow = line.find("QuilMessageTimeCell") == std::string::npos;
        rows.push_back(inRow ? "" : "T");
      } else if (line.starts_with("        ") && !line.starts_with("          ")) {
        inRow = false;  // past the chat's table
      } else if (const auto at = line.find("text=\"");
                 inRow && at != std::string::npos && rows.back().empty()) {
        rows.back() = line.substr(at + 6, line.rfind('"') - at - 6);
      }
    }
    return rows;
  }
  // Runs the checked-in script tests/fixtures/runner/<name>; answers what it
  // printed. A script that must run clean exits 0.
  std::string runFixtureScript(const std::string& name, bool mustRunClean = true) {
    std::ifstream script(std::string(ovtest::fixturesDir()) + "/runner/" + name);
    EXPECT_TRUE(script) << name;
    out.str("");
    const int status = runner->run(script);
    if (mustRunClean) {
      EXPECT_EQ(status, 0);
    }
    return out.str();
  }
};

TEST_F(RunnerAppTest, FreshHomeShowsLoginAndBrowsesToTheTabBar) {
  ASSERT_NO_FATAL_FAILURE(startOnTheTabBar());
  EXPECT_NE(lastScreen().find("消息"), std::string::npos);
  // The IM client was set up against the embedded sandbox's server list.
  auto options = QXClient::sharedClient().options();
  ASSERT_TRUE(options);
  EXPECT_EQ(options->serverListUrl(), runner->sandbox()->imRest().serverListUrl());
}

TEST_F(RunnerAppTest, SignsInWithPhoneAndCodeAgainstTheSandbox) {
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  run("type " + numberOf("输入手机号快速登录/注册") + " 13800000000");
  run("tap " + numberOf("获取验证码"));
  run("type " + numberOf("输入验证码") + " 1234");
  // The print after the tap already shows where the sign-in led.
  const std::string printed = run("tap " + numberOf("\"登录\""));
  EXPECT_NE(printed.find("个人中心"), std::string::npos) << printed;
  // The sign-in went to the sandbox with the code it accepts.
  bool signedIn = false;
  for (const auto& r : runner->sandbox()->appApi().log().all())
    signedIn = signedIn || r.param("verify_code") == "1234" || r.param("code") == "1234";
  EXPECT_TRUE(signedIn);
}

// The launch asks the app API for the audit info and the next start's
// advert, which no screen shows: an app API that never answers them costs
// no print its bound, from the start through the sign-in to the first tab,
// and the session's end does not wait for them.
TEST_F(RunnerAppTest, LaunchRequestsTheAppApiNeverAnswersHoldNoPrint) {
  runner = std::make_unique<Runner>(RunnerOptions{}, out);
  runner->setLauncher([this](const LaunchEnvironment& env) {
    // Held until the sandbox stops, which is after the session's end.
    for (const char* path : {"client/rapidauditinfo.api", OVSplashView::kLoadPath})
      runner->sandbox()->appApi().setFault(path, sandbox::Fault{.delay = std::chrono::hours(1)});
    return defaultAppLauncher()(env);
  });
  std::string error;
  ASSERT_TRUE(runner->start(&error)) << error;
  std::string printed = out.str();
  EXPECT_EQ(printed.find("(still loading…)"), std::string::npos) << printed;
  EXPECT_NE(lastScreen().find("暂不登录，先看看"), std::string::npos) << printed;
  const std::vector<std::function<std::string()>> steps = {
      [&] { return "type " + numberOf("输入手机号快速登录/注册") + " 13800000000"; },
      [&] { return "tap " + numberOf("获取验证码"); },
      [&] { return "type " + numberOf("输入验证码") + " 1234"; },
      [&] { return "tap " + numberOf("\"登录\""); },
      [&] { return "tap " + numberOf("tab 0 \"消息\""); },
  };
  for (const auto& step : steps) {
    const std::string command = step();
    printed = run(command);
    EXPECT_EQ(printed.find("(still loading…)"), std::string::npos) << command << "\n" << printed;
  }
  EXPECT_NE(lastScreen().find("HomeGroupListView"), std::string::npos) << printed;
  // Both requests are still held: the prints did not outlast them.
  const auto& log = runner->sandbox()->appApi().log();
  EXPECT_FALSE(log.last("client/rapidauditinfo.api"));
  EXPECT_FALSE(log.last(OVSplashView::kLoadPath));
  const auto end = std::chrono::steady_clock::now();
  runner.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - end, std::chrono::seconds(3));
}

// The picture of the advert is for a later start too: a kept home whose
// advert has no picture on disk asks for it at the start, and a web server
// that never sends it (the advert itself answered) holds no print and does
// not keep the session's end waiting.
TEST_F(RunnerAppTest, AnAdvertPictureTheServerNeverSendsHoldsNoPrint) {
  std::string picturePath;
  runner = std::make_unique<Runner>(RunnerOptions{}, out);
  runner->setLauncher([this, &picturePath](const LaunchEnvironment& env) {
    auto& web = runner->sandbox()->web();
    const ns::Value advert = ns::Value::dict(
        {{"id", 7001}, {"imgUrl", env.webBase + "images/splash_7001.png"},
         {"gifUrl", env.webBase + "images/splash_7001_small.png"},
         {"startTime", int64_t{1577836800000}}, {"endTime", int64_t{4102444800000}}});
    picturePath = OVSplashView::imageUrlOf(advert).substr(env.webBase.size() - 1);
    // The answer starts and then stalls until the sandbox stops.
    web.setFault(picturePath, sandbox::Fault{.chunkBytes = 16, .chunkDelay = std::chrono::hours(1)});
    ns::UserDefaults::standard()->setObject(advert, OVSplashView::currentAdvertKey());
    return defaultAppLauncher()(env);
  });
  std::string error;
  ASSERT_TRUE(runner->start(&error)) << error;
  const std::string printed = out.str();
  EXPECT_EQ(printed.find("(still loading…)"), std::string::npos) << printed;
  EXPECT_NE(lastScreen().find("暂不登录，先看看"), std::string::npos) << printed;
  auto& sandbox = *runner->sandbox();
  EXPECT_TRUE(sandbox.appApi().log().waitForCount(1, OVSplashView::kLoadPath));
  EXPECT_TRUE(sandbox.web().log().waitForCount(1, picturePath));
  const auto end = std::chrono::steady_clock::now();
  runner.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - end, std::chrono::seconds(3));
}

TEST_F(RunnerAppTest, NewParentBindsAChildByPhoneAndPasswordAndReachesTheTabBar) {
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  // The code sign-in of a parent without a child leads to binding one.
  run("type " + numberOf("输入手机号快速登录/注册") + " " + sandbox::AppApiServer::kNoChildPhone);
  run("type " + numberOf("输入验证码") + " 1234");
  run("tap " + numberOf("\"登录\""));
  ASSERT_TRUE(waitForScreenText("请输入孩子学号/手机号")) << lastScreen();
  run("type " + numberOf("请输入孩子学号/手机号") + " 15000000003");
  run("type " + numberOf("请输入密码") + " 123456");
  run("tap " + numberOf("绑定已有学生号"));
  ASSERT_TRUE(waitForScreenText("我是林小溪的")) << lastScreen();
  run("tap " + numberOf("\"爸爸\""));
  run("tap " + numberOf("下一步"));
  ASSERT_TRUE(waitForScreenText("个人中心")) << lastScreen();

  auto& api = runner->sandbox()->appApi();
  auto password = api.log().last("v1/parent/verifypassword.vpage");
  ASSERT_TRUE(password);
  EXPECT_EQ(password->param("user_code"), "15000000003");
  EXPECT_TRUE(api.family().isLinked(30003));
  EXPECT_EQ(api.family().callName(30003), "爸爸");
}


// A screen with two buttons that present an image picker, without and with
// editing, and a record of what its picker delegate heard.
class PhotoScreen : public ui::ViewController, public av::ImagePickerControllerDelegate {
 public:
  void viewDidLoad() override {
    setTitle("Photo");
    view()->addSubview(makeButton("Choose", 80, [this] { open(false); }));
    view()->addSubview(makeButton("Choose and edit", 130, [this] { open(true); }));
  }
  void open(bool editing) {
    auto picker = std::make_shared<av::ImagePickerController>();
    picker->allowsEditing = editing;
    picker->pickerDelegate =
        std::dynamic_pointer_cast<av::ImagePickerControllerDelegate>(shared_from_this());
    presentViewController(picker, true);
  }
  void imagePickerControllerDidFinishPickingMediaWithInfo(av::ImagePickerController& picker,
                                                          const ns::Value& info) override {
    auto size = [&](const char* key) {
      auto image = info[key].objectAs<ui::Image>();
      return image ? std::to_string(image->pixelWidth()) + "x" +
                         std::to_string(image->pixelHeight())
                   : std::string("-");
    };
    heard.push_back(size(av::kImagePickerOriginalImage) + " edited " +
                    size(av::kImagePickerEditedImage));
    picker.dismissViewControllerAnimated(true);
  }
  void imagePickerControllerDidCancel(av::ImagePickerController& picker) override {
    heard.push_back("cancel");
    ImagePickerControllerDelegate::imagePickerControllerDidCancel(picker);
  }
  std::vector<std::string> heard;
};

TEST_F(RunnerTest, PickScriptChoosesAFileInThePickerOnScreen) {
  // The checked-in script and a picture made here, side by side.
  const std::string dir = ovtest::makeTempDir("runner-pick");
  ASSERT_FALSE(dir.empty());
  std::filesystem::copy_file(
      std::string(ovtest::sourceDir()) + "/tests/tools/parent/scripts/pick_photo.txt",
      dir + "/pick_photo.txt");
  std::vector<uint8_t> px(48 * 36 * 4, 120);
  ASSERT_TRUE(ns::FileManager::writeAtomically(
      dir + "/photo.png", ui::Image::withPixels(48, 36, std::move(px))->pngData().value()));

  auto screen = std::make_shared<PhotoScreen>();
  auto window = std::make_shared<ui::Window>();
  RunnerOptions options;
  options.virtualClock = true;
  options.script = dir + "/pick_photo.txt";
  runner = std::make_unique<Runner>(options, out);
  runner->setLauncher([screen, window](const LaunchEnvironment&) {
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    return LaunchedApp{};
  });
  ASSERT_TRUE(runner->start());
  std::ifstream script(options.script);
  runner->run(script);

  EXPECT_EQ(screen->heard,
            (std::vector<std::string>{"48x36 edited -", "48x36 edited 48x36", "cancel"}));
  EXPECT_EQ(screen->presentedViewController(), nullptr);
  // The last pick found no picker on screen.
  const std::string printed = out.str();
  EXPECT_NE(printed.find("pick: " + dir + "/photo.png"), std::string::npos);
  EXPECT_NE(printed.find("error: there is no image picker on screen"), std::string::npos);
  EXPECT_EQ(printed.find("error:"), printed.find("error: there is no image picker"));
  runner.reset();
  ovtest::removeTempDir(dir);
}

using QueueHold = ovtest::Latch;

TEST_F(RunnerAppTest, ErrorsReachTheNextScreenPrint) {
  struct Case {
    const char* what;
    RunnerOptions options;
    const char* phone;
    const char* code;  // empty: ask for a code instead of signing in
    std::string shown;
    // The app's completion queue is held when the reply comes, so its hop to
    // the main queue waits (as on a loaded machine). It is let go only once
    // the runner is seen still waiting for the transfer after the reply came:
    // a print that does not wait for the hop is taken with it still held.
    bool holdHop = false;
  };
  const std::string deadApiBase = "http://127.0.0.1:1/";
  RunnerOptions deadApi;
  deadApi.api = deadApiBase;
  const Case cases[] = {
      {"a wrong SMS code", {}, "13800000000", "0000",
       "[pop-up] error \"验证码错误，请重新输入\""},
      {"a dead API", deadApi, "13800000000", "", "[pop-up] error \"请求失败请稍后重试.\""},
      {"a dead API, the reply's hop held", deadApi, "13800000000", "",
       "[pop-up] error \"请求失败请稍后重试.\"", true},
      {"no phone", {}, "", "", "[pop-up] error \""},
  };
  for (const auto& c : cases) {
    runner.reset();
    resetAll();
    out.str("");
    runner = std::make_unique<Runner>(c.options, out);
    runner->setLauncher(defaultAppLauncher());
    ASSERT_TRUE(runner->start()) << c.what;
    ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
    if (*c.phone)
      run("type " + numberOf("输入手机号快速登录/注册") + " " + c.phone);
    std::string printed;
    if (*c.code)
      run("type " + numberOf("输入验证码") + " " + c.code);
    auto hold = std::make_shared<QueueHold>();
    auto arrived = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<dispatch::Timer> poll;
    if (c.holdHop) {
      TNetWorkManager::sharedClient()->completionQueue().async([hold] { hold->wait(); });
      ns::HttpSession::setTransferObserver(
          [arrived, deadApiBase](const ns::HttpRequest& request, const ns::HttpResponse&, double) {
            if (request.url.rfind(deadApiBase, 0) == 0)
              *arrived = true;
          });
      const uint64_t transfers = ns::HttpSession::transferMark();
      // Three looks in a row, so the moment between the reply's arrival and
      // its hand-over to the held queue does not count.
      auto seen = std::make_shared<int>(0);
      poll = dispatch::Timer::scheduled(
          std::chrono::milliseconds(10), true, [hold, arrived, transfers, seen](dispatch::Timer&) {
            *seen = *arrived && ns::HttpSession::transfersPendingSince(transfers) ? *seen + 1 : 0;
            if (*seen >= 3)
              hold->release();
          });
    }
    printed = run("tap " + numberOf(*c.code ? "\"登录\"" : "获取验证码"));
    if (poll)
      poll->invalidate();
    ns::HttpSession::setTransferObserver(nullptr);
    hold->release();
    EXPECT_NE(printed.find(c.shown), std::string::npos) << c.what << "\n" << printed;
  }
}

TEST_F(RunnerAppTest, RegistrationReachesTheClassListOnTheSandboxAlone) {
  std::mutex mu;
  std::vector<std::string> hosts;
  ns::HttpSession::setTransferObserver(
      [&](const ns::HttpRequest& request, const ns::HttpResponse&, double) {
        std::lock_guard lk(mu);
        hosts.push_back(AppConfig::hostOf(request.url));
      });
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  run("type " + numberOf("输入手机号快速登录/注册") + " " + sandbox::AppApiServer::kNoChildPhone);
  run("type " + numberOf("输入验证码") + " 1234");
  run("tap " + numberOf("\"登录\""));
  ASSERT_TRUE(waitForScreenText("绑定新学生号")) << lastScreen();
  std::string printed = run("tap " + numberOf("绑定新学生号"));
  ASSERT_NE(printed.find("找到你的老师"), std::string::npos) << printed;
  run("type " + numberOf("TextField") + " 13900000001");
  printed = run("tap " + numberOf("下一步"));
  EXPECT_NE(printed.find("老师："), std::string::npos) << printed;
  ns::HttpSession::setTransferObserver(nullptr);

  EXPECT_FALSE(runner->sandbox()->registrationApi().log().all().empty());
  std::lock_guard lk(mu);
  EXPECT_FALSE(hosts.empty());
  for (const auto& host : hosts)
    EXPECT_EQ(host, "127.0.0.1");
}

// A new family's road: a phone the sandbox does not know, a new pupil
// registered in a class, the identity chosen, and the tab bar with the child.
TEST_F(RunnerAppTest, ANewPupilsRegistrationEndsOnTheTabBarWithTheChild) {
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  run("type " + numberOf("输入手机号快速登录/注册") + " " + sandbox::AppApiServer::kNoChildPhone);
  run("type " + numberOf("输入验证码") + " 1234");
  run("tap " + numberOf("\"登录\""));
  ASSERT_TRUE(waitForScreenText("绑定新学生号")) << lastScreen();
  run("tap " + numberOf("绑定新学生号"));
  run("type " + numberOf("老师给的号码") + " 13900000001");
  run("tap " + numberOf("下一步"));
  ASSERT_TRUE(waitForScreenText("请选择所在班级和年级")) << lastScreen();
  run("tap " + numberOf("请选择所在班级和年级"));
  run("tap " + numberOf("三年级2班"));
  // The class sheet slides away and uncovers the button.
  ASSERT_TRUE(waitForTappable("下一步")) << lastScreen();
  run("tap " + numberOf("下一步"));
  run("tap " + numberOf("确定加入"));
  ASSERT_TRUE(waitForScreenText("请输入学生真实姓名")) << lastScreen();
  run("type " + numberOf("请输入学生真实姓名") + " 新同学");
  run("tap " + numberOf("下一步"));
  ASSERT_TRUE(waitForScreenText("请设置登录密码")) << lastScreen();
  run("type " + numberOf("输入学生或家长手机号") + " " + sandbox::AppApiServer::kNoChildPhone);
  run("type " + numberOf("请设置登录密码") + " abc123");
  run("type " + numberOf("请再次输入密码") + " abc123");
  run("tap " + numberOf("下一步"));
  ASSERT_TRUE(waitForScreenText("请输入手机接收到的验证码")) << lastScreen();
  run("type " + numberOf("请输入验证码") + " 1234");
  run("tap " + numberOf("下一步"));
  ASSERT_TRUE(waitForScreenText("我是新同学的")) << lastScreen();
  EXPECT_EQ(lastScreen().find("内容没加载出来哦~"), std::string::npos) << lastScreen();
  run("tap " + numberOf("\"妈妈\""));
  run("tap " + numberOf("下一步"));
  ASSERT_TRUE(waitForScreenText("个人中心")) << lastScreen();
  // The app's note that the pupil joined the class covers the tab bar.
  ASSERT_TRUE(waitForScreenText("已成功加入三年级2班")) << lastScreen();
  run("tap " + numberOf("image=closeButton.png"));
  run("tab 3");
  EXPECT_TRUE(waitForScreenText("新同学的个人信息")) << lastScreen();
}

// The QR sign-in has no road in the app: `screen scan` opens it and
// `screen scan CODE` is what its camera reads.
TEST_F(RunnerAppTest, ScanScreenSignsInWithTheCodeItIsFed) {
  ASSERT_NO_FATAL_FAILURE(startOnTheTabBar());
  EXPECT_NE(run("screen scan x").find("no QR camera is running"), std::string::npos);
  run("screen scan");
  ASSERT_TRUE(waitForScreenText("请将二维码放入框内")) << lastScreen();
  run("screen scan https://www.orvanta.com/qrlogin?secret=ovqr-13800000000");
  ASSERT_TRUE(waitForScreenText("是否使用当前账号信息登录？")) << lastScreen();
  run("tap " + numberOf("\"确定\""));
  ASSERT_TRUE(waitForScreenText("个人中心")) << lastScreen();
  auto login = runner->sandbox()->appApi().log().last("v1/parent/twoDimensionCodeLogin.vpage");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->param("secret"), "ovqr-13800000000");
  EXPECT_TRUE(TUserModel::sharedUser()->isLogin());
}

// A message that comes and goes after a command's print gave up waiting for
// the request that brings it (the error of a request answered after the
// print's bound) is printed with the next screen. The answer's hop to the
// main queue is held until the tap's print is out, however long a loaded
// machine takes over that print; then the pop-up comes and goes between
// commands, as when a user pauses.
TEST_F(RunnerAppTest, APopUpThatCameAndWentIsPrintedWithTheNextScreen) {
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  runner->sandbox()->appApi().setFault("v1/user/login/verifycode/get.vpage",
                                       sandbox::Fault{.status = 500}, 1);
  run("type " + numberOf("输入手机号快速登录/注册") + " 13800000000");
  // Let go on every way out of the test, so the app's queue never stays held.
  struct Hold {
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    bool done = false;
    void release() {
      if (!done)
        go.set_value();
      done = true;
    }
    ~Hold() { release(); }
  } hold;
  TNetWorkManager::sharedClient()->completionQueue().async(
      [released = hold.released] { released.wait_for(runner_test::kShowLimit); });
  std::string printed = run("tap " + numberOf("获取验证码"));
  hold.release();
  EXPECT_NE(printed.find("(still loading…)"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("请求失败请稍后重试."), std::string::npos) << printed;
  // The error pop-up shows, then a later status event takes it away.
  auto cameAndWent = [] {
    const std::vector<ui::HudEvent> events = ui::HudLog::events();
    const auto shown = std::find_if(events.begin(), events.end(), [](const ui::HudEvent& e) {
      return e.hud == "status" && e.action == "error";
    });
    return shown != events.end() &&
           std::any_of(shown + 1, events.end(),
                       [](const ui::HudEvent& e) { return e.hud == "status"; });
  };
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil(cameAndWent, runner_test::kShowLimit));
  printed = run("show");
  EXPECT_NE(printed.find("[pop-up] error \"请求失败请稍后重试.\" (shown, gone)"), std::string::npos)
      << printed;
  // Printed once: the next print does not repeat it.
  EXPECT_EQ(run("show").find("(shown, gone)"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(RunnerAppTest, WebPageScriptShowsThePagePlaysItsAudioAndGoesBack) {
  // The script browses from the sign-in screen to the tab bar itself.
  ASSERT_NO_FATAL_FAILURE(startRealApp());
  // A clip long enough to be still playing when the script goes back.
  runner->sandbox()->web().addFile("/audio/demo_1.mp3", sandbox::DemoAudio::encodeTone(440, 30),
                                   "audio/mpeg");
  const std::string all = runFixtureScript("web_page.txt");
  const auto played = all.find("> page 播放");
  const auto back = all.find("> back");
  ASSERT_NE(played, std::string::npos) << all;
  ASSERT_NE(back, std::string::npos) << all;
  const std::string page = all.substr(0, played);
  EXPECT_NE(page.find("page title \"示例页面\""), std::string::npos) << page;
  EXPECT_NE(page.find("page button \"播放\""), std::string::npos) << page;
  EXPECT_NE(page.find("page button \"课本随身听\""), std::string::npos) << page;
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  // The clip downloads and plays within the command's own print.
  const std::string playing = all.substr(played, all.find("> wait", played) - played);
  EXPECT_NE(playing.find("page audio playing \"http://127.0.0.1:"), std::string::npos) << all;
  // What the page says, and its address whole.
  EXPECT_NE(page.find("page text \"示例页面\"\n"), std::string::npos) << page;
  EXPECT_NE(page.find("&env=prod\""), std::string::npos) << page;
  EXPECT_EQ(all.substr(back).find("page audio playing"), std::string::npos) << all;
  EXPECT_EQ(all.substr(back).find("page title"), std::string::npos) << all;
  auto player = QDPlayer::existingPlayer();
  ASSERT_TRUE(player && player->audioShort);
  EXPECT_FALSE(player->audioShort->isPlaying());
}

TEST_F(RunnerAppTest, BridgePageOpensTheTextbookScreenAndBackReturns) {
  // Signed in: the unit list asks for the child's textbook.
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  const std::string all = runFixtureScript("bridge_page.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  const auto tapped = all.find("> page 课本随身听");
  const auto back = all.find("> back");
  ASSERT_NE(tapped, std::string::npos) << all;
  ASSERT_NE(back, std::string::npos) << all;
  const std::string page = all.substr(0, tapped);
  const std::string textbook = all.substr(tapped, back - tapped);
  const std::string after = all.substr(back);
  EXPECT_NE(page.find("page title \"桥接请求\""), std::string::npos) << page;
  EXPECT_NE(page.find("page button \"getAppIsLogin\""), std::string::npos) << page;
  EXPECT_EQ(textbook.find("page title"), std::string::npos) << textbook;
  EXPECT_NE(textbook.find("课本随身听", textbook.find('\n')), std::string::npos) << textbook;
  EXPECT_NE(textbook.find("SelectBookView"), std::string::npos) << textbook;
  EXPECT_NE(after.find("page title \"桥接请求\""), std::string::npos) << after;
}

// On the virtual clock, as the script is meant to run: the tap's wait for a
// double tap ends within the script's `wait`, not while a busy machine is
// still printing the tap (on the real clock the print could already show the
// browser closed).
TEST_F(RunnerAppTest, NoticePageScriptPagesThePicturesClosesTheBrowserAndLeavesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(startRealApp(true));
  const std::string all = runFixtureScript("notice_page.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  // The printed part between a command (the first after `start`) and the next.
  auto after = [&](const std::string& command, const std::string& next, size_t start = 0) {
    const auto from = all.find("> " + command + "\n", start);
    const auto to = all.find("> " + next + "\n", from == std::string::npos ? 0 : from);
    EXPECT_NE(from, std::string::npos) << command;
    return from == std::string::npos ? std::string() : all.substr(from, to - from);
  };
  const std::string page = after("wait 2", "page 查看图片");
  EXPECT_NE(page.find("page title \"通知详情\""), std::string::npos) << page;
  EXPECT_NE(page.find("image=backButton"), std::string::npos) << page;
  EXPECT_EQ(page.find("NavigationBar"), std::string::npos) << page;
  const std::string opened = after("page 查看图片", "wait 1");
  EXPECT_NE(opened.find("text=\"1/3\""), std::string::npos) << opened;
  EXPECT_NE(opened.find("text=\"家长会\""), std::string::npos) << opened;
  const std::string paged = after("scroll 1", "tap 3");
  EXPECT_NE(paged.find("text=\"2/3\""), std::string::npos) << paged;
  EXPECT_NE(paged.find("text=\"座位表\""), std::string::npos) << paged;
  // The tap waits for the double tap to fail; a moment later the browser is gone.
  EXPECT_NE(after("tap 3", "wait 1").find("2/3"), std::string::npos);
  const std::string closed = after("wait 1", "page 直接返回", all.find("> tap 3"));
  EXPECT_EQ(closed.find("OVPhotoBrowser"), std::string::npos) << closed;
  EXPECT_NE(closed.find("page title \"通知详情\""), std::string::npos) << closed;
  EXPECT_NE(after("page 更多通知", "back").find("page title \"更多通知\""), std::string::npos);
  const std::string left = all.substr(all.rfind("> back"));
  EXPECT_EQ(left.find("page title"), std::string::npos) << left;
  EXPECT_NE(left.find("tab 0 \"消息\""), std::string::npos) << left;
}

// A page that goes back through its own history takes the back button: that
// is no failure to go back.
TEST_F(RunnerAppTest, BackThroughAPagesHistoryIsNoError) {
  ASSERT_NO_FATAL_FAILURE(startOnTheTabBar());
  run("push {\"url\":\"pages/notice.html\"}");
  ASSERT_TRUE(waitForScreenText("page title \"通知详情\"")) << lastScreen();
  // The page's request changes nothing on screen: its line says what it asked.
  EXPECT_NE(run("page 逐页返回").find("[page] external.goHome(\"1\")\n"), std::string::npos)
      << out.str();
  run("page 更多通知");
  ASSERT_TRUE(waitForScreenText("page title \"更多通知\"")) << lastScreen();
  const std::string printed = run("back");
  EXPECT_EQ(printed.find("error:"), std::string::npos) << printed;
  EXPECT_TRUE(waitForScreenText("page title \"通知详情\"")) << lastScreen();
}

// A page whose scripts never end (in its head, its body's onload and a
// button) is shown all the same: each script is stopped past the time limit
// with a log line, and the page's bridge answers the next tap.
TEST_F(RunnerAppTest, APageWhoseScriptsNeverEndIsShownAndItsBridgeAnswers) {
  // A short limit keeps the test quick; nothing here is timed.
  struct Restore {
    Restore() { js::Context::setDefaultTimeLimit(0.2); }
    ~Restore() { js::Context::setDefaultTimeLimit(js::Context::kDefaultTimeLimitSeconds); }
  } restore;
  ASSERT_NO_FATAL_FAILURE(startOnTheTabBar());
  const std::string stopped = "[log] script stopped: it ran past the time limit of 0.2 s (";
  auto count = [](const std::string& all, const std::string& line) {
    size_t n = 0;
    for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1))
      ++n;
    return n;
  };
  std::string all = run("push {\"url\":\"pages/endless.html\"}");
  runner_test::untilShown([&] { all += run("wait 0.1"); },
                          [&] { return all.find("page title \"停不下来\"") != std::string::npos; });
  ASSERT_NE(all.find("page title \"停不下来\""), std::string::npos) << all;
  EXPECT_NE(all.find("page text \"这个页面的脚本永远不会结束。\""), std::string::npos) << all;
  EXPECT_EQ(count(all, stopped + runner->sandbox()->web().baseUrl() + "pages/endless.html?"), 2u)
      << all;

  const std::string spun = run("page 再转一圈");
  EXPECT_EQ(count(spun, stopped), 1u) << spun;
  EXPECT_NE(spun.find("page title \"停不下来\""), std::string::npos) << spun;
  const std::string asked = run("page 逐页返回");
  EXPECT_NE(asked.find("[page] external.goHome(\"1\")\n"), std::string::npos) << asked;
  const std::string left = run("back");
  for (const std::string& printed : {all, spun, asked, left})
    EXPECT_EQ(printed.find("error:"), std::string::npos) << printed;
  EXPECT_TRUE(waitForScreenText("tab 0 \"消息\"")) << lastScreen();
}

// Hostile pages on either clock: a looping function called again and again
// (a button, the page audio's progress callback on every tick, a title the
// runner reads at every print) is stopped each time, until the page has hung
// three times in a row: then its scripts are halted until it is loaded again,
// and the app goes on. Zero-delay timers let `wait` end.
class RunnerHostilePageTest : public RunnerAppTest {
 protected:
  static size_t count(const std::string& all, const std::string& line) {
    size_t n = 0;
    for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1))
      ++n;
    return n;
  }
  std::string pageUrl(const std::string& page) {
    return runner->sandbox()->web().baseUrl() + "pages/" + page;
  }
  std::string stoppedLine(const std::string& page) {
    return "[log] script stopped: it ran past the time limit of 0.2 s (" + pageUrl(page);
  }
  std::string haltedLine(const std::string& page) {
    return "[log] scripts halted: stopped at the time limit 3 times in a row, none runs until "
           "the page is loaded again (" +
           pageUrl(page);
  }
  // Pushes the sandbox page `page` and waits until the screen shows `shown`.
  std::string open(const std::string& page, const std::string& shown) {
    std::string all = run("push {\"url\":\"pages/" + page + "\"}");
    runner_test::untilShown([&] { all += run("wait 0.1"); },
                            [&] { return all.find(shown) != std::string::npos; });
    EXPECT_NE(all.find(shown), std::string::npos) << all;
    return all;
  }

  void looping(bool virtualClock) {
    // A short limit keeps the test quick; nothing here is timed.
    struct Restore {
      Restore() { js::Context::setDefaultTimeLimit(0.2); }
      ~Restore() { js::Context::setDefaultTimeLimit(js::Context::kDefaultTimeLimitSeconds); }
    } restore;
    ovtest::Watchdog watchdog(std::chrono::seconds(300), "a hostile page in the runner");
    ASSERT_NO_FATAL_FAILURE(startOnTheTabBar(virtualClock));
    const std::string stopped = stoppedLine("spin.html");
    const std::string halted = haltedLine("spin.html");
    std::string all = open("spin.html", "page title \"转个不停\"");
    // Two stops, a call that ends, two stops: no halt.
    for (const char* command :
         {"page spin", "page spin", "page 逐页返回", "page spin", "page spin"}) {
      const std::string printed = run(command);
      EXPECT_EQ(count(printed, stopped), command == std::string("page spin") ? 1u : 0u)
          << command << "\n"
          << printed;
      EXPECT_NE(printed.find("page title \"转个不停\""), std::string::npos) << printed;
      all += printed;
    }
    EXPECT_NE(all.find("[page] external.goHome(\"1\")\n"), std::string::npos) << all;
    EXPECT_EQ(count(all, halted), 0u) << all;

    // The page audio calls the page's progress callback on every tick: three
    // ticks are stopped, then the page's scripts are halted and the one-second
    // clip plays on to its end.
    std::string ticks = run("page 播放");
    EXPECT_NE(ticks.find("[page] external.playAudio(\""), std::string::npos) << ticks;
    runner_test::untilShown([&] { ticks += run("wait 0.1"); },
                            [&] { return count(ticks, halted) != 0; });
    EXPECT_EQ(count(ticks, stopped), 3u) << ticks;
    EXPECT_EQ(count(ticks, halted), 1u) << ticks;
    const auto start = std::chrono::steady_clock::now();
    const std::string played = run("wait 3");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(count(played, "[log] script"), 0u) << played;
    EXPECT_EQ(played.find("page audio playing"), std::string::npos) << played;
    EXPECT_NE(played.find("page title \"转个不停\""), std::string::npos) << played;
    // Sixty ticks, none stopped: not even half a second of the page's.
    EXPECT_LT(seconds, virtualClock ? 10.0 : 13.0) << played;
    // Its buttons' scripts do not run either.
    const std::string refused = run("page 停止") + run("page 逐页返回") + run("page spin");
    EXPECT_EQ(refused.find("[page] "), std::string::npos) << refused;
    EXPECT_EQ(count(refused, "[log] script"), 0u) << refused;
    all += ticks + played + refused;

    // Loaded again by its own link: a fresh start.
    const std::string again = run("page 再载一次");
    EXPECT_NE(again.find("page title \"转个不停\""), std::string::npos) << again;
    const std::string spun = run("page spin");
    EXPECT_EQ(count(spun, stopped), 1u) << spun;
    const std::string asked = run("page 逐页返回");
    EXPECT_NE(asked.find("[page] external.goHome(\"1\")\n"), std::string::npos) << asked;
    // Back walks the page's history to its first load, then leaves.
    all += again + spun + asked + run("back") + run("back");
    ASSERT_TRUE(waitForScreenText("tab 0 \"消息\"")) << lastScreen();

    // A title that never comes: every print reads it and is stopped, until
    // three in a row halt the page; later prints show it without a title.
    const std::string unread = stoppedLine("spin_title.html");
    std::string titled = open("spin_title.html", "page text \"标题读不出来\"");
    for (int i = 0; i < 10 && count(titled, haltedLine("spin_title.html")) == 0; ++i)
      titled += run("show");
    EXPECT_EQ(count(titled, unread), 3u) << titled;
    EXPECT_EQ(count(titled, haltedLine("spin_title.html")), 1u) << titled;
    for (int i = 0; i < 3; ++i) {
      const std::string shown = run("show");
      EXPECT_EQ(count(shown, "[log] script"), 0u) << "print " << i << "\n" << shown;
      EXPECT_NE(shown.find("page title \"\"\n"), std::string::npos) << shown;
      EXPECT_NE(shown.find("page text \"标题读不出来\""), std::string::npos) << shown;
      all += shown;
    }
    all += titled + run("back");
    EXPECT_TRUE(waitForScreenText("tab 0 \"消息\"")) << lastScreen();
    EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  }

  void zeroDelayTimers(bool virtualClock) {
    ovtest::Watchdog watchdog(std::chrono::seconds(300),
                              "a page's zero-delay timers in the runner");
    ASSERT_NO_FATAL_FAILURE(startOnTheTabBar(virtualClock));
    const auto start = std::chrono::steady_clock::now();
    std::string all = open("zero_timers.html", "page title \"零延时\"");
    const std::string waited = run("wait 3");
    // The timers print nothing: `wait` prints the screen once.
    EXPECT_EQ(count(waited, "--- screen ---"), 1u) << waited;
    EXPECT_NE(waited.find("page title \"零延时\""), std::string::npos) << waited;
    const std::string counted = run("page 计数");
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    long chain = 0, ticks = 0;
    const size_t at = counted.find("[page] external.goHome(\"");
    ASSERT_NE(at, std::string::npos) << counted;
    ASSERT_EQ(std::sscanf(counted.c_str() + at, "[page] external.goHome(\"%ld %ld", &chain, &ticks),
              2)
        << counted;
    if (virtualClock) {
      // Three seconds at one run every 4 ms after the first four.
      EXPECT_GE(chain, 4 + 750) << counted;
      EXPECT_GE(ticks, 4 + 750) << counted;
    }
    // Never more often than every 4 ms of the time that passed (on the
    // virtual clock, less than the real time a print takes).
    const double passed = virtualClock ? 3000 + 5000 : ms;
    EXPECT_LE(chain, 5 + static_cast<long>(passed / 4)) << counted;
    EXPECT_LE(ticks, 5 + static_cast<long>(passed / 4)) << counted;
    all += waited + counted + run("back");
    EXPECT_TRUE(waitForScreenText("tab 0 \"消息\"")) << lastScreen();
    EXPECT_EQ(all.find("error:"), std::string::npos) << all;
    // The timers are the web view's own workings: the one page line is the
    // page's call to the app.
    EXPECT_EQ(all.find("__ovHost"), std::string::npos) << all.substr(0, 4000);
    EXPECT_EQ(count(all, "[page] "), 1u) << all.substr(0, 4000);
  }
};

TEST_F(RunnerHostilePageTest, ALoopingFunctionIsStoppedOnEveryCallOnTheVirtualClock) {
  looping(true);
}

TEST_F(RunnerHostilePageTest, ALoopingFunctionIsStoppedOnEveryCallOnTheRealClock) {
  looping(false);
}

TEST_F(RunnerHostilePageTest, ZeroDelayTimersLetAWaitEndOnTheVirtualClock) {
  zeroDelayTimers(true);
}

TEST_F(RunnerHostilePageTest, ZeroDelayTimersKeepTheirPaceOnTheRealClock) {
  zeroDelayTimers(false);
}

// A text of a page's script with a lone UTF-16 surrogate reaches the app
// whole, the surrogate as U+FFFD: the page's title, a share request's JSON,
// a call's argument.
TEST_F(RunnerAppTest, APagesTextsWithALoneSurrogateArriveWhole) {
  ASSERT_NO_FATAL_FAILURE(startOnTheTabBar());
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  run("push {\"url\":\"pages/surrogates.html\"}");
  ASSERT_TRUE(waitForScreenText("page text \"半个字\"")) << lastScreen();
  EXPECT_NE(lastScreen().find("page title \"半个" + r + "字\"\n"), std::string::npos)
      << lastScreen();
  const std::string shared = run("page 分享");
  EXPECT_NE(shared.find("[page] external.shareMethod(\"{\\\"type\\\":\\\"SHOW_NATIVE_BUTTON\\\","
                        "\\\"title\\\":\\\"分享" +
                        r + "尾\\\",\\\"url\\\":\\\"u\\\"}\")\n"),
            std::string::npos)
      << shared;
  const std::string left = run("page 回去");
  EXPECT_NE(left.find("[page] external.goHome(\"A" + r + "B\")\n"), std::string::npos) << left;
  for (const std::string& printed : {shared, left})
    EXPECT_EQ(printed.find("error:"), std::string::npos) << printed;
}

// A page whose bytes break UTF-8 prints one U+FFFD for each maximal broken
// part, in its title and its text, as a browser shows it.
TEST_F(RunnerAppTest, APagesBrokenBytesPrintOneReplacementPerBrokenPart) {
  ASSERT_NO_FATAL_FAILURE(startOnTheTabBar());
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  run("push {\"url\":\"pages/broken_bytes.html\"}");
  ASSERT_TRUE(waitForScreenText("page text \"断字页\"")) << lastScreen();
  const std::string shown = lastScreen();
  for (const std::string& line : {"page title \"A" + r + "xB\"\n", "page text \"C" + r + "D\"\n",
                                  "page text \"E" + r + r + "F\"\n"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
  EXPECT_EQ(shown.find("\\x"), std::string::npos) << shown;
}

// A page that calls the bridge in a loop prints each call once with the
// count of the rest, and caps its many different calls; a page with more
// links than a print shows lists the first ones and how to reach the others.
TEST_F(RunnerAppTest, APageThatFloodsPrintsFoldedCallsAndCappedLinks) {
  ASSERT_NO_FATAL_FAILURE(startOnTheTabBar());
  // Far more links than a print lists (forty lines); a page ten times larger
  // took a loaded machine over a minute to load.
  constexpr int kLinks = 5000;
  // Equal calls in one command: under a sanitizer each call is many times
  // slower, and 100,000 of them ran past the page's script time limit (the
  // thread sanitizer's, and the address sanitizer's on a loaded machine).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr int kSame = 10000;
#else
  constexpr int kSame = 100000;
#endif
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>洪水</title></head><body>"
      "<button onclick=\"for (var i = 0; i < " +
      std::to_string(kSame) + "; i++) external.goHome('1')\">同一句</button>"
      "<button onclick=\"for (var i = 0; i < 3000; i++) external.goHome(String(i))\">每句不同"
      "</button>";
  for (int i = 0; i < kLinks; ++i)
    page += "<a id=\"l" + std::to_string(i) + "\" href=\"#\"" +
            (i == kLinks - 1 ? " onclick=\"external.goHome('0')\"" : "") + ">链接" +
            std::to_string(i) + "</a>";
  page += "</body></html>";
  runner->sandbox()->web().addFile("pages/flood.html", page, "text/html; charset=utf-8");
  auto count = [](const std::string& all, const std::string& line) {
    size_t n = 0;
    for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1))
      ++n;
    return n;
  };

  run("push {\"url\":\"pages/flood.html\"}");
  ASSERT_TRUE(waitForScreenText("page title \"洪水\"")) << lastScreen();
  // Forty lines of buttons and links, then what is left and how to reach it.
  const std::string shown = lastScreen();
  EXPECT_EQ(count(shown, "page button \""), 2u) << shown;
  // Every `page link` line names a link: the count of the rest is no such line.
  EXPECT_EQ(count(shown, "page link "), 38u);
  const auto last = shown.find("page link \"链接37\" #l37\n");
  const auto more = shown.find(
      "(4962 more buttons and links not listed; page TEXT or page #ID taps one)\n");
  ASSERT_NE(more, std::string::npos) << shown.substr(0, 4000);
  EXPECT_EQ(shown.find_first_not_of(' ', shown.find('\n', last) + 1), more);
  for (const std::string& command : {std::string("page 链接4999"), std::string("page #l4999")}) {
    const std::string tapped = run(command);
    EXPECT_NE(tapped.find("[page] external.goHome(\"0\")\n"), std::string::npos) << command;
  }

  // One command of 100,000 equal calls: one line, and the count of the rest.
  const std::string same = withoutLogLines(run("page 同一句"));
  EXPECT_EQ(count(same, "[page] external.goHome(\"1\")\n"), 1u);
  EXPECT_NE(same.find("[page] (" + std::to_string(kSame - 1) +
                      " repeats of the calls above left out)\n--- screen ---"),
            std::string::npos)
      << same.substr(0, 2000);
  // The next command prints its first call again.
  EXPECT_EQ(count(run("page 同一句"), "[page] external.goHome(\"1\")\n"), 1u);
  // 3,000 different calls: the first thousand, then their count.
  const std::string different = withoutLogLines(run("page 每句不同"));
  EXPECT_EQ(count(different, "[page] external.goHome(\""), 1000u);
  EXPECT_NE(different.find("[page] external.goHome(\"999\")\n[page] (2000 more different "
                           "calls left out: a command prints at most 1000)\n"),
            std::string::npos)
      << different.substr(different.size() > 3000 ? different.size() - 3000 : 0);
  EXPECT_EQ(different.find("error:"), std::string::npos);
}

TEST_F(RunnerAppTest, ADemoPageOpensTheCustomerServiceAndItsRatingIsSent) {
  ASSERT_NO_FATAL_FAILURE(startOnTheTabBar());

  run("push {\"url\":\"pages/demo.html\"}");
  ASSERT_TRUE(waitForScreenText("page button \"在线客服\"")) << lastScreen();
  std::string printed = run("page 在线客服");
  ASSERT_NE(printed.find("page title \"在线客服\""), std::string::npos) << printed;
  run("page 结束会话");

  // The back button shows the rating over the page; no error is reported.
  printed = run("back");
  EXPECT_EQ(printed.find("error:"), std::string::npos) << printed;
  ASSERT_NE(printed.find("您的问题解决了吗？"), std::string::npos) << printed;
  printed = run("tap " + numberOf("未解决"));
  ASSERT_NE(printed.find("您对在线客服的评价为："), std::string::npos) << printed;
  printed = run("tap " + numberOf("\"不满意\""));
  ASSERT_NE(printed.find("提交评价"), std::string::npos) << printed;
  run("tap " + numberOf("回答不及时"));
  printed = run("tap " + numberOf("其他"));
  // The grade and both reasons show selected.
  size_t selected = 0;
  for (auto at = printed.find(" selected #"); at != std::string::npos;
       at = printed.find(" selected #", at + 1))
    ++selected;
  EXPECT_EQ(selected, 3u) << printed;
  run("tap " + numberOf("提交评价"));
  ASSERT_TRUE(waitForScreenText("[pop-up] success \"提交评价成功\"")) << lastScreen();
  EXPECT_NE(lastScreen().find("page title \"示例页面\""), std::string::npos) << lastScreen();

  auto sent = runner->sandbox()->web().log().last("redirector/onlinecsm/evaluate.vpage");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->param("soid"), "soid_20261213");
  EXPECT_EQ(sent->param("solveProblem"), "0");
  EXPECT_EQ(sent->param("satisfactionId"), "2");
  EXPECT_EQ(sent->param("reason2"), "1");
  EXPECT_EQ(sent->param("reason0"), "1");
  EXPECT_EQ(sent->param("reason1"), "0");
}

TEST_F(RunnerAppTest, OfficialAccountScriptShowsTheFeedAndOpensAnArticle) {
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  const std::string all = runFixtureScript("official_account.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  const auto at = [&](const std::string& command) {
    const auto from = all.find("> " + command + "\n", all.find("> push"));
    const auto to = all.find("\n> ", from + 1);
    EXPECT_NE(from, std::string::npos) << command;
    return from == std::string::npos ? std::string() : all.substr(from, to - from);
  };
  // Newest bundle first, the offline one left out, scrolled to the end.
  const std::string feed = at("wait 2");
  EXPECT_NE(feed.find("text=\"Orvanta\""), std::string::npos) << feed;
  EXPECT_NE(feed.find("sections=2 rows=5 offset=(0,50)"), std::string::npos) << feed;
  const auto newest = feed.find("text=\"2025-01-10\"");
  const auto older = feed.find("text=\"2024-09-02\"");
  EXPECT_NE(newest, std::string::npos) << feed;
  EXPECT_LT(newest, older) << feed;
  EXPECT_NE(feed.find("text=\"寒假阅读书单\""), std::string::npos) << feed;
  EXPECT_EQ(feed.find("已下线的文章"), std::string::npos) << feed;
  EXPECT_NE(at("tap 5").find("page title \"如何陪孩子读英语\""), std::string::npos) << all;
  const std::string left = all.substr(all.rfind("> back"));
  EXPECT_EQ(left.find("page title"), std::string::npos) << left;
  EXPECT_NE(left.find("text=\"2024-09-02\""), std::string::npos) << left;
}

TEST_F(RunnerAppTest, PaymentScriptPaysShowsThePaidResultAndGoesHome) {
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  const std::string all = runFixtureScript("payment.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  const auto paid = all.find("> page 支付");
  const auto opened = all.find("> open ");
  const auto home = all.rfind("> tap 2");
  ASSERT_NE(paid, std::string::npos) << all;
  ASSERT_NE(opened, std::string::npos) << all;
  ASSERT_NE(home, std::string::npos) << all;
  // The page's order went to the sandbox and WeChat got its signed request.
  const std::string pay = all.substr(paid, opened - paid);
  EXPECT_NE(pay.find("[svc] wechat.sendPayReq {"), std::string::npos) << pay;
  EXPECT_NE(pay.find("prepayId: \"wx1412000000000000000000001\""), std::string::npos) << pay;
  EXPECT_NE(pay.find("sign: \"***\""), std::string::npos) << pay;
  // WeChat's success: the paid result screen over the page, no navigation bar.
  const std::string result = all.substr(opened, home - opened);
  EXPECT_NE(result.find("text=\"支付结果\""), std::string::npos) << result;
  EXPECT_NE(result.find("image=pay_success.png"), std::string::npos) << result;
  EXPECT_NE(result.find("text=\"支付成功，您购买的服务已开通。\""), std::string::npos) << result;
  EXPECT_NE(result.find("title=\"查看详情\" #1"), std::string::npos) << result;
  EXPECT_NE(result.find("title=\"返回首页\" #2"), std::string::npos) << result;
  EXPECT_EQ(result.find("NavigationBar"), std::string::npos) << result;
  EXPECT_EQ(result.find("page title"), std::string::npos) << result;
  // "返回首页": the tab's first screen, the page gone too.
  const std::string left = all.substr(home);
  EXPECT_EQ(left.find("支付结果"), std::string::npos) << left;
  EXPECT_EQ(left.find("page title"), std::string::npos) << left;
  EXPECT_NE(left.find("tab 0 \"消息\" (selected)"), std::string::npos) << left;
}

// `peer` speaks through the embedded sandbox's class teacher only.
TEST_F(RunnerTest, PeerNeedsTheEmbeddedImServerAndAText) {
  startTestApp();
  EXPECT_NE(run("peer").find("error: usage: peer TEXT"), std::string::npos);
  EXPECT_NE(run("peer 大家好").find("the class teacher says \"大家好\""), std::string::npos)
      << out.str();
  EXPECT_EQ(runner->sandbox()->teacher().sentCount(), 1u);
  runner.reset();

  RunnerOptions options;
  options.im = "http://127.0.0.1:9/quillon/server.json";
  startTestApp(true, options);
  EXPECT_NE(run("peer 大家好").find("error: peer needs the embedded sandbox's IM server"),
            std::string::npos)
      << out.str();
}

TEST_F(RunnerTest, PageCommandNeedsAWebPageAndAnElement) {
  startTestApp();
  EXPECT_NE(run("page").find("error: usage: page TEXT"), std::string::npos);
  EXPECT_NE(run("page 播放").find("error: there is no web page on screen"), std::string::npos);
}

// The textbook selection on its own, opened as the unit list will open it,
// for a signed-in parent whose child reads the grade 1 "BK_E101".
class RunnerSelectBookTest : public RunnerAppTest {
 protected:
  void startSelectBook() {
    startScreen(30002, [] {
      auto screen = std::make_shared<SelectBookViewController>();
      screen->iGrade = 1;
      screen->strCurrentBookID = "BK_E101";
      return screen;
    });
  }
};

TEST_F(RunnerSelectBookTest, ListsTheGradesBooksSwitchesGradeAndChangesTheBook) {
  startSelectBook();
  ASSERT_TRUE(waitForScreenText("English 1B")) << lastScreen();
  EXPECT_NE(lastScreen().find("课本选择"), std::string::npos);
  EXPECT_NE(lastScreen().find("(下册)"), std::string::npos);
  EXPECT_EQ(lastScreen().find("六年级"), std::string::npos);  // the drop-down is closed

  run("tap " + numberOf("title=\"一年级\""));
  ASSERT_TRUE(waitForScreenText("六年级")) << lastScreen();
  run("wait 0.3");  // open once the slide has ended
  run("tap " + numberOf("title=\"三年级\""));
  ASSERT_TRUE(waitForScreenText("English 3B")) << lastScreen();
  run("wait 0.3");  // the drop-down slides away
  EXPECT_EQ(lastScreen().find("English 1A"), std::string::npos);
  EXPECT_EQ(lastScreen().find("六年级"), std::string::npos) << lastScreen();

  run("tap " + numberOf("英语（三年级下册）"));
  bool closed = run("show").find("课本选择") == std::string::npos;
  runner_test::untilShown(
      [&] { closed = run("wait 0.1").find("课本选择") == std::string::npos; },
      [&] { return closed; });
  EXPECT_TRUE(closed) << lastScreen();
  EXPECT_EQ(runner->sandbox()->appApi().log().last("v1/user/selfstudy/book/update.vpage")->param(
                "book_id"),
            "BK_E302");
}

// The camera screen, opened as the photo panel will open it, with a stand-in
// panel that pushes the crop screen for each picture, whose answers close the
// camera's stack or go back to the camera.
class CameraPanelStandIn : public KXNavigationControllerDelegate,
                           public RZCropViewControllerDelegate,
                           public std::enable_shared_from_this<CameraPanelStandIn> {
 public:
  void didTakePicture(KXNavigationController& nav, const std::shared_ptr<ui::Image>& image) override {
    auto crop = std::make_shared<RZCropViewController>();
    crop->isVertical = crop->bCameraSearch = crop->isFromHomeWork = true;
    crop->delegate = shared_from_this();
    crop->setImage(image);
    nav.pushViewController(crop, false);
    camera = std::static_pointer_cast<KXNavigationController>(nav.shared_from_this());
    ++pictures;
  }
  void cropViewController(RZCropViewController&, const std::shared_ptr<ui::Image>&) override {
    if (auto nav = camera.lock())
      nav->dismissViewControllerAnimated(true);
  }
  void cropViewControllerDidCancel(RZCropViewController&) override {
    if (auto nav = camera.lock())
      nav->popViewControllerAnimated(false);
  }
  std::weak_ptr<KXNavigationController> camera;
  int pictures = 0;
};

class RunnerCameraTest : public RunnerAppTest {
 protected:
  void SetUp() override {
    RunnerAppTest::SetUp();
    av::resetCamera();
  }
  void TearDown() override {
    RunnerAppTest::TearDown();
    av::resetCamera();
  }
  void startCamera() {
    RunnerOptions options;
    options.virtualClock = true;
    runner = std::make_unique<Runner>(options, out);
    runner->setLauncher([keep = app, panel = panel](const LaunchEnvironment&) {
      keep->window = std::make_shared<ui::Window>();
      auto home = std::make_shared<ui::ViewController>();
      keep->window->setRootViewController(home);
      keep->window->makeKeyAndVisible();
      auto nav = std::make_shared<KXNavigationController>();
      nav->isVertical = true;
      nav->kxNaigationDelegate = panel;
      nav->bundleName = kTakeMediaBundleName;
      nav->showCameraWithParentController(*home);
      return LaunchedApp{};
    });
    std::string error;
    ASSERT_TRUE(runner->start(&error)) << error;
  }
  // Once the shutter takes a tap (it is off while a picture is taken and for
  // a while after), taps it and lets the picture arrive: it is made on the
  // capture thread in real time, whatever the clock.
  void shoot() {
    const int before = panel->pictures;
    ASSERT_TRUE(waitForTappable("btn_camera_ver.png")) << lastScreen();
    run("tap " + numberOf("btn_camera_ver.png"));
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return panel->pictures > before; }));
  }
  std::shared_ptr<CameraPanelStandIn> panel = std::make_shared<CameraPanelStandIn>();
};

TEST_F(RunnerCameraTest, ShutterTakesThePictureAndTheCropScreenFollows) {
  startCamera();
  ASSERT_TRUE(waitForScreenText("竖屏拍照，保证文字竖直")) << lastScreen();
  ASSERT_TRUE(waitForTappable("btn_camera_ver.png")) << lastScreen();
  // The capture the tap starts is waited for: its print shows the crop screen,
  // or, on a machine too slow for the print's bound (the thread sanitizer on
  // a loaded machine), says that it gave up waiting, and a later print shows it.
  const std::string tapped = run("tap " + numberOf("btn_camera_ver.png"));
  if (tapped.find("确认上传") == std::string::npos) {
    EXPECT_NE(tapped.find("(still loading…)"), std::string::npos) << tapped;
    ASSERT_TRUE(waitForScreenText("确认上传")) << lastScreen();
  }
  ASSERT_EQ(panel->pictures, 1);
  EXPECT_NE(lastScreen().find("重拍"), std::string::npos) << lastScreen();

  // Back to the camera; once the shutter listens again, a confirmed crop
  // closes the camera's stack.
  run("tap " + numberOf("重拍"));
  ASSERT_TRUE(waitForScreenText("竖屏拍照，保证文字竖直")) << lastScreen();
  shoot();
  ASSERT_TRUE(waitForTappable("确认上传")) << lastScreen();
  run("tap " + numberOf("确认上传"));
  run("wait 1");
  EXPECT_EQ(lastScreen().find("确认上传"), std::string::npos) << lastScreen();
  EXPECT_EQ(lastScreen().find("竖屏拍照"), std::string::npos) << lastScreen();
}

// The photo panel, which the homework-share page will open, opens with
// `screen photos MAX` over the first screen: a photo from the album and one
// through the camera (under its first-use cover) join the strip through the
// crop screen, the thumbnail opens the browser, a full strip only toasts, and
// 上传 hands the strip to the owner, which closes the panel.
TEST_F(RunnerAppTest, PhotoPanelScriptFillsTheStripFromAlbumAndCameraAndHandsItOver) {
  RunnerOptions options;
  options.virtualClock = true;
  // Pictures named in the script are read beside it.
  options.script = std::string(ovtest::fixturesDir()) + "/runner/photo_panel.txt";
  runner = std::make_unique<Runner>(options, out);
  runner->setLauncher(defaultAppLauncher());
  std::string error;
  ASSERT_TRUE(runner->start(&error)) << error;
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  EXPECT_NE(run("screen photos two").find("error: usage: screen photos [MAX]"), std::string::npos);

  const std::string all = runFixtureScript("photo_panel.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  // The output from the script line `from` (found after the line `after`)
  // to the next line `to`.
  auto part = [&](const std::string& after, const std::string& from, const std::string& to) {
    const auto start = all.find("> " + from, all.find("> " + after));
    const auto end = all.find("> " + to, start + 1);
    EXPECT_NE(start, std::string::npos) << from;
    return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
  };
  const std::string opened = part("screen", "screen photos 2", "#");
  for (const char* text : {"MediaTakePicView", "title=\"取消\" #1", "title=\"上传\" #2",
                           "text=\"请上传图片\"", "title=\"从相册选择\" #4", "title=\"拍照\" #5"})
    EXPECT_NE(opened.find(text), std::string::npos) << text << "\n" << opened;
  // Nothing of the first screen under the panel is numbered.
  EXPECT_EQ(opened.find("获取验证码\" background=color(#5a70d6) #"), std::string::npos) << opened;
  const std::string picked = part("# 从相册选择", "pick ../../../resources/meizi.jpg", "tap 2");
  EXPECT_NE(picked.find("title=\"确认上传\""), std::string::npos) << picked;
  const std::string added = part("pick ../../../resources/meizi.jpg", "tap 2", "# The thumbnail");
  EXPECT_NE(added.find("tag=3000 image=750x1125"), std::string::npos) << added;
  EXPECT_NE(added.find("image=TakeMedia.bundle/select_close #5"), std::string::npos) << added;
  EXPECT_EQ(added.find("请上传图片"), std::string::npos) << added;
  const std::string browser = part("# The thumbnail", "tap 4", "tap 4\n");
  EXPECT_NE(browser.find("text=\"1/1\""), std::string::npos) << browser;
  EXPECT_NE(browser.find("image=ms_back_white.png #4\n"), std::string::npos) << browser;
  const std::string camera = part("# 拍照", "wait 1", "tap 1");
  EXPECT_NE(camera.find("竖屏拍照，保证文字竖直"), std::string::npos) << camera;
  EXPECT_NE(camera.find("    Button (0,0,375,667) #1\n"), std::string::npos) << camera;
  // Under the cover, nothing of the camera is numbered; without it, the
  // preview takes a tap (to focus), and the invisible buttons over the album
  // and close icons are numbered (the icons under them are not).
  EXPECT_EQ(camera.find("btn_camera_ver.png #"), std::string::npos) << camera;
  const std::string uncovered = part("# 拍照", "tap 1", "#");
  for (const char* text :
       {"    View (0,0,375,667) #1\n", "background=TakeMedia.bundle/btn_camera_photo.png\n",
        "Button (0,0,50,50) #2\n", "image=TakeMedia.bundle/btn_camera_ver.png #3\n",
        "background=TakeMedia.bundle/btn_camera_close\n", "Button (325,0,50,50) #4\n"})
    EXPECT_NE(uncovered.find(text), std::string::npos) << text << "\n" << uncovered;
  EXPECT_NE(part("# The camera", "pick ../../../resources/touch_focus_x.png", "tap 2")
                .find("title=\"重拍\""),
            std::string::npos);
  EXPECT_NE(part("# Two photos", "tap 9", "#").find("detail=\"最多只能上传2张照片\""),
            std::string::npos);
  const std::string sent = all.substr(all.find("> tap 2", all.find("> # The first")));
  EXPECT_NE(sent.find("photo panel: 1 photo(s) handed over: 750x750"), std::string::npos) << sent;
  EXPECT_EQ(lastScreen().find("MediaTakePicView"), std::string::npos) << lastScreen();
}

// The checked-in walk: signed in, tab 3, the settings, sign out.
TEST_F(RunnerAppTest, PersonalCentreScriptSignsOutToTheLoginScreen) {
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  const std::string all = runFixtureScript("personal_centre.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  const std::string centre = all.substr(all.find("> wait 1"));
  EXPECT_NE(centre.find("text=\"我的订单（2）\""), std::string::npos) << centre;
  EXPECT_NE(centre.find("text=\"林小雨妈妈\""), std::string::npos) << centre;
  EXPECT_NE(all.find("text=\"确定退出此账号吗？\""), std::string::npos) << all;
  const std::string out = all.substr(all.rfind("> tap 4"));
  EXPECT_NE(out.find("quit_click"), std::string::npos) << out;
  EXPECT_NE(out.find("placeholder=\"输入验证码\""), std::string::npos) << out;
  EXPECT_EQ(out.find("个人中心"), std::string::npos) << out;
  EXPECT_FALSE(TUserModel::sharedUser()->isLogin());
}

// Browsing without an account: the name line and every account row lead to
// the in-app login screen.
TEST_F(RunnerAppTest, PersonalCentreSignedOutLeadsToSignIn) {
  ASSERT_NO_FATAL_FAILURE(startOnTheTabBar());
  run("tab 3");
  ASSERT_TRUE(waitForScreenText("登录/注册")) << lastScreen();
  for (const char* entry : {"登录/注册", "我的订单（0）", "常见问题与解答", "\"设置\""}) {
    SCOPED_TRACE(entry);
    const std::string printed = run("tap " + numberOf(entry));
    EXPECT_NE(printed.find("o_qjW9z9QR"), std::string::npos) << printed;
    EXPECT_NE(printed.find("获取验证码"), std::string::npos) << printed;
    run("back");
    ASSERT_TRUE(waitForScreenText("登录/注册")) << lastScreen();
  }
}

// Signed in: the avatar from the album is uploaded, a child without a call
// name opens the identity screen, the orders, questions and child pages open,
// and the about page shows the version line.
TEST_F(RunnerAppTest, PersonalCentreAvatarChildrenAndPages) {
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  run("type " + numberOf("输入手机号快速登录/注册") + " 13800000000");
  run("type " + numberOf("输入验证码") + " 1234");
  run("tap " + numberOf("\"登录\""));
  run("tab 3");
  ASSERT_TRUE(waitForScreenText("我的订单（2）")) << lastScreen();

  run("tap " + numberOf("ImageView (15,12,52,52)"));
  run("tap " + numberOf("\"从相册选择\""));
  run("wait 0.5");
  const std::string picked =
      run("pick " + std::string(ovtest::sourceDir()) + "/resources/meizi.jpg");
  EXPECT_EQ(picked.find("error:"), std::string::npos) << picked;
  ASSERT_TRUE(waitForScreenText("修改头像成功")) << lastScreen();
  auto uploads = runner->sandbox()->appApi().uploads();
  ASSERT_FALSE(uploads.empty());
  EXPECT_EQ(uploads.back().filename, "avatar.jpg");
  EXPECT_EQ(TUserModel::sharedUser()->userInfo()["img_url"].description(), uploads.back().url);

  // 林小山 has no call name yet: the identity screen; back, then 林小雨 switches.
  run("tap " + numberOf("text=\"林小山\""));
  ASSERT_TRUE(waitForScreenText("我是林小山的")) << lastScreen();
  run("back");
  ASSERT_TRUE(waitForScreenText("我的订单（2）")) << lastScreen();
  EXPECT_NE(run("tap " + numberOf("text=\"林小雨\"")).find("add_child_switch"),
            std::string::npos);

  struct Page {
    const char* row;
    const char* shows;
  };
  const Page pages[] = {
      {"林小雨的个人信息", "page title \"孩子的个人信息\""},
      {"我的订单（2）", "page title \"我的订单\""},
      {"常见问题与解答", "page title \"常见问题与解答\""},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.row);
    run("tap " + numberOf(p.row));
    EXPECT_TRUE(waitForScreenText(p.shows)) << lastScreen();
    run("back");
    ASSERT_TRUE(waitForScreenText("我的订单（2）")) << lastScreen();
  }

  run("tap " + numberOf("\"设置\""));
  ASSERT_TRUE(waitForScreenText("退出登录")) << lastScreen();
  run("tap " + numberOf("关于我们"));
  EXPECT_TRUE(waitForScreenText("text=\"OrvantaPellucina V")) << lastScreen();
}

// Signed in on a fresh home, a tapped "新作业" notification opens the demo
// child's feed with its cards; pulling up at the end loads the second page.
TEST_F(RunnerAppTest, FeedScriptOpensTheChildsCardsAndPullsUpTheSecondPage) {
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  const std::string all = runFixtureScript("feed.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  const auto pushed = all.find("> push");
  const auto pulled = all.find("> scroll");
  ASSERT_NE(pushed, std::string::npos) << all;
  ASSERT_NE(pulled, std::string::npos) << all;
  const std::string feed = all.substr(pushed, pulled - pushed);
  for (const char* text : {"林小雨的作业动态", "英语作业：Unit 3 听读练习", "sections=10",
                           "RefreshFooter", "上拉加载更多"})
    EXPECT_NE(feed.find(text), std::string::npos) << text << "\n" << feed;
  EXPECT_NE(all.substr(pulled).find("sections=12"), std::string::npos) << all.substr(pulled);
  auto& log = runner->sandbox()->appApi().log();
  EXPECT_EQ(log.count("v1/parent/homework/homeworksDynamicState.vpage"), 2u);
  EXPECT_EQ(log.last("v1/parent/homework/homeworksDynamicState.vpage")->param("time"),
            "1716782400000");
}

// The unit screen, which no road leads to yet, opens with `screen unit`:
// refused before sign-in and for a unit the textbook lacks; the unit's audio
// downloads, its sentences are listed and play, and back leaves it.
TEST_F(RunnerAppTest, UnitScreenScriptDownloadsListsPlaysAndGoesBack) {
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  // Signed out, and for a unit the child's textbook lacks, it is refused.
  EXPECT_NE(run("screen unit").find("error: sign in first"), std::string::npos) << out.str();
  const std::string all = runFixtureScript("unit_screen.txt");
  EXPECT_NE(run("screen unit U99999").find("error: the child's textbook has no unit U99999"),
            std::string::npos)
      << out.str();
  const auto opened = all.find("> screen unit U30102");
  const auto played = all.find("> tap", opened);
  const auto back = all.find("> back");
  ASSERT_NE(opened, std::string::npos) << all;
  ASSERT_NE(played, std::string::npos) << all;
  ASSERT_NE(back, std::string::npos) << all;
  const std::string unit = all.substr(opened, played - opened);
  for (const char* text : {"My classroom", "Lesson 1", "This is my classroom.",
                           "There are forty desks.", "开始播放", "下一课"})
    EXPECT_NE(unit.find(text), std::string::npos) << text << "\n" << unit;
  EXPECT_NE(all.substr(played, back - played).find("暂停"), std::string::npos)
      << all.substr(played, back - played);
  EXPECT_EQ(all.substr(back).find("My classroom"), std::string::npos) << all.substr(back);
  auto& web = runner->sandbox()->web().log();
  EXPECT_EQ(web.count("/audio/U30102_1_1.mp3"), 1u);
  EXPECT_EQ(web.count("/audio/U30102_1_2.mp3"), 1u);
}

// The child-performance tab's "课本随身听" opens the demo child's textbook
// unit list; a group expands, its unit opens and comes back read, "换课本"
// opens the selection and "分享" the share sheet.
TEST_F(RunnerAppTest, TextbookListScriptOpensAUnitTheSelectionAndTheShare) {
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  const std::string all = runFixtureScript("book_listen.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  auto between = [&](const std::string& from, const std::string& to) {
    return printedBetween(all, from, to);
  };
  const std::string list = between("> page 课本随身听", "> tap 5");
  for (const char* text : {"title=\"English 3A\" background=book6.png", "text=\"英语（三年级上册）\"",
                           "text=\"三年级\"", "title=\"换课本\"", "text=\"Module 1 School\"",
                           "text=\"Module 2 Family\"", "title=\"分享\""})
    EXPECT_NE(list.find(text), std::string::npos) << text << "\n" << list;
  EXPECT_NE(between("> tap 5", "> tap 6").find("text=\"My family\""), std::string::npos);
  const std::string unit = between("> tap 6", "> back");
  EXPECT_NE(unit.find("This is my father."), std::string::npos) << unit;
  EXPECT_NE(between("> back", "> tap 2").find("GroupListenCell (0,120,375,60) read"),
            std::string::npos);
  EXPECT_NE(between("> tap 2", "> wait").find("课本选择"), std::string::npos);
  const std::string share = all.substr(all.rfind("> tap 8"));
  EXPECT_NE(share.find("share.presentShareSheet"), std::string::npos) << share;
  EXPECT_NE(share.find("text: \"和孩子一起听课文\""), std::string::npos) << share;
  auto& api = runner->sandbox()->appApi().log();
  auto book = api.last("v1/parent/selfloadbook.vpage");
  ASSERT_TRUE(book);
  EXPECT_EQ(book->param("sid"), "30001");
  EXPECT_EQ(api.count("/v1/parent/selfstudy/share.vpage"), 1u);
}

// Signed in on a fresh home, tab 0 lists the demo class groups with their
// latest-message lines, the extra tabs with their badges and the
// organisation group; the refresh's IM login succeeds, so no error bar
// shows. A pull at the top of the list refreshes it.
TEST_F(RunnerAppTest, MessagesTabScriptListsGroupsAndTabsAndRefreshes) {
  startRealApp(true);
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  const std::string all = runFixtureScript("messages_tab.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  const auto shown = all.find("> show");
  const auto scrolled = all.find("> scroll 1 end");
  const auto pulled = all.find("> scroll 1 top");
  ASSERT_NE(shown, std::string::npos) << all;
  ASSERT_NE(scrolled, std::string::npos) << all;
  ASSERT_NE(pulled, std::string::npos) << all;
  const std::string tab = all.substr(shown, scrolled - shown);
  for (const char* text : {"HomeGroupListView", "三年级2班", "text=\"[有16条新消息][文件]\"",
                           "一年级5班", "家长学堂", "作业动态", "text=\"3\"", "text=\"99+\""})
    EXPECT_NE(tab.find(text), std::string::npos) << text << "\n" << tab;
  EXPECT_NE(all.substr(scrolled, pulled - scrolled).find("三年级家委会"), std::string::npos)
      << all.substr(scrolled, pulled - scrolled);
  EXPECT_EQ(all.find("班群连接失败，请稍后重试"), std::string::npos) << all;
  EXPECT_EQ(QXClient::sharedClient().currentUsername(), "ovp20001");
  // The refresh's request chain ends with the organisation groups; on a
  // loaded machine it may outlast a command's settle bound (the app goes on).
  auto& log = runner->sandbox()->appApi().log();
  EXPECT_TRUE(dispatch::RunLoop::main().runUntil(
      [&] { return log.count("/v1/parent/qsv/chatgroup/list.vpage") >= 2; }));
  EXPECT_EQ(log.count("/v1/parent/qsv/ext_tab_latest.vpage"), 2u);
  EXPECT_EQ(log.count("/v1/parent/qsv/chatgroup/list.vpage"), 2u);
}

// The messages tab's refresh logs in to the IM server on a worker queue and
// the IM client pulls the waiting messages on threads of its own: the
// sign-in's print waits for both, here while the IM server takes a second to
// grant the login's token, and a print that gives up on them (a loaded
// machine) leaves them to the next print.
TEST_F(RunnerAppTest, TheSignInsPrintWaitsForTheImLoginAndItsPull) {
  startRealApp(true);
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  auto& rest = runner->sandbox()->imRest();
  std::string tokenPath = std::string("/") + StartupSettings::kIMAppKeyProduction + "/token";
  std::replace(tokenPath.begin(), tokenPath.end(), '#', '/');
  sandbox::Fault slow;
  slow.delay = std::chrono::milliseconds(1000);
  rest.setFault(tokenPath, slow, 1);
  run("type " + numberOf("输入手机号快速登录/注册") + " 13800000000");
  run("type " + numberOf("输入验证码") + " 1234");
  std::string printed = run("tap " + numberOf("\"登录\""));
  printed += run("wait 2");
  printed += run("show");
  const std::string screen = runner_test::lastScreen(printed);
  EXPECT_NE(screen.find("text=\"[有16条新消息][文件]\""), std::string::npos) << printed;
  EXPECT_EQ(QXClient::sharedClient().currentUsername(), "ovp20001");
  EXPECT_EQ(rest.log().count(tokenPath), 1u);
}

// The main road from a fresh home on the virtual clock, every step a runner
// command: the sign-in, the class group's chat (time rows, cards, a text
// sent and answered, a teacher's text a minute later), the homework feed
// from the notice panel with a recommendation played to its end, and the
// textbook unit list with a unit downloaded, played and marked read.
TEST_F(RunnerAppTest, MainRoadScriptWalksFromSignInToAReadUnit) {
  startRealApp(true);
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  const std::string all = runFixtureScript("main_road.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  EXPECT_EQ(all.find("(still loading"), std::string::npos) << all;
  auto between = [&](const std::string& from, const std::string& to, size_t start = 0) {
    return printedBetween(all, from, to, start);
  };
  // 1. Signed in: the tab bar, and the list's refresh logged in to IM.
  const std::string signedIn = between("> tap 5", "> wait 2");
  for (const char* text : {"HomeGroupListView", "三年级2班", "tab 0 \"消息\" (selected)"})
    EXPECT_NE(signedIn.find(text), std::string::npos) << text << "\n" << signedIn;
  EXPECT_EQ(all.find("班群连接失败，请稍后重试"), std::string::npos) << all;
  EXPECT_EQ(QXClient::sharedClient().currentUsername(), "ovp20001");
  // 2. The class group's chat: its latest messages under time rows, and the
  // older cards, with theirs, once pulled down.
  const std::string chat = between("> tap 2", "> scroll 1 top");
  EXPECT_NE(chat.find("text=\"三年级2班\""), std::string::npos) << chat;
  const auto latest = chatRows(chat);
  EXPECT_GE(std::count(latest.begin(), latest.end(), "T"), 2) << chat;
  ASSERT_FALSE(latest.empty()) << chat;
  EXPECT_EQ(latest.back(), "schedule.txt") << chat;
  const std::string older = between("> scroll 1 top", "> type 11");
  for (const char* card : {"text=\"英语朗读作业已布置\"", "text=\"期中考试安排已发布\"",
                           "text=\"林小雨的朗读作业\"", "title=\"给Ta点赞\""})
    EXPECT_NE(older.find(card), std::string::npos) << card << "\n" << older;
  const auto olderRows = chatRows(older);
  EXPECT_GE(std::count(olderRows.begin(), olderRows.end(), "T"), 2) << older;
  // 3. The sent text: shown as sent in the return key's own print (no
  // spinner), held by the server; the teacher's answer a second later
  // shares its time row, the text said a minute later has its own.
  const std::string sent = between("> return 6", "> wait 1");
  const auto sentRows = chatRows(sent);
  ASSERT_FALSE(sentRows.empty()) << sent;
  EXPECT_EQ(sentRows.back(), "明天几点到校？") << sent;
  EXPECT_EQ(sent.find("ActivityIndicatorView"), std::string::npos) << sent;
  const auto stored = runner->sandbox()->imModel().storedMessages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].from, "ovp20001");
  const std::string peer = between("> peer", "> tap 15");
  const auto peerRows = chatRows(peer);
  const std::vector<std::string> tail = {"明天几点到校？", "收到，谢谢家长的留言！", "T",
                                         "请大家八点前到校"};
  ASSERT_GE(peerRows.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), peerRows.end() - tail.size())) << peer;
  // 4. The notice panel's link: the child's feed with its cards. The first
  // pupil's recordings play (pause or loading on the row), then the row
  // offers play again. The second clip is fetched only once the first has
  // ended, and play comes back only after the last one.
  const std::string feed = between("> tap 15", "> scroll 1 900");
  for (const char* text : {"林小雨的作业动态", "sections=10", "英语作业：Unit 3 听读练习"})
    EXPECT_NE(feed.find(text), std::string::npos) << text << "\n" << feed;
  auto firstPupil = [&](const std::string& printed) {
    const auto row = printed.rfind("text=\"陈一\"");
    const auto end = printed.find('\n', printed.find('\n', row) + 1);
    return row == std::string::npos ? std::string() : printed.substr(row, end - row);
  };
  const auto feedAt = all.find("> scroll 1 900");
  EXPECT_NE(firstPupil(between("> scroll 1 900", "> tap 5", feedAt)).find("image=playerBtn"),
            std::string::npos);
  const std::string playing = firstPupil(between("> tap 5", "> wait 2", feedAt));
  EXPECT_TRUE(playing.find("image=pauseIcon") != std::string::npos ||
              playing.find("playerLoading") != std::string::npos)
      << playing;
  const std::string played = between("> wait 4", "> back");
  EXPECT_NE(firstPupil(played).find("image=playerBtn"), std::string::npos) << played;
  auto& web = runner->sandbox()->web().log();
  EXPECT_EQ(web.count("/audio/rec_30011_1.mp3"), 1u);
  EXPECT_EQ(web.count("/audio/rec_30011_2.mp3"), 1u);
  // Back in the chat, then on the list, and to the child-performance tab.
  const std::string backInChat = between("> back", "> back");
  EXPECT_NE(backInChat.find("QuilChatToolbar"), std::string::npos) << backInChat;
  EXPECT_NE(between("> tab 2", "> wait 1").find("page title \"宝贝表现\""), std::string::npos);
  // 5. and 6. The textbook unit list, a unit downloaded, played and read.
  checkTextbookRoad(all);
}

// Signed in on a fresh home: the messages tab's refresh logs in to the
// sandbox IM server, the demo class group opens its chat with its cards, a
// text sent with `return` reaches the server, the teacher's reply and `peer`
// text arrive in the chat, the notice panel's link opens the homework feed,
// and back returns to the chat, then to the list with the latest text.
TEST_F(RunnerAppTest, ClassChatScriptOpensTheGroupChatAndMeetsTheTeacher) {
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  const std::string all = runFixtureScript("class_chat.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  auto between = [&](const std::string& from, const std::string& to) {
    return printedBetween(all, from, to);
  };
  // 1. The list, logged in to the IM server, no error bar.
  const std::string list = between("> show", "> tap 2");
  EXPECT_NE(list.find("\"Pellucina\""), std::string::npos) << list;
  EXPECT_NE(list.find("三年级2班"), std::string::npos) << list;
  EXPECT_EQ(all.find("班群连接失败，请稍后重试"), std::string::npos) << all;
  EXPECT_EQ(QXClient::sharedClient().currentUsername(), "ovp20001");
  // 2. The group's chat: its title, its latest messages under time rows,
  // the notice panel and the input bar.
  const std::string chat = between("> tap 2", "> type 12");
  for (const char* text : {"class_chat_click", "text=\"三年级2班\"", "QuilMessageTimeCell",
                           "查看今日3条动态", "输入新消息"})
    EXPECT_NE(chat.find(text), std::string::npos) << text << "\n" << chat;
  // 3. The typed text goes with the return key: its row, and the server
  // holds it.
  const std::string sent = between("> return 6", "> wait 2");
  for (const char* text : {"text=\"明天几点到校？\"", "class_chat_talk"})
    EXPECT_NE(sent.find(text), std::string::npos) << text << "\n" << sent;
  const auto stored = runner->sandbox()->imModel().storedMessages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].from, "ovp20001");
  // 4. The teacher's reply a second later, and its text on demand, in the chat.
  EXPECT_NE(between("> wait 2", "> peer").find("text=\"收到，谢谢家长的留言！\""), std::string::npos)
      << all;
  const std::string peer = between("> peer", "> tap 17");
  EXPECT_NE(peer.find("the class teacher says \"请大家八点前到校\""), std::string::npos) << peer;
  EXPECT_NE(peer.substr(peer.find("--- screen")).find("text=\"请大家八点前到校\""),
            std::string::npos)
      << peer;
  // 5. The panel's link opens the child's homework feed with its cards.
  const std::string feed = between("> tap 17", "> back");
  EXPECT_NE(feed.find("林小雨的作业动态"), std::string::npos) << feed;
  EXPECT_NE(feed.find("sections=10"), std::string::npos) << feed;
  // 6. Back returns to the chat, and again to the list with the latest text.
  const std::string backToChat = between("> back", "> back");
  EXPECT_NE(backToChat.find("text=\"三年级2班\""), std::string::npos) << backToChat;
  EXPECT_NE(backToChat.find("QuilChatToolbar"), std::string::npos) << backToChat;
  const std::string backToList = all.substr(all.rfind("> back"));
  EXPECT_NE(backToList.find("HomeGroupListView"), std::string::npos) << backToList;
  EXPECT_NE(backToList.find("text=\"请大家八点前到校\""), std::string::npos) << backToList;
}

// What is inside a chat bubble answers a tap: the voice message plays, the
// picture opens the photo browser, a card's vote button votes and the card
// shows it, and a card's bubble opens its page.
TEST_F(RunnerAppTest, ChatBubblesScriptPlaysOpensAndVotesFromInsideTheBubbles) {
  startRealApp(true);
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  const std::string all = runFixtureScript("chat_bubbles.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  size_t at = all.find("> tap 2\n");
  auto next = [&](const std::string& from, const std::string& to) {
    const std::string printed = printedBetween(all, from, to, at);
    at = all.find(from, at) + from.size();
    return printed;
  };
  EXPECT_NE(next("> tap 5", "> wait 0.5").find("image=chat_receiver_audio_playing_full animating"),
            std::string::npos);
  EXPECT_NE(next("> tap 3", "> wait 1").find("OVPhotoBrowserView"), std::string::npos);
  EXPECT_EQ(next("> tap 4", "> wait 1").find("OVPhotoBrowserView"), std::string::npos);
  const std::string voted = next("> tap 16", "> wait 1");
  EXPECT_NE(voted.find("detail=\"点赞成功\""), std::string::npos) << voted;
  EXPECT_NE(voted.find("text=\"为这份作业点了赞\""), std::string::npos) << voted;
  // The praise line is the app's, not the parent's: the class teacher does
  // not answer it (the script lets two seconds pass after it).
  EXPECT_EQ(all.find("收到，谢谢家长的留言！"), std::string::npos) << all;
  EXPECT_EQ(runner->sandbox()->teacher().sentCount(), 0u);
  const std::string card = next("> scroll 1 600", "> tap 7");
  EXPECT_NE(card.find("title=\"已点赞\""), std::string::npos) << card;
  EXPECT_EQ(card.find("title=\"给Ta点赞\""), std::string::npos) << card;
  const std::string page = next("> tap 7", "> wait 1");
  EXPECT_NE(page.find("page title \"作业详情\""), std::string::npos) << page;
  EXPECT_NE(page.find("sid=30001"), std::string::npos) << page;
}

// Elements printed with no width or no height while shown. Each has a text,
// a title, a placeholder, an image or a number, is not hidden (hidden views
// are not printed) and starts inside its superview's bounds.
struct NoSizeOnPurpose {
  const char* line;  // a part of the element's printed line
  const char* why;
};
const NoSizeOnPurpose kNoSizeOnPurpose[] = {
    {"Label (0,0,0,0) text=\"正在播放\"",
     "a textbook sentence that is not being read gives its play button, wave and state label "
     "no frame; the label keeps the text of the last state it showed"},
    {"ImageView (0,0,0,0) image=officialAccountTopMask",
     "only the first article of an official account's bundle shows the mask over its picture; "
     "the other rows give it no frame"},
};

std::vector<std::string> elementsWithoutSize(const std::string& printed) {
  static const std::regex line(R"(^( *)(\S+) \((-?[\d.e+]+),(-?[\d.e+]+),(-?[\d.e+]+),(-?[\d.e+]+)\)(.*)$)");
  static const std::regex offset(R"( offset=\((-?[\d.e+]+),(-?[\d.e+]+)\))");
  static const std::regex marked(R"(((text|title|placeholder)="[^"])| image=| #\d+)");
  struct Box {
    size_t depth;
    double w, h, ox, oy;
  };
  std::vector<std::string> found;
  std::vector<Box> path;
  bool onScreen = false;
  std::istringstream lines(printed);
  for (std::string text; std::getline(lines, text);) {
    if (text == "--- screen ---" || text == "---") {
      onScreen = text != "---";
      path.clear();
      continue;
    }
    std::smatch m;
    if (!onScreen || !std::regex_match(text, m, line))
      continue;
    const size_t depth = m[1].length() / 2;
    const double x = std::stod(m[3]), y = std::stod(m[4]);
    const double w = std::stod(m[5]), h = std::stod(m[6]);
    const std::string details = m[7];
    std::smatch o;
    const bool scrolled = std::regex_search(details, o, offset);
    while (!path.empty() && path.back().depth >= depth)
      path.pop_back();
    const std::optional<Box> parent = path.empty() ? std::nullopt : std::optional(path.back());
    path.push_back({depth, w, h, scrolled ? std::stod(o[1]) : 0, scrolled ? std::stod(o[2]) : 0});
    if ((w > 0 && h > 0) || !std::regex_search(details, marked))
      continue;
    if (parent && (x < parent->ox || x > parent->ox + parent->w || y < parent->oy ||
                   y > parent->oy + parent->h))
      continue;  // outside its superview's bounds: not on screen
    const bool meant = std::any_of(std::begin(kNoSizeOnPurpose), std::end(kNoSizeOnPurpose),
                                   [&](const auto& n) { return text.find(n.line) != std::string::npos; });
    if (!meant)
      found.push_back(text);
  }
  return found;
}

// Numbers printed on more than one element of one print ("#3 twice"): a
// number names one element.
std::vector<std::string> numbersShared(const std::string& printed) {
  static const std::regex mark("(?:^| )#([0-9]+)(?: |$)");
  std::vector<std::string> shared;
  std::map<std::string, int> seen;
  bool onScreen = false;
  std::istringstream lines(printed);
  for (std::string text; std::getline(lines, text);) {
    if (text == "--- screen ---" || text == "---") {
      onScreen = text != "---";
      seen.clear();
      continue;
    }
    std::smatch m;
    if (onScreen && std::regex_search(text, m, mark) && ++seen[m[1]] == 2)
      shared.push_back("#" + m[1].str() + " twice, again on: " + text);
  }
  return shared;
}

class RunnerFixtureLayoutTest : public RunnerAppTest,
                                public ::testing::WithParamInterface<std::string> {};

std::vector<std::string> fixtureScripts() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(std::string(ovtest::fixturesDir()) + "/runner"))
    if (e.path().extension() == ".txt")
      names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every checked-in script, on the virtual clock: whatever it prints with a
// text, an image or a number has a size, and no number of a print names
// two elements.
TEST_P(RunnerFixtureLayoutTest, EveryShownElementHasASizeAndANumberOfItsOwn) {
  startRealApp(true);
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  // Scripts written for the real clock or another start may stumble here
  // (their own tests check that); only what they print counts.
  const std::string printed = runFixtureScript(GetParam(), false);
  std::string listed;
  for (const auto& l : elementsWithoutSize(printed))
    listed += l + "\n";
  EXPECT_TRUE(listed.empty()) << listed;
  std::string shared;
  for (const auto& l : numbersShared(printed))
    shared += l + "\n";
  EXPECT_TRUE(shared.empty()) << shared;
}

INSTANTIATE_TEST_SUITE_P(Scripts,
                         RunnerFixtureLayoutTest,
                         ::testing::ValuesIn(fixtureScripts()),
                         [](const auto& info) {
                           std::string name = info.param.substr(0, info.param.rfind('.'));
                           std::replace_if(name.begin(), name.end(),
                                           [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return name;
                         });

TEST(RunnerFixtureLayout, TheCheckFindsANumberPrintedTwice) {
  const std::string printed =
      "--- screen ---\n"
      "Window (0,0,375,667) key\n"
      "  Button (0,0,10,10) title=\"a\" #1\n"
      "  Button (0,20,10,10) background=color(#5a70d6) #2\n"
      "  Button (0,40,10,10) #1\n"
      "#3 tab 0 \"消息\"\n"
      "[keyboard] up (typing into #3) over (0,451,375,216)\n"
      "---\n"
      "--- screen ---\n"
      "  Button (0,0,10,10) #1\n"  // a new print numbers from 1 again
      "---\n";
  EXPECT_EQ(numbersShared(printed),
            std::vector<std::string>{"#1 twice, again on:   Button (0,40,10,10) #1"});
}

TEST(RunnerFixtureLayout, TheCheckFindsAnElementWithoutSize) {
  const std::string printed =
      "--- screen ---\n"
      "Window (0,0,375,667) key\n"
      "  TableView (0,0,375,600) offset=(0,500) #1\n"
      "    Cell (0,510,375,50)\n"
      "      Label (0,0,0,0) text=\"shown\"\n"          // no size, on screen
      "      Label (0,0,40,20) text=\"sized\"\n"
      "      Label (0,0,0,20) text=\"\"\n"              // no text
      "    Label (0,0,0,0) text=\"scrolled away\"\n"   // above the visible part
      "  ImageView (375,0,0,10) image=edge\n"          // on the edge, no width
      "---\n";
  EXPECT_EQ(elementsWithoutSize(printed),
            (std::vector<std::string>{"      Label (0,0,0,0) text=\"shown\"",
                                      "  ImageView (375,0,0,10) image=edge"}));
}

// The web tabs: the child-performance page of the demo child opens the
// homework feed; the news page's comment box sends a comment; a second tap
// on the news tab reloads it. The system notices open with `screen notices`.
TEST_F(RunnerAppTest, WebTabsScriptShowsTheChildsPageCommentsAndReloadsTheNews) {
  startRealApp();
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  const std::string all = runFixtureScript("web_tabs.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  auto between = [&](const std::string& from, const std::string& to, size_t start = 0) {
    return printedBetween(all, from, to, start);
  };
  const std::string baby = between("> tab 2", "> page 作业动态");
  for (const char* text : {"index2.vpage?sid=30001&", "page title \"宝贝表现\"",
                           "page button \"作业动态\"", "#3 tab 2 \"宝贝表现\" (selected)"})
    EXPECT_NE(baby.find(text), std::string::npos) << text << "\n" << baby;
  EXPECT_NE(between("> page 作业动态", "> back").find("sections=10"), std::string::npos);
  const std::string box = between("> page 评论", "> type");
  for (const char* text : {"CommentView", "title=\"发送\"", "输入评论内容，评论将由官方筛选显示",
                           "[keyboard] up"})
    EXPECT_NE(box.find(text), std::string::npos) << text << "\n" << box;
  const std::string sent = between("> tap 2", "> wait");
  EXPECT_NE(sent.find("detail=\"评论成功\""), std::string::npos) << sent;
  EXPECT_EQ(sent.find("CommentView"), std::string::npos) << sent;

  auto& api = runner->sandbox()->appApi().log();
  auto comment = api.last("v1/parent/qsv/news/publish_comment.vpage");
  ASSERT_TRUE(comment);
  EXPECT_EQ(comment->param("news_comment"), "好文章，值得一读");
  EXPECT_EQ(comment->param("news_id"), "n1");
  // Opened once, then reloaded by the second tap on its tab.
  EXPECT_EQ(runner->sandbox()->web().log().count("/view/mobile/parent/information/list"), 2u);

  const std::string notices = run("screen notices") + run("wait 1");
  for (const char* text : {"系统通知", "作业提醒", "林小雨有1份新作业待完成。", "查看详情", "王老师"})
    EXPECT_NE(notices.find(text), std::string::npos) << text << "\n" << notices;
}

// The voice recording panel, which no road leads to yet, opens with `screen
// record` over the screen in view: the first tap answers the system's
// microphone prompt, the second records the tone, then it stops, plays to its
// end and is confirmed, which closes it.
TEST_F(RunnerAppTest, RecordPanelRecordsPlaysAndIsConfirmed) {
  av::Authorization::reset();
  RunnerOptions options;
  options.virtualClock = true;
  runner = std::make_unique<Runner>(options, out);
  runner->setLauncher(defaultAppLauncher());
  std::string error;
  ASSERT_TRUE(runner->start(&error)) << error;
  ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  for (const char* bad : {"screen record 5", "screen record 10 1", "screen record 1 nan",
                          "screen record 0 0", "screen record 1 1e9"})
    EXPECT_NE(run(bad).find("error: usage: screen record [MIN MAX]"), std::string::npos) << bad;
  std::string printed = run("screen record 1 5");
  EXPECT_NE(printed.find("最长录音5秒"), std::string::npos) << printed;
  const std::string button = numberOf("btn_record.png");
  run("tap " + button);
  EXPECT_NE(lastScreen().find("点击开始录音"), std::string::npos) << lastScreen();
  run("tap " + button);
  EXPECT_NE(lastScreen().find("点击停止录音"), std::string::npos) << lastScreen();
  run("wait 2");
  ASSERT_TRUE(waitForScreenText("text=\"00:02\"")) << lastScreen();
  printed = run("tap " + button);
  EXPECT_NE(printed.find("点击播放录音"), std::string::npos) << printed;
  ASSERT_TRUE(waitForScreenText("重新录音")) << lastScreen();
  run("tap " + button);
  EXPECT_NE(lastScreen().find("点击停止播放"), std::string::npos) << lastScreen();
  run("wait 3");
  ASSERT_TRUE(waitForScreenText("点击播放录音")) << lastScreen();
  printed = run("tap " + numberOf("title=\"确定\""));
  EXPECT_NE(printed.find("record panel: 2.0 s handed over: "), std::string::npos) << printed;
  EXPECT_NE(printed.find("subjectivityrecord0.mp3"), std::string::npos) << printed;
  run("wait 1");
  EXPECT_EQ(lastScreen().find("MediaRecordView"), std::string::npos) << lastScreen();
  EXPECT_TRUE(ns::FileManager::exists(ns::AppHome::documents() +
                                      "/audio/subjectivityrecord0.mp3"));
  av::Authorization::reset();
}

TEST_F(RunnerTest, ScreenCommandNeedsAnAppThatOpensScreens) {
  startTestApp();
  EXPECT_NE(run("screen").find("error: usage: screen NAME [ARGS]"), std::string::npos);
  EXPECT_NE(run("screen unit").find("error: the app has no screens to open this way"),
            std::string::npos);
}

}  // namespace

namespace {

// What a person meets: fields that can be emptied, numbers only on what a
// finger reaches, one line per request the app makes of the platform, and
// output that stays readable and bounded.

TEST_F(RunnerTest, ClearEmptiesAFieldThroughItsDelegateSoAMistakeCanBeRetyped) {
  struct Recording : ui::TextFieldDelegate {
    bool textFieldShouldChangeCharactersInRange(ui::TextField&,
                                                ui::Range range,
                                                const std::string& text) override {
      changes.push_back(std::to_string(range.location) + "+" + std::to_string(range.length) +
                        "=" + text);
      return !refuse;
    }
    std::vector<std::string> changes;
    bool refuse = false;
  };
  startTestApp();
  run("tap " + numberOf("title=\"Next\""));
  auto delegate = std::make_shared<Recording>();
  auto detail = std::dynamic_pointer_cast<DetailScreen>(
      std::dynamic_pointer_cast<ui::NavigationController>(app->tabs->selectedViewController())
          ->topViewController());
  ASSERT_TRUE(detail);
  detail->field->setDelegate(delegate);
  const std::string field = numberOf("placeholder=\"Name\"");
  run("type " + field + " 家长1");
  EXPECT_NE(run("clear " + field).find("placeholder=\"Name\""), std::string::npos);
  EXPECT_EQ(detail->field->text(), "");
  run("type " + field + " 1234");
  EXPECT_EQ(detail->field->text(), "1234");
  EXPECT_EQ(delegate->changes, (std::vector<std::string>{"0+0=家长1", "0+3=", "0+0=1234"}));

  delegate->refuse = true;
  EXPECT_NE(run("clear " + field).find("error: element #" + field + " refused to be emptied"),
            std::string::npos);
  EXPECT_EQ(detail->field->text(), "1234");
  EXPECT_NE(run("clear " + numberOf("title=\"Later\"")).find("does not take text"),
            std::string::npos);
  EXPECT_NE(run("help").find("clear N"), std::string::npos);
}

// A screen with a plain button, an icon under an invisible hot button, a
// button of no size, a list of rows partly under a panel whose link is a
// title-less button around a label (as a chat's notice panel over its
// messages), and a sheet over the whole screen that comes and goes.
class CoveredScreen : public ui::ViewController,
                      public ui::TableViewDataSource,
                      public ui::TableViewDelegate {
 public:
  void viewDidLoad() override {
    // Rows 44 high from y 460; the panel at 500..560 hides row 1 whole.
    table = std::make_shared<ui::TableView>(ui::Rect(0, 460, 375, 200));
    table->setDataSource(std::dynamic_pointer_cast<ui::TableViewDataSource>(shared_from_this()));
    table->setDelegate(std::dynamic_pointer_cast<ui::TableViewDelegate>(shared_from_this()));
    view()->addSubview(table);
    table->reloadData();
    auto panel = std::make_shared<ui::View>(ui::Rect(0, 500, 375, 60));
    auto link = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    link->setFrame(ui::Rect(160, 0, 200, 60));
    auto text = std::make_shared<ui::Label>(ui::Rect(0, 0, 200, 60));
    text->setText("Panel link");
    link->addSubview(text);
    link->addTarget(nullptr, [this](ui::Control&) { ++linkTaps; }, ui::kControlEventTouchUpInside);
    panel->addSubview(link);
    view()->addSubview(panel);
    view()->addSubview(makeButton("Under", 80, [this] { ++underTaps; }));
    icon = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    icon->setFrame(ui::Rect(16, 200, 22, 21));
    icon->setBackgroundImage(ui::Image::withPixels(1, 1, std::vector<uint8_t>(4, 200)),
                             ui::kControlStateNormal);
    view()->addSubview(icon);
    auto hot = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    hot->setFrame(ui::Rect(0, 186, 50, 50));
    hot->setBackgroundColor(ui::Color::clearColor());
    hot->addTarget(nullptr, [this](ui::Control&) { ++hotTaps; }, ui::kControlEventTouchUpInside);
    view()->addSubview(hot);
    auto flat = makeButton("Flat", 300, [] {});
    flat->setFrame(ui::Rect(16, 300, 0, 0));
    view()->addSubview(flat);
    view()->addSubview(makeButton("Cover", 400, [this] {
      sheet = std::make_shared<ui::View>(view()->bounds());
      sheet->setBackgroundColor(ui::Color::grey(0, 0.5));
      sheet->addSubview(makeButton("Close", 500, [this] { sheet->removeFromSuperview(); }));
      view()->addSubview(sheet);
    }));
  }
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override { return 5; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
      ui::TableView&,
      const ui::IndexPath& ip) override {
    return rowCell(ip);
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override {
    picked.push_back(ip.row);
  }
  std::shared_ptr<ui::Button> icon;
  std::shared_ptr<ui::View> sheet;
  std::shared_ptr<ui::TableView> table;
  std::vector<int64_t> picked;
  int underTaps = 0;
  int hotTaps = 0;
  int linkTaps = 0;
};

TEST_F(RunnerTest, NumbersOnlyWhatAFingerReachesAndOneNumberPerControl) {
  auto screen = std::make_shared<CoveredScreen>();
  auto window = std::make_shared<ui::Window>();
  RunnerOptions options;
  options.virtualClock = true;
  runner = std::make_unique<Runner>(options, out);
  runner->setLauncher([screen, window](const LaunchEnvironment&) {
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    return LaunchedApp{};
  });
  ASSERT_TRUE(runner->start());
  std::string shown = lastScreen();
  // The icon wholly under the invisible hot button has no number (a tap on
  // it is the hot button's, which has its own); the button of no size has none.
  EXPECT_NE(shown.find("Button (16,200,22,21) background=1x1\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("title=\"Flat\"\n"), std::string::npos) << shown;
  run("tap " + numberOf("Button (0,186,50,50)"));
  EXPECT_EQ(screen->hotTaps, 1);

  // The row hidden under the panel is out of reach: it does not carry the
  // number of the panel's link, which its middle lies under. Every other
  // number shows once, and each acts on what it is printed on.
  shown = lastScreen();
  EXPECT_EQ(numberOf("\"Row 1\""), numberOf("TableView (0,460,375,200)")) << shown;
  std::map<std::string, int> seen;
  std::smatch m;
  for (auto it = shown.cbegin(); std::regex_search(it, shown.cend(), m, std::regex(" #([0-9]+)\n"));
       it = m.suffix().first)
    ++seen[m[1].str()];
  for (const auto& [number, times] : seen)
    EXPECT_EQ(times, 1) << "#" << number << "\n" << shown;
  run("tap " + numberOf("text=\"Panel link\""));
  EXPECT_EQ(screen->linkTaps, 1);
  run("tap " + numberOf("\"Row 2\""));
  EXPECT_EQ(screen->picked, std::vector<int64_t>{2});

  // Under the sheet only its own button can be reached.
  shown = run("tap " + numberOf("title=\"Cover\""));
  EXPECT_NE(shown.find("title=\"Under\"\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("title=\"Cover\"\n"), std::string::npos) << shown;
  EXPECT_NE(lastScreen().find(" #1\n"), std::string::npos) << shown;
  EXPECT_EQ(lastScreen().find(" #2"), std::string::npos) << shown;
  run("tap " + numberOf("title=\"Close\""));
  run("tap " + numberOf("title=\"Under\""));
  EXPECT_EQ(screen->underTaps, 1);
}

// The screen changes between prints: an element numbered on the last print
// that has since moved, been covered or gone is refused with its own error
// (tap and hold alike) and nothing acts; a new print numbers it again.
TEST_F(RunnerTest, AnElementThatMovedOrWentSinceThePrintIsRefused) {
  startTestApp();
  auto next = ui::testing::firstByText(app->home->view(), "Next");
  ASSERT_TRUE(next);
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<void()> undo;
    std::string error;
  };
  std::shared_ptr<ui::View> cover;
  const Case cases[] = {
      {"moved", [&] { next->setFrame(ui::Rect(16, 400, 200, 44)); },
       [&] { next->setFrame(ui::Rect(16, 80, 200, 44)); },
       "is no longer where it was printed (show prints it again)"},
      {"covered",
       [&] {
         cover = std::make_shared<ui::View>(ui::Rect(0, 70, 375, 60));
         app->home->view()->addSubview(cover);
       },
       [&] { cover->removeFromSuperview(); },
       "is no longer where it was printed (show prints it again)"},
      {"gone", [&] { next->removeFromSuperview(); },
       [&] { app->home->view()->addSubview(next); },
       "has gone from the screen (show prints it again)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run("show");
    const std::string n = numberOf("title=\"Next\"");
    c.change();
    for (const std::string command : {"tap ", "hold "}) {
      const std::string printed = run(command + n);
      EXPECT_NE(printed.find("error: element #" + n + " " + c.error), std::string::npos)
          << command << "\n" << printed;
    }
    EXPECT_EQ(app->home->navigationController()->viewControllers().size(), 1u);
    c.undo();
    run("show");
    EXPECT_EQ(run("tap " + numberOf("title=\"Next\"")).find("error:"), std::string::npos);
    EXPECT_EQ(app->home->navigationController()->viewControllers().size(), 2u);
    run("back");
  }
}

TEST_F(RunnerTest, AnAlertTakesEveryTouchFromTheWindowAndItsTabs) {
  startTestApp();
  const std::string shown = run("tap " + numberOf("title=\"Ask\""));
  EXPECT_NE(shown.find("title=\"Next\"\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(" tab 0"), std::string::npos) << shown;
  EXPECT_NE(shown.find("#1 alert button 0 \"No\""), std::string::npos) << shown;
}

// `tab N` takes only a tab bar a finger reaches, as the print lists it: not
// one hidden by a pushed screen, nor one under an alert.
TEST_F(RunnerTest, TabRefusesABarThatIsHiddenOrCovered) {
  startTestApp();
  auto detail = std::make_shared<DetailScreen>();
  detail->setHidesBottomBarWhenPushed(true);
  app->home->navigationController()->pushViewController(detail, false);
  EXPECT_EQ(run("show").find(" tab 0"), std::string::npos) << out.str();
  EXPECT_EQ(run("tab 1"), "error: the tab bar is hidden on this screen\n");
  EXPECT_EQ(app->tabs->selectedIndex(), 0);
  EXPECT_TRUE(app->tabs->tabBar()->isHidden());

  run("back");
  EXPECT_NE(run("tap " + numberOf("title=\"Ask\"")).find("alert button 0"), std::string::npos);
  const std::string no = numberOf("alert button 0 \"No\"");
  EXPECT_EQ(run("tab 1"), "error: the tab bar is covered (an alert or a view lies over it)\n");
  EXPECT_EQ(app->tabs->selectedIndex(), 0);
  run("tap " + no);
  EXPECT_NE(run("tab 1").find("tab 1 \"Me\" (selected)"), std::string::npos) << out.str();
}

// A screen whose buttons ask the system to open a URL (a phone number, a
// store page), which changes nothing on screen.
class DialScreen : public ui::ViewController {
 public:
  void viewDidLoad() override {
    view()->addSubview(makeButton("Call", 80, [] {
      ui::Application::shared().openURL("telprompt://4006-000-000");
    }));
  }
};

TEST_F(RunnerTest, PrintsWhatTheAppAsksOfTheSystemAndTheServicesReadably) {
  auto window = std::make_shared<ui::Window>();
  RunnerOptions options;
  options.virtualClock = true;
  runner = std::make_unique<Runner>(options, out);
  runner->setLauncher([window](const LaunchEnvironment&) {
    window->setRootViewController(std::make_shared<DialScreen>());
    window->makeKeyAndVisible();
    return LaunchedApp{};
  });
  ASSERT_TRUE(runner->start());
  ui::Application::shared().setCanOpenScheme("telprompt", true);
  std::string printed = run("tap " + numberOf("title=\"Call\""));
  EXPECT_NE(printed.find("[system] open \"telprompt://4006-000-000\"\n"), std::string::npos)
      << printed;
  EXPECT_LT(printed.find("[system]"), printed.find("--- screen ---")) << printed;
  ui::Application::shared().setCanOpenScheme("telprompt", false);

  // A service call with a huge argument prints one cut line; control
  // characters never reach the terminal raw; console lines come on their own.
  svc::Analytics::shared().event("share", std::string(200000, 'x'));
  printed = out.str();
  const auto svcLine = printed.substr(printed.rfind("[svc] analytics."));
  EXPECT_LT(svcLine.size(), 2000u) << svcLine.substr(0, 300);
  EXPECT_NE(svcLine.find("…(200000 characters)"), std::string::npos) << svcLine.substr(0, 300);
  printed = run("\x1b[2J\x07");
  EXPECT_EQ(printed.find('\x1b'), std::string::npos);
  EXPECT_NE(printed.find("unknown command \"\\u001b[2J\\u0007\""), std::string::npos) << printed;
  out.str("");
  FrameLinks::console("dealloc screen");
  EXPECT_EQ(out.str(), "[log] dealloc screen\n");
}

TEST_F(RunnerTest, WaitIsBoundedAndAVirtualWaitStopsOnASignal) {
  startTestApp();
  for (const char* bad : {"wait 1e10", "wait 86401", "wait inf", "wait 1e999"})
    EXPECT_NE(run(bad).find("error: usage: wait SECONDS (a number from 0 to 86400)"),
              std::string::npos)
        << bad;
  // A timer every second for a day: the stop comes after ten of them.
  int ticks = 0;
  auto timer = dispatch::Timer::scheduled(dispatch::seconds(1), true, [&ticks](dispatch::Timer&) {
    if (++ticks == 10)
      Runner::requestStop(SIGTERM);
  });
  const auto start = dispatch::Clock::now();
  EXPECT_FALSE(runner->execute("wait 86400"));
  timer->invalidate();
  Runner::resetStop();
  EXPECT_EQ(ticks, 10);
  EXPECT_LT(dispatch::Clock::now() - start, dispatch::seconds(11));
}

TEST_F(RunnerTest, LinesLongerThanTheBoundAreSkippedWhole) {
  startTestApp();
  std::istringstream in(std::string(2 << 20, 'y') + "\nshow\nquit\n");
  out.str("");
  EXPECT_EQ(runner->run(in), 1);  // the skipped line is an error
  const std::string printed = out.str();
  EXPECT_NE(printed.find("error: the line is longer than 1048576 bytes; it was skipped"),
            std::string::npos);
  EXPECT_NE(printed.find("> show\n--- screen ---"), std::string::npos);
  EXPECT_LT(printed.size(), 10000u);
}

TEST_F(RunnerTest, PickRefusesWhatCannotBeAPictureBeforeReadingIt) {
  auto screen = std::make_shared<PhotoScreen>();
  auto window = std::make_shared<ui::Window>();
  RunnerOptions options;
  options.virtualClock = true;
  runner = std::make_unique<Runner>(options, out);
  runner->setLauncher([screen, window](const LaunchEnvironment&) {
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    return LaunchedApp{};
  });
  ASSERT_TRUE(runner->start());
  run("tap 1");
  const std::string dir = ovtest::makeTempDir("runner-pick-huge");
  ASSERT_FALSE(dir.empty());
  // A sparse file just past the largest picture: nothing of it is read.
  const auto cap = ui::Image::maxDecodedPixels() * 8 + (1u << 20);
  { std::ofstream(dir + "/huge.jpg"); }
  std::filesystem::resize_file(dir + "/huge.jpg", cap + 1);
  const struct {
    std::string file;
    std::string error;
  } cases[] = {
      {"/dev/zero", "error: /dev/zero is not a regular file"},
      {dir, "error: " + dir + " is not a regular file"},
      {dir + "/huge.jpg", "bytes, more than the " + std::to_string(cap) + " bytes a picture"},
      {dir + "/none.jpg", "error: cannot read " + dir + "/none.jpg: no such file"},
  };
  for (const auto& c : cases)
    EXPECT_NE(run("pick " + c.file).find(c.error), std::string::npos) << c.file << out.str();
  EXPECT_TRUE(screen->heard.empty());
  ovtest::removeTempDir(dir);
}

}  // namespace

namespace {

// A table whose long press shows the shared edit menu for the row under the
// finger; the menu's items reach the screen through the responder chain.
class MenuScreen : public ui::ViewController,
                   public ui::TableViewDataSource,
                   public ui::TableViewDelegate {
 public:
  void viewDidLoad() override {
    table = std::make_shared<ui::TableView>(ui::Rect(0, 80, 375, 300));
    table->setDataSource(std::dynamic_pointer_cast<ui::TableViewDataSource>(shared_from_this()));
    table->setDelegate(std::dynamic_pointer_cast<ui::TableViewDelegate>(shared_from_this()));
    table->addGestureRecognizer(
        std::make_shared<ui::LongPressGestureRecognizer>([this](ui::GestureRecognizer& g) {
          if (g.state() != ui::GestureRecognizer::State::Began)
            return;
          auto ip = table->indexPathForRowAtPoint(g.locationInView(table.get()));
          if (!ip)
            return;
          held = ip->row;
          auto cell = table->cellForRowAtIndexPath(*ip);
          cell->setCanBecomeFirstResponder(true);
          cell->becomeFirstResponder();
          auto& menu = ui::MenuController::shared();
          menu.menuItems = {{"Copy", "copyRow:"}, {"Delete", "deleteRow:"}};
          menu.setTargetRect(cell->frame(), table.get());
          menu.setMenuVisible(true, true);
        }));
    view()->addSubview(table);
    table->reloadData();
  }
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override { return 3; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
      ui::TableView&,
      const ui::IndexPath& ip) override {
    auto cell = std::make_shared<ui::TableViewCell>();
    cell->textLabel()->setText("Line " + std::to_string(ip.row));
    return cell;
  }
  bool performMenuAction(const std::string& action) override {
    ran.push_back(action + std::to_string(held));
    return true;
  }
  std::shared_ptr<ui::TableView> table;
  int64_t held = -1;
  std::vector<std::string> ran;
};

TEST_F(RunnerTest, HoldShowsARowsMenuWhoseItemsAreTappable) {
  auto screen = std::make_shared<MenuScreen>();
  auto window = std::make_shared<ui::Window>();
  RunnerOptions options;
  options.virtualClock = true;
  runner = std::make_unique<Runner>(options, out);
  runner->setLauncher([screen, window](const LaunchEnvironment&) {
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    return LaunchedApp{};
  });
  ASSERT_TRUE(runner->start());
  EXPECT_EQ(lastScreen().find("menu item"), std::string::npos);

  const std::string shown = run("hold " + numberOf("\"Line 1\""));
  EXPECT_EQ(screen->held, 1);
  EXPECT_NE(shown.find(" menu item \"Copy\""), std::string::npos) << shown;
  EXPECT_NE(shown.find(" menu item \"Delete\""), std::string::npos) << shown;

  const std::string after = run("tap " + numberOf("menu item \"Delete\""));
  EXPECT_EQ(screen->ran, std::vector<std::string>{"deleteRow:1"});
  EXPECT_EQ(after.find("menu item"), std::string::npos) << "the menu hides once an item ran";

  // Another row shows the menu for itself.
  EXPECT_NE(run("hold " + numberOf("\"Line 2\"")).find("menu item"), std::string::npos);
  EXPECT_NE(run("help").find("hold N"), std::string::npos);
  ui::MenuController::shared().reset();
}

}  // namespace
