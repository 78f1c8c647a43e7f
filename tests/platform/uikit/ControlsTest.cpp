// Controls, text input, alerts, images and the screen dump.
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Describe.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/Window.h"
#include "tests/support/PngChunks.h"
#include "tests/support/TempDir.h"

namespace {

using Controls = UiTest;
using ui::kControlStateHighlighted;
using ui::kControlStateNormal;
using ui::kControlStateSelected;

// A value is looked up for the exact state asked for, and a state without its own value takes the
// normal one, so a button needs entries only for the states that differ.
TEST_F(Controls, ButtonStateValuesFallBackToNormal) {
  auto b = std::make_shared<ui::Button>(ui::Rect(0, 0, 80, 30));
  b->setTitle("normal", kControlStateNormal);
  b->setTitle("sel", kControlStateSelected);
  b->setImage(ui::Image::named("n.png"), kControlStateNormal);
  b->setImage(ui::Image::named("h.png"), kControlStateHighlighted);
  struct Case {
    unsigned state;
    const char* title;
    const char* image;
  };
  // The combined state has no entry of its own. Its title comes from selected, and its image drops
  // from selected to normal, so the highlighted image is not used even though that bit is set:
  // "sel" with "n.png", not "h.png".
  const Case cases[] = {
      {kControlStateNormal, "normal", "n.png"},
      {kControlStateHighlighted, "normal", "h.png"},
      {kControlStateSelected, "sel", "n.png"},
      {kControlStateSelected | kControlStateHighlighted, "sel", "n.png"},
      {ui::kControlStateDisabled, "normal", "n.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b->titleForState(c.state), c.title) << c.state;
    EXPECT_EQ(b->imageForState(c.state)->name(), c.image) << c.state;
  }
  // Removing only the normal image keeps the highlighted one.
  b->setImage(nullptr, kControlStateNormal);
  // Normal is the last fallback, so once its image is gone there is nothing left to return.
  EXPECT_EQ(b->imageForState(kControlStateNormal), nullptr);
  EXPECT_EQ(b->imageForState(kControlStateHighlighted)->name(), "h.png");

  int taps = 0;
  // The address of the counter doubles as the target's identity. The removal below must pass the
  // same pointer to find this handler.
  b->addTarget(
      &taps, [&](ui::Control&) { ++taps; }, ui::kControlEventTouchUpInside);
  EXPECT_TRUE(ui::testing::tap(b));
  b->setEnabled(false);
  EXPECT_FALSE(ui::testing::tap(b));
  b->setEnabled(true);
  b->removeTarget(&taps, ui::kControlEventAllEvents);
  // The button still accepts the tap with no target left, so the result tells whether the touch
  // was taken, not whether a handler ran. The count stays at 1: the disabled tap and this one add
  // nothing.
  EXPECT_TRUE(ui::testing::tap(b));
  EXPECT_EQ(taps, 1);
}

// Each callback that the field makes is logged in call order, and a change is logged before it is
// judged, so refused edits show up too. The test below relies on those positions.
class FieldDelegate : public ui::TextFieldDelegate {
 public:
  std::vector<std::string> log;
  bool textFieldShouldBeginEditing(ui::TextField&) override {
    log.push_back("shouldBegin");
    return true;
  }
  bool textFieldShouldChangeCharactersInRange(ui::TextField& f,
                                              ui::Range r,
                                              const std::string& s) override {
    log.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " " +
                  s);
    // The length is read before the edit goes in, so a fifth unit is refused when four are already
    // there. An empty replacement is a deletion and must pass, or a full field could never be
    // shortened.
    return ui::TextMeasurer::utf16Length(f.text()) < 4 || s.empty();  // at most 4 units
  }
  bool textFieldShouldReturn(ui::TextField& f) override {
    log.push_back("return");
    // Giving up first responder from inside the return callback is what triggers the should-end
    // question, which is why that entry closes the log.
    f.resignFirstResponder();
    return true;
  }
  bool textFieldShouldEndEditing(ui::TextField&) override {
    log.push_back("shouldEnd");
    return true;
  }
};

TEST_F(Controls, TypingGoesThroughTheDelegate) {
  auto window = std::make_shared<ui::Window>();
  window->makeKeyAndVisible();
  auto f = std::make_shared<ui::TextField>(ui::Rect(0, 0, 100, 30));
  window->addSubview(f);
  auto d = std::make_shared<FieldDelegate>();
  f->setDelegate(d);
  EXPECT_FALSE(ui::testing::type(f, "12345"));  // the fifth character is refused
  EXPECT_EQ(f->text(), "1234");
  EXPECT_TRUE(f->deleteBackward());
  EXPECT_EQ(f->text(), "123");
  // The text is three UTF-16 units, one for the letter and two for the emoji. Deleting backward
  // therefore asks for range 1,2 and not 2,1, which would leave half a pair.
  f->setText("a😀");  // a surrogate pair is deleted whole
  EXPECT_TRUE(f->deleteBackward());
  EXPECT_EQ(f->text(), "a");
  // The text is now the single unit "a", so location 5 lies past its end and the edit is rejected.
  EXPECT_FALSE(f->replaceCharacters({5, 0}, "x"));  // outside the text
  EXPECT_TRUE(ui::testing::pressReturn(f));
  EXPECT_FALSE(f->isFirstResponder());
  EXPECT_EQ(d->log.front(), "shouldBegin");
  EXPECT_EQ(d->log[1], "change 0,0 1");
  // Entries 1 to 4 are the accepted digits, and entry 5 is the refused one, asked at location 4.
  // Setting the text from code asks nothing, so the two deletions follow directly as entries 6 and
  // 7.
  EXPECT_EQ(d->log[5], "change 4,0 5");
  EXPECT_EQ(d->log[6], "change 3,1 ");
  EXPECT_EQ(d->log[7], "change 1,2 ");
  EXPECT_EQ(d->log.back(), "shouldEnd");
}

// One object serves as delegate for both kinds of dialog. Sheet indexes are shifted by 100 so that
// a single list shows which dialog reported: 1 is an alert's button 1, 101 a sheet's.
class Clicks : public ui::AlertViewDelegate, public ui::ActionSheetDelegate {
 public:
  std::vector<int64_t> clicked;
  void alertViewClickedButtonAtIndex(ui::AlertView&, int64_t i) override { clicked.push_back(i); }
  void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int64_t i) override {
    clicked.push_back(100 + i);
  }
};

TEST_F(Controls, AlertAndSheetButtonOrder) {
  auto d = std::make_shared<Clicks>();
  auto alert = std::make_shared<ui::AlertView>("提示", "确定退出吗？", d, "取消",
                                               std::vector<std::string>{"确定"});
  // An alert puts its cancel button first, so the other title gets index 1, which is what the
  // click below reports.
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  alert->show();
  EXPECT_TRUE(ui::testing::clickAlertButtonTitled("确定"));
  auto sheet = std::make_shared<ui::ActionSheet>(std::nullopt, d, "取消", std::nullopt,
                                                 std::vector<std::string>{"拍照"});
  // A title added after construction still lands before cancel, which moves from index 1 to 2.
  // Code that stored the cancel index earlier would hold a stale one.
  sheet->addButtonWithTitle("从手机相册选择");
  EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"拍照", "从手机相册选择", "取消"}));
  EXPECT_EQ(sheet->cancelButtonIndex(), 2);
  sheet->showInView(std::make_shared<ui::View>());
  // Three titles give the indexes 0 to 2, so 3 is refused and the delegate hears nothing.
  EXPECT_FALSE(ui::testing::clickAlertButton(3));
  EXPECT_TRUE(ui::testing::clickAlertButton(1));
  EXPECT_EQ(d->clicked, (std::vector<int64_t>{1, 101}));
  EXPECT_TRUE(ui::testing::visibleAlerts().empty());
}

TEST_F(Controls, ImagesDecodeForRealAndNamedImagesKeepTheirName) {
  // A 3 x 2 RGBA PNG made by hand decodes to its pixels: red, then clear.
  std::string rows(2 * (1 + 3 * 4), '\0');
  // Each row is a filter byte followed by three four-byte pixels, 13 bytes in all. Offsets 1 and 4
  // are the first pixel's red and alpha, which makes it opaque red, and every other pixel stays
  // clear.
  rows[1] = '\xff';
  rows[4] = '\xff';
  const std::string png =
      ovtest::pngFile(ovtest::pngHeaderChunk(3, 2, 8, 6), ovtest::zlibOf(rows));
  auto img = ui::Image::withData(png, 2);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->pixelWidth(), 3);
  // The size is in points, the pixels divided by the scale of 2: 3 x 2 pixels become 1.5 x 1.
  EXPECT_EQ(img->size(), (ui::Size{1.5, 1}));
  EXPECT_EQ((*img->wholePixels())[0], 255);
  EXPECT_EQ(ui::Image::withData(std::string("not an image")), nullptr);
  // A file missing from a folder of the test's own, which no one else fills.
  const std::string dir = ovtest::makeTempDir("ov-controls");
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(ui::Image::withContentsOfFile(dir + "/x.png"), nullptr);
  ovtest::removeTempDir(dir);

  ui::Image::registerNamed("bg_2.png", {375, 667});
  EXPECT_EQ(ui::Image::named("bg_2.png")->size(), (ui::Size{375, 667}));
  EXPECT_EQ(ui::Image::named("other.png")->size(), (ui::Size{24, 24}));
  auto caps = ui::Image::named("bubble.png")->stretchableImageWithLeftCapWidth(12, 10);
  EXPECT_EQ(caps->name(), "bubble.png");
  EXPECT_EQ(caps->capInsets().left, 12);
  EXPECT_EQ(ui::Image::withColor(ui::Color::rgb255(0x5a, 0x70, 0xd6))->describe(),
            "color(#5a70d6)");
}

TEST_F(Controls, DescribeShowsTheVisibleTree) {
  auto window = std::make_shared<ui::Window>();
  auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 375, 667));
  auto title = std::make_shared<ui::Label>(ui::Rect(20, 30, 200, 21.5));
  title->setText("登录");
  auto login = std::make_shared<ui::Button>(ui::Rect(20, 100, 335, 44));
  login->setTitle("确定", kControlStateNormal);
  login->setEnabled(false);
  login->setTag(9898);
  // No frame is given, so the view takes the image's size at the origin, seen as (0,0,24,24) in
  // the dump.
  auto logo = std::make_shared<ui::ImageView>(ui::Image::named("logo.png"));
  auto hidden = std::make_shared<ui::Label>();
  hidden->setText("secret");
  hidden->setHidden(true);
  auto field = std::make_shared<ui::TextField>(ui::Rect(20, 60, 335, 30));
  field->setPlaceholder("请输入手机号");
  // The order of adding decides the order of the dump, so the field comes before the button. The
  // hidden label is added as well, to show that both the dump and the text search leave it out.
  for (auto v : std::vector<std::shared_ptr<ui::View>>{title, field, login, logo, hidden})
    root->addSubview(v);
  window->addSubview(root);
  window->makeKeyAndVisible();
  EXPECT_EQ(ui::describe(window),
            "Window (0,0,375,667) key\n"
            "  View (0,0,375,667)\n"
            "    Label (20,30,200,21.5) text=\"登录\"\n"
            "    TextField (20,60,335,30) placeholder=\"请输入手机号\"\n"
            "    Button (20,100,335,44) tag=9898 title=\"确定\" disabled\n"
            "    ImageView (0,0,24,24) image=logo.png\n");
  EXPECT_EQ(ui::testing::firstByText(window, "确定"), login);
  EXPECT_TRUE(ui::testing::findByText(window, "secret").empty());
  EXPECT_EQ(window->viewWithTag(9898), login);
  EXPECT_EQ(ui::Application::shared().keyWindow(), window);
}

TEST_F(Controls, ASecureFieldIsDescribedWithOneStarPerCharacter) {
  ui::TextField f(ui::Rect(0, 0, 100, 30));
  f.secureTextEntry = true;
  // Four characters, but five UTF-16 units and nine UTF-8 bytes, so four stars are right only when
  // whole characters are counted.
  f.setText("a😀家\"");
  EXPECT_EQ(f.describeDetails(), " text=\"****\"");
  f.secureTextEntry = false;
  // In clear text the quote is escaped, so it can't be taken for the end of the value.
  EXPECT_EQ(f.describeDetails(), " text=\"a😀家\\\"\"");
}

TEST_F(Controls, ApplicationRecordsUrlsWithScriptedAnswers) {
  auto& app = ui::Application::shared();
  app.setCanOpenScheme("weixin", true);
  EXPECT_TRUE(app.canOpenURL("weixin://"));
  EXPECT_FALSE(app.canOpenURL("pupil://open"));
  // The scheme was never scripted as openable, so the call fails, yet the address is recorded.
  // Tests can check what was asked for without making it succeed.
  EXPECT_FALSE(app.openURL("pupil://open"));
  EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"pupil://open"});
  app.enterBackground();
  EXPECT_EQ(app.applicationState(), ui::ApplicationState::Background);
}

TEST_F(Controls, StatusBarChangesRecordTheirAnimation) {
  auto& app = ui::Application::shared();
  app.setStatusBarHidden(true, ui::StatusBarAnimation::Slide);
  // Without an animation argument the change is recorded as None. Both calls stay in the history,
  // while the getter shows just the latest state.
  app.setStatusBarHidden(false);
  EXPECT_FALSE(app.isStatusBarHidden());
  EXPECT_EQ(app.statusBarHiddenHistory(),
            (std::vector<std::pair<bool, ui::StatusBarAnimation>>{
                {true, ui::StatusBarAnimation::Slide}, {false, ui::StatusBarAnimation::None}}));
}

TEST_F(Controls, ActivityIndicatorShowsOnlyWhileItTurns) {
  ui::ActivityIndicatorView large(ui::ActivityIndicatorView::Style::WhiteLarge);
  EXPECT_EQ(large.frame(), ui::Rect(0, 0, 37, 37));
  EXPECT_EQ(large.color(), ui::Color::whiteColor());
  // A new indicator is not turning and hides when stopped by default, so it starts hidden.
  EXPECT_TRUE(large.isHidden());
  large.startAnimating();
  EXPECT_TRUE(large.isAnimating());
  EXPECT_FALSE(large.isHidden());
  EXPECT_EQ(large.describeDetails(), " animating");
  large.stopAnimating();
  EXPECT_TRUE(large.isHidden());

  ui::ActivityIndicatorView gray(ui::ActivityIndicatorView::Style::Gray);
  EXPECT_EQ(gray.frame(), ui::Rect(0, 0, 20, 20));
  // Turning the option off reveals an indicator that is already stopped, without waiting for the
  // next start or stop.
  gray.setHidesWhenStopped(false);
  EXPECT_FALSE(gray.isHidden());
  gray.startAnimating();
  gray.stopAnimating();
  EXPECT_FALSE(gray.isHidden());
  EXPECT_EQ(gray.describeDetails(), " stopped");
}

}  // namespace
