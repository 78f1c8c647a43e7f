/*
 * Checks the crop editor: how it scales an incoming photo, how its bar and titles depend on the
 * photo's source, and what its buttons report. The fixture's push() configures an editor for a
 * given source, hands it a 300 x 200 photo and pushes it without animation, so its state can be
 * read at once. A recording delegate collects the cropped images and counts cancellations.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/RZCropViewController.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/CropView.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/NavigationController.h"
#include "tests/app/AppViewsFixture.h"

namespace {

std::shared_ptr<ui::Image> photo(int w, int h) {
  // Four bytes per pixel, all set to 200. Casting the width first makes the whole product size_t,
  // so large dimensions do not overflow int.
  return ui::Image::withPixels(w, h, std::vector<uint8_t>(size_t(w) * h * 4, 200));
}

}  // namespace

class CropEditorTest : public AppViewsTest {
 protected:
  class CropDelegate : public RZCropViewControllerDelegate {
   public:
    void cropViewController(RZCropViewController&,
                            const std::shared_ptr<ui::Image>& image) override {
      cropped.push_back(image);
    }
    void cropViewControllerDidCancel(RZCropViewController&) override { ++cancels; }
    std::vector<std::shared_ptr<ui::Image>> cropped;
    int cancels = 0;
  };

  void SetUp() override {
    AppViewsTest::SetUp();
    // The plain controller at the bottom gives the editor something to be popped back to.
    nav = showInNavigation(std::make_shared<ui::ViewController>());
    delegate = std::make_shared<CropDelegate>();
  }

  std::shared_ptr<RZCropViewController> push(bool fromPicker, bool sysCamera) {
    auto crop = std::make_shared<RZCropViewController>();
    crop->isVertical = crop->bCameraSearch = crop->isFromHomeWork = true;
    // Only these two settings vary between tests. They are set before the push, so the editor
    // already knows its source when its view is loaded.
    crop->isFromeSelectPic = fromPicker;
    crop->setBSysCamera(sysCamera);
    crop->delegate = delegate;
    crop->setImage(photo(300, 200));
    nav->pushViewController(crop, false);
    return crop;
  }

  std::shared_ptr<ui::NavigationController> nav;
  std::shared_ptr<CropDelegate> delegate;
};

TEST_F(CropEditorTest, PhotosAreScaledToTwiceTheScreenBeforeCropping) {
  // The target is 750 x 1334, twice the 375 x 667 screen, and the smaller of the two ratios wins.
  // For 1000 x 4000 that is 1334 / 4000 = 0.3335, which gives a width of 333.5.
  struct Case {
    ui::Size image, expected;
  } cases[] = {
      {{4000, 3000}, {750, 562.5}},  // shrunk by 750 / 4000
      {{300, 200}, {750, 500}},      // enlarged by 2.5
      {{1000, 4000}, {333.5, 1334}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RZCropViewController::preScaledSize(c.image, {375, 667}), c.expected)
        << c.image.width;
  }
  // The stored bitmap has whole pixels at scale 1.
  RZCropViewController crop;
  // Scaling happens in setImage itself; this editor is never pushed or shown.
  crop.setImage(photo(300, 200));
  EXPECT_EQ(crop.image()->pixelWidth(), 750);
  EXPECT_EQ(crop.image()->pixelHeight(), 500);
  EXPECT_EQ(crop.image()->scale(), 1);
}

TEST_F(CropEditorTest, BarAndTitlesFollowWhereThePhotoCameFrom) {
  // The back title depends on fromPicker alone, while sysCamera hides that button and shortens the
  // confirm title. The last row therefore still expects the album wording on a hidden button.
  struct Case {
    const char* source;
    bool fromPicker, sysCamera;
    bool backShown;
    std::string back, confirm;
  } cases[] = {
      {"album", true, false, true, "重选", "确认上传"},
      {"custom camera", false, false, true, "重拍", "确认上传"},
      {"system camera", true, true, false, "重选", "确认"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto crop = push(c.fromPicker, c.sysCamera);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(crop->view()->backgroundColor(), ui::Color::blackColor());
    EXPECT_EQ(crop->cropView()->frame(), crop->view()->bounds());
    EXPECT_EQ(crop->cropView()->image(), crop->image());
    // The bar is 50 points high and sits at the bottom of the screen: 617 + 50 = 667. Buttons 18
    // points high at y 16 are centred in it.
    EXPECT_EQ(crop->viewRightMenuBg()->frame(), ui::Rect(0, 617, 375, 50));
    EXPECT_EQ(crop->viewRightMenuBg()->backgroundColor(), ui::Color::rgb255(64, 62, 57));
    EXPECT_EQ(crop->btnCancel()->frame(), ui::Rect(18, 16, 60, 18));
    EXPECT_EQ(crop->btnCamera()->frame(), ui::Rect(279, 16, 80, 18));
    EXPECT_EQ(crop->btnCancel()->isHidden(), !c.backShown);
    EXPECT_EQ(crop->btnCancel()->currentTitle(), c.back);
    EXPECT_EQ(crop->btnCamera()->currentTitle(), c.confirm);
    nav->popViewControllerAnimated(false);
  }

  // Switching to the system camera after loading updates both buttons.
  auto crop = push(true, false);
  // The view is already loaded here, so the setter has to update the existing buttons itself.
  crop->setBSysCamera(true);
  EXPECT_TRUE(crop->btnCancel()->isHidden());
  EXPECT_EQ(crop->btnCamera()->currentTitle(), "确认");
}

TEST_F(CropEditorTest, LeavingRestoresTheBarOnlyAfterAnAlbumPick) {
  push(true, false);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  nav->popViewControllerAnimated(false);
  EXPECT_FALSE(nav->isNavigationBarHidden());

  // The album case goes first because it ends with the bar visible. The bar found hidden below was
  // therefore hidden by this second editor and left so.
  push(false, false);
  nav->popViewControllerAnimated(false);
  EXPECT_TRUE(nav->isNavigationBarHidden());
}

TEST_F(CropEditorTest, ButtonsReportToTheDelegateAndShowTheStatusBar) {
  auto& app = ui::Application::shared();
  auto crop = push(false, false);
  // Hidden by hand before each tap, so that finding the status bar visible afterwards can only
  // come from the button.
  app.setStatusBarHidden(true);
  crop->cropView()->setCropRect(ui::Rect(100, 50, 200, 120));
  ASSERT_TRUE(ui::testing::tap(crop->btnCamera()));
  ASSERT_EQ(delegate->cropped.size(), 1u);
  // The result has the size of the crop rectangle as set on the crop view, not that of the
  // enlarged 750 x 500 bitmap.
  EXPECT_EQ(delegate->cropped[0]->size(), (ui::Size{200, 120}));
  EXPECT_FALSE(app.isStatusBarHidden());
  EXPECT_EQ(app.statusBarHiddenHistory().back(),
            std::make_pair(false, ui::StatusBarAnimation::None));

  app.setStatusBarHidden(true);
  ASSERT_TRUE(ui::testing::tap(crop->btnCancel()));
  EXPECT_EQ(delegate->cancels, 1);
  // Cancelling must not deliver another image, so the count stays at the one from the confirm tap.
  EXPECT_EQ(delegate->cropped.size(), 1u);
  EXPECT_FALSE(app.isStatusBarHidden());

  // Without a delegate the buttons still show the status bar and nothing breaks.
  delegate.reset();
  app.setStatusBarHidden(true);
  ASSERT_TRUE(ui::testing::tap(crop->btnCamera()));
  EXPECT_FALSE(app.isStatusBarHidden());
}
