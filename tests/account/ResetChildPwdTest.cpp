/*
 * Drives the screen that gives a child a new password, with scripted server replies. show() stores
 * the current child and scripts the balance reply before it pushes the screen, because opening the
 * screen already uses both. The tests then follow the header, whose layout depends on whether the
 * balance arrives, and the send button, which checks the two password fields before it posts.
 * Replies arrive through the main loop, so their effects are pumped for, while the field checks
 * answer within the click.
 */
#include "account/ResetChildPwdController.h"
#include "app/LocalGlobalUtils.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextField.h"
#include "tests/account/AccountSandboxFixture.h"

namespace {

constexpr const char* kIntegral = "v1/parent/ucenter/getUserIntegral.vpage";
constexpr const char* kReset = "v1/parent/ucenter/resetchildpwd.vpage";

class ResetChildPwdTest : public AccountSandboxTest {
 protected:
  // The id 30001 stored here comes back as "sid" in the balance and reset requests. A second call
  // in one test builds a new navigation stack and replaces nav.
  std::shared_ptr<ResetChildPwdController> show(const std::string& balanceReply) {
    LocalGlobalUtils::saveCurrentChildren(
        ns::Value::dict({{"student_id", 30001}, {"real_name", "小明"}, {"img_url", ""}}));
    reply(kIntegral, balanceReply);
    auto s = std::make_shared<ResetChildPwdController>();
    nav = showInNavigation(std::make_shared<ui::ViewController>());
    nav->pushViewController(s, false);
    return s;
  }
  std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(ResetChildPwdTest, ShowsCurrentChildAndBalanceOrRemovesIt) {
  auto s = show(R"({"result":"success","usable":120})");
  EXPECT_EQ(s->userName->text(), "小明");
  EXPECT_EQ(s->userIdLabel->text(), "学号：30001");
  EXPECT_EQ(s->tipsLabel->text(), "小明忘记密码？帮他/她重置一个新密码");
  ASSERT_TRUE(pump([&] { return s->xueDouLabel->text() == "学豆：120"; }));
  EXPECT_EQ(lastParam(kIntegral, "sid"), "30001");
  // With the balance shown the constant is 21. When it fails the label leaves its superview and
  // the constant becomes 49, which takes up the 28 points of the missing row.
  EXPECT_DOUBLE_EQ(s->xuehaoLayout(), 21);

  auto failed = show(R"({"result":"error","message":"查询失败"})");
  ASSERT_TRUE(pump([&] { return hudShown("error", "查询失败"); }));
  EXPECT_EQ(failed->xueDouLabel->superview(), nullptr);
  EXPECT_DOUBLE_EQ(failed->xuehaoLayout(), 49);
}

// The header's rows as the platform lays them out after the balance request:
// every label of the header inside it and none over another, whether the
// balance shows (constant 21) or was removed (49).
TEST_F(ResetChildPwdTest, HeaderRowsStandApartWithAndWithoutTheBalance) {
  struct Case {
    const char* reply;
    double constant;
    bool balanceShown;
  };
  const Case cases[] = {
      {R"({"result":"success","usable":120})", 21, true},
      {R"({"result":"error","message":"查询失败"})", 49, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto s = show(c.reply);
    // Ends on either outcome, new text or a removed label, so one wait serves both cases.
    ASSERT_TRUE(pump(
        [&] { return s->xueDouLabel->text() != "正在获取学豆" || !s->xueDouLabel->superview(); }));
    dispatch::RunLoop::main().drain();  // the turn ends with its layout pass
    EXPECT_DOUBLE_EQ(s->xuehaoLayout(), c.constant);
    // The balance label joins the list only while it is in the header; once removed, its frame has
    // no place in the comparison.
    std::vector<std::shared_ptr<ui::Label>> labels{s->userName, s->userIdLabel};
    if (c.balanceShown)
      labels.push_back(s->xueDouLabel);
    else
      EXPECT_EQ(s->xueDouLabel->superview(), nullptr);
    const ui::Rect header = s->userNameAndIconBtn->frame();
    for (size_t i = 0; i < labels.size(); ++i) {
      const ui::Rect f = labels[i]->frame();
      SCOPED_TRACE(labels[i]->text());
      // Frames can be compared only within one coordinate space, so the labels must share the
      // header button's superview.
      EXPECT_EQ(labels[i]->superview(), s->userNameAndIconBtn->superview());
      EXPECT_TRUE(f.minY() >= header.minY() && f.maxY() <= header.maxY() &&
                  f.minX() >= header.minX() && f.maxX() <= header.maxX());
      // Starting at i + 1 compares each pair once: three pairs with the balance shown, one without
      // it.
      for (size_t j = i + 1; j < labels.size(); ++j)
        EXPECT_FALSE(f.intersects(labels[j]->frame())) << labels[j]->text();
    }
    // The constant is the room from the number's row down to the header's edge.
    EXPECT_DOUBLE_EQ(header.maxY() - s->userIdLabel->frame().maxY(), c.constant);
  }
}

TEST_F(ResetChildPwdTest, PasswordsAreCheckedBeforeAnythingIsSent) {
  struct Case {
    const char* first;
    const char* second;
    const char* message;
  };
  // The order of the checks matters: "abc" with an empty second field also differs, but the
  // request to repeat the password has to win over the mismatch message.
  const Case cases[] = {
      {"", "", "请填写新密码"},
      {"abc", "", "请再次输入新密码"},
      {"abc", "abd", "两次输入的密码不一致"},
  };
  auto s = show(R"({"result":"success","usable":1})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    s->pwdField->setText(c.first);
    s->secondPwdField->setText(c.second);
    s->sendBtnClick();
    // There is no pump here, so the message must be up by the time the click returns.
    EXPECT_TRUE(hudShown("error", c.message));
  }
  // One screen serves all three cases, so this count covers every click above.
  EXPECT_EQ(requests(kReset), 0u);
}

// A single character is accepted, so the screen sets no minimum length of two or more. Neither a
// success nor an error clears the fields or closes the screen.
TEST_F(ResetChildPwdTest, ResetSendsNewPasswordAndStaysOpen) {
  auto s = show(R"({"result":"success","usable":1})");
  s->pwdField->setText("a");
  s->secondPwdField->setText("a");
  reply(kReset, R"({"result":"success"})");
  s->sendBtnClick();
  ASSERT_TRUE(pump([&] { return hudShown("success", "修改成功"); }));
  EXPECT_EQ(lastParam(kReset, "sid"), "30001");
  EXPECT_EQ(lastParam(kReset, "pwd"), "a");
  EXPECT_EQ(nav->topViewController(), s);
  EXPECT_EQ(s->pwdField->text(), "a");

  reply(kReset, R"({"result":"error","message":"重置失败"})");
  s->sendBtnClick();
  ASSERT_TRUE(pump([&] { return hudShown("error", "重置失败"); }));
  EXPECT_EQ(s->secondPwdField->text(), "a");
}

}  // namespace
