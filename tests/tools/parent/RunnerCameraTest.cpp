// The camera screen in the runner, opened as the photo panel will open it:
// the shutter takes the generated picture and the crop screen follows.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "media/KXNavigationController.h"
#include "media/RZCropViewController.h"
#include "media/TakeMediaSetting.h"
#include "platform/av/StillImageOutput.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/services/StandIns.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "tests/tools/parent/ScreenText.h"
#include "tools/parent/Runner.h"

using namespace runner;

namespace {

// What the photo panel does with a picture: the crop screen on the camera's
// stack, whose answers close the stack or go back to the camera.
class PanelStandIn : public KXNavigationControllerDelegate,
                     public RZCropViewControllerDelegate,
                     public std::enable_shared_from_this<PanelStandIn> {
 public:
  // The picture arrives while the camera is still on top, so the crop screen is pushed onto the
  // same stack and the camera stays beneath it for a retake. shared_from_this needs the panel to
  // be owned by a shared_ptr, as CameraApp does.
  void didTakePicture(KXNavigationController& nav, const std::shared_ptr<ui::Image>& image) override {
    auto crop = std::make_shared<RZCropViewController>();
    crop->isVertical = crop->bCameraSearch = crop->isFromHomeWork = true;
    crop->delegate = shared_from_this();
    crop->setImage(image);
    nav.pushViewController(crop, false);
    camera = std::static_pointer_cast<KXNavigationController>(nav.shared_from_this());
  }
  // A confirmed crop dismisses the whole stack, camera included, while a cancel pops just the crop
  // screen. If the stack is already gone, the lock fails and neither does anything.
  void cropViewController(RZCropViewController&, const std::shared_ptr<ui::Image>&) override {
    if (auto nav = camera.lock())
      nav->dismissViewControllerAnimated(true);
  }
  void cropViewControllerDidCancel(RZCropViewController&) override {
    if (auto nav = camera.lock())
      nav->popViewControllerAnimated(false);
  }
  // Weak, so the panel does not keep the camera's stack alive; empty until the first picture.
  std::weak_ptr<KXNavigationController> camera;
};

struct CameraApp {
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<PanelStandIn> panel = std::make_shared<PanelStandIn>();
};

class RunnerCameraTest : public ::testing::Test {
 protected:
  void SetUp() override { resetAll(); }
  // The runner goes before the shared state it ran on is reset, and the real clock comes back last
  // because start() asks for a virtual one.
  void TearDown() override {
    runner.reset();
    resetAll();
    dispatch::Clock::useReal();
  }
  static void resetAll() {
    ui::testing::reset();
    svc::resetStandInsForTesting();
    av::resetCamera();
    dispatch::RunLoop::main().resetForTesting();
  }

  void start() {
    RunnerOptions options;
    options.virtualClock = true;
    runner = std::make_unique<Runner>(options, out);
    // The launcher captures its own shared_ptr to the app and hands it on in keepAlive, so the
    // window and the panel do not depend on the fixture alone.
    runner->setLauncher([keep = app](const LaunchEnvironment&) {
      keep->window = std::make_shared<ui::Window>();
      auto home = std::make_shared<ui::ViewController>();
      keep->window->setRootViewController(home);
      keep->window->makeKeyAndVisible();
      auto nav = std::make_shared<KXNavigationController>();
      nav->isVertical = true;
      nav->kxNaigationDelegate = keep->panel;
      nav->bundleName = kTakeMediaBundleName;
      nav->showCameraWithParentController(*home);
      LaunchedApp launched;
      launched.keepAlive = keep;
      return launched;
    });
    std::string error;
    ASSERT_TRUE(runner->start(&error)) << error;
  }
  std::string run(const std::string& command) {
    // Emptied first, so the returned text is this command's output alone.
    out.str("");
    runner->execute(command);
    // A command that prints no screen leaves the previous one in place, so numberOf still has one
    // to search.
    screen = runner_test::lastScreen(out.str()).empty() ? screen
                                                        : runner_test::lastScreen(out.str());
    return out.str();
  }
  // Looks at once with "show", then after each of up to 49 waits of 0.1 s, about 4.9 s in all.
  bool waitFor(const std::string& text) {
    for (int i = 0; i < 50; ++i) {
      if (run(i == 0 ? "show" : "wait 0.1").find(text) != std::string::npos)
        return true;
    }
    return false;
  }
  // The "0" lets the tap command keep an argument after the failure is recorded.
  std::string numberOf(const std::string& text) {
    const std::string n = runner_test::numberOf(screen, text);
    if (n.empty())
      ADD_FAILURE() << "no element shows " << text << " in\n" << screen;
    return n.empty() ? "0" : n;
  }

  std::ostringstream out;
  std::string screen;
  std::shared_ptr<CameraApp> app = std::make_shared<CameraApp>();
  std::unique_ptr<Runner> runner;
};

TEST_F(RunnerCameraTest, ShutterTakesThePictureAndTheCropScreenFollows) {
  start();
  ASSERT_TRUE(waitFor("竖屏拍照，保证文字竖直")) << screen;
  run("tap " + numberOf("btn_camera_ver.png"));
  ASSERT_TRUE(waitFor("确认上传")) << screen;
  EXPECT_NE(screen.find("重拍"), std::string::npos) << screen;

  // Back to the camera, then a confirmed crop closes the camera's stack.
  run("tap " + numberOf("重拍"));
  // The camera's hint showing again tells a pop from a dismissal, which would have closed the
  // camera too.
  ASSERT_TRUE(waitFor("竖屏拍照，保证文字竖直")) << screen;
  run("wait 2");
  run("tap " + numberOf("btn_camera_ver.png"));
  ASSERT_TRUE(waitFor("确认上传")) << screen;
  run("tap " + numberOf("确认上传"));
  run("wait 1");
  EXPECT_EQ(screen.find("确认上传"), std::string::npos) << screen;
  // This shorter text is the start of the camera's hint, so its absence shows that the camera left
  // along with the crop screen.
  EXPECT_EQ(screen.find("竖屏拍照"), std::string::npos) << screen;
}

}  // namespace
