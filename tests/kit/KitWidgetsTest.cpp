// The kit's widgets against the platform stand-ins: the movable button, the
// audio player and its 30301/30302 errors, the photo chooser and its
// 30011/30012 errors, the HUD helpers and the presenting-controller lookups.

#include <fstream>

#include "kit/OVHUD.h"
#include "kit/OVMoveButton.h"
#include "kit/OVPlayer.h"
#include "kit/OVSelectImage.h"
#include "kit/OVTools.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "tests/kit/KitUiFixture.h"
#include "tools/sandbox/DemoAudio.h"

namespace {

using ui::testing::TouchPhase;

class KitWidgetsTest : public KitUiTest {};

// Counts taps, so a drag can be shown to cause none.
struct Taps : OVMoveButtonDelegate {
  int taps = 0;
  void moveAction(OVMoveButton&) override { ++taps; }
};

TEST_F(KitWidgetsTest, MoveButtonSnapsToTheNearerSide) {
  struct Case {
    // The host is 320 wide and the button 50, so the centre can rest at 25 on the left or 320 - 25
    // = 295 on the right. 100 goes left and 200 goes right; 160 is the exact middle, and the tie
    // goes left.
    double endX, snappedX;
  };
  for (Case c : {Case{100, 25}, Case{200, 295}, Case{160, 25}}) {
    auto host = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    auto b = std::make_shared<OVMoveButton>(ui::Rect(0, 0, 50, 50));
    auto taps = std::make_shared<Taps>();
    b->delegate = taps;
    host->addSubview(b);
    ui::testing::touch(b, TouchPhase::Began, {25, 25});
    ui::testing::touch(b, TouchPhase::Moved, {c.endX, 300});
    ui::testing::touch(b, TouchPhase::Ended, {c.endX, 300});
    // Only x snaps to a side; y stays at 300, where the finger was lifted.
    EXPECT_EQ(b->center(), (ui::Point{c.snappedX, 300})) << c.endX;
    EXPECT_EQ(taps->taps, 0);
  }
}

TEST_F(KitWidgetsTest, MoveButtonTapCallsTheDelegateOnceAndSendsNoEvents) {
  auto host = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
  auto b = std::make_shared<OVMoveButton>(ui::Rect(150, 70, 50, 50));
  auto taps = std::make_shared<Taps>();
  b->delegate = taps;
  int events = 0;
  // Listens for all control events, so any ordinary event sent beside the delegate call would be
  // counted.
  b->addTarget(
      this, [&](ui::Control&) { ++events; }, ui::kControlEventAllEvents);
  host->addSubview(b);
  // Touch points are in the host's coordinates: (175, 95) is the centre of a button at (150, 70)
  // that is 50 wide. With no move in between, this is a tap.
  ui::testing::touch(b, TouchPhase::Began, {175, 95});
  ui::testing::touch(b, TouchPhase::Ended, {175, 95});
  EXPECT_EQ(taps->taps, 1);
  EXPECT_EQ(events, 0);
  // A tap must not snap. The centre, 175, is right of the middle, so snapping would have moved it
  // to 295.
  EXPECT_EQ(b->frame(), ui::Rect(150, 70, 50, 50));
}

// Records what the player reports. An error callback may carry no error, and such calls are left
// out so that the error count stays exact.
struct PlayerLog : OVPlayerDelegate {
  std::vector<ns::Error> errors;
  std::vector<double> progress;
  int finished = 0, stops = 0;
  void audioError(const std::optional<ns::Error>& e) override {
    if (e)
      errors.push_back(*e);
  }
  void audioUserStop() override { ++stops; }
  void playFinished(bool) override { ++finished; }
  void playingProgress(double cur, double) override { progress.push_back(cur); }
};

TEST_F(KitWidgetsTest, PlayerErrors) {
  auto log = std::make_shared<PlayerLog>();
  auto player = OVPlayer::manger();
  player->delegate = log;

  // A missing file is found before the audio session is touched, so a bad path can't disturb other
  // sound.
  EXPECT_FALSE(player->playwithPath(home_ + "/missing.mp3"));
  ASSERT_EQ(log->errors.size(), 1u);
  EXPECT_EQ(log->errors[0].code, ov::kPlayerFileNotFound);
  // The domain holds the message shown to the user, so code that tells errors apart should use the
  // code.
  EXPECT_EQ(log->errors[0].domain, "文件没有找到");
  EXPECT_TRUE(av::AudioSession::shared().calls().empty());  // session untouched

  std::string junk = home_ + "/junk.mp3";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // player opens them. The file exists and gets past the first check, then fails as audio; by that
  // time the session category has already been changed.
  std::ofstream(junk) << "not audio at all";
  EXPECT_FALSE(player->playwithPath(junk));
  ASSERT_EQ(log->errors.size(), 2u);
  EXPECT_EQ(log->errors[1].code, ov::kPlayerCannotPlay);
  EXPECT_EQ(log->errors[1].domain, "无法播放");
  EXPECT_EQ(av::AudioSession::shared().category(), av::kAudioSessionCategoryPlayback);

  EXPECT_FALSE(player->playwithPath(home_));  // a folder is no file
  EXPECT_EQ(log->errors.back().code, ov::kPlayerFileNotFound);
  // manger() hands out a new player on each call, so callers must keep the one they started in
  // order to pause or stop it.
  EXPECT_NE(OVPlayer::manger(), player);
}

TEST_F(KitWidgetsTest, PlayerReportsProgressWhilePlayingOnly) {
  std::string path = home_ + "/tone.mp3";
  std::ofstream(path, std::ios::binary) << sandbox::DemoAudio::encodeTone(440, 1.0);
  auto log = std::make_shared<PlayerLog>();
  auto player = OVPlayer::manger();
  player->delegate = log;
  ASSERT_TRUE(player->playwithPath(path, true));
  EXPECT_NEAR(player->allTime(), 1.0, 0.1);
  advance(0.2);
  // 0.2 / 0.05 = 4 reports.
  EXPECT_EQ(log->progress.size(), 4u);  // every 0.05 s
  player->userPause();
  advance(0.2);
  // No report arrives during the pause, although the clock moved on by 0.2 s.
  EXPECT_EQ(log->progress.size(), 4u);
  player->userContinuePlay();
  advance(0.1);
  EXPECT_EQ(log->progress.size(), 6u);
  // Another 0.1 s adds two reports, making six. The position is 0.2 + 0.1 = 0.3, so the paused
  // time is not counted.
  EXPECT_NEAR(log->progress.back(), 0.3, 1e-6);
  // Runs well past the end of the one-second sound: 0.3 s is already played, leaving about 0.7 s.
  advance(1.0);
  EXPECT_EQ(log->finished, 1);
  EXPECT_FALSE(player->isPlaying());
  size_t atEnd = log->progress.size();
  advance(0.5);
  // Reports must stop once the sound has ended, or the delegate would keep being called for a
  // finished player.
  EXPECT_EQ(log->progress.size(), atEnd);
  player->userStop();
  EXPECT_GE(log->stops, 2);  // one from the start of play, one here
}

// Keeps each outcome of the chooser apart, so a test can tell a pick from a cancel or a refusal.
struct PickLog : OVSelectImageDelegate {
  std::vector<ns::Error> errors;
  std::vector<ns::Value> picked;
  int cancels = 0;
  void ov_didFinishPickingMediaWithInfo(const ns::Value& info) override { picked.push_back(info); }
  void ov_imagePickerControllerDidCancel() override { ++cancels; }
  void ov_openImagePickerError(const ns::Error& e) override { errors.push_back(e); }
};

TEST_F(KitWidgetsTest, PhotoChooserPermissionErrors) {
  showWindow();
  auto log = std::make_shared<PickLog>();
  auto chooser = OVSelectImage::shareSelectImage();
  // The chooser is one shared object, so a delegate set by an earlier user stays until replaced.
  // Each test sets its own before acting.
  EXPECT_EQ(chooser, OVSelectImage::shareSelectImage());
  chooser->delegate = log;

  for (auto refused : {av::AuthorizationStatus::Denied, av::AuthorizationStatus::Restricted}) {
    av::Authorization::setCamera(refused);
    av::Authorization::setPhotoLibrary(refused);
    chooser->selectImgFromCamera();
    chooser->selectImgFromAlbum();
  }
  // Two refused states times two calls gives four errors, camera first and album second in each
  // pair.
  ASSERT_EQ(log->errors.size(), 4u);
  EXPECT_EQ(log->errors[0].code, ov::kCameraNotAllowed);
  EXPECT_EQ(log->errors[0].domain, "请到系统设置页面打开相机访问权限!");
  EXPECT_EQ(log->errors[1].code, ov::kPhotoLibraryNotAllowed);
  EXPECT_EQ(log->errors[1].domain, "请到系统设置页面打开相册访问权限!");
  // The picker opens with a delay of 0.05 s. Waiting longer than that makes the next check
  // meaningful; without the wait, it would pass even if a picker were on its way.
  advance(0.1);
  EXPECT_EQ(root_->presentedViewController(), nullptr);
}

TEST_F(KitWidgetsTest, PhotoChooserOpensThePickerAfterTheSheet) {
  showWindow();
  auto log = std::make_shared<PickLog>();
  auto chooser = OVSelectImage::shareSelectImage();
  chooser->delegate = log;

  // No camera: one choice besides cancel, and it opens the saved-photos album.
  av::ImagePickerController::setSourceTypeAvailable(av::ImagePickerSourceType::Camera, false);
  // The argument travels through the sheet and ends up as allowsEditing on the picker.
  chooser->defaultSelectImgEdit(true);
  auto sheets = ui::testing::visibleAlerts();
  ASSERT_FALSE(sheets.empty());
  auto sheet = std::dynamic_pointer_cast<ui::ActionSheet>(sheets.back());
  ASSERT_NE(sheet, nullptr);
  // The camera choice is left out when there is no camera, so button positions shift and a button
  // is better found by its title than by its index.
  EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"从手机相册选择", "取消"}));
  ASSERT_TRUE(ui::testing::clickAlertButtonTitled("从手机相册选择"));
  EXPECT_EQ(root_->presentedViewController(), nullptr);  // shown 0.05 s later
  advance(0.05);
  auto picker =
      std::dynamic_pointer_cast<av::ImagePickerController>(root_->presentedViewController());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->sourceType, av::ImagePickerSourceType::SavedPhotosAlbum);
  EXPECT_TRUE(picker->allowsEditing);
  // Picking both closes the picker and hands the chosen info to the delegate.
  picker->pick(ns::Value::dict({{"k", "v"}}));
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  ASSERT_EQ(log->picked.size(), 1u);

  // With a camera the first button is the camera; a cancel reaches the delegate.
  av::ImagePickerController::setSourceTypeAvailable(av::ImagePickerSourceType::Camera, true);
  chooser->defaultSelectImg();
  ASSERT_TRUE(ui::testing::clickAlertButtonTitled("拍照"));
  advance(0.05);
  picker = std::dynamic_pointer_cast<av::ImagePickerController>(root_->presentedViewController());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->sourceType, av::ImagePickerSourceType::Camera);
  picker->cancel();
  EXPECT_EQ(log->cancels, 1);
}

TEST_F(KitWidgetsTest, HudToastLoadingAndCompletion) {
  auto window = showWindow();
  OVHUD::showLoadingWithMsg("加载中");
  ASSERT_EQ(ui::ProgressHUD::allHUDsForView(window).size(), 1u);
  auto toast = OVHUD::showToastMessage("已保存");  // no view: the key window
  auto huds = ui::ProgressHUD::allHUDsForView(window);
  // Each helper replaces the HUD already on the window, so a toast also ends a loading display
  // that is still up.
  ASSERT_EQ(huds.size(), 1u);  // the loading HUD was cleared first
  EXPECT_EQ(huds[0], toast);
  EXPECT_EQ(toast->mode, ui::ProgressHUD::Mode::Text);
  EXPECT_EQ(toast->margin, 10);
  // The two waits bracket the toast's life: still up after 1.9 s and gone after 2.1 s.
  advance(1.9);
  EXPECT_TRUE(toast->isShowing());
  advance(0.2);
  EXPECT_TRUE(ui::ProgressHUD::allHUDsForView(window).empty());

  auto done = OVHUD::showCompleteWithMsg("完成", window);
  ASSERT_NE(done->customView, nullptr);
  auto check = std::dynamic_pointer_cast<ui::ImageView>(done->customView);
  // Both the view and its image must be there before the width is read, as a check view without
  // its picture would otherwise crash the test.
  ASSERT_TRUE(check && check->image());
  EXPECT_EQ(check->image()->pixelWidth(), 74);
  advance(1.6);
  EXPECT_FALSE(done->isShowing());
}

TEST_F(KitWidgetsTest, PresentingControllersAndAes) {
  auto window = showWindow();
  // An alert window that is key: the normal window's controller still wins.
  auto alert = std::make_shared<ui::Window>();
  // The lookup must skip this window by its level even though it is key, or new screens would be
  // presented over an alert that is about to close.
  alert->setWindowLevel(ui::kWindowLevelAlert);
  alert->makeKeyAndVisible();
  EXPECT_EQ(OVTools::topController(), root_);
  window->makeKeyWindow();

  auto first = std::make_shared<ui::ViewController>();
  auto second = std::make_shared<ui::ViewController>();
  root_->presentViewController(first, false);
  first->presentViewController(second, false);
  // The lookup goes one step from the root and does not follow the chain, so the answer is first
  // even though second is on top.
  EXPECT_EQ(OVTools::getPresentedViewController(), first);

  // AES works on 16-byte blocks and the padding adds at least one byte. An input that fills a
  // block exactly gains a whole block of padding, so 16 bytes become 32.
  ns::Data plain(16, 'a');
  auto enc = OVTools::AES256EncryptWithKey("短key", plain);
  ASSERT_TRUE(enc);
  EXPECT_EQ(enc->size(), 32u);
  // The key is 6 bytes in UTF-8, far short of the 32 that AES-256 uses, so encryption and
  // decryption must extend it in the same way.
  EXPECT_EQ(OVTools::AES256DecryptWithKey("短key", *enc), plain);
  // Only a difference is required: a wrong key may give no value or other bytes.
  EXPECT_NE(OVTools::AES256DecryptWithKey("other", *enc), plain);
}

}  // namespace
