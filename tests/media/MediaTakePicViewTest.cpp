/*
 * Drives the photo panel through taps and simulated time: choosing a source, cropping, filling and
 * thinning the strip, uploading, cancelling and browsing. The fixture shows a panel over a home
 * controller inside a navigation controller, and finds whatever the panel presents on that
 * navigation controller. A photo goes from picker or camera to a crop screen on the same stack;
 * confirming there closes the stack and adds a cell to the strip. Calls to the owner are gathered
 * in the fixture's members, while messages to the user are read from the HUD records, which tests
 * clear first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Common/TMyPopAskView.h"
#include "kit/Additions/ColorAdditions.h"
#include "media/KXCaptureCameraController.h"
#include "media/KXNavigationController.h"
#include "media/MediaTakePicView.h"
#include "media/OVPhotoBrowser.h"
#include "media/OVPhotoBrowserModel.h"
#include "media/RZCropViewController.h"
#include "platform/av/Authorization.h"
#include "platform/av/ImagePickerController.h"
#include "platform/av/PhotoLibrary.h"
#include "platform/av/StillImageOutput.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/CropView.h"
#include "platform/uikit/Device.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/StatusHUD.h"
#include "tests/app/AppViewsFixture.h"
#include "tests/support/PeakResident.h"
#include "tests/support/RampImage.h"

namespace {

using Status = av::AuthorizationStatus;

// A picture whose pixels all differ a little, so a JPEG round trip changes them.
std::shared_ptr<ui::Image> photo(int w, int h, int seed = 0) {
  // The width is widened before multiplying, so the byte count is computed in size_t and not in
  // int.
  std::vector<uint8_t> px(size_t(w) * h * 4);
  // Every fourth byte is alpha and stays opaque. The others mix position and seed: byte 100 with
  // seed 0 is (700 + 1) % 256 = 189, and one step of seed shifts it by 40, so photos with
  // different small seeds can be told apart.
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = (i % 4 == 3) ? 255 : uint8_t((i * 7 + i / 97 + size_t(seed) * 40) % 256);
  return ui::Image::withPixels(w, h, std::move(px));
}

// The texts of the toasts shown so far (a toast's text is its detail line).
std::vector<std::string> toasts() {
  std::vector<std::string> out;
  for (const auto& e : ui::testing::hudHistory())
    if (e.action == "show" && e.mode == "text")
      out.push_back(e.detail);
  return out;
}

// Takes the raw maximum, negative values included: -1 is expected to appear in the message as
// "-1".
std::string toast(int64_t max) {
  return "最多只能上传" + std::to_string(max) + "张照片";
}

}  // namespace

// Fixture for the panel tests. It owns the screen stack the panel is shown on, resets the
// simulated camera, permissions and device around each test, and records what the panel reports to
// its owner.
class PhotoPanelTest : public AppViewsTest {
 protected:
  void SetUp() override {
    // The base goes first because showInNavigation below needs the window it prepares. The resets
    // come before any panel exists, so a panel starts from default permissions and the default
    // system version.
    AppViewsTest::SetUp();
    av::resetCamera();
    av::Authorization::reset();
    av::PhotoLibrary::resetRecords();
    ui::Device::current().reset();
    home = std::make_shared<ui::ViewController>();
    nav = showInNavigation(home);
  }
  void TearDown() override {
    // Released in the reverse order of creation, and before the base tears down the window. The
    // panel holds callbacks that capture this fixture, so it is let go while the fixture is still
    // whole.
    panel.reset();
    nav.reset();
    home.reset();
    av::resetCamera();
    av::Authorization::reset();
    ui::Device::current().reset();
    AppViewsTest::TearDown();
  }

  // A shown panel taking `max` photos, as its owner opens it.
  void open(int64_t max) {
    // Replaces the fixture's hold on an earlier panel but does not take that panel off the screen;
    // a test that opens twice has to remove or dismiss the first one itself.
    panel = MediaTakePicView::shareTakeView();
    // Has to be set before show(), because the panel joins the view of this controller's
    // navigation controller.
    panel->showController = home;
    panel->setBundleName(kTakeMediaBundleName);
    panel->maxCount = max;
    panel->takeSure = [this](const std::vector<std::shared_ptr<ui::Image>>& images) {
      handed.push_back(images);
    };
    panel->tackCancel = [this] { ++cancels; };
    panel->show();
    // Runs the opening animation to its end, so tests start with the sheet at rest.
    advance(MediaTakePicView::kAnimationDuration);
  }

  // Asks the navigation controller, not home, since that is where the presentations are found.
  // Null means nothing is open, which tests use to show that a road was refused or has closed.
  std::shared_ptr<ui::ViewController> presented() const { return nav->presentedViewController(); }
  // Also null when something other than an image picker is presented, so a check on it covers both
  // "nothing opened" and "the wrong screen opened".
  std::shared_ptr<av::ImagePickerController> picker() const {
    return std::dynamic_pointer_cast<av::ImagePickerController>(presented());
  }
  std::shared_ptr<KXNavigationController> camera() const {
    return std::dynamic_pointer_cast<KXNavigationController>(presented());
  }
  // Null unless a crop screen is on top, so it also serves as the condition when waiting for one
  // to arrive.
  static std::shared_ptr<RZCropViewController> cropOn(const ui::NavigationController& stack) {
    return std::dynamic_pointer_cast<RZCropViewController>(stack.topViewController());
  }

  // A picture file the picker can take.
  std::string photoFile(int w, int h, int seed = 0) {
    // The name depends on the seed alone: a second call with the same seed overwrites the first
    // file, whatever its size. PNG is lossless, so the picker reads exactly the pixels that
    // photo() made.
    const auto path = dir_ / ("photo" + std::to_string(seed) + ".png");
    EXPECT_TRUE(ns::FileManager::writeAtomically(path.string(), *photo(w, h, seed)->pngData()));
    return path.string();
  }

  // The album road to the strip: pick, crop, confirm.
  void addFromAlbum(int seed = 0) {
    // A failed ASSERT leaves only this helper, not the calling test, so callers check the strip
    // afterwards.
    ASSERT_TRUE(ui::testing::tap(panel->btnPhoto()));
    auto p = picker();
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->pickFile(photoFile(60, 40, seed)));
    auto crop = cropOn(*p);
    ASSERT_TRUE(crop);
    ASSERT_TRUE(ui::testing::tap(crop->btnCamera()));
    ASSERT_FALSE(presented());
  }

  // Clears the record of what the panel asked of the user so far.
  static void forgetHuds() {
    // Two records are cleared because refusals are reported in two ways: text toasts go to the
    // history, the camera's message to the status HUD.
    ui::testing::clearHudHistory();
    ui::StatusHUD::dismiss();
  }

  std::shared_ptr<ui::ViewController> home;
  std::shared_ptr<ui::NavigationController> nav;
  std::shared_ptr<MediaTakePicView> panel;
  // One entry for each call of takeSure, so its size counts uploads and an entry holds the images
  // of one upload.
  std::vector<std::vector<std::shared_ptr<ui::Image>>> handed;
  int cancels = 0;
};

TEST_F(PhotoPanelTest, SheetComesUpOnShowAndGoesDownAndAwayOnDismiss) {
  panel = MediaTakePicView::shareTakeView();
  // Despite its name the function does not hand out a shared instance: a second call gives a
  // different panel.
  EXPECT_NE(MediaTakePicView::shareTakeView(), panel);
  EXPECT_EQ(panel->frame(), ui::Rect(0, 0, 375, 667));
  EXPECT_EQ(panel->backgroundColor(), ui::Color::blackColor().withAlpha(0.5));
  EXPECT_EQ(panel->alpha(), 0);
  // Starts with its top at the bottom edge of the 667-point screen, just out of sight. Shown, it
  // moves up by its own height: 667 - 294 = 373.
  EXPECT_EQ(panel->bottomView()->frame(), ui::Rect(0, 667, 375, 294));
  EXPECT_EQ(panel->bottomView()->backgroundColor(), ui::Color::whiteColor());

  // The sheet's controls.
  EXPECT_EQ(panel->viewNav()->frame(), ui::Rect(0, 0, 375, 35));
  EXPECT_EQ(panel->btnCancel()->frame(), ui::Rect(10, 0, 50, 35));
  EXPECT_EQ(panel->btnCancel()->currentTitle(), "取消");
  EXPECT_EQ(panel->btnSure()->frame(), ui::Rect(315, 0, 50, 35));
  EXPECT_EQ(panel->btnSure()->currentTitle(), "上传");
  EXPECT_EQ(panel->picScrollView()->frame(), ui::Rect(0, 45, 375, 100));
  EXPECT_EQ(panel->showToastLabel()->frame(), panel->picScrollView()->frame());
  EXPECT_EQ(panel->showToastLabel()->text(), "请上传图片");
  EXPECT_FALSE(panel->showToastLabel()->isHidden());
  const ui::Color theme = *ov::color::colorWithHex("5a70d6");
  // Two equal buttons share the row with gaps of 10: 10 + 172.5 + 10 + 172.5 + 10 = 375.
  EXPECT_EQ(panel->btnPhoto()->frame(), ui::Rect(10, 155, 172.5, 50));
  EXPECT_EQ(panel->btnPhoto()->currentTitle(), "从相册选择");
  EXPECT_EQ(panel->btnPhoto()->currentTitleColor(), theme);
  EXPECT_EQ(panel->btnPhoto()->layer().borderWidth, 1);
  EXPECT_EQ(panel->btnPhoto()->layer().borderColor, theme);
  EXPECT_EQ(panel->btnTake()->frame(), ui::Rect(192.5, 155, 172.5, 50));
  EXPECT_EQ(panel->btnTake()->currentTitle(), "拍照");
  EXPECT_EQ(panel->btnTake()->backgroundColor(), theme);
  EXPECT_EQ(panel->btnTake()->currentTitleColor(), ui::Color::whiteColor());
  EXPECT_EQ(panel->btnTake()->titleLabel()->font().pointSize(), 18);

  // The top row takes the bundle's settings; an empty name means the default bundle.
  panel->setBundleName("");
  EXPECT_EQ(panel->bundleName(), "TakeMedia.bundle");
  for (const auto& button : {panel->btnCancel(), panel->btnSure()}) {
    EXPECT_EQ(button->currentTitleColor(), *ov::color::colorWithHex("ffffff"));
    EXPECT_EQ(button->titleLabel()->font().pointSize(), 16);
  }

  panel->showController = home;
  panel->show();
  EXPECT_EQ(panel->superview(), nav->view());
  // Read without advancing time: the properties hold their final values as soon as the animation
  // starts, and the duration is checked from the animation record.
  EXPECT_EQ(panel->alpha(), 1);
  EXPECT_EQ(panel->bottomView()->frame(), ui::Rect(0, 373, 375, 294));
  ASSERT_FALSE(ui::testing::animationHistory().empty());
  EXPECT_EQ(ui::testing::animationHistory().back().duration, 0.3);

  // Gone from the tree once the 0.3 s are over; the owner's weak hold ends with it.
  std::weak_ptr<MediaTakePicView> weak = panel;
  panel->dismiss();
  panel.reset();
  // The fixture's pointer is gone, so the view tree is what keeps the panel alive while it slides
  // down.
  ASSERT_FALSE(weak.expired());
  EXPECT_EQ(weak.lock()->alpha(), 0);
  EXPECT_EQ(weak.lock()->bottomView()->frame(), ui::Rect(0, 667, 375, 294));
  // The two steps bracket the end of the animation: still there at 0.29 s, gone at 0.30 s.
  advance(0.29);
  EXPECT_FALSE(weak.expired());
  advance(0.01);
  EXPECT_TRUE(weak.expired());
}

TEST_F(PhotoPanelTest, AFullStripRefusesBothRoadsWithTheCountToast) {
  struct Case {
    int64_t max;
    int photos;
  } cases[] = {{0, 0}, {3, 3}, {-1, 0}, {-1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.max) + " with " + std::to_string(c.photos));
    // Opened with a maximum that fits the photos, then lowered to the case's own value. That is
    // how the strip comes to hold one photo under a maximum of -1.
    open(std::max<int64_t>(c.max, c.photos));
    for (int i = 0; i < c.photos; ++i)
      panel->addPicImgView(photo(20, 20, i));
    panel->maxCount = c.max;
    forgetHuds();
    ASSERT_TRUE(ui::testing::tap(panel->btnPhoto()));
    ASSERT_TRUE(ui::testing::tap(panel->btnTake()));
    // One toast for the album button and one for the camera button, in the order of the taps.
    EXPECT_EQ(toasts(), (std::vector<std::string>{toast(c.max), toast(c.max)}));
    EXPECT_FALSE(presented());
    // The next round shows a new panel on the same navigation view; without this the old one would
    // stay in the tree beneath it.
    panel->removeFromSuperview();
  }

  // One delete under a maximum of three makes room for one more.
  open(3);
  for (int i = 0; i < 3; ++i)
    panel->addPicImgView(photo(20, 20, i));
  // The delete button is the last subview of a cell, so this is the button that the panel expects
  // as argument.
  panel->deletePicImgView(
      std::dynamic_pointer_cast<ui::Button>(panel->imgViewArr()[0]->subviews().back()));
  addFromAlbum();
  // Three minus one plus one: the strip is full again, so the next tap is refused with the same
  // toast as before.
  EXPECT_EQ(panel->imgViewArr().size(), 3u);
  forgetHuds();
  ASSERT_TRUE(ui::testing::tap(panel->btnPhoto()));
  EXPECT_EQ(toasts(), (std::vector<std::string>{toast(3)}));
}

TEST_F(PhotoPanelTest, PermissionsDecideWhetherTheAlbumOrCameraOpens) {
  open(9);
  struct Case {
    // An undecided permission counts as open here: the screen is presented, and only a restricted
    // or denied one is refused.
    Status status;
    bool opens;
  } cases[] = {{Status::NotDetermined, true},
               {Status::Restricted, false},
               {Status::Denied, false},
               {Status::Authorized, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.status));
    av::Authorization::setPhotoLibrary(c.status);
    av::Authorization::setCamera(c.status);

    forgetHuds();
    ASSERT_TRUE(ui::testing::tap(panel->btnPhoto()));
    if (c.opens) {
      ASSERT_TRUE(picker());
      EXPECT_EQ(picker()->sourceType, av::ImagePickerSourceType::PhotoLibrary);
      EXPECT_EQ(picker()->view()->backgroundColor(), ui::Color::whiteColor());
      EXPECT_TRUE(toasts().empty());
      // Closes the album, so the camera half of the round starts with nothing presented.
      picker()->cancel();
    } else {
      EXPECT_FALSE(presented());
      EXPECT_EQ(toasts(), (std::vector<std::string>{"请到系统设置页面打开相册访问权限!"}));
    }

    forgetHuds();
    auto& app = ui::Application::shared();
    app.setStatusBarStyle(ui::StatusBarStyle::LightContent);
    // Taken after the style is set to light, so the count already includes that change and any
    // growth comes from the tap.
    const size_t styles = app.statusBarStyleHistory().size();
    ASSERT_TRUE(ui::testing::tap(panel->btnTake()));
    if (c.opens) {
      ASSERT_TRUE(camera());
      EXPECT_EQ(ui::StatusHUD::kind(), ui::StatusHUD::Kind::None);
      camera()->dismissViewControllerAnimated(false);
    } else {
      // A refused camera is reported as an error in the status HUD, whereas a refused album gave a
      // text toast.
      EXPECT_FALSE(presented());
      EXPECT_EQ(ui::StatusHUD::kind(), ui::StatusHUD::Kind::Error);
      EXPECT_EQ(ui::StatusHUD::status(), "请到手机设置中开启相机访问权限");
    }
    // Only a camera the user allowed sets the default status bar.
    const bool restyled = c.status == Status::Authorized;
    // History size and current style are both checked: the size would reveal a change to the
    // default style that was undone again.
    EXPECT_EQ(app.statusBarStyleHistory().size(), styles + (restyled ? 1 : 0));
    EXPECT_EQ(app.statusBarStyle(),
              restyled ? ui::StatusBarStyle::Default : ui::StatusBarStyle::LightContent);
  }
}

TEST_F(PhotoPanelTest, OlderSystemsGetTheSystemCameraPicker) {
  open(9);
  struct Case {
    std::string version;
    // The switch lies between 7.0 and 7.1: from 7.1 on the custom camera opens, while 7.0 gets the
    // system picker.
    bool customCamera;
  } cases[] = {{"10.3", true}, {"7.1", true}, {"7.0", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    ui::Device::current().setSystemVersion(c.version);
    ASSERT_TRUE(ui::testing::tap(panel->btnTake()));
    if (c.customCamera) {
      auto cam = camera();
      ASSERT_TRUE(cam);
      EXPECT_TRUE(cam->isVertical);
      EXPECT_EQ(cam->bundleName, "TakeMedia.bundle");
      // The delegate is a weak pointer, so the camera does not keep the panel alive; lock() yields
      // the panel only while someone else owns it.
      EXPECT_EQ(cam->kxNaigationDelegate.lock(), panel);
      EXPECT_TRUE(std::dynamic_pointer_cast<KXCaptureCameraController>(cam->topViewController()));
    } else {
      auto p = picker();
      ASSERT_TRUE(p);
      EXPECT_EQ(p->sourceType, av::ImagePickerSourceType::Camera);
      EXPECT_EQ(p->view()->backgroundColor(), ui::Color::whiteColor());
      EXPECT_EQ(p->pickerDelegate.lock(), panel);
    }
    // Closes whichever camera was opened, so the next version starts from the bare panel.
    presented()->dismissViewControllerAnimated(false);
  }
}

TEST_F(PhotoPanelTest, AlbumPhotoIsCroppedOnThePickersStackAndJoinsTheStripReencoded) {
  open(9);
  ASSERT_TRUE(ui::testing::tap(panel->btnPhoto()));
  auto p = picker();
  ASSERT_TRUE(p);
  const std::string file = photoFile(300, 200, 1);
  ASSERT_TRUE(p->pickFile(file));
  auto crop = cropOn(*p);
  ASSERT_TRUE(crop);
  // The last operation is a push without animation, so the crop screen appears at once and no time
  // has to pass before it is used.
  EXPECT_EQ(p->operations().back(), (ui::NavigationController::Operation{"push", false}));
  EXPECT_TRUE(crop->isVertical && crop->bCameraSearch && crop->isFromHomeWork);
  EXPECT_TRUE(crop->isFromeSelectPic);
  EXPECT_FALSE(crop->bSysCamera());
  EXPECT_EQ(crop->delegate.lock(), panel);
  EXPECT_EQ(crop->btnCancel()->currentTitle(), "重选");
  // The picked, unedited picture, scaled for cropping.
  EXPECT_EQ(crop->image()->size(), (ui::Size{750, 500}));

  // Back to the album: the crop screen is popped without animation.
  ASSERT_TRUE(ui::testing::tap(crop->btnCancel()));
  // One controller left means that the album itself is still there, so another photo can be picked
  // without reopening it.
  EXPECT_EQ(p->viewControllers().size(), 1u);
  EXPECT_EQ(p->operations().back(), (ui::NavigationController::Operation{"pop", false}));
  EXPECT_EQ(presented(), p);
  EXPECT_TRUE(panel->imgViewArr().empty());

  ASSERT_TRUE(p->pickFile(file));
  crop = cropOn(*p);
  ASSERT_TRUE(crop);
  crop->cropView()->setCropRect(ui::Rect(100, 50, 200, 120));
  // Taken before the tap, because confirming closes the stack that holds the crop screen. It
  // serves as the reference for the strip's picture.
  const auto cropped = crop->cropView()->croppedImage();
  ASSERT_TRUE(ui::testing::tap(crop->btnCamera()));
  // Confirming closes the whole album stack.
  EXPECT_FALSE(presented());
  ASSERT_EQ(panel->imgViewArr().size(), 1u);
  EXPECT_TRUE(panel->showToastLabel()->isHidden());

  // The strip holds the crop after a JPEG round trip at quality 0.5.
  auto kept = MediaTakePicView::cellImage(*panel->imgViewArr()[0]);
  ASSERT_TRUE(kept);
  // Repeats the same encoding on the reference, so the strip's pixels can be compared exactly.
  // This relies on the encoder giving the same bytes for the same input.
  auto expected = ui::Image::withData(*cropped->jpegData(0.5));
  EXPECT_EQ(kept->size(), cropped->size());
  EXPECT_EQ((*kept->wholePixels()), (*expected->wholePixels()));
  // Guards the check above: if the JPEG step were skipped, the strip would hold the raw crop. The
  // varied pixels of photo() make sure that the encoding leaves a difference.
  EXPECT_NE((*kept->wholePixels()), (*cropped->wholePixels()));
}

// An album photo costs what its screens show: picking a phone's 4032 x 3024
// photo (46 MiB as pixels), cropping it and seeing it in the strip peaks
// within 16 MiB of the same road with a photo of the crop screen's own
// size. Each road runs in a child process of its own, which reports its peak
// once the strip shows the photo and the screen is printed.
TEST_F(PhotoPanelTest, AnAlbumPhotoCostsWhatItsScreensShow) {
  // The test runs in two roles. Started normally it makes the photos and launches children; a
  // child finds a role, which is the path of its photo, walks the album road once, reports and
  // returns before reaching the launching part.
  if (const char* role = ovtest::childRole()) {
    const std::string file = role;  // the photo to pick
    open(9);
    ASSERT_TRUE(ui::testing::tap(panel->btnPhoto()));
    auto p = picker();
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->pickFile(file));
    auto crop = cropOn(*p);
    ASSERT_TRUE(crop);
    ASSERT_TRUE(ui::testing::tap(crop->btnCamera()));
    ASSERT_EQ(panel->imgViewArr().size(), 1u);
    auto kept = MediaTakePicView::cellImage(*panel->imgViewArr()[0]);
    ASSERT_TRUE(kept);
    ui::testing::describeScreen();
    // The size of the strip's picture goes out with the peak, so the parent can tell that the
    // child finished the road and ended with the expected picture.
    ovtest::reportPeakResident("strip " + std::to_string(kept->pixelWidth()) + "x" +
                               std::to_string(kept->pixelHeight()));
    return;
  }
  // Baseline JPEGs as a phone's camera writes them.
  auto jpegFile = [&](const std::string& name, int w, int h) {
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(ns::FileManager::writeAtomically(path, *ovtest::rampImage(w, h)->jpegData(0.9)));
    return path;
  };
  const std::string small = jpegFile("small.jpg", 750, 563);
  const std::string phone = jpegFile("phone.jpg", 4032, 3024);
  // Suite and test name joined by a dot, the form in which GoogleTest filters name a test, so the
  // child runs this very test.
  const std::string test =
      std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "." +
      ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // Separate processes are needed because a process's peak does not go down again: a second road
  // in the same one would inherit the first road's peak.
  const std::optional<ovtest::ChildPeak> base = ovtest::peakResidentOfChild(test, small);
  const std::optional<ovtest::ChildPeak> big = ovtest::peakResidentOfChild(test, phone);
  ASSERT_TRUE(base);
  ASSERT_TRUE(big);
  // The crop screen scales both to 750 x 563, which the strip shows.
  EXPECT_EQ(base->outcome, "strip 750x563");
  // 3024 * 750 / 4032 = 562.5, which becomes 563. With equal pictures in both strips, the
  // difference in peak comes from the road and not from the result.
  EXPECT_EQ(big->outcome, "strip 750x563");
  std::printf("peak with a %s photo %llu KiB, with a 4032 x 3024 photo %llu KiB\n", "750 x 563",
              static_cast<unsigned long long>(base->bytes >> 10),
              static_cast<unsigned long long>(big->bytes >> 10));
  // The figures are printed in any case, but the limit applies only where the constant says that
  // the measured peaks belong to the program.
  if (ovtest::kPeaksMeasureTheProgram) {
    // Both sides are made signed before subtracting: if the large photo happened to peak lower, an
    // unsigned difference would wrap to a huge number and fail.
    EXPECT_LT(static_cast<int64_t>(big->bytes) - static_cast<int64_t>(base->bytes), 16LL << 20);
  }
}

TEST_F(PhotoPanelTest, CameraPhotosAreCroppedOnTheCamerasOwnStack) {
  open(9);
  // The custom camera: its pictures come through its navigation delegate.
  ASSERT_TRUE(ui::testing::tap(panel->btnTake()));
  auto cam = camera();
  ASSERT_TRUE(cam);
  // Loads the camera's view, without which its shutter button could not be tapped.
  cam->view();
  auto shutter = std::dynamic_pointer_cast<KXCaptureCameraController>(cam->topViewController());
  ASSERT_TRUE(ui::testing::tap(shutter->btnCamera()));
  // The picture arrives later through the run loop, so the test waits for the crop screen and does
  // not expect it right after the tap.
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return cropOn(*cam) != nullptr; }));
  auto crop = cropOn(*cam);
  EXPECT_EQ(cam->operations().back(), (ui::NavigationController::Operation{"push", false}));
  EXPECT_FALSE(crop->isFromeSelectPic);
  EXPECT_FALSE(crop->bSysCamera());
  EXPECT_EQ(crop->btnCancel()->currentTitle(), "重拍");
  ASSERT_TRUE(ui::testing::tap(crop->btnCancel()));
  // The crop screen is popped back to the same camera screen, which stays presented so another
  // picture can be taken.
  EXPECT_EQ(cam->topViewController(), shutter);
  EXPECT_EQ(presented(), cam);

  // The shutter ignores taps for a while after a shot; without this wait the second tap below
  // would take no picture.
  advance(KXCaptureCameraController::kShutterLockout);
  // Meanwhile the first-use hint has come up over the camera: a tap puts it away.
  auto hint = std::dynamic_pointer_cast<ui::Button>(cam->view()->subviews().back());
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->frame(), cam->view()->bounds());
  ASSERT_TRUE(ui::testing::tap(hint));
  ASSERT_TRUE(ui::testing::tap(shutter->btnCamera()));
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return cropOn(*cam) != nullptr; }));
  ASSERT_TRUE(ui::testing::tap(cropOn(*cam)->btnCamera()));
  EXPECT_FALSE(presented());
  ASSERT_EQ(panel->imgViewArr().size(), 1u);

  // The system camera picker of older systems: its crop has only "确认".
  ui::Device::current().setSystemVersion("7.0");
  ASSERT_TRUE(ui::testing::tap(panel->btnTake()));
  auto p = picker();
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->pickFile(photoFile(60, 40)));
  crop = cropOn(*p);
  ASSERT_TRUE(crop);
  EXPECT_TRUE(crop->isFromeSelectPic);
  // Here both flags are true: the picture came from a picker, but from the system camera. For an
  // album photo bSysCamera is false, which leaves its cancel button in place.
  EXPECT_TRUE(crop->bSysCamera());
  EXPECT_TRUE(crop->btnCancel()->isHidden());
  EXPECT_EQ(crop->btnCamera()->currentTitle(), "确认");
  ASSERT_TRUE(ui::testing::tap(crop->btnCamera()));
  EXPECT_FALSE(presented());
  // The strip kept the custom camera's photo while the device version changed, so the system
  // camera's photo makes two.
  EXPECT_EQ(panel->imgViewArr().size(), 2u);
}

TEST_F(PhotoPanelTest, StripCellsCloseTheGapWhenOneIsDeleted) {
  open(9);
  for (int i = 0; i < 3; ++i)
    panel->addPicImgView(photo(20, 20, i));
  // A copy, not a reference: it keeps the three original cells, including the one deleted later,
  // while the panel's own list shrinks.
  const auto cells = panel->imgViewArr();
  ASSERT_EQ(cells.size(), 3u);
  for (size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(cells[i]->frame(), ui::Rect(100.0 * double(i), 0, 100, 100));
    EXPECT_EQ(cells[i]->superview(), panel->picScrollView());
  }
  EXPECT_EQ(panel->picScrollView()->contentSize().width, 300);
  auto imageView = std::dynamic_pointer_cast<ui::ImageView>(cells[0]->viewWithTag(3000));
  ASSERT_TRUE(imageView);
  EXPECT_EQ(imageView->frame(), ui::Rect(15, 15, 70, 70));
  EXPECT_FALSE(imageView->isUserInteractionEnabled());
  auto remove = std::dynamic_pointer_cast<ui::Button>(cells[0]->subviews().back());
  ASSERT_TRUE(remove);
  // 70 + 30 = 100, so the button sits in the cell's top right corner and overlaps the picture,
  // which spans 15 to 85.
  EXPECT_EQ(remove->frame(), ui::Rect(70, 0, 30, 30));
  EXPECT_EQ(remove->currentImage()->name(), "TakeMedia.bundle/select_close");
  EXPECT_EQ(remove->imageForState(ui::kControlStateHighlighted)->name(),
            "TakeMedia.bundle/select_close_press");

  // The middle one goes: the third moves to x = 100, the content stays 300 wide.
  auto deleteOf = [](const std::shared_ptr<ui::Button>& cell) {
    return std::dynamic_pointer_cast<ui::Button>(cell->subviews().back());
  };
  ASSERT_TRUE(ui::testing::tap(deleteOf(cells[1])));
  // The cells themselves are kept and only moved: the list holds the same two pointers in the same
  // order.
  EXPECT_EQ(panel->imgViewArr(), (std::vector<std::shared_ptr<ui::Button>>{cells[0], cells[2]}));
  EXPECT_FALSE(cells[1]->superview());
  EXPECT_EQ(cells[2]->frame().origin.x, 100);
  EXPECT_EQ(panel->picScrollView()->contentSize().width, 300);
  EXPECT_TRUE(panel->showToastLabel()->isHidden());
  // A new photo goes after the last one.
  panel->addPicImgView(photo(20, 20, 5));
  // Two cells remain at 0 and 100, so the new one lands at 200, the place freed when the third
  // moved up.
  EXPECT_EQ(panel->imgViewArr().back()->frame().origin.x, 200);

  // Deleting every photo brings the placeholder back.
  while (!panel->imgViewArr().empty())
    ASSERT_TRUE(ui::testing::tap(deleteOf(panel->imgViewArr().back())));
  EXPECT_FALSE(panel->showToastLabel()->isHidden());
  // Still 300 with an empty strip: deleting moves the cells but leaves the scroll width as the
  // last added photo set it.
  EXPECT_EQ(panel->picScrollView()->contentSize().width, 300);
}

TEST_F(PhotoPanelTest, UploadHandsTheImagesInStripOrderAndKeepsThePanel) {
  open(9);
  ASSERT_TRUE(ui::testing::tap(panel->btnSure()));
  // With an empty strip the tap asks for photos first and the handler is not called.
  EXPECT_EQ(toasts(), (std::vector<std::string>{"请先选择照片"}));
  EXPECT_TRUE(handed.empty());

  std::vector<std::shared_ptr<ui::Image>> images;
  for (int i = 0; i < 3; ++i) {
    images.push_back(photo(20, 20, i));
    panel->addPicImgView(images.back());
  }
  panel->deletePicImgView(
      std::dynamic_pointer_cast<ui::Button>(panel->imgViewArr()[0]->subviews().back()));
  ASSERT_TRUE(ui::testing::tap(panel->btnSure()));
  ASSERT_EQ(handed.size(), 1u);
  // Compares pointers, not pixels: photos given straight to addPicImgView come back as the same
  // objects. The JPEG step belongs to the crop road.
  EXPECT_EQ(handed[0], (std::vector<std::shared_ptr<ui::Image>>{images[1], images[2]}));
  // Well beyond the 0.3 s closing animation, so a panel that had begun to dismiss itself would be
  // gone by now.
  advance(1);
  EXPECT_EQ(panel->superview(), nav->view());

  // Without a handler the tap does nothing more.
  panel->takeSure = nullptr;
  EXPECT_TRUE(ui::testing::tap(panel->btnSure()));
}

TEST_F(PhotoPanelTest, CancelAsksFirstOnlyWhenPhotosWouldBeLost) {
  open(9);
  std::weak_ptr<MediaTakePicView> weak = panel;
  panel->addPicImgView(photo(20, 20));

  // Searches the key window anew on each call, so the same helper shows both that the dialog has
  // come up and that it has gone.
  auto ask = [] {
    return ui::testing::first<TMyPopAskView>(ui::Application::shared().keyWindow());
  };
  ASSERT_TRUE(ui::testing::tap(panel->btnCancel()));
  auto dialog = ask();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->titleLable()->text(), "");
  EXPECT_EQ(dialog->titleLable()->numberOfLines(), 0);
  EXPECT_EQ(dialog->detailLabel()->text(), "确定不上传这些图片？");
  EXPECT_EQ(dialog->detailLabel()->textAlignment(), ui::TextAlignment::Center);
  // "取消" keeps the photos.
  dialog->cancelBtnClick();
  advance(1);
  EXPECT_FALSE(ask());
  EXPECT_EQ(cancels, 0);
  EXPECT_EQ(panel->imgViewArr().size(), 1u);
  EXPECT_EQ(panel->superview(), nav->view());

  // "确定" closes the panel and tells the owner.
  ASSERT_TRUE(ui::testing::tap(panel->btnCancel()));
  ask()->confirmBtnClcik();
  EXPECT_EQ(cancels, 1);
  // Once the fixture lets go, the panel has to vanish with its animation. If the dialog or one of
  // its callbacks still owned it, the weak pointer would not expire.
  panel.reset();
  advance(MediaTakePicView::kAnimationDuration);
  EXPECT_TRUE(weak.expired());

  // Without photos it closes at once.
  open(9);
  weak = panel;
  ASSERT_TRUE(ui::testing::tap(panel->btnCancel()));
  EXPECT_FALSE(ask());
  // The count runs on from the first half of the test: one from the confirmed dialog, one from
  // this immediate close.
  EXPECT_EQ(cancels, 2);
  panel.reset();
  advance(MediaTakePicView::kAnimationDuration);
  EXPECT_TRUE(weak.expired());
}

TEST_F(PhotoPanelTest, AThumbnailOpensTheBrowserAtItsPlace) {
  open(9);
  std::vector<std::shared_ptr<ui::Image>> images;
  for (int i = 0; i < 3; ++i) {
    images.push_back(photo(20, 20, i));
    panel->addPicImgView(images.back());
  }
  ASSERT_TRUE(ui::testing::tap(panel->imgViewArr()[1]));
  // The browser is presented inside a navigation controller of its own, so it has to be taken from
  // the top of that stack.
  auto wrapper = std::dynamic_pointer_cast<ui::NavigationController>(presented());
  ASSERT_TRUE(wrapper);
  auto browser = std::dynamic_pointer_cast<OVPhotoBrowser>(wrapper->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->curIndex(), 1u);
  ASSERT_EQ(browser->photos().size(), 3u);
  for (size_t i = 0; i < images.size(); ++i) {
    // The browser shows the strip's own image objects, in strip order.
    EXPECT_EQ(browser->photos()[i]->image, images[i]);
    EXPECT_FALSE(browser->photos()[i]->imgInfo);
  }
  wrapper->dismissViewControllerAnimated(false);

  // A cell that is no longer in the strip opens at the first photo.
  auto gone = panel->imgViewArr()[2];
  panel->deletePicImgView(std::dynamic_pointer_cast<ui::Button>(gone->subviews().back()));
  panel->showImage(gone);
  wrapper = std::dynamic_pointer_cast<ui::NavigationController>(presented());
  ASSERT_TRUE(wrapper);
  EXPECT_EQ(std::dynamic_pointer_cast<OVPhotoBrowser>(wrapper->topViewController())->curIndex(),
            0u);
}

TEST_F(PhotoPanelTest, CameraOverlayShowsUntilTappedOnceAndNeverAfterARelaunch) {
  open(9);
  // Recognises the overlay by its looks: a button that covers the whole screen view in
  // half-transparent black. It returns null if no direct subview fits.
  auto overlayOn = [](const std::shared_ptr<ui::ViewController>& screen) {
    auto root = screen->view();
    for (const auto& sub : root->subviews())
      if (auto b = std::dynamic_pointer_cast<ui::Button>(sub);
          b && b->frame() == root->bounds() &&
          b->backgroundColor() == ui::Color::blackColor().withAlpha(0.5))
        return b;
    return std::shared_ptr<ui::Button>();
  };

  // The custom camera lays it once it has loaded, every time until tapped.
  for (int opening = 0; opening < 2; ++opening) {
    ASSERT_TRUE(ui::testing::tap(panel->btnTake()));
    auto cam = camera();
    ASSERT_TRUE(cam);
    cam->view();
    // The check before the delay shows that the overlay waits for loading to finish. Leaving
    // without a tap records nothing, so the second round expects it again.
    EXPECT_FALSE(overlayOn(cam));
    advance(KXNavigationController::kLoadFinishDelay);
    ASSERT_TRUE(overlayOn(cam)) << opening;
    cam->dismissViewControllerAnimated(false);
  }
  // The system camera picker gets it at once.
  ui::Device::current().setSystemVersion("7.0");
  ASSERT_TRUE(ui::testing::tap(panel->btnTake()));
  auto overlay = overlayOn(picker());
  ASSERT_TRUE(overlay);
  ASSERT_TRUE(ui::testing::tap(overlay));
  EXPECT_FALSE(overlay->superview());
  // The tap on the overlay stores this flag, which the rest of the test relies on.
  EXPECT_TRUE(ns::UserDefaults::standard()->boolForKey("pictitleisshow"));
  presented()->dismissViewControllerAnimated(false);

  // Written at once: even after a crash, a new app over the same home never
  // shows it again.
  ns::UserDefaults::resetStandardForTesting(false);
  ASSERT_TRUE(ui::testing::tap(panel->btnTake()));
  EXPECT_FALSE(overlayOn(picker()));
  presented()->dismissViewControllerAnimated(false);
  // The overlay was tapped away on the system picker, yet the custom camera stays free of it too:
  // both roads read the same flag.
  ui::Device::current().setSystemVersion("10.3");
  ASSERT_TRUE(ui::testing::tap(panel->btnTake()));
  camera()->view();
  // Waits out the load delay first; checked any earlier, the overlay would be absent even without
  // the flag.
  advance(KXNavigationController::kLoadFinishDelay);
  EXPECT_FALSE(overlayOn(camera()));
}

TEST_F(PhotoPanelTest, ACropWithoutPictureAddsNoEmptyCell) {
  open(9);
  RZCropViewController crop;
  // Calls the delegate method directly with a null picture. Apart from leaving the strip empty, it
  // must not hide the placeholder.
  panel->cropViewController(crop, nullptr);
  EXPECT_TRUE(panel->imgViewArr().empty());
  EXPECT_FALSE(panel->showToastLabel()->isHidden());
}
