/*
 * Turns the looked-up class list into one confirmed choice. The previous page sets clazzList
 * before pushing this one, and viewDidLoad() builds the labels from it. Tapping the field opens
 * the picker, whose block stores selectIndexPath; pickedClazz() resolves that index against the
 * list whenever a class is needed. The next button leads through the status check and the
 * confirmation dialog to the name page, which receives the ids as strings.
 */
#include "account/register/OVRegisterClazzListController.h"

#include "account/register/OVRegLogSuperWebviewController.h"
#include "account/register/OVRegisterAddNameController.h"
#include "account/register/OVRegisterBtn.h"
#include "account/register/OVRegisterClazzActionSheet.h"
#include "account/register/OVRegisterClazzList.h"
#include "account/register/OVRegisterHUD.h"
#include "account/register/OVRegisterHandle.h"
#include "account/register/OVRegisterSetting.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/View.h"

namespace {
// The static cast is unchecked, so pass in references made from this class alone; the result is
// null once the page is gone.
std::shared_ptr<OVRegisterClazzListController> lockClazzList(const std::weak_ptr<ui::ViewController>& w) {
  return std::static_pointer_cast<OVRegisterClazzListController>(w.lock());
}
}  // namespace

void OVRegisterClazzListController::viewDidLoad() {
  OVRegisterBaseController::viewDidLoad();
  auto root = view();
  // The list and each name in it may be absent; the labels then keep their prefix with nothing
  // after it.
  const std::string school = clazzList && clazzList->school_name ? *clazzList->school_name : "";
  const std::string teacher = clazzList && clazzList->teacher_name ? *clazzList->teacher_name : "";
  titleLabel = ov::regsteps::titleLabel("加入班级");
  schoolLabel = ov::regsteps::detailLabel("学校：" + school);
  if (clazzList && clazzList->subject)
    clazzLabel = ov::regsteps::detailLabel("老师：" + teacher + "（" + *clazzList->subject + "）");
  else
    clazzLabel = ov::regsteps::detailLabel("老师：" + teacher);
  clazzListField = ov::regsteps::textField("请选择所在班级和年级");
  // As delegate, the page gets textFieldShouldBeginEditing() when the field is tapped, which is
  // what opens the picker.
  clazzListField->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(shared_from_this()));

  noClazzBtn = ui::Button::buttonWithType(ui::Button::Type::Custom);
  noClazzBtn->setTitle(std::string("没有找到所在班级"), ui::kControlStateNormal);
  noClazzBtn->titleLabel()->setFont(ui::Font::systemFontOfSize(14));
  noClazzBtn->setTitleColor(
      ui::Color::fromHex(
          OVRegisterSetting::sharedRegisterSetting()->TransparentButtonTitleColor().value_or("")),
      ui::kControlStateNormal);
  onTap(*noClazzBtn, &OVRegisterClazzListController::noClazzBtnClick);
  nextBtn = ov::regsteps::nextButton("下一步");
  onTap(*nextBtn, &OVRegisterClazzListController::nextBtnClick);

  ov::regsteps::Stack stack(root);
  stack.add(titleLabel, 80, 25);
  stack.add(schoolLabel, 15, 14);
  stack.add(clazzLabel, 5, 14);
  stack.add(clazzListField, 25, 44);
  const double width = root->bounds().size.width;
  root->addSubview(noClazzBtn);
  // Placed by hand instead of through the stack because it is centred at a fixed width: on a view
  // 375 wide, x is (375 - 150) / 2 = 112.5. The next button is positioned from this frame, so this
  // one has to be set first.
  noClazzBtn->setFrame({(width - 150) / 2, stack.bottom() + 10, 150, 44});
  root->addSubview(nextBtn);
  nextBtn->setFrame({15, noClazzBtn->frame().maxY() + 15, stack.width(), 44});

  OVRegisterHandle::sharedRegisterHandle()->reportClick("page_choose_class");
}

bool OVRegisterClazzListController::textFieldShouldBeginEditing(ui::TextField&) {
  auto picker = OVRegisterClazzActionSheet::create();
  std::vector<std::shared_ptr<OVRegisterClazz>> list;
  if (clazzList)
    for (const auto& item : clazzList->clazz_list.items())
      list.push_back(item.objectAs<OVRegisterClazz>());
  picker->setClazzList(std::move(list));
  if (selectIndexPath)
    picker->setSelectedIndexPath(selectIndexPath);
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // Held weakly so that an open picker does not keep a closed page alive.
  picker->selectedBlock = [weak](const ui::IndexPath& ip) {
    auto s = lockClazzList(weak);
    if (!s)
      return;
    // Set before pickedClazz() is called, since that reads the index from here.
    s->selectIndexPath = ip;
    auto clazz = s->pickedClazz();
    s->clazzListField->setText(clazz && clazz->clazz_name ? *clazz->clazz_name : "");
  };
  picker->show();
  sheet = picker;
  return false;
}

// Null when nothing has been picked, there is no list or the row is negative.
std::shared_ptr<OVRegisterClazz> OVRegisterClazzListController::pickedClazz() const {
  if (!selectIndexPath || !clazzList || selectIndexPath->row < 0)
    return nullptr;
  return clazzList->clazz_list.at(static_cast<size_t>(selectIndexPath->row))
      .objectAs<OVRegisterClazz>();
}

// The picker already refuses classes that cannot be joined; testing the status again also catches
// the case where nothing was picked, as a null class ends in the same message.
void OVRegisterClazzListController::nextBtnClick(const void*) {
  auto clazz = pickedClazz();
  if (clazz && clazz->clazz_status.integerValue() == 1)
    secondConfirm();
  else
    OVRegisterHUD::showMessage("请选择班级");
}

void OVRegisterClazzListController::secondConfirm() {
  auto clazz = pickedClazz();
  const std::string name = clazz && clazz->clazz_name ? *clazz->clazz_name : "";
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  pop = ov::regsteps::StepDialog::show(
      "加入" + name, "\n请确认是否加入新班级，加错班级将不能收到作业和通知",
      {"暂不加入", "确定加入"}, [weak](int64_t index) {
        // Index 1 is the second button, "确定加入"; index 0 leaves the page as it was.
        auto s = lockClazzList(weak);
        if (s && index == 1)
          s->secondConfirm(nullptr);
      });
}

// Carries out the confirmed choice. The class is resolved again here instead of being captured
// when the dialog opened, so the current selectIndexPath decides.
void OVRegisterClazzListController::secondConfirm(const void*) {
  if (auto p = pop.lock())
    p->hide();
  if (auto clazz = pickedClazz())
    jumpToAddUserInfoWithClazzID(*clazz);
}

void OVRegisterClazzListController::jumpToAddUserInfoWithClazzID(const OVRegisterClazz& clazz) {
  auto defaults = ns::UserDefaults::standard();
  // Written before the next page is created. A class without a level passes an empty value here
  // instead of skipping the write.
  defaults->setObject(clazz.ktwelve ? ns::Value(*clazz.ktwelve) : ns::Value(), "temp_ktwelve");
  defaults->synchronize();
  auto next = std::make_shared<OVRegisterAddNameController>();
  next->teacher_id = clazzList ? clazzList->teacher_id.stringValue() : "";
  next->clazz_id = clazz.clazz_id.stringValue();
  if (auto nav = navigationController())
    nav->pushViewController(next, true);
}

void OVRegisterClazzListController::noClazzBtnClick(const void*) {
  auto page = std::make_shared<OVRegLogSuperWebviewController>();
  page->setTitle("帮助与反馈");
  // webHost ends in "/", so the path is appended without one.
  page->openUrl = OVRegisterHandle::sharedRegisterHandle()->parameters().webHost +
                  "resources/apps/hwh5/homework-junior/static/feedback/loghelp_class.html";
  if (auto nav = navigationController())
    nav->pushViewController(page, true);
}
