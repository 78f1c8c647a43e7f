/*
 * Signs a parent in with a phone number and an SMS code on the shared phone-and-code screen.
 * getSmsCodeAction requests the code and starts the inherited countdown, and nextAction submits
 * both entries. The reply then leads either to the identity screen, with nothing stored yet, or to
 * a finished sign-in through SignInHandOver and the tab bar.
 */
#include "account/LoginWithoutPwdViewController.h"

#include "account/CodeLoginSelectIdentityCollectionView.h"
#include "account/PLNLeftIconLogView.h"
#include "account/SignInHandOver.h"
#include "app/AppConfig.h"
#include "app/Common/BaseButton.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"

void LoginWithoutPwdViewController::viewDidLoad() {
  BasePhoneCodeViewController::viewDidLoad();
  setTitle("家长免密码登录");
}

void LoginWithoutPwdViewController::steupUI() {
  // Runs first because the lines below adjust widgets that this class does not create.
  BasePhoneCodeViewController::steupUI();
  tipsLabel->setText("已绑定手机号的家长可通过手机免密码登录");
  loginButton->setTitle("下一步", ui::kControlStateNormal);
  descriptionLabel->setHidden(true);
  bindOtherPhone->setHidden(true);
}

void LoginWithoutPwdViewController::getSmsCodeAction() {
  if (!checkPhoneNumberAction()) return;
  TVorClick::event("login", "outpw_login_send");
  auto params = ns::Value::dict({{"user_code", phoneNumField->text()},
                                 {"imei", GlobalUtils::getDeviceIMei()},
                                 {"user_type", int64_t{2}}});
  std::weak_ptr<LoginWithoutPwdViewController> weak =
      std::static_pointer_cast<LoginWithoutPwdViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kSmsPath), params,
      [weak](const ns::Value&) {
        if (auto self = weak.lock()) self->createTime();
      },
      [](const std::string& message) { GlobalUtils::showErrorWithStatus(message); });
}

void LoginWithoutPwdViewController::nextAction() {
  view()->endEditing(true);
  // The code is checked before the phone here.
  if (!checkVerifyCodeInputAction() || !checkPhoneNumberAction()) return;
  // Copied so that the identity step receives the number that was submitted, even if the field is
  // edited while the request is running.
  const std::string phone = phoneNumField->text();
  auto params = ns::Value::dict(
      {{"user_code", phone}, {"verify_code", codeField->text()}, {"pid", ""}});
  std::weak_ptr<LoginWithoutPwdViewController> weak =
      std::static_pointer_cast<LoginWithoutPwdViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kLoginPath), params,
      [weak, phone](const ns::Value& reply) {
        if (reply["result"].description() != "success") return;
        TVorClick::event("login", "no_pw_successnew");
        GlobalUtils::dismiss();
        auto self = weak.lock();
        // False is the fallback, so a reply that does not ask for the identity step goes straight
        // on to the sign-in below.
        if (ov::dict::boolValueForKey(reply, "need_load_identity", false)) {
          auto next = std::make_shared<CodeLoginSelectIdentityCollectionView>();
          next->student_id = reply["student_id"].integerValue();
          next->mobile = phone;
          if (self)
            if (auto nav = self->navigationController()) nav->pushViewController(next, true);
          // Leaves before the hand-over, so no session is stored while the identity is still to be
          // chosen.
          return;
        }
        SignInHandOver::storeSession(reply);
        SignInHandOver::recordNewAccount(reply);
        // The child named in the reply becomes the current one, and this has to happen before the
        // tab bar is shown.
        SignInHandOver::selectChild(reply, reply["student_id"].integerValue());
        // Nothing in this branch needs the screen, so the sign-in completes even if it has been
        // closed.
        SignInHandOver::showTabController();
      },
      [](const std::string& message) {
        TVorClick::event("login", "no_pw_failednew", ns::Value::dict({{"errMsg", message}}));
        GlobalUtils::showErrorWithStatus(message);
      });
}
