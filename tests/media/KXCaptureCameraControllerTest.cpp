#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/KXCaptureCameraController.h"
#include "media/KXCaptureSessionManager.h"
#include "media/KXNavigationController.h"
#include "media/TakeMediaSetting.h"
#include "platform/av/Authorization.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/ImagePickerController.h"
#include "platform/av/PhotoLibrary.h"
#include "platform/av/StillImageOutput.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/StatusHUD.h"
#include "tests/app/AppViewsFixture.h"

class CameraScreenTest : public AppViewsTest {
 protected:
  // Stands in for the screen that opened the camera. It collects what the stack hands over, and
  // its allowDismiss answer decides whether the older dismissal may go ahead.
  class PanelStandIn : public KXNavigationControllerDelegate {
   public:
    void didTakePicture(KXNavigationController&, const std::shared_ptr<ui::Image>& image) override {
      pictures.push_back(image);
    }
    void controllerFinish(KXNavigationController&) override { ++finished; }
    bool willDismissNavigationController(KXNavigationController&) override { return allowDismiss; }
    std::vector<std::shared_ptr<ui::Image>> pictures;
    int finished = 0;
    bool allowDismiss = true;
  };

  void SetUp() override {
    AppViewsTest::SetUp();
    // These settings are global, so a missing camera or a planted capture error would otherwise
    // carry over into the next test.
    av::resetCamera();
    av::Authorization::reset();
    av::Authorization::setCamera(av::AuthorizationStatus::Authorized);
    av::PhotoLibrary::resetRecords();
    ui::Device::current().reset();
    presenter = std::make_shared<ui::ViewController>();
    window->setRootViewController(presenter);
    panel = std::make_shared<PanelStandIn>();
  }
  void TearDown() override {
    // The controllers go before the camera is reset and the base fixture ends, so that their
    // destruction still meets the state they worked with.
    camera.reset();
    nav.reset();
    presenter.reset();
    av::resetCamera();
    av::Authorization::reset();
    AppViewsTest::TearDown();
  }

  void open() {
    nav = std::make_shared<KXNavigationController>();
    // The stack gets its orientation, delegate and bundle before it is shown; the first test reads
    // the orientation and bundle name back from the camera controller.
    nav->isVertical = true;
    nav->kxNaigationDelegate = panel;
    nav->bundleName = kTakeMediaBundleName;
    nav->showCameraWithParentController(*presenter);
    camera = std::dynamic_pointer_cast<KXCaptureCameraController>(nav->topViewController());
    ASSERT_TRUE(camera);
    // Views load when first asked for, as in UIKit, so this call makes sure the buttons exist
    // before a test taps them.
    camera->view();
  }

  // Taps the shutter and waits until the picture reached the main queue.
  void shoot() {
    const size_t before = panel->pictures.size();
    ASSERT_TRUE(ui::testing::tap(camera->btnCamera()));
    // A failed capture brings no picture, only a vanished indicator. Without the second condition
    // the wait would run until runUntil gives up.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil(
        [&] { return panel->pictures.size() > before || !camera->activityIndicator(); }));
  }

  std::shared_ptr<ui::ViewController> presenter;
  std::shared_ptr<PanelStandIn> panel;
  std::shared_ptr<KXNavigationController> nav;
  std::shared_ptr<KXCaptureCameraController> camera;
};

TEST_F(CameraScreenTest, TheStackShowsTheCameraWithItsControls) {
  open();
  EXPECT_EQ(presenter->presentedViewController(), nav);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_TRUE(camera->isVertical);
  EXPECT_EQ(camera->bundleName, "TakeMedia.bundle");
  EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
  EXPECT_TRUE(camera->captureManager()->session()->isRunning());
  // The 50-point bar takes its height from a 667-point screen, which leaves 617 points for the
  // live picture and puts the bar at y = 617.
  EXPECT_EQ(camera->previewRect(), ui::Rect(0, 0, 375, 617));

  EXPECT_EQ(camera->viewRightMenuBg()->frame(), ui::Rect(0, 617, 375, 50));
  EXPECT_EQ(camera->viewRightMenuBg()->backgroundColor(), ui::Color::rgb255(64, 62, 57));
  EXPECT_EQ(camera->btnLocalPic()->frame(), ui::Rect(16, 14, 22, 21));
  EXPECT_EQ(camera->btnLocalPicHotRect()->frame(), ui::Rect(0, 0, 50, 50));
  EXPECT_EQ(camera->btnCamera()->frame(), ui::Rect(162.5, 0, 50, 50));
  // The 18-point icon is centred in its 50-point touch area, which starts at 375 - 50 = 325: 325 +
  // 16 = 341.
  EXPECT_EQ(camera->btnCancel()->frame(), ui::Rect(341, 16, 18, 18));
  EXPECT_EQ(camera->btnCancelHotRect()->frame(), ui::Rect(325, 0, 50, 50));
  EXPECT_EQ(camera->btnLight()->frame(), ui::Rect(16, 16, 40, 40));
  EXPECT_EQ(camera->btnCamera()->imageForState(ui::kControlStateNormal)->name(),
            "TakeMedia.bundle/btn_camera_ver.png");
  EXPECT_EQ(camera->btnLight()->imageForState(ui::kControlStateSelected)->name(),
            "TakeMedia.bundle/btn_camera_flash-on");
  // Eleven 14-point characters measure 154 points, plus 10.
  auto hint = camera->labelExplainText();
  EXPECT_EQ(hint->text(), "竖屏拍照，保证文字竖直");
  // The label is centred at x = 105.5 and ends at y = 597, 20 points above the bar.
  EXPECT_EQ(hint->frame(), ui::Rect((375 - 164) / 2.0, 567, 164, 30));
  EXPECT_EQ(hint->alpha(), 0.4);
  EXPECT_EQ(camera->focusImageView()->alpha(), 0);
  EXPECT_FALSE(camera->noCameraImageView());

  // The delegate hears that the stack is ready 1.0 s after it loaded.
  advance(0.9);
  EXPECT_EQ(panel->finished, 0);
  advance(0.1);
  EXPECT_EQ(panel->finished, 1);
}

TEST_F(CameraScreenTest, OneShutterPictureAtATimeSavedAndHandedOver) {
  open();
  ASSERT_TRUE(ui::testing::tap(camera->btnCamera()));
  // Held locally because the controller drops its own pointer when a capture is over, and the
  // checks further down still need the view.
  auto indicator = camera->activityIndicator();
  ASSERT_TRUE(indicator);
  EXPECT_TRUE(indicator->isAnimating());
  EXPECT_EQ(indicator->activityIndicatorViewStyle(), ui::ActivityIndicatorView::Style::WhiteLarge);
  // Half of 375 x 667 is (187.5, 333.5); the indicator sits 44 points higher, at y = 289.5.
  EXPECT_EQ(indicator->center(), (ui::Point{187.5, 333.5 - 44}));
  // A second fast tap finds the shutter deaf.
  EXPECT_FALSE(ui::testing::tap(camera->btnCamera()));

  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return !panel->pictures.empty(); }));
  ASSERT_EQ(panel->pictures.size(), 1u);
  // 1000 x 2000 filled into 750 x 750 on a 375-point screen.
  EXPECT_EQ(panel->pictures[0]->size(), (ui::Size{750, 1500}));
  EXPECT_FALSE(indicator->superview());
  EXPECT_FALSE(indicator->isAnimating());
  // The save is waited for on its own, since the delegate can have the picture before the library
  // does.
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil(
      [] { return av::PhotoLibrary::savedPhotos().size() == 1; }));

  // Touches come back 2.0 s after the picture arrived.
  advance(1.9);
  EXPECT_FALSE(ui::testing::tap(camera->btnCamera()));
  advance(0.1);
  EXPECT_TRUE(camera->btnCamera()->isUserInteractionEnabled());
  shoot();
  EXPECT_EQ(panel->pictures.size(), 2u);
  EXPECT_TRUE(dispatch::RunLoop::main().runUntil(
      [] { return av::PhotoLibrary::savedPhotos().size() == 2; }));
}

// After a failure the shutter takes touches again without the clock moving, unlike the 2.0 s pause
// that follows a delivered picture.
TEST_F(CameraScreenTest, AFailedCaptureSaysSoAndFreesTheShutter) {
  open();
  av::StillImageOutput::setCaptureError(
      ns::Error::withDescription(av::kCaptureErrorDomain, av::kCaptureErrorUnknown, "failed"));
  shoot();
  EXPECT_FALSE(camera->activityIndicator());
  EXPECT_TRUE(panel->pictures.empty());
  EXPECT_TRUE(camera->btnCamera()->isUserInteractionEnabled());
  EXPECT_EQ(ui::StatusHUD::kind(), ui::StatusHUD::Kind::Error);
  EXPECT_EQ(ui::StatusHUD::status(), "拍照失败");
  // Running whatever the main queue still holds gives a stray save the chance to show up before
  // the library is found empty.
  dispatch::RunLoop::main().drain();
  EXPECT_TRUE(av::PhotoLibrary::savedPhotos().empty());
}

TEST_F(CameraScreenTest, WithoutCameraOrPermissionTheShutterOnlyExplains) {
  av::CaptureDevice::setCameraAvailable(false);
  open();
  // This is the message shown on opening. The shutter's own message for a missing camera ends in
  // "T_T", so the two can be told apart.
  EXPECT_EQ(ui::StatusHUD::status(), "设备不支持拍照功能");
  auto placeholder = camera->noCameraImageView();
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->frame(), ui::Rect(0, 44, 375, 667));
  EXPECT_EQ(placeholder->contentMode(), ui::ContentMode::ScaleAspectFill);
  EXPECT_TRUE(placeholder->clipsToBounds());
  ASSERT_TRUE(placeholder->image());
  EXPECT_GT(placeholder->image()->pixelWidth(), 0);

  struct Case {
    bool hasCamera;
    av::AuthorizationStatus status;
    std::string text;
  } cases[] = {
      {false, av::AuthorizationStatus::Authorized, "设备不支持拍照功能T_T"},
      {true, av::AuthorizationStatus::Denied, "请到手机设置中开启相机访问权限"},
      {true, av::AuthorizationStatus::Restricted, "请到手机设置中开启相机访问权限"},
  };
  // The same open screen serves all three cases, so each tap has to ask for camera and permission
  // anew. In the second and third case a camera is back, and only the permission stands in the
  // way.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    av::CaptureDevice::setCameraAvailable(c.hasCamera);
    av::Authorization::setCamera(c.status);
    // Denied and Restricted expect the same text, so a message left over from the case before
    // would hide a tap that says nothing.
    ui::StatusHUD::dismiss();
    ASSERT_TRUE(ui::testing::tap(camera->btnCamera()));
    EXPECT_EQ(ui::StatusHUD::kind(), ui::StatusHUD::Kind::Error);
    EXPECT_EQ(ui::StatusHUD::status(), c.text);
    EXPECT_FALSE(camera->activityIndicator());
    EXPECT_TRUE(camera->btnCamera()->isUserInteractionEnabled());
  }
  dispatch::RunLoop::main().drain();
  EXPECT_TRUE(panel->pictures.empty());
}

TEST_F(CameraScreenTest, TorchFollowsItsButtonAndTheAlbumSwitchesItOff) {
  open();
  auto back = av::CaptureDevice::defaultDeviceWithMediaType(av::kMediaTypeVideo);
  ASSERT_TRUE(ui::testing::tap(camera->btnLight()));
  EXPECT_TRUE(camera->btnLight()->isSelected());
  EXPECT_TRUE(camera->isLightOn());
  EXPECT_EQ(back->torchMode(), av::TorchMode::On);
  ASSERT_TRUE(ui::testing::tap(camera->btnLight()));
  EXPECT_FALSE(camera->btnLight()->isSelected());
  EXPECT_EQ(back->torchMode(), av::TorchMode::Off);
  // The torch is lit again so that opening the album has something to switch off.
  ASSERT_TRUE(ui::testing::tap(camera->btnLight()));
  EXPECT_EQ(back->torchMode(), av::TorchMode::On);

  ASSERT_TRUE(ui::testing::tap(camera->btnLocalPicHotRect()));
  EXPECT_FALSE(camera->btnLight()->isSelected());
  EXPECT_EQ(back->torchMode(), av::TorchMode::Off);
  auto picker =
      std::dynamic_pointer_cast<av::ImagePickerController>(nav->presentedViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->sourceType, av::ImagePickerSourceType::PhotoLibrary);

  // A pick goes to the delegate as it is (not resized, not saved).
  const auto file = dir_ / "pick.png";
  // A capture would be scaled to fill 750 x 750, so a 40 x 30 picture that arrives as 40 x 30 has
  // skipped that step.
  auto png = ui::Image::withColor(ui::Color::whiteColor(), {40, 30})->pngData();
  ASSERT_TRUE(png);
  ASSERT_TRUE(ns::FileManager::writeAtomically(file.string(), *png));
  ASSERT_TRUE(picker->pickFile(file.string()));
  ASSERT_EQ(panel->pictures.size(), 1u);
  EXPECT_EQ(panel->pictures[0]->size(), (ui::Size{40, 30}));
  EXPECT_FALSE(nav->presentedViewController());
  dispatch::RunLoop::main().drain();
  EXPECT_TRUE(av::PhotoLibrary::savedPhotos().empty());

  // A cancel only closes the picker.
  ASSERT_TRUE(ui::testing::tap(camera->btnLocalPicHotRect()));
  auto second =
      std::dynamic_pointer_cast<av::ImagePickerController>(nav->presentedViewController());
  ASSERT_TRUE(second);
  second->cancel();
  EXPECT_FALSE(nav->presentedViewController());
  EXPECT_EQ(presenter->presentedViewController(), nav);
}

TEST_F(CameraScreenTest, ATapInThePictureFocusesAndATapOnTheBarDoesNot) {
  open();
  auto mark = camera->focusImageView();
  const ui::Size normal = mark->frame().size;
  auto back = camera->captureManager()->inputDevice()->device();

  ui::testing::touch(camera->view(), ui::testing::TouchPhase::Began, {100, 200});
  EXPECT_EQ(camera->currTouchPoint(), (ui::Point{100, 200}));
  EXPECT_EQ(mark->alpha(), 1);
  EXPECT_EQ(mark->frame(),
            ui::Rect(100 - normal.width / 2, 200 - normal.height / 2, normal.width, normal.height));
  // Focus changes run on the session queue. An empty synchronous block returns once the work
  // queued before it is done, so the device can be read afterwards.
  camera->captureManager()->sessionQueue()->sync([] {});
  // The device's axes are turned against the portrait view: its x is the tap's y over the height,
  // 200 / 617, and its y is 1 minus the tap's x over the width, 1 - 100 / 375, about 0.733.
  EXPECT_EQ(back->focusPointOfInterest(), (ui::Point{200.0 / 617, 1 - 100.0 / 375}));
  advance(0.3);
  EXPECT_EQ(mark->alpha(), 0);  // the fade is under way
  // Lets the fade finish, so that the frame and the change count noted next can only be altered by
  // the second touch.
  advance(1.0);
  const auto changes = back->configurationChanges().size();
  const ui::Rect before = mark->frame();

  // The control bar lies outside the live picture.
  ui::testing::touch(camera->viewRightMenuBg(), ui::testing::TouchPhase::Began, {100, 640});
  // The touch is still recorded; y = 640 lies below the picture's edge at 617, so only the mark
  // and the focus are left alone.
  EXPECT_EQ(camera->currTouchPoint(), (ui::Point{100, 640}));
  EXPECT_EQ(mark->frame(), before);
  EXPECT_EQ(mark->alpha(), 0);
  camera->captureManager()->sessionQueue()->sync([] {});
  EXPECT_EQ(back->configurationChanges().size(), changes);
}

TEST_F(CameraScreenTest, ClosingShowsTheStatusBarAndTheStackRestoresItsOwn) {
  auto& app = ui::Application::shared();
  open();
  EXPECT_FALSE(nav->isStatusBarHiddenBeforeShowCamera);
  ASSERT_TRUE(ui::testing::tap(camera->btnCancelHotRect()));
  EXPECT_FALSE(app.isStatusBarHidden());
  EXPECT_EQ(app.statusBarHiddenHistory().back(),
            std::make_pair(false, ui::StatusBarAnimation::None));
  EXPECT_FALSE(presenter->presentedViewController());

  // A stack built under a hidden status bar puts it back when it goes.
  camera.reset();
  nav.reset();
  // The stack notes the status bar's state as it is set up, so the bar must be hidden before
  // open() and the first stack must be gone by then.
  app.setStatusBarHidden(true);
  open();
  EXPECT_TRUE(nav->isStatusBarHiddenBeforeShowCamera);
  nav->dismissViewControllerAnimated(false);
  // Showing the bar by hand means that finding it hidden at the end can only be the stack's doing.
  app.setStatusBarHidden(false);
  camera.reset();
  nav.reset();
  dispatch::RunLoop::main().drain();
  // Moves past work still scheduled, such as the 1.0 s ready signal, before the bar is read.
  advance(2);
  EXPECT_TRUE(app.isStatusBarHidden());
  EXPECT_EQ(app.statusBarHiddenHistory().back(),
            std::make_pair(true, ui::StatusBarAnimation::Slide));

  // The older dismissal asks the delegate first.
  open();
  panel->allowDismiss = false;
  nav->dismissModalViewControllerAnimated(true);
  // A refusal leaves the stack in place, and the next call asks again instead of remembering the
  // answer.
  EXPECT_EQ(presenter->presentedViewController(), nav);
  panel->allowDismiss = true;
  nav->dismissModalViewControllerAnimated(true);
  EXPECT_FALSE(presenter->presentedViewController());
}
