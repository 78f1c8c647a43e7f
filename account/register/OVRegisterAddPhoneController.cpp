/*
 * Takes a phone number and a password typed twice, checks them locally and asks the server how the
 * phone is already bound. A phone bound to a pupil stops here with an error, one bound to a parent
 * with listed users opens the bound-account screen, and the rest go to the code screen. Both next
 * screens get the same data: phone, password, name, class ids and haveAddedClazz. No account is
 * created at this step.
 */
#include "account/register/OVRegisterAddPhoneController.h"

#include "account/register/OVRegisterBtn.h"
#include "account/register/OVRegisterCheckIdentifyingCode.h"
#include "account/register/OVRegisterHUD.h"
#include "account/register/OVRegisterHandle.h"
#include "account/register/OVRegisterIfBinded.h"
#include "account/register/OVRegisterIsBindedViewController.h"
#include "account/register/OVRegisterNetworkManager.h"
#include "account/register/RegisterStepViews.h"
#include "kit/Additions/StringAdditions.h"
#include "kit/OVModel.h"
#include "platform/foundation/Utf16.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/View.h"

void OVRegisterAddPhoneController::viewDidLoad() {
  OVRegisterBaseController::viewDidLoad();
  setupUI();
  OVRegisterHandle::sharedRegisterHandle()->reportClick("page_add_phone_pwd");
}

void OVRegisterAddPhoneController::setupUI() {
  titleLabel = ov::regsteps::titleLabel("注册手机号");
  detailLabel = ov::regsteps::detailLabel("注册后，可使用该手机号+密码登录");
  phoneField = ov::regsteps::textField("输入学生或家长手机号");
  // This only picks the keyboard; the format of the number is checked in localCheckMessage.
  phoneField->keyboardType = ui::KeyboardType::NumberPad;
  phoneField->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(shared_from_this()));
  // Passwords are never shown as typed.
  pswField = ov::regsteps::textField("请设置登录密码");
  pswField->secureTextEntry = true;
  pswConfirmField = ov::regsteps::textField("请再次输入密码");
  pswConfirmField->secureTextEntry = true;
  nextBtn = ov::regsteps::nextButton("下一步");
  onTap(*nextBtn, &OVRegisterAddPhoneController::nextBtnClick);
  ov::regsteps::Stack stack(view());
  stack.add(titleLabel, 80, 25);
  stack.add(detailLabel, 15, 14);
  stack.add(phoneField, 25, 44);
  stack.add(pswField, 2.5, 44);
  stack.add(pswConfirmField, 2.5, 44);
  stack.add(nextBtn, 15, 44);
}

// The order of the checks decides which message appears, since the first failure returns. An empty
// phone together with two different passwords reports only the phone.
std::string OVRegisterAddPhoneController::localCheckMessage(const std::string& phone,
                                                            const std::string& password,
                                                            const std::string& confirmation) {
  if (phone.empty())
    return "请输入真实手机号";
  if (!ov::str::isValidateMobile(phone))
    return "请输入正确的手机号";
  if (password.empty())
    return "请输入密码";
  if (confirmation.empty())
    return "请输入确认密码";
  // The limit is inclusive and counted in UTF-16 units: 16 pass, 17 fail. It comes before the
  // comparison, so an overlong password is reported as too long even when the second entry
  // differs.
  if (ns::utf16Length(password) > 16)
    return "输入的密码过长";
  if (password != confirmation)
    return "两次输入密码不一致";
  return "";
}

void OVRegisterAddPhoneController::nextBtnClick(const void*) {
  // Phone and password are read once, so the values that were checked are also the ones handed to
  // the next screen, even if the fields change while the request runs.
  const std::string phone = phoneField->text();
  const std::string password = pswField->text();
  const std::string message = localCheckMessage(phone, password, pswConfirmField->text());
  if (!message.empty()) {
    OVRegisterHUD::showMessage(message);
    return;
  }
  view()->endEditing(true);
  OVRegisterHUD::showLoadingWithMsg("加载中...", view());
  // The completions keep the screen until the reply is handled.
  auto self = std::static_pointer_cast<OVRegisterAddPhoneController>(shared_from_this());
  OVRegisterNetworkManager::httpPostNetWorkRequset(
      OVRegisterHandle::sharedRegisterHandle()->apiUrl("student/mobilebindingcheck.vpage"),
      ns::Value::dict({{"user_code", phone}, {"teacher_id", teacher_id}}), ns::Value(),
      [self, phone, password](const ns::Value& reply) {
        OVRegisterHUD::dismissHUDFromView(self->view());
        auto model = modelWithDictionary<OVRegisterIfBinded>(reply);
        // A reply that gives no model is replaced by a default one, so the tests below can read
        // its fields without a null check.
        if (!model)
          model = std::make_shared<OVRegisterIfBinded>();
        // Tested before the parent binding, so a phone bound to both a pupil and a parent stops
        // here.
        if (model->student_mobile_binded) {
          OVRegisterHUD::showErrorMsg("该手机号已经绑定");
          return;
        }
        auto nav = self->navigationController();
        // The parent binding alone is not enough: the bound-account screen needs at least one user
        // to show. With parent_mobile_binded true and 0 users the flow falls through to the code
        // step.
        if (model->parent_mobile_binded && model->users.count() > 0) {
          auto bound = std::make_shared<OVRegisterIsBindedViewController>();
          bound->regIfBindedModel = model;
          bound->phoneStr = phone;
          bound->userRelName = self->userRelName;
          bound->pswStr = password;
          bound->teacher_id = self->teacher_id;
          bound->clazz_id = self->clazz_id;
          bound->haveAddedClazz = self->haveAddedClazz;
          bound->isBindedParent = true;
          if (nav)
            nav->pushViewController(bound, true);
          return;
        }
        auto code = std::make_shared<OVRegisterCheckIdentifyingCode>();
        code->phoneStr = phone;
        code->userRelName = self->userRelName;
        code->pswStr = password;
        code->teacher_id = self->teacher_id;
        code->clazz_id = self->clazz_id;
        code->haveAddedClazz = self->haveAddedClazz;
        // Can still be true here, namely for a parent's phone whose user list came back empty; the
        // flag ends up in the final registration result.
        code->isBindedParent = model->parent_mobile_binded;
        if (nav)
          nav->pushViewController(code, true);
      },
      [self](int64_t, const ns::Error&, const std::string& message) {
        OVRegisterHUD::dismissHUDFromView(self->view());
        OVRegisterHUD::showErrorMsg(message);
      });
}
