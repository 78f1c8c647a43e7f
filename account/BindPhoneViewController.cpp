/*
 * Binds a phone number to an account by SMS code and then signs the user in. A successful code
 * request starts the inherited countdown; submitting posts the code with the student id and chosen
 * identity, and the reply goes to SignInHandOver. mobileParam decides for both requests whether
 * the typed number is sent. The account data is not filled in here, so it has to be set before the
 * screen is pushed. A further action opens a variant of this screen for a different number.
 */
#include "account/BindPhoneViewController.h"

#include "account/BindOtherPhoneViewController.h"
#include "account/PLNLeftIconLogView.h"
#include "account/SignInHandOver.h"
#include "app/AppConfig.h"
#include "app/Common/BaseButton.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"

void BindPhoneViewController::viewDidLoad() {
  BasePhoneCodeViewController::viewDidLoad();
  setTitle("绑定手机");
  TVorClick::event("m_7Ku7HISV", "o_8jyQmIDM");
  view()->setBackgroundColor(ui::Color::whiteColor());
}

void BindPhoneViewController::steupUI() {
  // The base version goes first because it creates the views that the lines below change.
  BasePhoneCodeViewController::steupUI();
  tipsLabel->setText(real_name + "已绑定一个手机号，若该手机号是您的，请直接验证登录");
  bindOtherPhone->setHidden(true);
  descriptionLabel->setHidden(true);
  loginButton->setTitle("绑定并登录", ui::kControlStateNormal);
}

// When isLegalString accepts the number the account already has, the result is empty, so the text
// on display, possibly masked, is not sent as a phone number. Otherwise the typed text is
// returned; an absent binding_mobile is tested as a null Value.
std::string BindPhoneViewController::mobileParam() const {
  const ns::Value known = binding_mobile ? ns::Value(*binding_mobile) : ns::Value();
  return GlobalUtils::isLegalString(known) ? std::string() : phoneNumField->text();
}

void BindPhoneViewController::getSmsCodeAction() {
  TVorClick::event("m_7Ku7HISV", "o_fatABQVG");
  // Checks the field's text even when mobileParam will send an empty number.
  if (!checkPhoneNumberAction()) return;
  TVorClick::event("login", "combine_m_send");
  // A parent_id of 0 is sent as empty text: 42 becomes "42", while 0 becomes "".
  auto params = ns::Value::dict({{"mobile", mobileParam()},
                                 {"sid", std::to_string(student_id)},
                                 {"pid", parent_id != 0 ? std::to_string(parent_id) : ""},
                                 {"imei", GlobalUtils::getDeviceIMei()}});
  std::weak_ptr<BindPhoneViewController> weak =
      std::static_pointer_cast<BindPhoneViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kSmsPath), params,
      [weak](const ns::Value&) {
        // Started only on success, so a failed request leaves the button ready for another tap.
        if (auto self = weak.lock()) self->createTime();
      },
      [](const std::string& message) { GlobalUtils::showErrorWithStatus(message); });
}

void BindPhoneViewController::nextAction() {
  TVorClick::event("m_7Ku7HISV", "o_Esndbj2R");
  view()->endEditing(true);
  // The phone is checked first, and a failure there skips the code check, so one tap shows at most
  // one of these errors.
  if (!checkPhoneNumberAction() || !checkVerifyCodeInputAction()) return;
  GlobalUtils::showWithStatus("正在绑定并登录");
  // The "call_name" parameter carries the identity's numeric id, not the display name that
  // callDict keeps under the same key.
  auto params = ns::Value::dict({{"mobile", mobileParam()},
                                 {"verify_code", codeField->text()},
                                 {"sid", std::to_string(student_id)},
                                 {"call_name", callDict["id"].integerValue()}});
  std::weak_ptr<BindPhoneViewController> weak =
      std::static_pointer_cast<BindPhoneViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kBindPath), params,
      [weak](const ns::Value& reply) {
        auto self = weak.lock();
        if (!self) return;
        GlobalUtils::dismiss();
        TVorClick::event("m_7Ku7HISV", "o_F7pU40VX");
        self->finishSignIn(reply);
      },
      [](const std::string& message) {
        GlobalUtils::showErrorWithStatus(message);
        TVorClick::event("login", "role_binding_failed", ns::Value::dict({{"errMsg", message}}));
      });
}

void BindPhoneViewController::finishSignIn(const ns::Value& reply) {
  SignInHandOver::finishSignIn(reply, student_id, isFromInnerApp, *this);
}

void BindPhoneViewController::bindOtherPhoneAction() {
  TVorClick::event("login", "role_new_number");
  auto next = std::make_shared<BindOtherPhoneViewController>();
  // An empty number contains no "*", so setDefaultPhoneNumber leaves the next screen's field
  // editable.
  next->binding_mobile = std::string();
  next->student_id = student_id;
  // real_name and callDict are set before the push because the next screen builds its prompt from
  // them when its view loads.
  next->real_name = real_name;
  next->callDict = callDict;
  if (auto nav = navigationController()) nav->pushViewController(next, true);
}
