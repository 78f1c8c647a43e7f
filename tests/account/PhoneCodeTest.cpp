// The phone-and-code base screen and its input row: layout arithmetic,
// input checks, the known-number display and the resend countdown.

#include <optional>

#include "account/BasePhoneCodeViewController.h"
#include "account/PLNLeftIconLogView.h"
#include "app/Common/BaseButton.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/TextField.h"
#include "tests/account/AccountFixture.h"

namespace {

using PhoneCodeTest = AccountTest;

TEST_F(PhoneCodeTest, RowLaysOutIconFieldAndRule) {
  // Images with known sizes, so that the frames below can be worked out by hand.
  ui::Image::registerNamed("tall_icon", {40, 80});
  ui::Image::registerNamed("small_icon", {20, 20});
  struct Case {
    const char* icon;
    ui::Rect iconFrame;
    ui::Rect fieldFrame;
  };
  // The row is 200 by 60. The tall icon, 40 by 80, shrinks to a height of 60 and a width of 40 *
  // 60 / 80 = 30. The field starts 10 after it, at 10 + 30 + 10 = 50, and ends 20 before the edge,
  // so it is 130 wide. The small icon keeps its size and is centred at (60 - 20) / 2 = 20.
  const Case cases[] = {
      // Taller than the row: shrinks to the row height, keeping its aspect ratio.
      {"tall_icon", {10, 0, 30, 60}, {50, 0, 200 - 70, 60}},
      {"small_icon", {10, 20, 20, 20}, {40, 0, 200 - 60, 60}},
      // No image: the field gets the full width less 40.
      {nullptr, {10, 30, 0, 0}, {20, 0, 160, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.icon ? c.icon : "none");
    auto row = PLNLeftIconLogView::leftIconLogViewWithIcon(c.icon ? ui::Image::named(c.icon)
                                                                  : nullptr);
    EXPECT_EQ(row->frame(), ui::Rect(0, 0, 0, 0));
    // The row is created with an empty frame, so the positions checked below come from this later
    // resize. The one-point rule ends up at 60 - 1 = 59.
    row->setFrame({24, 100, 200, 60});
    EXPECT_EQ(row->imageView->frame(), c.iconFrame);
    EXPECT_EQ(row->textField->frame(), c.fieldFrame);
    EXPECT_EQ(row->bottomLine->frame(), ui::Rect(0, 59, 200, 1));
    EXPECT_TRUE(row->clipsToBounds());
    row->textField->setText("138");
    EXPECT_EQ(row->text(), "138");
  }
}

TEST_F(PhoneCodeTest, PhoneAndCodeChecksShowTheirMessages) {
  auto screen = std::make_shared<BasePhoneCodeViewController>();
  showInNavigation(screen);
  struct Case {
    const char* phone;
    bool ok;
    const char* hud;
  };
  const Case cases[] = {
      {"", false, "请输入手机号"},
      {"1380013800", false, "输入正确手机号"},
      {"138001380000", false, "输入正确手机号"},
      {"abcdefghijk", true, nullptr},   // only the length is looked at
      {"一二三四五六七八九十零", true, nullptr},  // 11 characters, more bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phone);
    // Cleared for each case, so the comparison sees one case's message and not those collected
    // before it.
    ui::testing::clearHudHistory();
    screen->phoneNumField->textField->setText(c.phone);
    EXPECT_EQ(screen->checkPhoneNumberAction(), c.ok);
    // A null hud stands for no message at all, which is compared as an empty list.
    EXPECT_EQ(errorHuds(), c.hud ? std::vector<std::string>{c.hud} : std::vector<std::string>{});
  }
  ui::testing::clearHudHistory();
  EXPECT_FALSE(screen->checkVerifyCodeInputAction());
  EXPECT_EQ(errorHuds(), std::vector<std::string>{"请输入验证码"});
  // One character is enough: the code check refuses only an empty field.
  screen->codeField->setText("0");
  EXPECT_TRUE(screen->checkVerifyCodeInputAction());
}

TEST_F(PhoneCodeTest, MaskedKnownNumberIsReadOnly) {
  auto masked = std::make_shared<BasePhoneCodeViewController>();
  // Set before the screen is shown, because the number decides how the phone row is set up.
  masked->binding_mobile = "138****1234";
  showInNavigation(masked);
  auto& field = *masked->phoneNumField->textField;
  EXPECT_EQ(field.text(), "138****1234");
  EXPECT_FALSE(field.isEnabled());
  EXPECT_EQ(field.placeholder(), "");
  // The field refers to its delegate weakly, so an expired pointer means that none is set. The
  // editable variant below must have a live one.
  EXPECT_TRUE(field.delegate().expired());
  EXPECT_TRUE(masked->phoneNumField->bottomLine->isHidden());
  EXPECT_TRUE(masked->bindOtherPhone->isHidden());

  // No value and an empty string both count as an unknown number and must leave the same editable
  // field.
  for (std::optional<std::string> known : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    auto open = std::make_shared<BasePhoneCodeViewController>();
    open->binding_mobile = known;
    showInNavigation(open);
    auto& f = *open->phoneNumField->textField;
    EXPECT_TRUE(f.isEnabled());
    EXPECT_EQ(f.text(), "");
    EXPECT_EQ(f.placeholder(), "请输入手机号");
    EXPECT_FALSE(f.delegate().expired());
    EXPECT_FALSE(open->phoneNumField->bottomLine->isHidden());
  }
}

TEST_F(PhoneCodeTest, CountdownRunsFor119SecondsAndRestarts) {
  auto screen = std::make_shared<BasePhoneCodeViewController>();
  showInNavigation(screen);
  auto& btn = *screen->getSmsBtn;
  // Starts the countdown directly, without sending a request, and the first title is there before
  // any time passes.
  screen->createTime();
  EXPECT_FALSE(btn.isEnabled());
  EXPECT_EQ(btn.titleForState(ui::kControlStateDisabled), "119秒后重发");
  advance(118);
  EXPECT_EQ(btn.titleForState(ui::kControlStateDisabled), "1秒后重发");
  EXPECT_FALSE(btn.isEnabled());
  advance(1);
  EXPECT_TRUE(btn.isEnabled());
  EXPECT_EQ(btn.currentTitle(), "获取验证码");

  // A restart while counting starts again at 119.
  screen->createTime();
  // Brings the first countdown to 69 before it is started again.
  advance(50);
  screen->createTime();
  EXPECT_EQ(btn.titleForState(ui::kControlStateDisabled), "119秒后重发");
  // This is 168 seconds after the first start. A leftover timer from then would have run out 69
  // seconds after the restart and enabled the button, so a disabled button shows that only the new
  // countdown counts.
  advance(118);
  EXPECT_FALSE(btn.isEnabled());
  advance(1);
  EXPECT_TRUE(btn.isEnabled());
}

TEST_F(PhoneCodeTest, ReturnMovesFromPhoneToCodeThenCloses) {
  auto screen = std::make_shared<BasePhoneCodeViewController>();
  showInNavigation(screen);
  auto phone = screen->phoneNumField->textField;
  ASSERT_TRUE(ui::testing::type(phone, "1"));
  ui::testing::pressReturn(phone);
  EXPECT_TRUE(screen->codeField->isFirstResponder());
  // The code field is the last one, so return gives up focus instead of moving it on.
  ui::testing::pressReturn(screen->codeField);
  EXPECT_FALSE(screen->codeField->isFirstResponder());
}

}  // namespace
