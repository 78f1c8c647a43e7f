// The login screen and its in-app variant against the sandbox API: the SMS
// step and countdown, the login checks, each next step the reply selects,
// parent registration, browsing without a session and keyboard avoidance.

#include <algorithm>
#include "account/AddChildChannelCViewController.h"
#include "account/CodeLoginSelectIdentityCollectionView.h"
#include "account/InnerLoginViewController.h"
#include "account/LoginViewController.h"
#include "account/PLNLeftIconLogView.h"
#include "app/LocalGlobalUtils.h"
#include "app/TUserModel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"
#include "tests/account/AccountFixture.h"

namespace {

constexpr const char* kSms = "v1/user/login/verifycode/get.vpage";
constexpr const char* kLogin = "v1/parent/verify_code_channel_c.vpage";
constexpr const char* kRegister = "v2/parent/register.vpage";

// Keeps the navigation controller of the opened screen, so a test can see which screen a reply put
// on top.
class LoginTest : public AccountTest {
 protected:
  // The login screen is itself the root here. If a reply pushes nothing, it remains the top
  // controller, which the type 5 case relies on.
  std::shared_ptr<LoginViewController> open() {
    auto login = std::make_shared<LoginViewController>();
    nav = showInNavigation(login);
    return login;
  }
  // Sets the text directly, without simulated typing, so focus and return key handling play no
  // part in these tests.
  void fill(LoginViewController& s, const std::string& phone, const std::string& code) {
    s.nameField->textField->setText(phone);
    s.codeField->textField->setText(code);
  }
  std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(LoginTest, SmsRequestChecksPhoneLengthOnlyAndStartsCountdown) {
  auto s = open();
  // An empty field and a ten-character one are refused with different messages. Neither adds a
  // countdown or a request that the later waits would have to allow for.
  s->nameField->textField->setText("");
  s->getSmsCodeAction();
  s->nameField->textField->setText("1380013800");
  s->getSmsCodeAction();
  EXPECT_EQ(errorHuds(), (std::vector<std::string>{"请输入手机号", "输入正确手机号"}));

  s->nameField->textField->setText("abcdefghijk");  // letters pass the length test
  s->getSmsCodeAction();
  auto req = request(kSms);
  EXPECT_EQ(req.param("user_code"), "abcdefghijk");
  EXPECT_EQ(req.param("user_type"), "2");
  EXPECT_TRUE(req.param("imei").has_value());
  // The sandbox refuses letters: the error shows, no countdown starts.
  ASSERT_TRUE(pumpUntil([] { return errorHuds().size() == 3; }));
  EXPECT_TRUE(s->getSmsBtn->isEnabled());

  s->nameField->textField->setText("13800138000");
  s->getSmsCodeAction();
  // The button is disabled when a good reply arrives, not at the tap, hence the wait.
  ASSERT_TRUE(pumpUntil([&] { return !s->getSmsBtn->isEnabled(); }));
  EXPECT_EQ(s->getSmsBtn->titleForState(ui::kControlStateDisabled), "119秒后重发");
  // The title starts at 119, so 118 seconds later it reads 1 and the next second enables the
  // button.
  advance(118);
  EXPECT_EQ(s->getSmsBtn->titleForState(ui::kControlStateDisabled), "1秒后重发");
  advance(1);
  EXPECT_TRUE(s->getSmsBtn->isEnabled());
  EXPECT_EQ(events().front(), "m_7Ku7HISV/o_9nBEpUxy");
}

TEST_F(LoginTest, LoginNeedsPhoneThenCodeAndSendsNothingOtherwise) {
  auto s = open();
  // With both fields empty only the phone message appears, because the phone is checked first and
  // stops the login.
  fill(*s, "", "");
  s->logAction();
  // Two characters are enough here: login asks only for a phone field that isn't empty, unlike the
  // SMS request with its length of eleven. The check moves on to the missing code.
  fill(*s, "12", "");
  s->logAction();
  EXPECT_EQ(toasts(),
            (std::vector<std::string>{"请输入学号/手机号", "请输入短信验证码"}));
  // The sandbox log shows that neither attempt reached the server.
  EXPECT_EQ(box->appApi().log().count(kLogin), 0u);
}

TEST_F(LoginTest, SignedInReplyStoresSessionAndShowsTabBar) {
  auto s = open();
  fill(*s, "13800138000", "1234");
  s->logAction();
  ASSERT_TRUE(pumpUntil([&] { return tabBarShown(); }));
  auto req = request(kLogin);
  EXPECT_EQ(req.param("mobile"), "13800138000");
  EXPECT_EQ(req.param("verify_code"), "1234");
  EXPECT_TRUE(TUserModel::sharedUser()->isLogin());
  EXPECT_EQ(TUserModel::sharedUser()->userInfo()["user_mobile"].description(), "13800138000");
  EXPECT_TRUE(TUserModel::sharedUser()->httpCookies().has_value());
  // No child is chosen here: the first of "students" becomes current when
  // read (the messages tab's list reads it).
  EXPECT_EQ(LocalGlobalUtils::getCurrentChildrenId(), 30001);
  EXPECT_TRUE(recorded("login/login_pw_success"));
  EXPECT_TRUE(recorded("m_7Ku7HISV/o_F7pU40VX"));
  // This event depends on loginNewcreat in the reply, not on signing in as such.
  EXPECT_FALSE(recorded("login/login_newcreat"));
  // Sign-in from the root login screen switches to the tab bar and posts nothing, while the in-app
  // variant posts two notifications.
  EXPECT_TRUE(posted.empty());
}

TEST_F(LoginTest, ReplyTypeSelectsTheNextStep) {
  struct Case {
    const char* reply;
    const char* event;
    const char* pushed;
  };
  // `pushed` names the expected result: "tab" for the tab bar, "identity" and "child" for the
  // screen on top, and "none" when the login screen stays. Type 5 matches no step, yet the login
  // itself still counts as a success.
  const Case cases[] = {
      // Missing or null type signs in as 0.
      {R"({"result":"success","user_id":1,"students":[],"loginNewcreat":true})",
       "m_7Ku7HISV/o_F7pU40VX", "tab"},
      {R"({"result":"success","user_id":1,"register_next_step_type":null})",
       "m_7Ku7HISV/o_F7pU40VX", "tab"},
      {R"({"result":"success","register_next_step_type":1,"student_id":"42"})",
       "m_7Ku7HISV/o_D8OUE9r5", "identity"},
      {R"({"result":"success","register_next_step_type":2})", "m_7Ku7HISV/o_3F9FfQ1L", "child"},
      {R"({"result":"success","register_next_step_type":5})", "login/login_pw_success", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // Events and session outlive a case. Without this reset the wait below would be met at once by
    // the success event of the case before.
    svc::Analytics::shared().reset();
    TUserModel::sharedUser()->logout();
    auto s = open();
    script(kLogin, c.reply);
    fill(*s, "13800138000", "1234");
    // Marks where this case's HUD entries begin; the history isn't cleared between cases.
    const size_t hudsBefore = ui::testing::hudHistory().size();
    s->logAction();
    // Recorded for each type in the table, including the one that opens nothing, which makes it a
    // common point to wait for.
    ASSERT_TRUE(pumpUntil([] { return recorded("login/login_pw_success"); }));
    EXPECT_TRUE(recorded(c.event));
    const std::string pushed = c.pushed;
    EXPECT_EQ(tabBarShown(), pushed == "tab");
    // The expectation is taken from the reply text itself, so only the first case, which contains
    // the flag, expects the event.
    EXPECT_EQ(recorded("login/login_newcreat"),
              std::string(c.reply).find("\"loginNewcreat\":true") != std::string::npos);
    if (pushed == "identity") {
      auto next = std::dynamic_pointer_cast<CodeLoginSelectIdentityCollectionView>(
          nav->topViewController());
      ASSERT_TRUE(next);
      // The reply has the id as the text "42", and the next screen must get it as a number.
      EXPECT_EQ(next->student_id, 42);
      EXPECT_EQ(next->mobile, "13800138000");
      EXPECT_FALSE(next->isFromInnerApp);
      EXPECT_EQ(lastRecord("o_D8OUE9r5")["etc"].description(), R"({"s0":"login"})");
    }
    if (pushed == "child") {
      auto next =
          std::dynamic_pointer_cast<AddChildChannelCViewController>(nav->topViewController());
      ASSERT_TRUE(next);
      EXPECT_EQ(next->loginMobile, "13800138000");
    }
    if (pushed == "none") {
      EXPECT_EQ(nav->topViewController(), s);
      // The sign-in's own HUD is dismissed; the tab bar of the case before may
      // still hide its list's HUDs meanwhile, so look at what came after the tap.
      const auto huds = ui::testing::hudHistory();
      // The history can be shorter now than when it was measured. Taking the smaller value keeps
      // the start iterator from going past the end: with 5 before and 3 now, the search starts at
      // 3 and finds nothing.
      const size_t from = std::min(hudsBefore, huds.size());
      EXPECT_TRUE(std::any_of(huds.begin() + static_cast<std::ptrdiff_t>(from), huds.end(),
                              [](const auto& h) { return h.action == "dismiss"; }));
    }
  }
}

TEST_F(LoginTest, FailedLoginKeepsFieldsAndRecordsMessage) {
  auto s = open();
  fill(*s, "13800138000", "9999");
  s->logAction();
  ASSERT_TRUE(pumpUntil([] { return recorded("login/login_pw_failed"); }));
  EXPECT_EQ(errorHuds().size(), 1u);
  // The event must carry the same message the user saw, so the HUD text is used as the expected
  // value.
  EXPECT_EQ(lastRecord("login_pw_failed")["errMsg"].description(), errorHuds()[0]);
  EXPECT_EQ(s->codeField->text(), "9999");
  EXPECT_FALSE(tabBarShown());
}

TEST_F(LoginTest, TypeTenRegistersParentAccount) {
  auto s = open();
  // Only the login reply is scripted. Type 10 makes the screen send a second request, to register,
  // and the sandbox answers that one itself.
  script(kLogin, R"({"result":"success","register_next_step_type":10})");
  fill(*s, "13800138000", "1234");
  s->logAction();
  ASSERT_TRUE(pumpUntil([&] { return tabBarShown(); }));
  auto req = request(kRegister);
  EXPECT_EQ(req.param("mobile"), "13800138000");
  EXPECT_TRUE(req.param("uuid").has_value());
  EXPECT_TRUE(TUserModel::sharedUser()->isLogin());
}

TEST_F(LoginTest, InAppVariantPopsBackAndNotifies) {
  auto home = std::make_shared<TBaseViewController>();
  nav = showInNavigation(home);
  // Has to run before goToLoginVC, whose call is then expected to put an InnerLoginViewController
  // on the stack.
  InnerLoginViewController::installFrameLink();
  home->goToLoginVC("登录后查看作业");
  auto inner = std::dynamic_pointer_cast<InnerLoginViewController>(nav->topViewController());
  ASSERT_TRUE(inner);
  EXPECT_TRUE(inner->isFromInnerApp);
  EXPECT_TRUE(inner->hidesBottomBarWhenPushed());
  EXPECT_TRUE(inner->noLoginBtn->isHidden());
  EXPECT_TRUE(inner->logoImageView->isHidden());
  // Opened with a subtitle, the box starts at 40 to leave room for it. The instance pushed further
  // down has no subtitle and its box starts at 0.
  EXPECT_EQ(inner->loginBoxView->frame().y(), 40);
  EXPECT_EQ(inner->subTitleLabel->text(), "登录后查看作业");
  EXPECT_EQ(inner->norTitleLabel->text(), "登录/注册");
  EXPECT_FALSE(inner->navView->isHidden());

  fill(*inner, "13800138000", "1234");
  inner->logAction();
  // Success pops to the screen that asked for the login. The order of the two notifications is
  // part of the check, and the tab bar must not replace the stack.
  ASSERT_TRUE(pumpUntil([&] { return nav->topViewController() == home; }));
  EXPECT_EQ(posted, (std::vector<std::string>{"addChildNoti", "refreshIndex"}));
  EXPECT_FALSE(tabBarShown());
  EXPECT_TRUE(TUserModel::sharedUser()->isLogin());

  // Registration from inside the app pops without notifications.
  posted.clear();
  auto again = std::make_shared<InnerLoginViewController>();
  again->isFromInnerApp = true;
  nav->pushViewController(again, false);
  EXPECT_EQ(again->loginBoxView->frame().y(), 0);
  // Registration ends on the same home screen, so the stack alone can't tell it from a plain
  // login; the empty `posted` does.
  script(kLogin, R"({"result":"success","register_next_step_type":10})");
  fill(*again, "13800138000", "1234");
  again->logAction();
  ASSERT_TRUE(pumpUntil([&] { return nav->topViewController() == home; }));
  EXPECT_TRUE(posted.empty());
}

TEST_F(LoginTest, BrowsingWithoutSessionShowsTabBar) {
  auto s = open();
  ui::testing::tapButton(s->view(), "暂不登录，先看看");
  EXPECT_TRUE(tabBarShown());
  EXPECT_TRUE(recorded("m_7Ku7HISV/o_T5A7W63Q"));
  // Showing the tab bar is no proof of a login, so the missing session is checked separately.
  EXPECT_FALSE(TUserModel::sharedUser()->isLogin());
}

TEST_F(LoginTest, PrefillsPhoneAndMovesOutOfKeyboardsWay) {
  // Written before the screen is opened, since the phone field is filled from this value when the
  // screen is built.
  ns::UserDefaults::standard()->setObject(std::string("13911112222"), "loginMobile");
  auto s = open();
  EXPECT_EQ(s->nameField->text(), "13911112222");
  EXPECT_FALSE(ns::UserDefaults::standard()->boolForKey(kIsFromStuRegiterKey));
  // Code field bottom in the box: 10 + 77 + 30 + 60 + 60 = 237; screen 667 high.
  ui::Keyboard::postWillShow(300, 0.25);  // 237 + 300 + 10 <= 667: stays
  EXPECT_TRUE(s->view()->transform().isIdentity());
  // Now 237 + 450 + 10 = 697 exceeds 667, so the view moves up. The shift is 237 + 450 - 667 = 20
  // points: the extra 10 counts when deciding whether to move, not in the distance.
  ui::Keyboard::postWillShow(450, 0.01);
  EXPECT_EQ(s->view()->transform(), ui::AffineTransform::translation(0, -(237 + 450 - 667)));
  ui::Keyboard::postWillHide(450, 0.25);
  // Slightly longer than the 0.25 seconds of the hide animation, so it has ended before the
  // transform is read.
  advance(0.3);
  EXPECT_TRUE(s->view()->transform().isIdentity());
  // Return in the phone field moves to the code field.
  ui::testing::type(s->nameField->textField, "1");
  ui::testing::pressReturn(s->nameField->textField);
  EXPECT_TRUE(s->codeField->textField->isFirstResponder());
}

}  // namespace
