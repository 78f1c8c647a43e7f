// How long a command's print waits for the work the command set going: work
// the print gave up on is waited for by the next print only, and traffic no
// screen shows holds no print at all.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app/TVorClick.h"
#include "im/client/QXClient.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/services/StandIns.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "tests/support/Latch.h"
#include "tests/support/SilentServer.h"
#include "tests/tools/parent/ScreenText.h"
#include "tools/parent/Runner.h"

using namespace runner;

namespace {

constexpr const char* kStillLoading = "(still loading…)";
// A command that changes nothing itself and prints the screen once what was
// going on has settled.
constexpr const char* kLook = "wait 0.1";

// A screen whose buttons set work going: "Stall" hands the main thread's
// work to a global queue that waits at the test's gate, then shows "loaded
// N"; "Log" and "Crash" start the app's log and crash uploads to the log
// server and return once the server has taken the connection, so the
// upload is under way when the print begins.
class WorkScreen : public ui::ViewController {
 public:
  explicit WorkScreen(ovtest::SilentServer& logs) : logs_(logs) {}

  void viewDidLoad() override {
    setTitle("Work");
    status = std::make_shared<ui::Label>(ui::Rect(16, 70, 300, 20));
    status->setText("idle");
    view()->addSubview(status);
    addButton("Stall", 100, [this] {
      auto gate = std::make_shared<ovtest::Latch>();
      gates.push_back(gate);
      const std::string text = "loaded " + std::to_string(gates.size());
      std::weak_ptr<ui::Label> label = status;
      dispatch::Queue::global().async([gate, label, text] {
        gate->wait();
        dispatch::onMain([label, text] {
          if (auto l = label.lock())
            l->setText(text);
        });
      });
    });
    addButton("Log", 150, [this] {
      TVorClick::event("settle", "log", true);
      taken = logs_.takeOne() && taken;
    });
    addButton("Crash", 200, [this] {
      TVorClick::saveCrashLog({"Stalled", "a test crash", {"frame"}});
      TVorClick::updataCaptureCrash();
      taken = logs_.takeOne() && taken;
    });
  }

  std::shared_ptr<ui::Label> status;
  std::vector<std::shared_ptr<ovtest::Latch>> gates;
  bool taken = true;

 private:
  void addButton(const std::string& title, double y, std::function<void()> action) {
    auto b = std::make_shared<ui::Button>(ui::Button::Type::System);
    b->setFrame(ui::Rect(16, y, 200, 44));
    b->setTitle(title, ui::kControlStateNormal);
    b->addTarget(
        nullptr, [action](ui::Control&) { action(); }, ui::kControlEventTouchUpInside);
    view()->addSubview(b);
  }

  ovtest::SilentServer& logs_;
};

class RunnerSettleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAll();
    logs = std::make_unique<ovtest::SilentServer>();
    RunnerOptions options;
    options.virtualClock = true;
    options.log = logs->url();
    runner = std::make_unique<Runner>(options, out);
    runner->setLauncher([this](const LaunchEnvironment&) {
      window = std::make_shared<ui::Window>();
      screen = std::make_shared<WorkScreen>(*logs);
      window->setRootViewController(std::make_shared<ui::NavigationController>(screen));
      window->makeKeyAndVisible();
      return LaunchedApp{};
    });
    std::string error;
    ASSERT_TRUE(runner->start(&error)) << error;
  }
  void TearDown() override {
    // Unanswered uploads end as their server goes, before the session's end
    // would wait for them.
    logs.reset();
    for (auto& gate : screen ? screen->gates : decltype(screen->gates){})
      gate->release();
    runner.reset();
    Runner::resetStop();
    screen.reset();
    window.reset();
    resetAll();
    dispatch::Clock::useReal();
  }
  static void resetAll() {
    ui::testing::reset();
    svc::resetStandInsForTesting();
    QXClient::sharedClient().resetForTesting();
    dispatch::RunLoop::main().resetForTesting();
    TVorClick::resetForTesting();
  }

  // Runs a command; what it printed.
  std::string run(const std::string& command) {
    out.str("");
    runner->execute(command);
    return out.str();
  }
  std::string tap(const std::string& title) {
    const std::string n = runner_test::numberOf(runner_test::lastScreen(printed), title);
    EXPECT_FALSE(n.empty()) << title << " in\n" << printed;
    printed = run("tap " + n);
    return printed;
  }

  std::unique_ptr<ovtest::SilentServer> logs;
  std::ostringstream out;
  std::unique_ptr<Runner> runner;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<WorkScreen> screen;
  std::string printed;
};

// A stalled piece of work costs the print of the command that met it and the
// next print, which waits for it within its own bound and shows what it
// brought once it ends; the print after that does not wait for it.
TEST_F(RunnerSettleTest, AStallCostsItsPrintAndTheNextOneOnly) {
  printed = run(kLook);
  ASSERT_NE(printed.find("text=\"idle\""), std::string::npos) << printed;

  // The first stall is never let go while the test looks.
  EXPECT_NE(tap("Stall").find(kStillLoading), std::string::npos) << printed;
  EXPECT_NE(run(kLook).find(kStillLoading), std::string::npos);
  // A print that waits for the stall ends at the settle bound and says
  // "(still loading…)"; how long a print that did not wait took follows the
  // machine's speed, so the print itself is the check.
  const std::string third = run(kLook);
  EXPECT_EQ(third.find(kStillLoading), std::string::npos) << "the third print waited for the stall: " << third;

  // The second stall is let go while the next print waits for it.
  printed = run(kLook);
  EXPECT_NE(tap("Stall").find(kStillLoading), std::string::npos) << printed;
  ASSERT_EQ(screen->gates.size(), 2u);
  std::thread letGo([gate = screen->gates[1]] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gate->release();
  });
  const std::string next = run(kLook);
  letGo.join();
  EXPECT_NE(next.find("text=\"loaded 2\""), std::string::npos) << next;
  EXPECT_EQ(next.find(kStillLoading), std::string::npos) << next;
}

// The log server's uploads and the crash reports reach no screen: a print
// whose command started one to a server that never answers does not wait for
// it, nor does the next.
TEST_F(RunnerSettleTest, UploadsNoScreenShowsHoldNoPrint) {
  printed = run(kLook);
  for (const char* button : {"Log", "Crash"}) {
    SCOPED_TRACE(button);
    // A print that waited for the upload would end at the settle bound with
    // "(still loading…)" (the time either took follows the machine's speed).
    const std::string n = runner_test::numberOf(runner_test::lastScreen(printed), button);
    ASSERT_FALSE(n.empty()) << printed;
    printed = run("tap " + n);
    ASSERT_TRUE(screen->taken) << "the log server saw no upload";
    EXPECT_EQ(printed.find(kStillLoading), std::string::npos) << printed;
    const std::string next = run(kLook);
    EXPECT_EQ(next.find(kStillLoading), std::string::npos) << next;
  }
}

// The wait for work the last print gave up on comes before the print it
// belongs to: `show` waits, and says "(still loading…)", before its screen,
// so nothing is waited for between a print and the next line. A command that
// prints no screen waits for none of it and leaves it to the next print.
TEST_F(RunnerSettleTest, TheWaitForWhatTheLastPrintGaveUpOnComesBeforeTheNextScreen) {
  printed = run(kLook);
  EXPECT_NE(tap("Stall").find(kStillLoading), std::string::npos) << printed;
  for (const char* quiet : {"help", "tap 999"}) {
    const std::string said = run(quiet);
    EXPECT_EQ(said.find(kStillLoading), std::string::npos) << quiet << " waited:\n" << said;
  }
  const std::string shown = run("show");
  const size_t loading = shown.find(kStillLoading), screenAt = shown.find("--- screen ---");
  ASSERT_NE(loading, std::string::npos) << shown;
  ASSERT_NE(screenAt, std::string::npos) << shown;
  EXPECT_LT(loading, screenAt) << shown;
  // The wait was that print's; the next `show` prints what it finds at once.
  const std::string again = run("show");
  EXPECT_EQ(again.find(kStillLoading), std::string::npos) << again;
  EXPECT_NE(again.find("--- screen ---"), std::string::npos) << again;
}

}  // namespace
