/*
 * Checks the app's shared helpers along four paths: signing request parameters, keeping a device
 * id, converting and archiving values, and showing or dismissing progress views. Signing joins the
 * sorted parameters with a salt and hashes the result. The device id is kept in both the keychain
 * and user defaults, so one can fill in for the other. The display tests extend the plain fixture
 * with a virtual clock and a key window, both set up before a HUD is shown.
 */
#include "app/GlobalUtils.h"

#include <regex>

#include "app/RotatingView.h"
#include "app/StringCategory.h"
#include "app/TLoadingView.h"
#include "kit/OVKeychain.h"
#include "platform/foundation/Keychain.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/StatusHUD.h"
#include "platform/uikit/Window.h"
#include "tests/app/AppFrameFixture.h"

namespace {

class GlobalUtilsTest : public AppFrameTest {
 protected:
  // Reads the stored id without going through GlobalUtils, so a test can tell what the keychain
  // holds from what getDeviceIMei() returns.
  static std::optional<std::string> keychainId() {
    return OVKeychain::passwordForService(std::string(kDeviceIMeiKeychainService),
                                          std::string(kDeviceIMeiKeychainAccount));
  }
};

TEST_F(GlobalUtilsTest, SignatureInputSortsKeysByByteOrderAndEndsWithTheSalt) {
  // Keys sort by byte value: "Z" (0x5A), "_" (0x5F), "z" (0x7A). Pairs are joined with "&", but
  // the salt follows without one. Values go in unescaped, and the number 1 and the text "1" come
  // out the same. Nil parameters leave just the salt.
  const struct {
    ns::Value params;
    std::string text;
  } cases[] = {
      {ns::Value::dict({{"b", 2}, {"a", 1}, {"B", 3}}), "B=3&a=1&b=2SALT"},
      {ns::Value::dict({{"a", 1}}), "a=1SALT"},
      {ns::Value::dict({{"a", "1"}}), "a=1SALT"},
      {ns::Value::dict({{"_x", "v"}, {"Z", "v"}, {"z", "v"}}), "Z=v&_x=v&z=vSALT"},
      {ns::Value::dict({{"n", "张三 a&b=c"}}), "n=张三 a&b=cSALT"},
      {ns::Value::dict(), "SALT"},
      {ns::Value(), "SALT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GlobalUtils::signatureInput(c.params, "SALT"), c.text);
  }
}

TEST_F(GlobalUtilsTest, SignatureIsLowerCaseMd5WithTheConfiguredSalt) {
  const auto params = ns::Value::dict({{"app_key", "OrvantaParent"}, {"n", 1}});
  EXPECT_EQ(GlobalUtils::getSingMd5(params),
            app::str::md5("app_key=OrvantaParent&n=1OrvaProdSalt"));
  EXPECT_EQ(GlobalUtils::getSingMd5(params),
            GlobalUtils::getSingMd5(ns::Value::dict({{"app_key", "OrvantaParent"}, {"n", "1"}})));
  ASSERT_TRUE(AppConfig::setSigningSalt("OtherSalt123"));
  // With no parameters the hashed text is the salt alone, so this shows that the new salt takes
  // effect without a restart.
  EXPECT_EQ(GlobalUtils::getSingMd5(ns::Value::dict()), app::str::md5("OtherSalt123"));
  EXPECT_TRUE(std::regex_match(GlobalUtils::getSingMd5(params), std::regex("[0-9a-f]{32}")));
}

TEST_F(GlobalUtilsTest, LegalStringRefusesNilNullEmptyAndNullTexts) {
  // The two null texts are what a nil or null value turns into when printed, so they count as
  // missing. A single space is accepted: nothing is trimmed.
  const std::pair<ns::Value, bool> cases[] = {
      {ns::Value(), false},         {ns::Value::null(), false},   {ns::Value(""), false},
      {ns::Value("(null)"), false}, {ns::Value("<null>"), false}, {ns::Value(" "), true},
      {ns::Value("x"), true},
  };
  for (const auto& [value, legal] : cases) {
    SCOPED_TRACE(value.description());
    EXPECT_EQ(GlobalUtils::isLegalString(value), legal);
  }
}

TEST_F(GlobalUtilsTest, DeviceIdIsMadeOnceAndComesBackFromTheKeychain) {
  const std::string id = GlobalUtils::getDeviceIMei();
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  EXPECT_EQ(keychainId(), id);
  EXPECT_EQ(ns::UserDefaults::standard()->stringForKey(kDeviceIMeiKey), id);
  EXPECT_EQ(GlobalUtils::getDeviceIMei(), id);

  // A reinstall loses user defaults, not the keychain.
  ns::UserDefaults::standard()->removeObjectForKey(kDeviceIMeiKey);
  // The copy in user defaults is gone, so the id has to come from the keychain; the call also
  // writes it back to user defaults.
  EXPECT_EQ(GlobalUtils::getDeviceIMei(), id);
  EXPECT_EQ(ns::UserDefaults::standard()->stringForKey(kDeviceIMeiKey), id);

  // The kit's own device id is a different item.
  EXPECT_FALSE(OVKeychain::passwordForService(std::string("MyIMei"), std::string("OnlyID")));
}

TEST_F(GlobalUtilsTest, DeviceIdSurvivesAFailedKeychainWriteThroughTheCache) {
  ns::Keychain::setAddFailureForTesting(ns::Keychain::kIO);
  const std::string id = GlobalUtils::getDeviceIMei();
  // Just the first call meets the failing keychain. The second must still return the same id,
  // although the keychain holds none.
  ns::Keychain::setAddFailureForTesting(0);
  EXPECT_FALSE(id.empty());
  EXPECT_FALSE(keychainId());
  EXPECT_EQ(GlobalUtils::getDeviceIMei(), id);
}

TEST_F(GlobalUtilsTest, SmallConverters) {
  // Minutes are not carried into hours: 3661 = 61 * 60 + 1 gives "61:01". Both parts are padded to
  // two digits.
  const std::pair<int64_t, const char*> times[] = {
      {5, "00:05"}, {599, "09:59"}, {600, "10:00"}, {3661, "61:01"}, {0, "00:00"}};
  for (const auto& [seconds, text] : times)
    EXPECT_EQ(GlobalUtils::getStringByDoubleTime(seconds), text) << seconds;

  // The key matches regardless of case, and the value ends at the next "&".
  EXPECT_EQ(GlobalUtils::jiexi("code", "a=1&CODE=x&b=2"), "x");
  EXPECT_EQ(GlobalUtils::jiexi("b", "http://h/p?a=1&b=2"), "2");
  EXPECT_EQ(GlobalUtils::jiexi("c", "http://h/p?a=1&b=2"), "");
  EXPECT_EQ(GlobalUtils::jiexi("(", "a=1"), "");  // not a pattern: no match, no crash

  // All UTF-8 bytes of the text are hashed.
  EXPECT_EQ(GlobalUtils::sha1("中文"), "7be2d2d20c106eee0836c9bc2b939890a78e8fb3");
  EXPECT_EQ(GlobalUtils::sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");

  const auto nested = ns::Value::dict(
      {{"a", ns::Value::null()}, {"b", ns::Value::array({ns::Value::null(), 1})}, {"c", "x"}});
  // Nulls become "" inside the nested array as well, while the number 1 stays a number.
  EXPECT_EQ(GlobalUtils::nullDic(nested),
            ns::Value::dict({{"a", ""}, {"b", ns::Value::array({"", 1})}, {"c", "x"}}));
}

TEST_F(GlobalUtilsTest, DefaultsArchivingOfArraysAndDictionaries) {
  EXPECT_FALSE(GlobalUtils::saveNSMutableArryWithKey(ns::Value::array({1}), ""));
  EXPECT_FALSE(GlobalUtils::saveNSMutableArryWithKey(ns::Value::array({1}), "(null)"));
  ASSERT_TRUE(GlobalUtils::saveNSMutableArryWithKey(ns::Value::array({1, "two"}), "list"));
  EXPECT_EQ(GlobalUtils::getNSMutableArryFromKey("list"), ns::Value::array({1, "two"}));
  // Saving nil succeeds and replaces the old list: the key then reads as an empty array, not as
  // the earlier two items.
  ASSERT_TRUE(GlobalUtils::saveNSMutableArryWithKey(ns::Value(), "list"));
  EXPECT_EQ(GlobalUtils::getNSMutableArryFromKey("list"), ns::Value::array());

  EXPECT_TRUE(GlobalUtils::getDictionaryFromKey("info").isNil());
  const auto dict = ns::Value::dict({{"k", ns::Value::null()}, {"n", 3}});
  ASSERT_TRUE(GlobalUtils::saveDictionaryWithKey(dict, "info"));
  relaunch();
  EXPECT_EQ(GlobalUtils::getDictionaryFromKey("info"), dict);
  // Bytes that are no archive read as nothing stored.
  ns::UserDefaults::standard()->setData("garbage", "info");
  EXPECT_TRUE(GlobalUtils::getDictionaryFromKey("info").isNil());
}

// Adds virtual time and a key window to the plain fixture. The clock is switched before a HUD can
// start its hide timer, so advance() moves that timer without real waiting. The window member
// keeps the window alive for the test.
class GlobalUtilsHudTest : public GlobalUtilsTest {
 protected:
  void SetUp() override {
    GlobalUtilsTest::SetUp();
    dispatch::Clock::useVirtual();
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
  }
  static void advance(double s) { dispatch::Clock::advance(dispatch::seconds(s)); }
  std::shared_ptr<ui::Window> window;
};

TEST_F(GlobalUtilsHudTest, ToastShowsOnTheAppWindowAndHidesAfterTwoSeconds) {
  auto other = std::make_shared<ui::Window>();
  // The hook's window wins over the key window: the toast must appear on `other` and leave
  // `window` empty. The lambda holds its own reference to `other`.
  AppHooks::setAppWindow([other] { return other; });
  GlobalUtils::showMessage("已保存");
  const auto events = ui::testing::hudHistory();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, "show");
  EXPECT_EQ(events[0].mode, "text");
  EXPECT_EQ(events[0].detail, "已保存");  // the text goes into the detail line
  auto hud = ui::ProgressHUD::HUDForView(other);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->detailsLabelText, "已保存");
  EXPECT_DOUBLE_EQ(hud->opacity, 0.5);
  EXPECT_FALSE(hud->isUserInteractionEnabled());
  EXPECT_TRUE(ui::ProgressHUD::allHUDsForView(window).empty());
  advance(1.9);
  EXPECT_TRUE(ui::ProgressHUD::HUDForView(other));
  // 1.9 + 0.2 = 2.1 seconds, just past the two-second limit; at 1.9 the toast was still up.
  advance(0.2);
  EXPECT_FALSE(ui::ProgressHUD::HUDForView(other));
}

TEST_F(GlobalUtilsHudTest, SpinnerStaysUntilDismissedFromItsView) {
  auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 100, 100));
  window->addSubview(view);
  GlobalUtils::showMessageToView("加载中", view);
  // With no view given, the spinner goes to the window, so two are up at once, one on the view and
  // one on the window.
  GlobalUtils::showMessageToView("窗口", nullptr);
  advance(10);
  auto hud = ui::ProgressHUD::HUDForView(view);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->mode, ui::ProgressHUD::Mode::Indeterminate);
  EXPECT_EQ(hud->detailsLabelText, "加载中");
  EXPECT_EQ(hud->minSize.width, 150);
  EXPECT_EQ(ui::ProgressHUD::allHUDsForView(window).size(), 1u);
  GlobalUtils::dismissMBHudFromView(view);
  EXPECT_FALSE(ui::ProgressHUD::HUDForView(view));
  GlobalUtils::dismissMBHudFromView(nullptr);
  EXPECT_TRUE(ui::ProgressHUD::allHUDsForView(window).empty());
}

TEST_F(GlobalUtilsHudTest, LoadingOverlayAndStatusHudGoAwayWithDismiss) {
  GlobalUtils::showWithStatus("ignored text");
  auto overlay = window->viewWithTag(9898);
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay, TLoadingView::sharedView());
  EXPECT_FALSE(overlay->isUserInteractionEnabled());
  auto frames = std::dynamic_pointer_cast<ui::ImageView>(overlay->viewWithTag(3333));
  ASSERT_TRUE(frames);
  EXPECT_TRUE(frames->isAnimating());
  EXPECT_EQ(frames->animationImages().size(), 4u);
  EXPECT_FALSE(overlay->viewWithTag(3334));  // an empty message adds no label

  GlobalUtils::showWithStatusUpLoad("上传中");
  EXPECT_EQ(ui::StatusHUD::status(), "上传中");
  // Adds a third kind of indicator beside the overlay and the status HUD, so the one dismiss()
  // below has to clear three.
  GlobalUtils::showMessageToView("x", nullptr);

  GlobalUtils::dismiss();
  EXPECT_FALSE(window->viewWithTag(9898));
  EXPECT_FALSE(ui::StatusHUD::isVisible());
  EXPECT_TRUE(ui::ProgressHUD::allHUDsForView(window).empty());
}

TEST_F(GlobalUtilsHudTest, LoadingHudTurnsTheLoadingIcon) {
  auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
  window->addSubview(view);
  GlobalUtils::showLoadingToView(view);
  auto hud = ui::ProgressHUD::HUDForView(view);
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->mode, ui::ProgressHUD::Mode::CustomView);
  EXPECT_EQ(hud->margin, 0);
  auto rotating = std::dynamic_pointer_cast<RotatingView>(hud->customView);
  ASSERT_TRUE(rotating);
  EXPECT_EQ(rotating->frame().size.width, 45);
  // The loading overlay's image view uses the tag 3333 as well, so the search starts at the
  // rotating view and not at the window.
  auto icon = std::dynamic_pointer_cast<ui::ImageView>(rotating->viewWithTag(3333));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->image()->name(), "loading_icon");
  EXPECT_TRUE(rotating->animating());
  GlobalUtils::dismissLoadingFromView(view);
  EXPECT_FALSE(ui::ProgressHUD::HUDForView(view));
}

}  // namespace
