/*
 * Drives the two add-child screens from typed input through a scripted server reply to the screen
 * that follows. Each test shows its screen above a plain root, so the depth of the navigation
 * stack tells the outcome: 1 after a return to the root, 2 while the screen stays, 3 once a next
 * step is pushed. A reply has to be scripted before the action that sends the request, and the
 * main queue pumped before its result is checked. Registering a pupil needs no reply: the tests
 * call the blocks held by the shared register handle themselves.
 */
#include "account/AddChildChannelCViewController.h"
#include "account/AddChildViewController.h"
#include "account/CodeLoginSelectIdentityCollectionView.h"
#include "account/PLNLeftIconLogView.h"
#include "account/SignInHandOver.h"
#include "account/UserCenterSelectIdentityViewController.h"
#include "account/register/OVRegisterHandle.h"
#include "account/register/OVRegisterResult.h"
#include "app/TUserModel.h"
#include "platform/uikit/TextField.h"
#include "tests/account/AccountSandboxFixture.h"

namespace {

// Written without a leading slash: reply() passes the path on as it is, while requests() and
// lastParam() put the slash in front when they search the log.
constexpr const char* kAdd = "v1/parent/addchild.vpage";
constexpr const char* kVerify = "v1/parent/verifypassword.vpage";
constexpr const char* kRegister = "v2/parent/register.vpage";

class AddChildTest : public AccountSandboxTest {
 protected:
  // Builds a new navigation controller on every call, so a test can show several screens in turn
  // and each starts at depth 2. The view is asked for at once because the callers reach into its
  // fields and buttons right afterwards.
  template <class Screen>
  std::shared_ptr<Screen> show(std::shared_ptr<Screen> screen) {
    nav = showInNavigation(std::make_shared<ui::ViewController>());
    nav->pushViewController(screen, false);
    screen->view();
    return screen;
  }
  static void fill(PLNLeftIconLogView& field, const std::string& text) {
    field.textField->setText(text);
  }
  // Replaced by each show(), so it belongs to the screen shown last.
  std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(AddChildTest, MissingInputIsReportedAndNothingIsSent) {
  struct Case {
    bool channelC;
    const char* account;
    const char* password;
    const char* message;
  };
  // With both fields empty the account's message is expected, which fixes the order of the checks:
  // account first, then password. The screens word a missing account differently but share the
  // password text.
  const Case cases[] = {
      {false, "", "", "请填写孩子账号"},
      {false, "30001", "", "请填写孩子账号密码"},
      {true, "", "", "输入孩子学号/手机号"},
      {true, "13900000000", "", "请填写孩子账号密码"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The second and fourth cases expect the same text, so without clearing, the fourth would pass
    // on the HUD left by the second.
    ui::testing::clearHudHistory();
    if (c.channelC) {
      auto s = show(std::make_shared<AddChildChannelCViewController>());
      fill(*s->nameField, c.account);
      fill(*s->pswField, c.password);
      s->addChildAction();
    } else {
      auto s = show(std::make_shared<AddChildViewController>());
      fill(*s->nameField, c.account);
      fill(*s->pswField, c.password);
      s->addChild();
    }
    EXPECT_TRUE(hudShown("error", c.message));
  }
  // Counts cannot be negative, so a zero sum means that neither endpoint was called.
  EXPECT_EQ(requests(kAdd) + requests(kVerify), 0u);
}

TEST_F(AddChildTest, AddNeedingIdentityOpensAddingIdentityScreenWithIntegerId) {
  auto s = show(std::make_shared<AddChildViewController>());
  fill(*s->nameField, "0030001");
  fill(*s->pswField, "pw");
  reply(kAdd, R"({"result":"success","need_load_identity":true})");
  ASSERT_TRUE(ui::testing::tapButton(s->view(), AddChildViewController::kAddTitle));
  ASSERT_TRUE(pump([&] { return nav->viewControllers().size() == 3; }));
  // The id travels as typed, "0030001", while the next screen holds the integer 30001: the leading
  // zeros survive only in the request.
  EXPECT_EQ(lastParam(kAdd, "sid"), "0030001");
  EXPECT_EQ(lastParam(kAdd, "passwd"), "pw");
  auto next = std::dynamic_pointer_cast<UserCenterSelectIdentityViewController>(nav->topViewController());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->student_id, 30001);
  EXPECT_EQ(next->selectType, 1);
  EXPECT_FALSE(loadingOverlayShown());
}

TEST_F(AddChildTest, AddWithoutIdentityPostsAndReturnsToRootButEmptyResultOnlyDismisses) {
  NotificationRecorder rec({kNotiAddChild});
  auto s = show(std::make_shared<AddChildViewController>());
  fill(*s->nameField, "30001");
  fill(*s->pswField, "pw");

  // An empty "result" passes the request manager as success: only the HUD goes.
  reply(kAdd, R"({"result":""})");
  s->addChild();
  // Checked before any pumping, so the overlay must go up within addChild() itself.
  EXPECT_TRUE(loadingOverlayShown());
  // Both conditions are needed: the count can reach 1 while the reply is still unhandled, and a
  // missing overlay alone would not show that a request went out.
  ASSERT_TRUE(pump([&] { return requests(kAdd) == 1 && !loadingOverlayShown(); }));
  EXPECT_EQ(nav->topViewController(), s);
  EXPECT_TRUE(rec.names.empty());

  reply(kAdd, R"({"result":"success"})");
  s->addChild();
  ASSERT_TRUE(pump([&] { return nav->viewControllers().size() == 1; }));
  EXPECT_EQ(rec.names, (std::vector<std::string>{kNotiAddChild}));

  // A failure shows the server's message and keeps the input.
  auto again = show(std::make_shared<AddChildViewController>());
  fill(*again->nameField, "30001");
  fill(*again->pswField, "bad");
  reply(kAdd, R"({"result":"error","message":"密码错误"})");
  again->addChild();
  ASSERT_TRUE(pump([&] { return hudShown("error", "密码错误"); }));
  EXPECT_EQ(again->pswField->text(), "bad");
}

TEST_F(AddChildTest, RegisteringNewPupilOpensIdentityScreenForIt) {
  auto s = show(std::make_shared<AddChildViewController>());
  ASSERT_TRUE(ui::testing::tapButton(s->view(), AddChildViewController::kRegisterTitle));
  auto handle = OVRegisterHandle::sharedRegisterHandle();
  ASSERT_EQ(nav->viewControllers().size(), 3u);
  // Makes sure a block is set before it is called below.
  ASSERT_TRUE(handle->registerBlock());

  OVRegisterResult result;
  result.userId = "30009";
  result.userMobile = "13900000009";
  // Plays the part of a finished registration; the string id "30009" must arrive at the next
  // screen as a number.
  handle->registerBlock()(result);
  auto next = std::dynamic_pointer_cast<UserCenterSelectIdentityViewController>(nav->topViewController());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->student_id, 30009);
  EXPECT_EQ(next->selectType, 1);
  EXPECT_TRUE(next->isUnbindStudentUser);

  // An existing account reported by the module fills the number field.
  auto s2 = show(std::make_shared<AddChildViewController>());
  s2->registerStudentAction();
  // The handle is the shared one fetched earlier, so the second screen's block must have taken the
  // first one's place for s2 to be filled in.
  handle->loginBlock()(nullptr, std::string("30010"));
  EXPECT_EQ(s2->nameField->text(), "30010");
  EXPECT_EQ(nav->topViewController(), s2);
}

TEST_F(AddChildTest, ChannelCBindByPhoneOpensIdentityStepOnlyWhenAsked) {
  auto s = show(std::make_shared<AddChildChannelCViewController>());
  s->loginMobile = "13800000001";
  s->isFromInnerApp = true;
  fill(*s->nameField, "13900000000");
  fill(*s->pswField, "pw");

  reply(kVerify, R"({"result":"success","need_load_identity":false})");
  ASSERT_TRUE(ui::testing::tapButton(s->view(), AddChildChannelCViewController::kBindTitle));
  ASSERT_TRUE(pump([&] { return requests(kVerify) == 1 && !loadingOverlayShown(); }));
  // Success alone does not move on; need_load_identity decides it.
  EXPECT_EQ(nav->topViewController(), s);
  EXPECT_EQ(lastParam(kVerify, "user_code"), "13900000000");

  reply(kVerify, R"({"result":"success","need_load_identity":true,"student_id":"30005"})");
  ASSERT_TRUE(ui::testing::tapButton(s->view(), AddChildChannelCViewController::kBindTitle));
  ASSERT_TRUE(pump([&] { return nav->viewControllers().size() == 3; }));
  auto next = std::dynamic_pointer_cast<CodeLoginSelectIdentityCollectionView>(nav->topViewController());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->student_id, 30005);
  // The next step gets the loginMobile set on the screen, not the 13900000000 typed as the child's
  // account.
  EXPECT_EQ(next->mobile, "13800000001");
  EXPECT_TRUE(next->isFromInnerApp);
  // Not the top screen any more: a late tap starts nothing.
  s->addChildAction();
  // Still one request for each of the two taps above.
  EXPECT_EQ(requests(kVerify), 2u);
}

TEST_F(AddChildTest, ChannelCRegistersOnceAndHandsNewPupilToIdentityStep) {
  auto s = show(std::make_shared<AddChildChannelCViewController>());
  s->isFromInnerApp = true;
  ASSERT_TRUE(ui::testing::tapButton(s->view(), AddChildChannelCViewController::kRegisterTitle));
  s->registerStudentAction();  // a second tap during the push
  // Root, add screen and registration make 3; a second push would make 4.
  ASSERT_EQ(nav->viewControllers().size(), 3u);

  OVRegisterResult result;
  result.userId = "30011";
  result.userMobile = "13900000011";
  OVRegisterHandle::sharedRegisterHandle()->registerBlock()(result);
  EXPECT_TRUE(ns::UserDefaults::standard()->boolForKey(kIsFromStuRegiterKey));
  auto next = std::dynamic_pointer_cast<CodeLoginSelectIdentityCollectionView>(nav->topViewController());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->student_id, 30011);
  // Here the number comes from the registration result, whereas the binding path hands on
  // loginMobile.
  EXPECT_EQ(next->mobile, "13900000011");
  EXPECT_TRUE(next->isFromInnerApp);
}

TEST_F(AddChildTest, ChannelCSignInWithoutChildStoresSession) {
  auto s = show(std::make_shared<AddChildChannelCViewController>());
  s->loginMobile = "13800000002";
  s->isFromInnerApp = true;
  reply(kRegister, R"({"result":"success","user_id":41,"session_key":"k"})");
  ASSERT_TRUE(ui::testing::tapButton(s->view(), AddChildChannelCViewController::kDirectTitle));
  // The user info turning into a dictionary is the sign that the reply has been stored, so the
  // checks below wait for it.
  ASSERT_TRUE(pump([&] { return TUserModel::sharedUser()->userInfo().isDictionary(); }));
  EXPECT_EQ(lastParam(kRegister, "mobile"), "13800000002");
  // Only its presence is checked, as the test does not set the value.
  EXPECT_TRUE(lastParam(kRegister, "uuid").has_value());
  EXPECT_EQ(ns::UserDefaults::standard()->stringForKey(kLoginMobileKey), "13800000002");
  EXPECT_EQ(TUserModel::sharedUser()->userInfo()["user_id"].integerValue(), 41);
  EXPECT_FALSE(loadingOverlayShown());
}

}  // namespace
