/*
 * Looks up a teacher by number and opens the class page if the host supports at least one of the
 * classes found. nextBtnClick() validates the input and posts it, and the reply goes to
 * handleWithRequestResult(), which maps it to a class list and either hands that list on or shows
 * which levels are supported.
 */
#include "account/register/OVRegisterFindTeacherController.h"

#include "account/register/OVRegisterBtn.h"
#include "account/register/OVRegisterClazzList.h"
#include "account/register/OVRegisterClazzListController.h"
#include "account/register/OVRegisterHUD.h"
#include "account/register/OVRegisterHandle.h"
#include "account/register/OVRegisterNetworkManager.h"
#include "account/register/RegisterSchoolLevels.h"
#include "account/register/RegisterStepViews.h"
#include "kit/Additions/StringAdditions.h"
#include "kit/OVModel.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/View.h"

void OVRegisterFindTeacherController::viewDidLoad() {
  OVRegisterBaseController::viewDidLoad();
  auto root = view();
  titleLabel = ov::regsteps::titleLabel("找到你的老师");
  detailLabel = ov::regsteps::detailLabel("输入老师给的号码加入班级");
  teacherNumberField = ov::regsteps::textField("老师给的号码");
  teacherNumberField->keyboardType = ui::KeyboardType::NumberPad;
  teacherNumberField->setDelegate(
      std::dynamic_pointer_cast<ui::TextFieldDelegate>(shared_from_this()));
  nextBtn = ov::regsteps::nextButton("下一步");
  onTap(*nextBtn, &OVRegisterFindTeacherController::nextBtnClick);

  ov::regsteps::Stack stack(root);
  stack.add(titleLabel, 80, 25);
  stack.add(detailLabel, 15, 14);
  stack.add(teacherNumberField, 25, 44);
  stack.add(nextBtn, 15, 44);

  OVRegisterHandle::sharedRegisterHandle()->reportClick("page_add_teacher");
}

void OVRegisterFindTeacherController::nextBtnClick(const void*) {
  view()->endEditing(true);
  const std::string number = teacherNumberField->text();
  if (number.empty()) {
    OVRegisterHUD::showMessage("请输入老师手机号或编码");
    return;
  }
  // The number pad does not rule out pasted text, so the digits are checked here as well.
  if (!ov::str::isPureInt(number)) {
    OVRegisterHUD::showMessage("非纯数字");
    return;
  }
  // The loading display is attached to this view, so both outcomes of the request have to take it
  // down again.
  OVRegisterHUD::showLoadingWithMsg("正在努力寻找老师~", view());
  auto handle = OVRegisterHandle::sharedRegisterHandle();
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // Locks the page when the reply arrives, not when the request is sent; if the page has gone by
  // then, the reply is dropped.
  auto self = [weak] {
    return std::static_pointer_cast<OVRegisterFindTeacherController>(weak.lock());
  };
  OVRegisterNetworkManager::httpPostNetWorkRequset(
      handle->apiUrl("student/clazz/checkclazzinfo.vpage"),
      ns::Value::dict({{"id", number}}), ns::Value(),
      [self](const ns::Value& reply) {
        auto s = self();
        if (!s)
          return;
        OVRegisterHUD::dismissHUDFromView(s->view());
        s->handleWithRequestResult(reply);
      },
      hideLoadingAndShowError());
}

// One supported class is enough: if just the second of three fits, all three are handed on and the
// picker refuses the others row by row. A failed mapping, an empty list and a list without a
// supported level all end in the error message.
void OVRegisterFindTeacherController::handleWithRequestResult(const ns::Value& reply) {
  auto list = modelWithDictionary<OVRegisterClazzList>(reply);
  const int32_t levels = OVRegisterHandle::sharedRegisterHandle()->ktwelve();
  if (list) {
    for (const auto& item : list->clazz_list.items()) {
      auto clazz = item.objectAs<OVRegisterClazz>();
      if (clazz && ov::regsteps::levelSupported(clazz->ktwelve, levels)) {
        auto next = std::make_shared<OVRegisterClazzListController>();
        // Set before the push because the next page builds its labels from the list in
        // viewDidLoad().
        next->clazzList = list;
        if (auto nav = navigationController())
          nav->pushViewController(next, true);
        return;
      }
    }
  }
  OVRegisterHUD::showErrorMsg(ov::regsteps::supportedLevelsMessage(levels));
}

// Adds clearController() to the usual back handling, which runs first.
void OVRegisterFindTeacherController::actionBack(const void* sender) {
  OVRegisterBaseController::actionBack(sender);
  OVRegisterHandle::sharedRegisterHandle()->clearController();
}
