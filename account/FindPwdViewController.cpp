/*
 * Takes a phone number and an SMS code, has the server check them, and opens the new password
 * screen with both values. The base class supplies the fields, the input checks and the countdown;
 * the overrides here change the texts and the requests. A failed request shows its message and
 * leaves the parent on this screen to try again.
 */
#include "account/FindPwdViewController.h"

#include "account/PLNLeftIconLogView.h"
#include "account/UpatePwdViewController.h"
#include "app/AppConfig.h"
#include "app/Common/BaseButton.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "kit/Additions/ColorAdditions.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"

void FindPwdViewController::viewDidLoad() {
  BasePhoneCodeViewController::viewDidLoad();
  setTitle("忘记密码");
  // The base shows the known number after the layout, with its own placeholder.
  phoneNumField->textField->setPlaceholder("请输入孩子绑定的手机号");
}

void FindPwdViewController::steupUI() {
  // The base has to build its controls first: the lines below retitle them and place the hotline
  // row under loginButton.
  BasePhoneCodeViewController::steupUI();
  tipsLabel->setText("手机找回孩子密码");
  phoneNumField->textField->setPlaceholder("请输入孩子绑定的手机号");
  loginButton->setTitle("下一步", ui::kControlStateNormal);

  const double W = ui::Screen::main().bounds().width();
  const double y = loginButton->frame().maxY() + 25;
  // Centres icon, gap and button as one row of 19 + 6 + 110 = 135 points. On a 375-point screen x
  // is 120, the button starts at 145 and ends at 255, leaving 120 on the right as well.
  const double x = (W - 19 - 6 - 110) / 2;
  auto icon = std::make_shared<ui::ImageView>(ui::Rect(x, y, 19, 19));
  icon->setImage(ui::Image::named("login_callus.png"));
  view()->addSubview(icon);
  callButton = std::make_shared<ui::Button>(ui::Rect(x + 19 + 6, y, 110, 20));
  callButton->setTitle("人工找回密码", ui::kControlStateNormal);
  callButton->setTitleColor(ov::color::colorWithHex(kBlue), ui::kControlStateNormal);
  callButton->titleLabel()->setFont(ui::Font::systemFontOfSize(225.0 / 14));
  callButton->addTarget(this, [this](ui::Control&) { callAction(); },
                        ui::kControlEventTouchUpInside);
  view()->addSubview(callButton);
}

void FindPwdViewController::getSmsCodeAction() {
  if (!checkPhoneNumberAction()) return;
  TVorClick::event("login", "pw_forgot_send");
  auto params = ns::Value::dict({{"user_code", phoneNumField->text()},
                                 {"user_type", int64_t{3}},
                                 {"imei", GlobalUtils::getDeviceIMei()}});
  std::weak_ptr<FindPwdViewController> weak =
      std::static_pointer_cast<FindPwdViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kSmsPath), params,
      [weak](const ns::Value&) {
        // createTime waits for the server's success, so a refused request does not start it.
        if (auto self = weak.lock()) self->createTime();
      },
      [](const std::string& message) { GlobalUtils::showErrorWithStatus(message); });
}

void FindPwdViewController::nextAction() {
  // The phone is checked first, and a bad one stops here before the code is looked at.
  if (!checkPhoneNumberAction() || !checkVerifyCodeInputAction()) return;
  TVorClick::event("login", "pw_forgot_checked");
  // Both texts are copied before the request, so the next screen gets exactly the values the
  // server checked, even if the parent edits the fields meanwhile.
  const std::string phone = phoneNumField->text();
  const std::string code = codeField->text();
  auto params = ns::Value::dict({{"user_code", phone}, {"verify_code", code}});
  std::weak_ptr<FindPwdViewController> weak =
      std::static_pointer_cast<FindPwdViewController>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kCheckPath), params,
      [weak, phone, code](const ns::Value&) {
        TVorClick::event("login", "pw_reset_show");
        auto next = std::make_shared<UpatePwdViewController>();
        next->code = static_cast<int32_t>(ns::Value(code).integerValue());
        // The text goes along with the number because an integer cannot keep leading zeros: "0123"
        // would be left as 123.
        next->codeText = code;
        next->mobile = phone;
        // Without a live screen in a navigation stack there is nowhere to push, and the new screen
        // is simply dropped.
        if (auto self = weak.lock())
          if (auto nav = self->navigationController()) nav->pushViewController(next, true);
      },
      [](const std::string& message) { GlobalUtils::showErrorWithStatus(message); });
}

void FindPwdViewController::callAction() {
  TVorClick::event("login", "dail_click");
  // With the telprompt scheme iOS asks the parent to confirm before it dials.
  ui::Application::shared().openURL(std::string("telprompt://") + kHotline);
}
