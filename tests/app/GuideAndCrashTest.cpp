#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "app/AppDelegate.h"
#include "app/Common/QDPageControl.h"
#include "app/QDGuideView.h"
#include "app/TVorClick.h"
#include "app/UncaughtExceptionHandler.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DelayedTasks.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "tests/app/AppFrameFixture.h"
#include "tools/sandbox/DemoImage.h"

namespace {

class GuideTest : public AppFrameTest {
 protected:
  // A PNG of w x h pixels in the test folder.
  std::string picture(const std::string& name, int w, int h) {
    auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << sandbox::DemoImage::solidPng(w, h, 10, 20, 30);
    return path;
  }
  std::vector<std::string> threePages() {
    return {picture("p1.png", 750, 1334), picture("p2.png", 750, 1334),
            picture("p3.png", 750, 1334)};
  }
  static std::shared_ptr<ui::ImageView> pageView(const QDGuideView& g, size_t i) {
    return std::dynamic_pointer_cast<ui::ImageView>(g.myScrollView->subviews().at(i));
  }
};

TEST_F(GuideTest, PageChangesAtHalfAPageWidth) {
  struct Case {
    double offset;
    int64_t page;
  } cases[] = {{0, 0}, {187.4, 0}, {187.5, 1}, {375, 1}, {562.4, 1}, {562.5, 2}, {750, 2}};
  for (const auto& c : cases) EXPECT_EQ(QDGuideView::pageForOffset(c.offset, 375), c.page) << c.offset;
}

TEST_F(GuideTest, BuildsFittedCentredPagesWithAHiddenCloseButtonOnTheLast) {
  auto pages = std::vector<std::string>{picture("tall.png", 300, 1200), picture("wide.png", 750, 300),
                                        picture("same.png", 750, 1334)};
  auto guide = QDGuideView::initWithFrameAndType({0, 0, 375, 667}, 2, pages);
  EXPECT_EQ(guide->mutPicsArry, pages);
  EXPECT_EQ(guide->type(), 2);
  EXPECT_EQ(guide->myScrollView->contentSize().width, 3 * 375);
  EXPECT_TRUE(guide->myScrollView->pagingEnabled);
  EXPECT_FALSE(guide->myScrollView->bounces);
  EXPECT_FALSE(guide->myScrollView->showsHorizontalScrollIndicator);
  // The page control is built but never shown.
  EXPECT_EQ(guide->pageControl->numberOfPages(), 3);
  EXPECT_FALSE(guide->pageControl->superview());
  EXPECT_FALSE(guide->btnLogin || guide->btnRegister || guide->btnGo || guide->imageLoginBg);

  // Taller than the screen: fitted to the height (667 / 1200), centred across.
  auto tall = pageView(*guide, 0)->frame();
  EXPECT_NEAR(tall.size.height, 667, 1e-9);
  EXPECT_NEAR(tall.size.width, 300 * 667.0 / 1200, 1e-9);
  EXPECT_NEAR(tall.origin.x, (375 - tall.size.width) / 2, 1e-9);
  // Wider: fitted to the width, centred down, inside page 1.
  auto wide = pageView(*guide, 1)->frame();
  EXPECT_NEAR(wide.size.width, 375, 1e-9);
  EXPECT_NEAR(wide.origin.x, 375, 1e-9);
  EXPECT_NEAR(wide.origin.y, (667 - 150) / 2.0, 1e-9);

  ASSERT_TRUE(guide->logGo);
  EXPECT_EQ(guide->logGo->superview(), pageView(*guide, 2));
  EXPECT_TRUE(guide->logGo->isHidden());
  EXPECT_TRUE(pageView(*guide, 2)->isUserInteractionEnabled());
}

TEST_F(GuideTest, CloseButtonMarginFollowsTheScreenMode) {
  struct Case {
    double w, h, margin;
  } cases[] = {{640, 960, 30}, {640, 1136, 60}, {750, 1334, 80}, {1242, 2208, 90}, {828, 1792, 60}};
  auto pages = std::vector<std::string>{picture("one.png", 750, 1334)};
  for (const auto& c : cases) {
    ui::Screen::main().setModeSize({c.w, c.h});
    EXPECT_EQ(QDGuideView::bottomMargin(), c.margin);
    auto guide = QDGuideView::initWithFrameAndType({0, 0, 375, 667}, 2, pages);
    auto f = guide->logGo->frame();
    EXPECT_NEAR(f.origin.y, 667 - 50 - c.margin, 1e-9) << c.w << "x" << c.h;
    EXPECT_NEAR(f.origin.x, (375 - 150) / 2.0, 1e-9);
    EXPECT_EQ(f.size.width, 150);
    EXPECT_EQ(f.size.height, 50);
  }
}

TEST_F(GuideTest, SwipingReportsPagesAndShowsTheCloseButtonFromTheLastPageOn) {
  auto guide = QDGuideView::initWithFrameAndType({0, 0, 375, 667}, 2, threePages());
  std::vector<int64_t> reported;
  guide->pageBlock = [&](int64_t p) { reported.push_back(p); };
  auto& scroll = *guide->myScrollView;

  scroll.setContentOffset({187.5, 0});  // half-way between pages 0 and 1
  EXPECT_EQ(guide->pageControl->currentPage(), 1);
  EXPECT_TRUE(guide->logGo->isHidden());
  scroll.drag(562.5, 0);  // on to the last page
  EXPECT_EQ(guide->pageControl->currentPage(), 2);
  EXPECT_FALSE(guide->logGo->isHidden());
  scroll.setContentOffset({0, 0});  // back: the button stays
  EXPECT_FALSE(guide->logGo->isHidden());
  // Every step of the drag reports its page: the pages passed, in order.
  reported.erase(std::unique(reported.begin(), reported.end()), reported.end());
  EXPECT_EQ(reported, (std::vector<int64_t>{1, 2, 0}));

  // The page control scrolls to its page without animation.
  guide->pageControl->setCurrentPage(1);
  guide->pageControl->sendActionsForControlEvents(ui::kControlEventValueChanged);
  EXPECT_EQ(scroll.contentOffset().x, 375);
}

TEST_F(GuideTest, SinglePageGuideCanBeClosedAtOnce) {
  auto guide = QDGuideView::initWithFrameAndType({0, 0, 375, 667}, 2, {picture("one.png", 750, 1334)});
  EXPECT_FALSE(guide->logGo->isHidden());
}

TEST_F(GuideTest, ActionsPassTheirCodes) {
  auto guide = QDGuideView::initWithFrameAndType({0, 0, 375, 667}, 0, threePages());
  std::vector<int64_t> codes;
  guide->guideBlock = [&](int64_t code, const std::shared_ptr<QDGuideView>& g) {
    EXPECT_EQ(g, guide);
    codes.push_back(code);
  };
  guide->logBtnAction();
  guide->regBtnAction();
  guide->myScrollView->setContentOffset({750, 0});
  auto window = std::make_shared<ui::Window>();
  window->addSubview(guide);
  ASSERT_TRUE(ui::testing::tap(guide->logGo));
  EXPECT_EQ(codes, (std::vector<int64_t>{0, 1, 2}));
}

TEST_F(GuideTest, AddGuidPageLaysTheGuideOnceAndClosingFadesItOut) {
  dispatch::Clock::useVirtual();
  auto app = std::make_shared<AppDelegate>();
  app->window = std::make_shared<ui::Window>();
  app->addGuidPage(threePages());
  auto guide = app->guideView;
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->superview(), app->window);
  EXPECT_EQ(guide->frame().size.width, app->window->bounds().size.width);
  EXPECT_EQ(guide->type(), QDGuideView::kGuideTypeGo);
  app->addGuidPage(threePages());  // already shown: nothing more
  EXPECT_EQ(app->guideView, guide);

  // Something laid over it later does not stay in front of the closing guide.
  auto other = std::make_shared<ui::View>(ui::Rect{0, 0, 10, 10});
  app->window->addSubview(other);
  EXPECT_FALSE(app->isShowGuidPage());
  guide->myScrollView->setContentOffset({750, 0});
  ASSERT_TRUE(ui::testing::tap(guide->logGo));
  EXPECT_TRUE(app->isShowGuidPage());
  EXPECT_EQ(app->window->subviews().back(), guide);
  EXPECT_EQ(guide->alpha(), 0);
  EXPECT_FALSE(guide->isUserInteractionEnabled());
  EXPECT_EQ(guide->transform().a, 3);
  EXPECT_EQ(guide->transform().d, 3);
  dispatch::Clock::advance(dispatch::seconds(0.9));
  dispatch::RunLoop::main().drain();
  EXPECT_TRUE(guide->superview());
  dispatch::Clock::advance(dispatch::seconds(0.2));
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(guide->superview());
  EXPECT_EQ(app->guideView, guide);  // the reference stays

  // Once removed, a new guide can be laid.
  app->addGuidPage(threePages());
  EXPECT_NE(app->guideView, guide);
  EXPECT_TRUE(app->guideView->superview());
}

TEST_F(GuideTest, DefaultPagesComeFromTheBundleByScreenMode) {
  auto res = dir_ / "res";
  std::filesystem::create_directories(res);
  for (auto prefix : {"iphone5_", "iphone4_"})
    for (int i = 1; i <= 3; ++i)
      std::ofstream(res / (prefix + std::to_string(i) + ".png"), std::ios::binary)
          << sandbox::DemoImage::solidPng(64, 64, 1, 2, 3);
  const std::string saved = ns::Bundle::main().resourcePath();
  ns::Bundle::main().setResourcePath(res.string());
  auto app = std::make_shared<AppDelegate>();
  app->window = std::make_shared<ui::Window>();

  app->addGuidPage();
  ASSERT_EQ(app->guideView->mutPicsArry.size(), 3u);
  EXPECT_EQ(app->guideView->mutPicsArry[0], (res / "iphone5_1.png").string());
  app->guideView->removeFromSuperview();

  ui::Screen::main().setModeSize({640, 960});
  app->addGuidPage();
  ASSERT_EQ(app->guideView->mutPicsArry.size(), 3u);
  EXPECT_EQ(app->guideView->mutPicsArry[2], (res / "iphone4_3.png").string());
  ns::Bundle::main().setResourcePath(saved);
}

// --- crash handler: each crash runs in a child process ---

// Each crash runs in a fresh process that re-runs the test up to the crash
// (forking a process with threads could deadlock the child); the child finds
// the parent's folder in the environment and leaves its records there.
class CrashHandlerTest : public AppFrameTest {
 protected:
  static constexpr const char* kSharedDirVariable = "OV_CRASH_TEST_DIR";

  void SetUp() override {
    AppFrameTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const char* shared = std::getenv(kSharedDirVariable)) {
      ovtest::removeTempDir(dir_);
      dir_ = shared;
      ns::AppHome::setRoot((dir_ / "home").string());
      ns::AppHome::setKeychainPath((dir_ / "keychain").string());
      ns::UserDefaults::resetStandardForTesting(false);
    } else {
      ::setenv(kSharedDirVariable, dir_.c_str(), 1);
    }
    TVorClick::resetForTesting();
  }
  void TearDown() override {
    ::unsetenv(kSharedDirVariable);
    AppFrameTest::TearDown();
  }
  // The crash records the child left in the shared home.
  static ns::Value savedCrashes() {
    relaunch();
    return TVorClick::crashLogs();
  }
};

// The signal that ended the last death-test child (0 when none did), read
// in the parent to match the child's record.
int gEndingSignal = 0;
bool endedBySignal(int status) {
  gEndingSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return gEndingSignal != 0;
}

// Whether thread `tid` of this process blocks `signo` now, as it does while
// that signal's handler runs on it.
bool blocksSignal(pid_t tid, int signo) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigBlk:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signo - 1)) & 1;
  return false;
}

// How many threads of this process do not block `signo`.
int threadsTaking(int signo) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    n += !blocksSignal(std::stoi(task.path().filename()), signo);
  return n;
}

TEST_F(CrashHandlerTest, BacktraceHoldsAtMostOneHundredSymbols) {
  auto stack = UncaughtExceptionHandler::backtrace();
  EXPECT_FALSE(stack.empty());
  EXPECT_LE(stack.size(), 100u);
}

TEST_F(CrashHandlerTest, UncaughtExceptionIsRecordedThenEndsTheProcess) {
  EXPECT_EXIT(
      {
        UncaughtExceptionHandler::install();
        std::thread([] { throw std::runtime_error("index 3 beyond bounds"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  auto crashes = savedCrashes();
  ASSERT_EQ(crashes.count(), 1u);
  auto report = crashes.at(0)["extra"].string();
  EXPECT_NE(report.find("name:\nstd::runtime_error\n"), std::string::npos) << report;
  EXPECT_NE(report.find("reason:\nindex 3 beyond bounds\n"), std::string::npos) << report;
  EXPECT_NE(report.find("callStackSymbols:\n"), std::string::npos);
}

TEST_F(CrashHandlerTest, FatalSignalIsRecordedThenRaisedAgain) {
  for (int signo : {SIGFPE, SIGSEGV, SIGPIPE}) {
    EXPECT_EXIT(
        {
          UncaughtExceptionHandler::install();
          ::raise(signo);
        },
        ::testing::KilledBySignal(signo), "");
  }
  auto crashes = savedCrashes();
  ASSERT_EQ(crashes.count(), 3u);
  auto report = crashes.at(0)["extra"].string();
  EXPECT_NE(report.find("name:\nUncaughtExceptionHandlerSignalExceptionNameA\n"), std::string::npos);
  EXPECT_NE(report.find("reason:\nSignal " + std::to_string(SIGFPE) + " was raised.\n"),
            std::string::npos)
      << report;
}

TEST_F(CrashHandlerTest, HandleExceptionRestoresDefaultsAndEndsWithTheSameCause) {
  EXPECT_EXIT(
      {
        UncaughtExceptionHandler::install();
        UncaughtExceptionHandler handler;
        handler.handleException(UncaughtExceptionHandler::signalException(SIGBUS));
      },
      ::testing::KilledBySignal(SIGBUS), "");
  // An exception that is not a signal and carries no original ends by abort.
  EXPECT_EXIT(
      {
        UncaughtExceptionHandler handler;
        handler.handleException({"NSRangeException", "out of range", {}, {}, {}});
      },
      ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(savedCrashes().count(), 2u);
}

TEST_F(CrashHandlerTest, SecondThreadFaultingDuringTheFirstSaveWaitsForItsRecord) {
  EXPECT_EXIT(
      {
        UncaughtExceptionHandler::install();
        std::atomic<pid_t> faulting{0};
        std::thread first([&] {
          faulting = static_cast<pid_t>(::syscall(SYS_gettid));
          ::raise(SIGSEGV);
        });
        // The second fault comes once the first thread is inside its handler,
        // while its record is being saved.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((faulting == 0 || !blocksSignal(faulting, SIGSEGV)) &&
               std::chrono::steady_clock::now() < deadline) {
        }
        ::raise(SIGFPE);
        first.join();
      },
      endedBySignal, "");
  // Whichever thread claimed the crash first, its record is kept and its
  // signal ends the process.
  ASSERT_TRUE(gEndingSignal == SIGSEGV || gEndingSignal == SIGFPE) << gEndingSignal;
  auto crashes = savedCrashes();
  ASSERT_EQ(crashes.count(), 1u);
  EXPECT_NE(crashes.at(0)["extra"].string().find("reason:\nSignal " +
                                                 std::to_string(gEndingSignal) + " was raised.\n"),
            std::string::npos)
      << crashes.at(0)["extra"].string();
}

TEST_F(CrashHandlerTest, ProcessDirectedSignalIsNotLeftToTheSaverThread) {
  // The child runs without the hang watch, whose thread would be one more to
  // take the signal.
  const char* hang = std::getenv("OV_TEST_HANG_SECONDS");
  const std::optional<std::string> savedHang = hang ? std::optional<std::string>(hang) : std::nullopt;
  ::setenv("OV_TEST_HANG_SECONDS", "0", 1);
  EXPECT_EXIT(
      {
        UncaughtExceptionHandler::install();
        // Every thread but the saver blocks SIGBUS: this one and the
        // platform's timer thread, through a task run there. The kernel can
        // hand the signal to the saver only, should it take it.
        sigset_t bus;
        sigemptyset(&bus);
        sigaddset(&bus, SIGBUS);
        ::pthread_sigmask(SIG_BLOCK, &bus, nullptr);
        std::promise<void> timerBlocks;
        dispatch::DelayedTasks::shared().schedule(dispatch::Clock::now(), [&] {
          ::pthread_sigmask(SIG_BLOCK, &bus, nullptr);
          timerBlocks.set_value();
        });
        timerBlocks.get_future().wait_for(std::chrono::seconds(10));
        if (threadsTaking(SIGBUS) > 1) {
          std::fputs("a thread beside the saver takes SIGBUS\n", stderr);
          std::_Exit(3);
        }
        ::kill(::getpid(), SIGBUS);
        // Held until some thread took the signal, or it stayed pending for
        // half a second; then this thread takes it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        sigset_t pending;
        do {
          ::sigpending(&pending);
        } while (sigismember(&pending, SIGBUS) && std::chrono::steady_clock::now() < deadline);
        ::pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
        std::this_thread::sleep_for(std::chrono::seconds(60));
      },
      ::testing::KilledBySignal(SIGBUS), "");
  if (savedHang)
    ::setenv("OV_TEST_HANG_SECONDS", savedHang->c_str(), 1);
  else
    ::unsetenv("OV_TEST_HANG_SECONDS");
  auto crashes = savedCrashes();
  ASSERT_EQ(crashes.count(), 1u);
  EXPECT_NE(crashes.at(0)["extra"].string().find("reason:\nSignal " + std::to_string(SIGBUS) +
                                                 " was raised.\n"),
            std::string::npos);
}

}  // namespace
