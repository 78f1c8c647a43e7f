/*
 * Turns the inherited bind-phone screen into a plain login by changing its texts, hiding two of
 * its widgets and replacing both button actions with requests of its own. An accepted SMS request
 * starts the inherited countdown through createTime, and an accepted code hands the reply to
 * finishSignIn. Both success callbacks hold the screen weakly, so a late reply does not bring a
 * closed screen back to life.
 */
#include "account/LoginPhoneViewController.h"

#include "account/PLNLeftIconLogView.h"
#include "app/AppConfig.h"
#include "app/Common/BaseButton.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "platform/uikit/Label.h"

void LoginPhoneViewController::viewDidLoad() {
  BindPhoneViewController::viewDidLoad();
  TVorClick::event("login", "role_confirm");
}

void LoginPhoneViewController::steupUI() {
  // The base call has to come first, because the lines below change widgets that this class does
  // not create itself.
  BindPhoneViewController::steupUI();
  tipsLabel->setText(real_name + "的" + callDict["call_name"].description() +
                     "已绑定手机，请验证登录");
  loginButton->setTitle("登录", ui::kControlStateNormal);
  descriptionLabel->setHidden(true);
  bindOtherPhone->setHidden(true);
}

void LoginPhoneViewController::getSmsCodeAction() {
  TVorClick::event("m_7Ku7HISV", "o_fatABQVG");
  if (!checkPhoneNumberAction()) return;
  TVorClick::event("login", "combine_m_send");
  // An id of 0 goes out here as an empty pid, while an id of 42 goes out as "42".
  auto params = ns::Value::dict({{"pid", parent_id != 0 ? std::to_string(parent_id) : ""},
                                 {"imei", GlobalUtils::getDeviceIMei()}});
  std::weak_ptr<LoginPhoneViewController> weak =
      std::static_pointer_cast<LoginPhoneViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kLoginSmsPath), params,
      [weak](const ns::Value&) {
        if (auto self = weak.lock()) self->createTime();
      },
      [](const std::string& message) { GlobalUtils::showErrorWithStatus(message); });
}

void LoginPhoneViewController::nextAction() {
  TVorClick::event("m_7Ku7HISV", "o_Esndbj2R");
  view()->endEditing(true);
  if (!checkPhoneNumberAction() || !checkVerifyCodeInputAction()) return;
  auto params = ns::Value::dict({{"user_code", mobileParam()},
                                 {"verify_code", codeField->text()},
                                 {"pid", std::to_string(parent_id)}});
  GlobalUtils::showWithStatus("正在登录");
  std::weak_ptr<LoginPhoneViewController> weak =
      std::static_pointer_cast<LoginPhoneViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kLoginPath), params,
      [weak](const ns::Value& reply) {
        // The HUD is dismissed before the weak pointer is tested, so it also goes when the screen
        // has been closed in the meantime.
        GlobalUtils::dismiss();
        auto self = weak.lock();
        if (!self) return;
        TVorClick::event("login", "combine_m_success");
        self->finishSignIn(reply);
      },
      [](const std::string& message) {
        GlobalUtils::dismiss();
        GlobalUtils::showErrorWithStatus(message);
      });
}
