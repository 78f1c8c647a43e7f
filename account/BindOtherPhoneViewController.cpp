/*
 * Reuses the phone-binding screen with a prompt naming the person, after the parent's steupUI has
 * created the labels and hidden the description that is shown here.
 */
#include "account/BindOtherPhoneViewController.h"

#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"

void BindOtherPhoneViewController::steupUI() {
  BindPhoneViewController::steupUI();
  tipsLabel->setText("为了更高的安全性，您的账号需要绑定手机，请输入" + real_name +
                     callDict["call_name"].description() + "的手机号");
  descriptionLabel->setText("绑定错误手机号后不能解绑，需要联系客服申诉解绑");
  descriptionLabel->setHidden(false);
  bindOtherPhone->setHidden(true);
}
