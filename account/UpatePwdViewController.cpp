/*
 * Builds a form with two password fields and, once both entries match, sends two requests in a
 * row: the first sets the new password with the recovery code, the second signs in with the same
 * phone and password. The second reply either leads on to the identity screen or becomes the
 * session and brings up the tab bar. The caller must set mobile before the view loads, since the
 * label reads it then, and the code before the button is tapped.
 */
#include "account/UpatePwdViewController.h"

#include "account/LoginSelectIdentityViewController.h"
#include "account/SignInHandOver.h"
#include "app/AppConfig.h"
#include "app/Common/ViewCategory.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"

void UpatePwdViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle("修改密码");
  steupUI();
}

void UpatePwdViewController::steupUI() {
  const auto screen = ui::Screen::main().bounds();
  const double W = screen.width();
  auto delegate = textFieldDelegate();

  // The screen-sized button is added first and so lies beneath the later views; it catches taps
  // beside them and closes the keyboard.
  auto bg = std::make_shared<ui::Button>(screen);
  bg->addTarget(this, [this](ui::Control&) { bgAction(); }, ui::kControlEventTouchUpInside);
  view()->addSubview(bg);

  auto label = std::make_shared<ui::Label>(ui::Rect(30, 74, W - 60, 30));
  label->setText("您的手机号是：" + mobile);
  label->setTextColor(ui::Color::blackColor());
  label->setFont(ui::Font::systemFontOfSize(15));
  view()->addSubview(label);

  // Each row is placed from the frame of the one above: the label ends at 74 + 30 = 104, so this
  // field runs from 124 to 184, the next from 184 to 244, and the button starts at 274.
  newsPwdField = std::make_shared<ui::TextField>(ui::Rect(30, label->frame().maxY() + 20, W - 60, 60));
  newsPwdField->setPlaceholder("请重新设置新密码");
  newsPwdField->secureTextEntry = true;
  newsPwdField->returnKeyType = ui::ReturnKeyType::Next;
  newsPwdField->setDelegate(delegate);
  app::view::setInputCategory(*newsPwdField);
  view()->addSubview(newsPwdField);

  surePwdField = std::make_shared<ui::TextField>(ui::Rect(30, newsPwdField->frame().maxY(), W - 60, 60));
  surePwdField->setPlaceholder("确认新密码");
  surePwdField->secureTextEntry = true;
  surePwdField->returnKeyType = ui::ReturnKeyType::Done;
  surePwdField->setDelegate(delegate);
  app::view::setInputCategory(*surePwdField);
  view()->addSubview(surePwdField);

  auto done = std::make_shared<ui::Button>(ui::Rect(30, surePwdField->frame().maxY() + 30, W - 60, 50));
  done->setTitle("完成", ui::kControlStateNormal);
  done->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  done->setBackgroundColor(ov::color::colorWithHex("5a70d6"));
  done->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(20));
  done->addTarget(this, [this](ui::Control&) { loginAction(); }, ui::kControlEventTouchUpInside);
  view()->addSubview(done);
}

void UpatePwdViewController::loginAction() {
  TVorClick::event("login", "pw_reset_success");
  const std::string pwd = newsPwdField->text();
  if (!GlobalUtils::checkFilled({{pwd, "请输入新密码"}, {surePwdField->text(), "请再次确认新密码"}}))
    return;
  if (surePwdField->text() != pwd) {
    GlobalUtils::showErrorWithStatus("两次输入的密码不一致");
    return;
  }
  view()->endEditing(true);
  GlobalUtils::showWithStatus("正在修改密码");
  // A typed "0123" goes out as that text, while the number would be 123. The number is used only
  // when codeText is empty.
  auto params = ns::Value::dict({{"passwd", pwd},
                                 {"verify_code", codeText.empty() ? ns::Value(int64_t{code})
                                                                  : ns::Value(codeText)},
                                 {"user_code", mobile},
                                 {"user_type", int64_t{3}}});
  // The callbacks hold phone and password by value and the screen only weakly, so the sign-in
  // still completes if the screen is gone; only pushing the identity screen needs it.
  std::weak_ptr<UpatePwdViewController> weak =
      std::static_pointer_cast<UpatePwdViewController>(shared_from_this());
  const std::string phone = mobile;
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kUpdatePath), params,
      [weak, phone, pwd](const ns::Value&) {
        GlobalUtils::showWithStatus("正在登录");
        // Sent from the success callback because this sign-in uses the new password, which the
        // server must have accepted first.
        TNetWorkManager::sharedClient()->httpPostRequset(
            AppConfig::apiUrl(kLoginPath),
            ns::Value::dict({{"user_code", phone}, {"passwd", pwd}}),
            [weak](const ns::Value& reply) {
              TVorClick::event("login", "login_pw_success");
              GlobalUtils::dismiss();
              // While an identity has still to be chosen, no session is stored here; the next
              // screen gets just the student id.
              if (ov::dict::boolValueForKey(reply, "need_load_identity", false)) {
                auto next = std::make_shared<LoginSelectIdentityViewController>();
                next->student_id = reply["student_id"].integerValue();
                if (auto self = weak.lock())
                  if (auto nav = self->navigationController()) nav->pushViewController(next, true);
                return;
              }
              SignInHandOver::storeSession(reply);
              SignInHandOver::recordNewAccount(reply);
              // Id 0 stores no child: the first child becomes current when first read.
              SignInHandOver::selectChild(reply, 0);
              SignInHandOver::showTabController();
            },
            [](const std::string& message) {
              GlobalUtils::showErrorWithStatus(message);
              TVorClick::event("login", "login_pw_failed", ns::Value::dict({{"errMsg", message}}));
            });
      },
      [](const std::string& message) { GlobalUtils::showErrorWithStatus(message); });
}

void UpatePwdViewController::bgAction() { view()->endEditing(true); }

bool UpatePwdViewController::textFieldShouldReturn(ui::TextField& field) {
  // Both fields share this delegate and are told apart by address: Return in the first moves on to
  // the second, and in the second it closes the keyboard without submitting.
  if (&field == newsPwdField.get())
    surePwdField->becomeFirstResponder();
  else if (&field == surePwdField.get())
    surePwdField->resignFirstResponder();
  return true;
}
