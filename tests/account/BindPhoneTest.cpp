// Phone binding, phone-check sign-in, password-free sign-in, password
// recovery and password update against the sandbox API.

#include <algorithm>

#include "account/BindOtherPhoneViewController.h"
#include "account/BindPhoneViewController.h"
#include "account/CodeLoginSelectIdentityCollectionView.h"
#include "account/FindPwdViewController.h"
#include "account/LoginPhoneViewController.h"
#include "account/LoginWithoutPwdViewController.h"
#include "account/PLNLeftIconLogView.h"
#include "account/UpatePwdViewController.h"
#include "app/LocalGlobalUtils.h"
#include "app/TUserModel.h"
#include "app/Common/BaseButton.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextField.h"
#include "tests/account/AccountFixture.h"

namespace {

constexpr const char* kBindSms = "v1/user/moblie/parent/identity/bindMoblie.vpage";
constexpr const char* kBind = "v1/parent/verifyandbindandlogin.vpage";
// The children are 6 and 7, in that order, so the current child afterwards shows how it was
// picked: 7 when the screen already had student_id 7, 6 (the first) after the password update,
// where no child was given.
constexpr const char* kTwoChildren =
    R"({"result":"success","user_id":9,"students":[{"student_id":6,"real_name":"A"},{"student_id":7,"real_name":"B"}]})";

class BindPhoneTest : public AccountTest {
 protected:
  // Sets the data before the screen is shown, because the label texts are built from the name and
  // the call name. A null `known` means that no number is bound yet.
  template <class T>
  std::shared_ptr<T> make(std::optional<std::string> known) {
    auto s = std::make_shared<T>();
    s->binding_mobile = known;
    s->student_id = 7;
    s->parent_id = 0;
    s->real_name = "小明";
    s->callDict = ns::Value::dict({{"id", 3}, {"call_name", "妈妈"}});
    return s;
  }
  // An empty phone leaves the number field untouched, so a screen with a known number is tried
  // just as it opens. The code is written in either case.
  void fill(BasePhoneCodeViewController& s, const std::string& phone, const std::string& code) {
    if (!phone.empty()) s.phoneNumField->textField->setText(phone);
    s.codeField->setText(code);
  }
  std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(BindPhoneTest, KnownNumberSendsEmptyMobileAndSignsInWithChild) {
  auto s = make<BindPhoneViewController>("138****1234");
  nav = showInNavigation(s);
  EXPECT_EQ(s->tipsLabel->text(), "小明已绑定一个手机号，若该手机号是您的，请直接验证登录");
  EXPECT_TRUE(s->descriptionLabel->isHidden());
  EXPECT_EQ(s->loginButton->currentTitle(), "绑定并登录");

  script(kBindSms, R"({"result":"success"})");
  s->getSmsCodeAction();
  auto sms = request(kBindSms);
  // The known number is masked and useless as a number, so the parameter is sent but empty. A
  // missing parameter would fail this comparison.
  EXPECT_EQ(sms.param("mobile"), "");
  EXPECT_EQ(sms.param("sid"), "7");
  EXPECT_EQ(sms.param("pid"), "");
  ASSERT_TRUE(pumpUntil([&] { return !s->getSmsBtn->isEnabled(); }));

  script(kBind, kTwoChildren);
  fill(*s, "", "1234");
  s->nextAction();
  ASSERT_TRUE(pumpUntil([&] { return tabBarShown(); }));
  auto bind = request(kBind);
  EXPECT_EQ(bind.param("mobile"), "");
  EXPECT_EQ(bind.param("verify_code"), "1234");
  // The id from callDict is sent, not its title.
  EXPECT_EQ(bind.param("call_name"), "3");
  EXPECT_EQ(LocalGlobalUtils::getCurrentChildrenId(), 7);
  EXPECT_TRUE(recorded("m_7Ku7HISV/o_F7pU40VX"));
  // These notifications belong to binding inside the app; a sign-in that ends in a new tab bar
  // posts neither.
  EXPECT_TRUE(posted.empty());
}

TEST_F(BindPhoneTest, OtherPhoneSendsTypedNumberAndPopsInsideApp) {
  auto home = std::make_shared<TBaseViewController>();
  nav = showInNavigation(home);
  auto s = make<BindOtherPhoneViewController>(std::nullopt);
  s->isFromInnerApp = true;
  // The extra screen between home and the binding screen tells a return to the root from a pop of
  // one level.
  nav->pushViewController(std::make_shared<TBaseViewController>(), false);
  nav->pushViewController(s, false);
  EXPECT_EQ(s->tipsLabel->text(), "为了更高的安全性，您的账号需要绑定手机，请输入小明妈妈的手机号");
  EXPECT_FALSE(s->descriptionLabel->isHidden());
  EXPECT_EQ(s->descriptionLabel->text(), "绑定错误手机号后不能解绑，需要联系客服申诉解绑");
  EXPECT_TRUE(s->bindOtherPhone->isHidden());

  script(kBind, kTwoChildren);
  fill(*s, "13900001111", "1234");
  s->nextAction();
  ASSERT_TRUE(pumpUntil([&] { return nav->topViewController() == home; }));
  EXPECT_EQ(request(kBind).param("mobile"), "13900001111");
  // The comparison covers order as well as content: the child is announced before the index is
  // refreshed.
  EXPECT_EQ(posted, (std::vector<std::string>{"addChildNoti", "refreshIndex"}));
  EXPECT_FALSE(tabBarShown());
}

TEST_F(BindPhoneTest, FailedBindShowsMessageAndRecordsIt) {
  auto s = make<BindPhoneViewController>(std::nullopt);
  nav = showInNavigation(s);
  s->getSmsCodeAction();  // empty phone: nothing sent
  EXPECT_EQ(errorHuds(), std::vector<std::string>{"请输入手机号"});
  script(kBind, R"({"result":"E1","message":"验证码错误"})");
  fill(*s, "13900001111", "1");
  s->nextAction();
  ASSERT_TRUE(pumpUntil([] { return recorded("login/role_binding_failed"); }));
  // The event list carries only module and operation, so the server's message is read from the
  // stored record.
  EXPECT_EQ(lastRecord("role_binding_failed")["errMsg"].description(), "验证码错误");
  EXPECT_EQ(s->codeField->text(), "1");
  EXPECT_FALSE(TUserModel::sharedUser()->isLogin());
}

TEST_F(BindPhoneTest, PhoneCheckSendsPidEmptyForSmsButZeroForSignIn) {
  auto s = make<LoginPhoneViewController>("138****1234");
  nav = showInNavigation(s);
  EXPECT_EQ(s->tipsLabel->text(), "小明的妈妈已绑定手机，请验证登录");
  EXPECT_EQ(s->loginButton->currentTitle(), "登录");
  EXPECT_TRUE(recorded("login/role_confirm"));
  s->getSmsCodeAction();
  auto sms = request("v1/user/parent/login/verifycode/get.vpage");
  EXPECT_EQ(sms.param("pid"), "");
  // The parameter is left out altogether here, unlike the binding screen, which sends it empty.
  EXPECT_FALSE(sms.param("mobile").has_value());
  fill(*s, "", "1234");
  s->nextAction();
  ASSERT_TRUE(pumpUntil([&] { return tabBarShown(); }));
  auto in = request("v1/parent/verifycode.vpage");
  // The same parent_id of 0 went out as an empty pid in the code request above; the two requests
  // write it differently, and both forms are pinned here.
  EXPECT_EQ(in.param("pid"), "0");
  EXPECT_EQ(in.param("user_code"), "");
  EXPECT_TRUE(recorded("login/combine_m_success"));
}

TEST_F(BindPhoneTest, PasswordFreeChecksCodeFirstAndMayAskForIdentity) {
  auto s = std::make_shared<LoginWithoutPwdViewController>();
  nav = showInNavigation(s);
  EXPECT_EQ(s->norTitleLabel->text(), "家长免密码登录");
  s->nextAction();
  // The phone is empty too, yet only the code is reported, so the code is checked first.
  EXPECT_EQ(errorHuds(), std::vector<std::string>{"请输入验证码"});

  script("v1/parent/verifycode.vpage",
         R"({"result":"success","need_load_identity":true,"student_id":"55"})");
  fill(*s, "13800138000", "1234");
  s->nextAction();
  ASSERT_TRUE(pumpUntil([&] { return nav->viewControllers().size() == 2; }));
  auto next = std::dynamic_pointer_cast<CodeLoginSelectIdentityCollectionView>(
      nav->topViewController());
  ASSERT_TRUE(next);
  // The reply gives the id as the string "55"; the next screen holds a number.
  EXPECT_EQ(next->student_id, 55);
  EXPECT_EQ(next->mobile, "13800138000");
  EXPECT_EQ(request("v1/parent/verifycode.vpage").param("pid"), "");

  script("v1/parent/verifycode.vpage", R"({"result":"E2","message":"验证码错误"})");
  // The fields still hold the input from the first attempt, so nothing is filled in again. The
  // screen sends although another one now lies above it.
  s->nextAction();
  ASSERT_TRUE(pumpUntil([] { return recorded("login/no_pw_failednew"); }));
  EXPECT_EQ(lastRecord("no_pw_failednew")["errMsg"].description(), "验证码错误");
}

TEST_F(BindPhoneTest, RecoveryLeadsToPasswordUpdateAndSignIn) {
  auto s = std::make_shared<FindPwdViewController>();
  nav = showInNavigation(s);
  EXPECT_EQ(s->phoneNumField->textField->placeholder(), "请输入孩子绑定的手机号");
  ui::testing::tapButton(s->view(), "人工找回密码");
  EXPECT_EQ(ui::Application::shared().openedURLs().back(), "telprompt://4000000000");

  fill(*s, "13800138000", "0123");
  s->nextAction();
  ASSERT_TRUE(pumpUntil([&] { return nav->viewControllers().size() == 2; }));
  auto upd = std::dynamic_pointer_cast<UpatePwdViewController>(nav->topViewController());
  ASSERT_TRUE(upd);
  EXPECT_EQ(upd->mobile, "13800138000");
  // As an integer "0123" becomes 123 and loses its zero, so the request checked at the end cannot
  // be built from this field alone.
  EXPECT_EQ(upd->code, 123);
  EXPECT_TRUE(recorded("login/pw_reset_show"));

  // Input checks come after the analytics event.
  upd->loginAction();
  // The call before this one ran with both fields empty and gives the first message; the differing
  // passwords give the second.
  upd->newsPwdField->setText("abc123");
  upd->surePwdField->setText("abc124");
  upd->loginAction();
  EXPECT_EQ(errorHuds(), (std::vector<std::string>{"请输入新密码", "两次输入的密码不一致"}));
  // Kept in a variable because events() builds a new vector on each call, and begin and end must
  // come from the same one.
  const auto all = events();
  // Both rejected attempts count, since the event is recorded before the input is checked.
  EXPECT_EQ(std::count(all.begin(), all.end(), "login/pw_reset_success"), 2);

  // Answers the sign-in that follows the password update; the update request itself is not
  // scripted.
  script("v1/parent/verifypassword.vpage", kTwoChildren);
  upd->surePwdField->setText("abc123");
  upd->loginAction();
  ASSERT_TRUE(pumpUntil([&] { return tabBarShown(); }));
  auto update = request("v1/user/password/update.vpage");
  // The code reaches the server whole, leading zero included.
  EXPECT_EQ(update.param("verify_code"), "0123");
  EXPECT_EQ(update.param("user_type"), "3");
  // The sign-in uses the new password, so the user does not have to type it again.
  EXPECT_EQ(request("v1/parent/verifypassword.vpage").param("passwd"), "abc123");
  EXPECT_EQ(LocalGlobalUtils::getCurrentChildrenId(), 6);
}

}  // namespace
