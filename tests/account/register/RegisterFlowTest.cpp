// Walks the pupil registration against the sandbox registration API, from
// the base screen's entry to the handle's result block.

#include <gtest/gtest.h>

#include "account/register/OVRegisterAddNameController.h"
#include "account/register/OVRegisterAddPhoneController.h"
#include "account/register/OVRegisterBtn.h"
#include "account/register/OVRegisterCheckIdentifyingCode.h"
#include "account/register/OVRegisterClazzActionSheet.h"
#include "account/register/OVRegisterClazzListController.h"
#include "account/register/OVRegisterFindTeacherController.h"
#include "account/register/OVRegisterIsBindedViewController.h"
#include "account/register/OVRegisterResult.h"
#include "app/TBaseViewController.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TextField.h"
#include "tests/app/AppViewsFixture.h"
#include "tests/support/SandboxSuite.h"

namespace {

class RegisterFlowTest : public ovtest::SandboxSuite<AppViewsTest> {
 protected:
  void SetUp() override {
    SandboxSuite::SetUp();
    base = std::make_shared<TBaseViewController>();
    nav = showInNavigation(base);
    base->registerStudentAction();
    auto handle = OVRegisterHandle::sharedRegisterHandle();
    box->registrationApi().setSecretKey(handle->secretKey());
    handle->setLocalIP(box->registrationApi().baseUrl());
    handle->setEnvironmentType(OVRegisterHandle::kLocal);
    handle->setRegisterBlock([this](const OVRegisterResult& r) { results.push_back(r); });
  }
  void TearDown() override {
    OVRegisterHandle::sharedRegisterHandle()->setRegisterBlock(nullptr);
    SandboxSuite::TearDown();
  }

  template <class T>
  std::shared_ptr<T> waitForTop() {
    std::shared_ptr<T> top;
    dispatch::RunLoop::main().runUntil(
        [&] { return (top = std::dynamic_pointer_cast<T>(nav->topViewController())) != nullptr; });
    return top;
  }
  bool waitForRequests(const std::string& path, size_t n) {
    return dispatch::RunLoop::main().runUntil(
        [&] { return box->registrationApi().log().forPath(path).size() >= n; });
  }
  std::string form(const std::string& path, const std::string& key, size_t i = 0) {
    auto reqs = box->registrationApi().log().forPath(path);
    if (i >= reqs.size())
      return "<none>";
    auto it = reqs[i].form.find(key);
    return it == reqs[i].form.end() ? "<absent>" : it->second;
  }
  std::shared_ptr<OVRegisterAddPhoneController> walkToPhoneStep(const std::string& teacher,
                                                                 const std::string& name) {
    auto find = std::dynamic_pointer_cast<OVRegisterFindTeacherController>(nav->topViewController());
    EXPECT_TRUE(find);
    ui::testing::type(find->teacherNumberField, teacher);
    ui::testing::tap(find->nextBtn);
    auto list = waitForTop<OVRegisterClazzListController>();
    EXPECT_TRUE(list);
    list->textFieldShouldBeginEditing(*list->clazzListField);
    auto sheet = list->sheet.lock();
    EXPECT_TRUE(sheet);
    EXPECT_TRUE(ui::testing::selectRow(sheet->tableView, ui::IndexPath::forRow(0, 0)));
    // The sheet slides away, over the screen until it has gone.
    advance(0.25);
    EXPECT_FALSE(sheet->superviewPtr());
    ui::testing::tap(list->nextBtn);
    EXPECT_TRUE(ui::testing::clickAlertButtonTitled("确定加入"));
    auto nameStep = waitForTop<OVRegisterAddNameController>();
    EXPECT_TRUE(nameStep);
    ui::testing::type(nameStep->nameField, name);
    ui::testing::tap(nameStep->nextBtn);
    return waitForTop<OVRegisterAddPhoneController>();
  }

  std::shared_ptr<TBaseViewController> base;
  std::shared_ptr<ui::NavigationController> nav;
  std::vector<OVRegisterResult> results;
};

TEST_F(RegisterFlowTest, WholeRegistrationJoinsTheClassAndReportsTheResult) {
  auto phone = walkToPhoneStep("13900000001", "王小明");
  ASSERT_TRUE(phone);
  EXPECT_EQ(form("/v1/student/clazz/checkclazzinfo.vpage", "id"), "13900000001");
  EXPECT_EQ(form("/v1/student/clazz/checkduplicatename.vpage", "teacher_id"), "60001");
  EXPECT_EQ(form("/v1/student/clazz/checkduplicatename.vpage", "clazz_id"), "40301");
  EXPECT_EQ(form("/v1/student/clazz/checkduplicatename.vpage", "real_name"), "王小明");
  EXPECT_FALSE(phone->haveAddedClazz);
  EXPECT_TRUE(phone->pswField->secureTextEntry);
  EXPECT_TRUE(phone->pswConfirmField->secureTextEntry);

  ui::testing::type(phone->phoneField, "13700000001");
  ui::testing::type(phone->pswField, "secret12");
  ui::testing::type(phone->pswConfirmField, "secret12");
  ui::testing::tap(phone->nextBtn);
  auto code = waitForTop<OVRegisterCheckIdentifyingCode>();
  ASSERT_TRUE(code);
  EXPECT_FALSE(code->isBindedParent);
  EXPECT_EQ(form("/v1/student/mobilebindingcheck.vpage", "user_code"), "13700000001");
  EXPECT_EQ(form("/v1/student/mobilebindingcheck.vpage", "teacher_id"), "60001");

  // Opening the screen sends the code once; the resend button counts down.
  ASSERT_TRUE(waitForRequests("/v1/user/register/verifycode/get.api", 1));
  dispatch::RunLoop::main().runUntil([&] { return !code->resendBtn->isEnabled(); });
  EXPECT_EQ(form("/v1/user/register/verifycode/get.api", "user_type"), "3");
  EXPECT_EQ(form("/v1/user/register/verifycode/get.api", "teacher_id"), "60001");
  EXPECT_EQ(code->resendBtn->currentTitle().value_or(""), "60秒后重试");
  dispatch::Clock::advance(std::chrono::seconds(1));
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(code->resendBtn->currentTitle().value_or(""), "59秒后重试");

  // A wrong code keeps the screen; the right one creates the account and joins.
  ui::testing::type(code->identifyingCodeField, "9999");
  ui::testing::tap(code->nextBtn);
  ASSERT_TRUE(waitForRequests("/v1/user/register.api", 1));
  dispatch::RunLoop::main().runUntil([&] {
    for (auto& e : ui::HudLog::events())
      if (e.action == "error")
        return true;
    return false;
  });
  EXPECT_TRUE(results.empty());
  code->identifyingCodeField->setText("1234");
  ui::testing::tap(code->nextBtn);
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return !results.empty(); }));
  EXPECT_EQ(form("/v1/user/register.api", "passwd", 1), "secret12");
  EXPECT_EQ(form("/v1/user/register.api", "real_name", 1), "王小明");
  EXPECT_EQ(form("/v1/user/register.api", "clazz_id", 1), "40301");
  EXPECT_EQ(form("/v1/student/clazz/joinsystemclazz.vpage", "clazz_id"), "40301");
  EXPECT_FALSE(form("/v1/student/clazz/joinsystemclazz.vpage", "session_key").empty());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].userMobile, "13700000001");
  EXPECT_EQ(results[0].password, "secret12");
  EXPECT_TRUE(results[0].hasClazz);
  EXPECT_FALSE(results[0].isBindedParent);
  EXPECT_FALSE(results[0].userId.empty());
  EXPECT_EQ(results[0].sessionKey, form("/v1/student/clazz/joinsystemclazz.vpage", "session_key"));

  // Leaving the screen stops the countdown.
  nav->popToRootViewControllerAnimated(false);
  dispatch::RunLoop::main().drain();
  EXPECT_TRUE(code->resendBtn->isEnabled());
  EXPECT_FALSE(code->resendBtn->timer());
}

TEST_F(RegisterFlowTest, PhoneBoundToPupilsShowsThemAndContinuesAsBoundParent) {
  auto phone = walkToPhoneStep("13900000001", "王小明");
  ASSERT_TRUE(phone);
  ui::testing::type(phone->phoneField, "13800000009");
  ui::testing::type(phone->pswField, "pw");
  ui::testing::type(phone->pswConfirmField, "pw");
  ui::testing::tap(phone->nextBtn);
  auto bound = waitForTop<OVRegisterIsBindedViewController>();
  ASSERT_TRUE(bound);
  EXPECT_TRUE(bound->isBindedParent);
  EXPECT_EQ(bound->collectionView->frame().size.width, 60);
  EXPECT_TRUE(ui::testing::firstByText(bound->view(), "林小雨"));

  ui::testing::tap(bound->goOnRegisterBtn);
  auto code = waitForTop<OVRegisterCheckIdentifyingCode>();
  ASSERT_TRUE(code);
  EXPECT_EQ(code->phoneStr, "13800000009");
  EXPECT_EQ(code->pswStr, "pw");
  EXPECT_EQ(code->userRelName, "王小明");
  EXPECT_EQ(code->teacher_id, "60001");
  EXPECT_EQ(code->clazz_id, "40301");
  EXPECT_TRUE(code->isBindedParent);
}

TEST_F(RegisterFlowTest, PupilPhoneStopsWithAMessage) {
  auto phone = walkToPhoneStep("13900000001", "王小明");
  ASSERT_TRUE(phone);
  ui::testing::type(phone->phoneField, "13800000008");
  ui::testing::type(phone->pswField, "pw");
  ui::testing::type(phone->pswConfirmField, "pw");
  ui::testing::tap(phone->nextBtn);
  ASSERT_TRUE(waitForRequests("/v1/student/mobilebindingcheck.vpage", 1));
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] {
    for (auto& e : ui::HudLog::events())
      if (e.action == "error" && e.text == "该手机号已经绑定")
        return true;
    return false;
  }));
  EXPECT_EQ(nav->topViewController(), phone);
}

TEST_F(RegisterFlowTest, TeacherWithOnlyUnsupportedLevelsStays) {
  auto find = std::dynamic_pointer_cast<OVRegisterFindTeacherController>(nav->topViewController());
  ASSERT_TRUE(find);
  ui::testing::type(find->teacherNumberField, "60005");
  ui::testing::tap(find->nextBtn);
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] {
    for (auto& e : ui::HudLog::events())
      if (e.action == "error" && e.text == "仅支持 小学")
        return true;
    return false;
  }));
  EXPECT_EQ(nav->topViewController(), find);
  EXPECT_EQ(find->teacherNumberField->text(), "60005");
}

}  // namespace
