/*
 * Checks the media helpers by what they leave behind: settings read through the main bundle,
 * hashed local paths, the loading card and its dismissal, the study card's geometry and a fixed
 * status message. The tests call the helpers and then inspect shared places such as the fixture's
 * window, the documents folder and the status HUD. A test that moves the resource path or the
 * screen size puts it back before it ends, since later tests read the same objects.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>

#include "app/StringCategory.h"
#include "kit/Additions/ColorAdditions.h"
#include "media/MediaGlobalUtils.h"
#include "media/TakeMediaSetting.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusHUD.h"
#include "platform/uikit/TextMeasurer.h"
#include "tests/app/AppViewsFixture.h"

namespace {

// EXPECT_DOUBLE_EQ tolerates a few units in the last place, so a frame computed in another order
// of multiplications and divisions still matches.
void expectRect(const ui::Rect& r, double x, double y, double w, double h) {
  EXPECT_DOUBLE_EQ(r.origin.x, x);
  EXPECT_DOUBLE_EQ(r.origin.y, y);
  EXPECT_DOUBLE_EQ(r.size.width, w);
  EXPECT_DOUBLE_EQ(r.size.height, h);
}

}  // namespace

class MediaSettingsTest : public AppViewsTest {};

TEST_F(MediaSettingsTest, SettingsComeFromTheBundleFileAndAMissingOneAppliesNothing) {
  TakeMediaSetting shipped;
  shipped.setSettingUrl(std::string(kTakeMediaBundleName) + kTakeMediaSettingFile);
  EXPECT_EQ(shipped.TransparentButtonTitleColor(), "ffffff");
  EXPECT_EQ(shipped.TransparentButtonTitleFont(), 16);

  // A missing file, bytes that are not JSON and a top level that is not an
  // object: no settings, so the colour is nil and the size 0.
  const std::string saved = ns::Bundle::main().resourcePath();
  const auto res = dir_ / "res";
  std::filesystem::create_directories(res / "Bad.bundle");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a setting reads it. The outer brace stays open, so this is the unparsable case.
  std::ofstream(res / "Bad.bundle" / "Setting.json") << "{\"settings\": ";
  std::ofstream(res / "Bad.bundle" / "List.json") << "[{\"settings\": {}}]";
  // Well-formed JSON, but the colour is a number and the font size is absent: the expected result
  // is nil, not "7", and a size of 0.
  std::ofstream(res / "Bad.bundle" / "Partial.json")
      << "{\"settings\": {\"TransparentButtonTitleColor\": 7}}";
  // The main bundle is one shared object, so its old path is saved above and restored after the
  // loop. The expectations inside the loop are non-fatal, so a mismatch still reaches the
  // restoring line.
  ns::Bundle::main().setResourcePath(res.string());
  for (const char* url :
       {"Missing.bundle/Setting", "Bad.bundle/Setting", "Bad.bundle/List", "Bad.bundle/Partial"}) {
    TakeMediaSetting setting;
    setting.setSettingUrl(std::string(kTakeMediaBundleName) + kTakeMediaSettingFile);
    setting.setSettingUrl(url);
    EXPECT_EQ(setting.TransparentButtonTitleColor(), std::nullopt) << url;
    EXPECT_EQ(setting.TransparentButtonTitleFont(), 0) << url;
  }
  ns::Bundle::main().setResourcePath(saved);
}

TEST_F(MediaSettingsTest, LocalPathsFollowTheAppsOneRule) {
  const std::string url = "http://cdn.example.test/a/b.mp3";
  const std::string docs = ns::AppHome::documents();
  // Both filled folders hash the same url ending in .mp3, yet only audio keeps an extension: the
  // suffix follows the folder, not the url.
  struct Case {
    std::string folder;
    std::string text;
    std::string expected;
  } cases[] = {
      {"audio", url, docs + "/audio/" + app::str::md5(url) + ".mp3"},
      {"image", url, docs + "/image/" + app::str::md5(url)},
      {"", url, ""},
      {"welcome", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MediaGlobalUtils::getLocalMd5PathFromDocument(c.folder, c.text), c.expected)
        << c.folder;
  }
  EXPECT_EQ(app::str::md5(url).size(), 32u);
  // Nothing in this test body creates the two folders; asking for a path does, so the lookup has a
  // side effect on disk.
  EXPECT_TRUE(ns::FileManager::isDirectory(docs + "/audio"));
  EXPECT_TRUE(ns::FileManager::isDirectory(docs + "/image"));
  // Neither the empty folder name nor the empty text made a folder.
  EXPECT_FALSE(ns::FileManager::exists(docs + "/welcome"));
  auto entries = ns::FileManager::contentsOfDirectory(docs);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u);
}

TEST_F(MediaSettingsTest, LoadingCardHasItsFramesTagsAndMessageColour) {
  // A message of three lines at width 100: seven 14-point characters a line.
  const std::string msg = "正在上传图片请稍候正在上传图片请稍候好";
  MediaGlobalUtils::showLoadingWithBgALpha(0, msg);
  auto huds = ui::ProgressHUD::allHUDsForView(window);
  ASSERT_EQ(huds.size(), 1u);
  auto hud = huds[0];
  EXPECT_EQ(hud->mode, ui::ProgressHUD::Mode::CustomView);
  EXPECT_EQ(hud->margin, 0);
  EXPECT_EQ(hud->opacity, 0);
  EXPECT_EQ(hud->labelText, "");
  EXPECT_FALSE(hud->isUserInteractionEnabled());
  EXPECT_TRUE(hud->isShowing());

  auto card = hud->customView;
  ASSERT_TRUE(card);
  const double lines = 3 * ui::TextMeasurer::lineHeight(ui::Font::systemFontOfSize(14));
  // Height is the images' bottom edge (10 + 59 = 69), then the label, then 15 below it. Width is
  // the 100-point label with 5 on either side.
  expectRect(card->frame(), 100, 100, 110, 69 + lines + 15);
  for (auto [tag, name] : {std::pair<int64_t, const char*>{3333, "ms_loadingbg"},
                           {3335, "ms_loadingline"},
                           {33344, "ms_loading"}}) {
    auto image = std::dynamic_pointer_cast<ui::ImageView>(card->viewWithTag(tag));
    ASSERT_TRUE(image) << tag;
    expectRect(image->frame(), 25, 10, 59, 59);
    if (tag != 33344) {  // the turning one is redrawn, below
      EXPECT_EQ(image->image()->name(), name);
    }
  }
  auto ring = card->viewWithTag(33344);
  auto* turn = ring->layer().animationForKey("transform");
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->keyPath, "transform");
  // One run turns a quarter circle in 0.25 s, so a full turn takes 1 s. Cumulative makes a run
  // start where the last one ended; without it the ring would snap back every quarter second.
  // 100000 runs last 25000 s, close to seven hours.
  EXPECT_DOUBLE_EQ(*turn->toValue, std::numbers::pi / 2);
  EXPECT_EQ(turn->duration, 0.25);
  EXPECT_EQ(turn->repeatCount, 100000);
  EXPECT_TRUE(turn->cumulative);
  // The turning image was redrawn at the view's size.
  EXPECT_EQ(std::static_pointer_cast<ui::ImageView>(ring)->image()->size(), (ui::Size{59, 59}));

  auto label = ui::testing::first<ui::Label>(card);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), msg);
  expectRect(label->frame(), 5, 69, 100, lines);
  EXPECT_EQ(label->textColor(), *ov::color::colorWithHex("999999"));
  EXPECT_EQ(label->numberOfLines(), 0);

  // Any other opacity draws white; a one-line message still gets 25 points.
  auto host = ui::make<ui::View>(ui::Rect(0, 0, 375, 667));
  MediaGlobalUtils::showLoadingWithBgALphaWithStudy(0.6, "稍候", host, true);
  auto other = ui::ProgressHUD::HUDForView(host);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->opacity, 0.6);
  auto whiteLabel = ui::testing::first<ui::Label>(other->customView);
  EXPECT_EQ(whiteLabel->textColor(), *ov::color::colorWithHex("ffffff"));
  expectRect(other->customView->frame(), 100, 100, 110, 69 + 25 + 15);
  // The study background went in first, below the card.
  auto background = std::dynamic_pointer_cast<ui::ImageView>(host->subviews().front());
  ASSERT_TRUE(background);
  EXPECT_EQ(background->image()->name(), "ms_card_bg.png");
  EXPECT_EQ(background->frame(), MediaGlobalUtils::studyCardFrame());
}

TEST_F(MediaSettingsTest, StudyCardFrameFollowsTheScreen) {
  struct Case {
    double w, h;
    bool pad;
    double d;
  } cases[] = {
      {375, 667, false, 375.0 * 19 / 24 + 20},
      {320, 480, false, 320.0 * 19 / 24 + 20 - 50},
      {768, 1024, true, 768.0 * 19 / 24 - 200},
  };
  for (const auto& c : cases) {
    ui::Screen::main().setSize(c.w, c.h);
    ui::Screen::main().setIdiom(c.pad ? ui::Screen::Idiom::Pad : ui::Screen::Idiom::Phone);
    // For 375 x 667, d = 296.875 + 20 = 316.875, x = (375 - 316.875) / 2 = 29.0625 and e is about
    // 352.5. The pad case gives d = 608 - 200 = 408 and x = 180.
    const double e = c.d * 670 / 570 - 20;
    SCOPED_TRACE(c.w);
    // The card's top sits 10 points below 80 on every screen.
    expectRect(MediaGlobalUtils::studyCardFrame(), (c.w - c.d) / 2, 90, c.d, e);
  }
  // After the reset the 375-wide figures come back, which shows that the frame is worked out from
  // the current screen and not remembered.
  ui::Screen::main().reset();
  expectRect(MediaGlobalUtils::studyCardFrame(), 29.0625, 90, 316.875, 316.875 * 670 / 570 - 20);
}

TEST_F(MediaSettingsTest, DismissalWithoutViewCleansTheKeyWindow) {
  MediaGlobalUtils::showLoadingWithBgALphaWithBgColor(0.5, "加载中", nullptr, "000000");
  EXPECT_EQ(window->backgroundColor(), ui::Color::clearColor());
  auto backing = window->viewWithTag(MediaGlobalUtils::kBackingTag);
  ASSERT_TRUE(backing);
  EXPECT_EQ(backing->frame(), ui::Screen::main().bounds());
  EXPECT_FALSE(backing->isUserInteractionEnabled());
  EXPECT_EQ(backing->backgroundColor(), ov::color::colorWithHex("000000"));
  // Held by pointer so its layer can still be examined once the card has left the window.
  auto ring = window->viewWithTag(MediaGlobalUtils::kLoadingTurnTag);
  ASSERT_TRUE(ring);
  ui::StatusHUD::showWithStatus("上传中");

  MediaGlobalUtils::dismissMBHudFromView(nullptr);
  advance(1);
  EXPECT_FALSE(window->viewWithTag(MediaGlobalUtils::kBackingTag));
  EXPECT_TRUE(ui::ProgressHUD::allHUDsForView(window).empty());
  EXPECT_FALSE(ui::StatusHUD::isVisible());
  EXPECT_EQ(ring->layer().opacity, 0);
  // The spin is set to repeat for hours, so dismissal has to drop the animation as well as hide
  // the ring.
  EXPECT_TRUE(ring->layer().animationKeys().empty());
}

TEST_F(MediaSettingsTest, ShowImageAlwaysSaysTheVolumeIsTooLow) {
  // The text passed differs from the status expected, so a pass shows that the argument has no
  // effect.
  MediaGlobalUtils::showImage(ui::Image::named("volume"), "ignored");
  EXPECT_EQ(ui::StatusHUD::kind(), ui::StatusHUD::Kind::Image);
  EXPECT_EQ(ui::StatusHUD::status(), "音量过小，请调整音量大小");
}
