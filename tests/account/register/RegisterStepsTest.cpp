// Local checks of the registration steps and the class picker's refusals.

#include <gtest/gtest.h>

#include "account/register/OVRegisterAddNameController.h"
#include "account/register/OVRegisterAddPhoneController.h"
#include "account/register/OVRegisterClazzActionSheet.h"
#include "account/register/OVRegisterClazzList.h"
#include "account/register/RegisterSchoolLevels.h"
#include "account/register/RegisterStringValid.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TableView.h"
#include "tests/app/AppViewsFixture.h"

namespace {

using RegisterStepsTest = AppViewsTest;

TEST(RegisterStepChecks, NameChecksInOrder) {
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"", "请输入真实姓名"},        {"王", "姓名长度过短"},
      {"王 明", "姓名只能是汉字"},   {"Tom", "姓名只能是汉字"},
      {"王1", "姓名只能是汉字"},     {"艾·米", "姓名只能是汉字"},
      {"王明", ""},                  {"欧阳明明明明明明明明明明明", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OVRegisterAddNameController::localCheckMessage(c.name), c.message) << c.name;
  EXPECT_FALSE(ov::regsteps::isChinese(""));
  EXPECT_FALSE(ov::regsteps::isChinese("\xE4\xB8"));  // cut UTF-8
}

TEST(RegisterStepChecks, PhoneAndPasswordChecksInOrder) {
  struct Case {
    const char *phone, *password, *confirmation, *message;
  } cases[] = {
      {"", "a", "a", "请输入真实手机号"},
      {"01234567890", "a", "a", "请输入正确的手机号"},
      {"1370000000", "a", "a", "请输入正确的手机号"},
      {"137000000011", "a", "a", "请输入正确的手机号"},
      {"13700000001", "", "", "请输入密码"},
      {"13700000001", "a", "", "请输入确认密码"},
      {"13700000001", "12345678901234567", "x", "输入的密码过长"},
      {"13700000001", "1234567890123456", "1234567890123456", ""},
      {"13700000001", "abc", "abd", "两次输入密码不一致"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OVRegisterAddPhoneController::localCheckMessage(c.phone, c.password, c.confirmation),
              c.message)
        << c.phone << "/" << c.password;
}

TEST(RegisterStepChecks, SchoolLevelMessages) {
  EXPECT_EQ(ov::regsteps::supportedLevelsMessage(1), "仅支持 小学");
  EXPECT_EQ(ov::regsteps::supportedLevelsMessage(7), "仅支持 小学 初中 高中");
  EXPECT_TRUE(ov::regsteps::levelSupported(std::string("JUNIOR_SCHOOL"), 2));
  EXPECT_FALSE(ov::regsteps::levelSupported(std::string("JUNIOR_SCHOOL"), 1));
  EXPECT_FALSE(ov::regsteps::levelSupported(std::nullopt, 7));
}

std::shared_ptr<OVRegisterClazz> clazz(const char* name, int status, const char* level) {
  auto c = std::make_shared<OVRegisterClazz>();
  c->clazz_name = name;
  c->clazz_status = ns::Value(status);
  c->ktwelve = level;
  return c;
}

TEST_F(RegisterStepsTest, PickerRefusesClosedAndUnsupportedClasses) {
  OVRegisterHandle::sharedRegisterHandle()->setKtwelve(1);
  auto sheet = OVRegisterClazzActionSheet::create();
  sheet->setClazzList({clazz("一班", 1, "PRIMARY_SCHOOL"), clazz("二班", 0, "PRIMARY_SCHOOL"),
                       clazz("初一", 1, "JUNIOR_SCHOOL"), clazz("三班", 2, "PRIMARY_SCHOOL")});
  std::vector<int64_t> picked;
  sheet->selectedBlock = [&](const ui::IndexPath& ip) { picked.push_back(ip.row); };
  sheet->show();

  ui::testing::selectRow(sheet->tableView, ui::IndexPath::forRow(1, 0));
  ui::testing::selectRow(sheet->tableView, ui::IndexPath::forRow(2, 0));
  EXPECT_TRUE(picked.empty());
  std::vector<std::string> errors;
  for (auto& e : ui::HudLog::events())
    if (e.action == "error")
      errors.push_back(e.text);
  EXPECT_EQ(errors, (std::vector<std::string>{"无法加入，请联系你的老师",
                                              "你选择的是初中班级，暂不支持初中班级"}));
  EXPECT_FALSE(sheet->selectedIndexPath());

  // Status 2 counts as joinable in the picker.
  ui::testing::selectRow(sheet->tableView, ui::IndexPath::forRow(3, 0));
  EXPECT_EQ(picked, (std::vector<int64_t>{3}));
}

TEST_F(RegisterStepsTest, PickerHeightFollowsRowsAndIsCapped) {
  auto sheet = OVRegisterClazzActionSheet::create();
  sheet->setClazzList({clazz("a", 1, "PRIMARY_SCHOOL"), clazz("b", 1, "PRIMARY_SCHOOL"),
                       clazz("c", 1, "PRIMARY_SCHOOL")});
  EXPECT_EQ(sheet->tableView->frame().size.height, 153);
  EXPECT_FALSE(sheet->tableView->scrollEnabled);
  std::vector<std::shared_ptr<OVRegisterClazz>> many(40, clazz("x", 0, "PRIMARY_SCHOOL"));
  sheet->setClazzList(many);
  EXPECT_DOUBLE_EQ(sheet->tableView->frame().size.height,
                   0.6 * ui::Screen::main().bounds().size.height);
  EXPECT_TRUE(sheet->tableView->scrollEnabled);
}

}  // namespace
