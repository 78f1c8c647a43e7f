/*
 * Takes the pupil's name, checks it locally and then asks the server whether the chosen class
 * already has a pupil of that name. A tap on the next button runs nextBtnClick and
 * registerAddName; the reply leads either to the duplicate-name dialog or straight to the phone
 * screen. teacher_id and clazz_id are only read here, so they must be set before the tap. They
 * travel on to the phone screen together with the name and haveAddedClazz.
 */
#include "account/register/OVRegisterAddNameController.h"

#include "account/register/OVRegisterAddPhoneController.h"
#include "account/register/OVRegisterBtn.h"
#include "account/register/OVRegisterHUD.h"
#include "account/register/OVRegisterHandle.h"
#include "account/register/OVRegisterNetworkManager.h"
#include "account/register/RegisterStringValid.h"
#include "platform/foundation/Utf16.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/View.h"

namespace {
std::shared_ptr<OVRegisterAddNameController> lockAddName(const std::weak_ptr<ui::ViewController>& w) {
  // The cast is unchecked, so the weak pointer must come from a screen of this class. An expired
  // pointer gives null, which the callers test.
  return std::static_pointer_cast<OVRegisterAddNameController>(w.lock());
}
}  // namespace

void OVRegisterAddNameController::viewDidLoad() {
  OVRegisterBaseController::viewDidLoad();
  titleLabel = ov::regsteps::titleLabel("输入学生姓名");
  detailLabel = ov::regsteps::detailLabel("方便老师和同学找到");
  tipsLabel = ov::regsteps::detailLabel("名字填写后将无法修改");
  tipsLabel->setTextColor(*ui::Color::fromHex("ff9935"));
  nameField = ov::regsteps::textField("请输入学生真实姓名");
  // The delegate is the class's second base, so the view controller pointer is cross-cast at run
  // time.
  nameField->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(shared_from_this()));
  nextBtn = ov::regsteps::nextButton("下一步");
  onTap(*nextBtn, &OVRegisterAddNameController::nextBtnClick);
  ov::regsteps::Stack stack(view());
  stack.add(titleLabel, 80, 25);
  stack.add(detailLabel, 15, 14);
  stack.add(tipsLabel, 5, 20);
  stack.add(nameField, 25, 44);
  stack.add(nextBtn, 15, 44);

  OVRegisterHandle::sharedRegisterHandle()->reportClick("page_add_name");
}

std::string OVRegisterAddNameController::localCheckMessage(const std::string& name) {
  if (name.empty())
    return "请输入真实姓名";
  if (!ov::regsteps::isChinese(name))
    return "姓名只能是汉字";
  // Counts UTF-16 units, not bytes: a single common Chinese character is 3 bytes in UTF-8 but 1
  // unit, so it is refused here.
  if (ns::utf16Length(name) < 2)
    return "姓名长度过短";
  return "";
}

void OVRegisterAddNameController::nextBtnClick(const void*) {
  const std::string message = localCheckMessage(nameField->text());
  if (!message.empty()) {
    OVRegisterHUD::showMessage(message);
    return;
  }
  view()->endEditing(true);
  registerAddName();
}

void OVRegisterAddNameController::registerAddName() {
  OVRegisterHUD::showLoadingWithMsg("验证姓名", view());
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  OVRegisterNetworkManager::httpPostNetWorkRequset(
      OVRegisterHandle::sharedRegisterHandle()->apiUrl("student/clazz/checkduplicatename.vpage"),
      ns::Value::dict({{"teacher_id", teacher_id},
                       {"clazz_id", clazz_id},
                       {"real_name", nameField->text()}}),
      ns::Value(),
      [weak](const ns::Value& reply) {
        auto s = lockAddName(weak);
        if (!s)
          return;
        OVRegisterHUD::dismissHUDFromView(s->view());
        const bool duplicate = reply["duplicate_realname"].boolValue();
        // A duplicate with has_login set opens the dialog. A duplicate without it goes on with
        // haveAddedClazz true, which later makes the code screen skip joining the class; no
        // duplicate goes on with false.
        if (duplicate && reply["has_login"].boolValue()) {
          s->showPopViewWithResult(reply);
          return;
        }
        s->haveAddedClazz = duplicate;
        s->jumpToAddPhone();
      },
      hideLoadingAndShowError());
}

void OVRegisterAddNameController::showPopViewWithResult(const ns::Value& reply) {
  // Kept because goToLogin needs user_id after this reply handler has returned.
  requestData = reply;
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  pop = ov::regsteps::StepDialog::show(
      "班中已有相同名字",
      "你可能注册了" + reply["user_id"].stringValue() + "账号，可直接登录或修改姓名",
      {"修改姓名", "直接登录"}, [weak](int64_t index) {
        auto s = lockAddName(weak);
        if (!s)
          return;
        // The index follows the order of the titles above: 0 is 修改姓名, the other is 直接登录.
        if (index == 0)
          s->changeName();
        else
          s->goToLogin();
      });
}

void OVRegisterAddNameController::changeName() {
  if (auto p = pop.lock())
    p->hide();
  nameField->becomeFirstResponder();
}

void OVRegisterAddNameController::goToLogin() {
  if (auto p = pop.lock())
    p->hide();
  const std::string userId = requestData["user_id"].stringValue();
  // The login itself is left to the registered block, which gets this screen and the user id; with
  // no block set, only the dialog closes.
  auto handle = OVRegisterHandle::sharedRegisterHandle();
  if (handle->loginBlock())
    handle->loginBlock()(shared_from_this(), userId);
}

void OVRegisterAddNameController::jumpToAddPhone() {
  auto next = std::make_shared<OVRegisterAddPhoneController>();
  next->haveAddedClazz = haveAddedClazz;
  next->userRelName = nameField->text();
  next->teacher_id = teacher_id;
  next->clazz_id = clazz_id;
  if (auto nav = navigationController())
    nav->pushViewController(next, true);
}
