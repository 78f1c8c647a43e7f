/*
 * Drives the identity selection screens from the loaded list to the step that follows the next
 * button. Each test scripts a reply before the action that sends the request, then pumps until an
 * effect of that reply can be seen. The list fills a grid, a choice there enables the button, and
 * the tap sends a bind, verify or bind-name request depending on the screen. The outcome is read
 * from the navigation stack, recorded notifications, the stored user and the current child. The
 * phone step factory is static and shared by the screens, so tests that install one clear it at
 * the end.
 */
#include <map>

#include "account/ChildrenModel.h"
#include "account/CodeLoginSelectIdentityCollectionView.h"
#include "account/IdentityCollectionViewCell.h"
#include "account/LoginSelectIdentityViewController.h"
#include "account/SignInHandOver.h"
#include "account/UserCenterSelectIdentityViewController.h"
#include "app/Common/BaseButton.h"
#include "app/Common/TErrorView.h"
#include "app/LocalGlobalUtils.h"
#include "app/SuperTabBarController.h"
#include "app/TUserModel.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationItem.h"
#include "tests/account/AccountSandboxFixture.h"

namespace {

constexpr const char* kList = "v1/parent/identity/identitylist.vpage";
constexpr const char* kIdentityBind = "v2/parent/bind_identity_and_login_channel_c.vpage";
constexpr const char* kIdentityVerify = "v1/parent/identity/verifyidentity.vpage";
constexpr const char* kBindName = "v1/parent/identity/bindcallname.vpage";

// Two identities share a call name, so choosing one marks both.
constexpr const char* kListReply = R"({"result":"success","real_name":"小明","identity_list":[
  {"id":1,"call_name":"爸爸"},{"id":2,"call_name":"妈妈"},{"id":3,"call_name":"爸爸"}]})";

// Each opened screen sits above a plain root, so a stack of one controller means the screen has
// popped itself. `nav` is replaced by every call to open and always refers to the latest stack.
class IdentityTest : public AccountSandboxTest {
 protected:
  // Shows `screen` on top of a root screen and waits for its list.
  template <class Screen>
  std::shared_ptr<Screen> open(std::shared_ptr<Screen> screen) {
    // The reply has to be in place before the push, because showing the screen is what makes it
    // ask for the list.
    reply(kList, kListReply);
    nav = showInNavigation(std::make_shared<ui::ViewController>());
    nav->pushViewController(screen, false);
    // Waits for the three entries of kListReply, so a test with another list can't use this
    // helper. EXPECT is used since the ASSERT macros need a function that returns void.
    EXPECT_TRUE(pump([&] { return screen->identityArray.count() == 3; }));
    return screen;
  }
  // A row counts as marked only when its cell exists, reports itself chosen and shows its image.
  // If the flag and the image disagree, the row reads as false.
  static std::vector<bool> marks(const SelectIdentityViewController& s) {
    std::vector<bool> out;
    for (int64_t r = 0; r < 3; ++r) {
      auto cell = std::dynamic_pointer_cast<IdentityCollectionViewCell>(
          s.selectIdentityCollectionView->collectionView->cellForItemAtIndexPath({0, r}));
      out.push_back(cell && cell->isChosen() && !cell->xuedouImage->isHidden());
    }
    return out;
  }
  // Returns void so that ASSERT_TRUE compiles. A failed selection ends this helper, not the test
  // that called it.
  static void choose(SelectIdentityViewController& s, int64_t row) {
    ASSERT_TRUE(ui::testing::selectItem(s.selectIdentityCollectionView->collectionView, {0, row}));
  }

  std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(IdentityTest, ListFillsGridAndChoiceMarksEveryEntryOfThatName) {
  auto screen = std::make_shared<CodeLoginSelectIdentityCollectionView>();
  screen->student_id = 30001;
  open(screen);
  EXPECT_EQ(lastParam(kList, "sid"), "30001");
  EXPECT_EQ(screen->userNameLabel->text(), "我是小明的");
  EXPECT_EQ(screen->real_name, "小明");
  // Nothing is chosen when the list arrives, so there is no identity to send yet.
  EXPECT_FALSE(screen->nextButton->isEnabled());
  EXPECT_TRUE(screen->logoutButton->isHidden());
  EXPECT_EQ(marks(*screen), (std::vector<bool>{false, false, false}));

  // Row 2 holds id 3 and shares its call name with row 0, so both get the mark. callDict still
  // keeps the tapped entry, id 3, not the first one with that name.
  choose(*screen, 2);
  EXPECT_EQ(marks(*screen), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(screen->callDict["id"].integerValue(), 3);
  EXPECT_TRUE(screen->nextButton->isEnabled());
  // A new choice replaces the old one: both earlier marks go and callDict moves on to id 2.
  choose(*screen, 1);
  EXPECT_EQ(marks(*screen), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(screen->callDict["id"].integerValue(), 2);
}

TEST_F(IdentityTest, EmptyListKeepsNextDisabledAndFailureShowsRetryableErrorView) {
  auto screen = std::make_shared<SelectIdentityViewController>();
  // The screen is shown directly here, since `open` would script a good list and wait for three
  // entries.
  reply(kList, R"({"result":"error","message":"服务忙"})");
  showInNavigation(screen);
  ASSERT_TRUE(pump([&] { return ui::testing::first<TErrorView>(screen->view()) != nullptr; }));
  EXPECT_FALSE(hudShown("error", "服务忙"));  // the error view replaces a message

  // The good reply must be scripted before the refresh, which sends the second request.
  reply(kList, R"({"result":"success","real_name":"小明","identity_list":[]})");
  auto error = ui::testing::first<TErrorView>(screen->view());
  error->reFreshAction();
  // The request count shows that the retry was sent, and the label shows that its reply was
  // handled. The list is empty, so the number of entries couldn't tell the two moments apart.
  ASSERT_TRUE(pump([&] { return requests(kList) == 2 && screen->userNameLabel->text() == "我是小明的"; }));
  EXPECT_EQ(ui::testing::first<TErrorView>(screen->view()), nullptr);
  EXPECT_EQ(screen->selectIdentityCollectionView->collectionView->numberOfItemsInSection(0), 0);
  EXPECT_FALSE(screen->nextButton->isEnabled());
}

TEST_F(IdentityTest, CodeLoginTypeZeroFromInsideAppSignsInPicksChildAndPostsInOrder) {
  // Created before the tap so that it hears both notifications; its names stay in posting order,
  // which is compared below.
  NotificationRecorder rec({kAddChildNoti, kRefreshIndexNotification});
  auto screen = std::make_shared<CodeLoginSelectIdentityCollectionView>();
  // This is the second student in the bind reply. Picking the first one by default would make
  // 30001 current and fail the last check.
  screen->student_id = 30002;
  screen->mobile = "13800000001";
  screen->isFromInnerApp = true;
  open(screen);
  choose(*screen, 1);
  reply(kIdentityBind, R"({"result":"success","register_next_step_type":0,"user_id":9,"session_key":"k",
    "students":[{"student_id":30001,"real_name":"甲"},{"student_id":30002,"real_name":"乙"}]})");
  ASSERT_TRUE(ui::testing::tap(screen->nextButton));
  // Coming from inside the app, the finished sign-in returns to the root: two controllers become
  // one.
  ASSERT_TRUE(pump([&] { return nav->viewControllers().size() == 1; }));

  EXPECT_EQ(lastParam(kIdentityBind, "sid"), "30002");
  // The call_name parameter carries the id of the chosen entry, 2, and not its text.
  EXPECT_EQ(lastParam(kIdentityBind, "call_name"), "2");
  EXPECT_EQ(lastParam(kIdentityBind, "mobile"), "13800000001");
  EXPECT_EQ(rec.names, (std::vector<std::string>{kAddChildNoti, kRefreshIndexNotification}));
  EXPECT_EQ(ns::UserDefaults::standard()->stringForKey(kLoginMobileKey), "13800000001");
  EXPECT_EQ(TUserModel::sharedUser()->userInfo()["user_id"].integerValue(), 9);
  EXPECT_EQ(LocalGlobalUtils::getCurrentChildrenId(), 30002);
}

TEST_F(IdentityTest, PhoneStepKindFollowsBindAndLoginAndBindingMobile) {
  struct Case {
    const char* reply;
    PhoneStepRequest::Kind kind;
  };
  // A true bind_and_login with a number gives BindPhone; with an empty or null number it gives
  // BindOtherPhone. If the flag is false or absent the result is LoginPhone, even though a number
  // is present.
  const Case cases[] = {
      {R"("bind_and_login":true,"binding_mobile":"13900000000")", PhoneStepRequest::Kind::BindPhone},
      {R"("bind_and_login":true,"binding_mobile":"")", PhoneStepRequest::Kind::BindOtherPhone},
      {R"("bind_and_login":true,"binding_mobile":null)", PhoneStepRequest::Kind::BindOtherPhone},
      {R"("bind_and_login":false,"binding_mobile":"13900000000")", PhoneStepRequest::Kind::LoginPhone},
      {R"("binding_mobile":"13900000000")", PhoneStepRequest::Kind::LoginPhone},
  };
  std::vector<PhoneStepRequest> opened;
  // Stands in for the real phone screen: it stores the request and returns an empty controller for
  // the screen to push.
  SelectIdentityViewController::setPhoneStepFactory([&](const PhoneStepRequest& r) {
    opened.push_back(r);
    return std::make_shared<ui::ViewController>();
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // Emptied for each case, so that the wait and opened[0] below refer to the current request.
    opened.clear();
    auto screen = std::make_shared<CodeLoginSelectIdentityCollectionView>();
    screen->student_id = 30001;
    screen->isFromInnerApp = true;
    open(screen);
    choose(*screen, 0);
    // Each case is only a fragment of JSON, so the common fields, ending in a comma, go before it
    // and the closing brace after. parent_id is sent as the text "77" and must arrive as the
    // number 77.
    reply(kIdentityBind, std::string(R"({"result":"success","register_next_step_type":3,"parent_id":"77",)") +
                     c.reply + "}");
    ASSERT_TRUE(ui::testing::tap(screen->nextButton));
    ASSERT_TRUE(pump([&] { return !opened.empty(); }));
    EXPECT_EQ(opened[0].kind, c.kind);
    EXPECT_EQ(opened[0].student_id, 30001);
    EXPECT_EQ(opened[0].parent_id, 77);
    EXPECT_EQ(opened[0].real_name, "小明");
    EXPECT_EQ(opened[0].callDict["id"].integerValue(), 1);
    EXPECT_TRUE(opened[0].isFromInnerApp);
    // Root, identity screen and phone step make three. The identity screen stays underneath, so
    // the user can go back to it.
    EXPECT_EQ(nav->viewControllers().size(), 3u);
  }
  // The factory refers to the local `opened`, so it has to go before that vector does.
  SelectIdentityViewController::setPhoneStepFactory(nullptr);
}

TEST_F(IdentityTest, OtherReplyTypesAndFailuresLeaveTheScreenAsItWas) {
  NotificationRecorder rec({kAddChildNoti, kRefreshIndexNotification});
  auto screen = std::make_shared<CodeLoginSelectIdentityCollectionView>();
  screen->student_id = 30001;
  open(screen);
  choose(*screen, 0);
  // A successful reply whose type this screen doesn't act on. Nothing visible follows, so the wait
  // can only look at the request count.
  reply(kIdentityBind, R"({"result":"success","register_next_step_type":2})");
  ASSERT_TRUE(ui::testing::tap(screen->nextButton));
  ASSERT_TRUE(pump([&] { return requests(kIdentityBind) == 1; }));
  // The second tap gets a refusal, whose message must appear. That tap also shows that the button
  // still works after the ignored reply.
  reply(kIdentityBind, R"({"result":"busy","message":"绑定失败"})");
  ASSERT_TRUE(ui::testing::tap(screen->nextButton));
  ASSERT_TRUE(pump([&] { return hudShown("error", "绑定失败"); }));
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_TRUE(rec.names.empty());
  // User info that isn't a dictionary means that neither reply stored a session.
  EXPECT_FALSE(TUserModel::sharedUser()->userInfo().isDictionary());
  EXPECT_EQ(marks(*screen), (std::vector<bool>{true, false, true}));
}

TEST_F(IdentityTest, VerifyReplyWithoutSuccessResultDoesNotLeaveTheLoadingOverlay) {
  auto screen = std::make_shared<LoginSelectIdentityViewController>();
  screen->student_id = 30001;
  screen->isUnbindStudentUser = true;
  open(screen);
  EXPECT_FALSE(screen->logoutButton->isHidden());
  bool opened = false;
  SelectIdentityViewController::setPhoneStepFactory([&](const PhoneStepRequest&) {
    opened = true;
    return std::make_shared<ui::ViewController>();
  });
  choose(*screen, 0);
  // The reply asks for bind_and_login but its result isn't "success", so the phone step must stay
  // closed.
  reply(kIdentityVerify, R"({"result":"","bind_and_login":true})");
  ASSERT_TRUE(ui::testing::tap(screen->nextButton));
  // Both conditions are needed: the overlay could also be hidden before the request has gone out.
  ASSERT_TRUE(pump([&] { return requests(kIdentityVerify) == 1 && !loadingOverlayShown(); }));
  EXPECT_FALSE(opened);

  // The same screen and choice are used again, so only the result decides whether the phone step
  // opens. A false bind_and_login doesn't prevent it.
  reply(kIdentityVerify, R"({"result":"success","bind_and_login":false,"parent_id":5})");
  ASSERT_TRUE(ui::testing::tap(screen->nextButton));
  ASSERT_TRUE(pump([&] { return opened; }));
  EXPECT_FALSE(loadingOverlayShown());
  EXPECT_EQ(lastParam(kIdentityVerify, "call_name"), "1");
  SelectIdentityViewController::setPhoneStepFactory(nullptr);
}

TEST_F(IdentityTest, BindCallNameSwitchChangesCurrentChildAndAddingMergesUserInfo) {
  // Seeds a user so that the second half can tell a merge from a replacement: user_id 9 isn't in
  // the add reply and must survive it.
  TUserModel::sharedUser()->setUserInfo(ns::Value::dict(
      {{"user_id", 9}, {"students", ns::Value::array({ns::Value::dict({{"student_id", 30001}})})}}));
  NotificationRecorder rec({kAddChildNoti, kRefreshIndexNotification, kSelectedChildNoti});

  auto child = ChildrenModel::fromDictionary(
      ns::Value::dict({{"student_id", 30002}, {"real_name", "乙"}, {"clazz_id", 12}}));
  auto sw = std::make_shared<UserCenterSelectIdentityViewController>();
  sw->student_id = 30002;
  // Type 0 switches to the child given in childrenModel. Type 1, further down, adds a child and is
  // given no model.
  sw->selectType = 0;
  sw->childrenModel = child;
  open(sw);
  EXPECT_EQ(sw->nextButton->titleForState(ui::kControlStateNormal), "完成");
  choose(*sw, 1);
  reply(kBindName, R"({"result":"success","extra":"x"})");
  ASSERT_TRUE(ui::testing::tap(sw->nextButton));
  ASSERT_TRUE(pump([&] { return nav->viewControllers().size() == 1; }));
  EXPECT_EQ(lastParam(kBindName, "sid"), "30002");
  // ASSERT guards the reads of userInfos[0] that follow.
  ASSERT_EQ(rec.names, (std::vector<std::string>{kSelectedChildNoti}));
  // The notification joins two sources: the class id 12 comes from the model, the call name from
  // row 1 of the list.
  EXPECT_EQ(rec.userInfos[0]["call_name"].stringValue(), "妈妈");
  EXPECT_EQ(rec.userInfos[0]["clazz_id"].integerValue(), 12);
  EXPECT_EQ(LocalGlobalUtils::getCurrentChildrenId(), 30002);
  EXPECT_EQ(LocalGlobalUtils::getCurrentChildren()["call_name"].stringValue(), "妈妈");
  // Switching leaves the user info alone, so a field of its reply must not turn up there.
  EXPECT_FALSE(TUserModel::sharedUser()->userInfo().contains("extra"));

  // Only the names are cleared; userInfos still starts with the earlier entry, so the checks below
  // read names alone.
  rec.names.clear();
  auto add = std::make_shared<UserCenterSelectIdentityViewController>();
  add->student_id = 30003;
  add->selectType = 1;
  open(add);
  choose(*add, 0);
  reply(kBindName, R"({"result":"success","students":[{"student_id":30003}]})");
  ASSERT_TRUE(ui::testing::tap(add->nextButton));
  ASSERT_TRUE(pump([&] { return nav->viewControllers().size() == 1; }));
  EXPECT_EQ(rec.names, (std::vector<std::string>{kAddChildNoti, kRefreshIndexNotification}));
  EXPECT_TRUE(hudShown("success", "添加成功！"));
  EXPECT_EQ(TUserModel::sharedUser()->userInfo()["user_id"].integerValue(), 9);
  // Keys in the reply overwrite those of the user: the students list becomes the new one, with
  // 30003 first, while user_id stays.
  EXPECT_EQ(TUserModel::sharedUser()->userInfo()["students"].at(0)["student_id"].integerValue(),
            30003);
  // Adding a child doesn't select it; the one chosen by the switch above is still current.
  EXPECT_EQ(LocalGlobalUtils::getCurrentChildrenId(), 30002);
}

TEST_F(IdentityTest, RegistrationFlagHidesBackButtonOnEveryAppearance) {
  // Stored before the screen is shown, because the screen takes its back button state from this
  // flag.
  ns::UserDefaults::standard()->setBool(true, kIsFromStuRegiterKey);
  auto screen = open(std::make_shared<SelectIdentityViewController>());
  EXPECT_TRUE(screen->navigationItem().hidesBackButton());
}

}  // namespace
