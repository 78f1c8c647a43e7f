// The member list of groups without class and the group membership service
// behind it, against the sandbox's app API and IM servers through the real
// IM client, signed in as the demo parent.

#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/Common/TMyPopAskView.h"
#include "app/StartupSettings.h"
#include "app/SuperTabBarController.h"
#include "app/TNetWorkManager.h"
#include "chat/ChatHelper.h"
#include "chat/ChatNotifications.h"
#include "chat/ChatUserProfileManage.h"
#include "chat/ChatViewController.h"
#include "chat/NoClassMemberListViewCell.h"
#include "chat/NoClassMemberListViewController.h"
#include "im/client/IQXGroupManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXOptions.h"
#include "platform/foundation/AppHome.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/ProgressHUD.h"
#include "tests/chat/DemoAccounts.h"
#include "tests/chat/ChatFixture.h"
#include "tests/support/SandboxGroups.h"

namespace {

namespace pb = quillon::pb;
using sandbox::ScriptedReply;

// Used both to script the reply of the quit notice and to count and read the requests that reached
// the app API.
constexpr const char* kQuitPath = "/v1/parent/qsv/chatgroup/notify/quit.vpage";
// A group the parent is a member of, owned by a teacher.
constexpr const char* kMemberGroup = "1200060009";

// Runs the screen and the helper against two separate servers: the IM service, which owns the real
// membership, and the app API, which is told of departures by a quit notice. The tests check both
// sides, through members() and kicks() for the first and quitNotices() for the second. The IM
// client is a process-wide singleton, so it is reset before and after each test.
class NoClassMemberListTest : public ChatTest {
 protected:
  // The group goes into the server model before any login, so that the read of joined groups in
  // logInChat() finds it.
  void SetUp() override {
    ChatTest::SetUp();
    QXClient::sharedClient().resetForTesting();
    box->imModel().putGroup(ovtest::sandboxGroup(kMemberGroup, "ovt60002", {"ovt60002", kParent}));
  }
  // The queue is drained first, so that blocks still waiting run while the client and the sandbox
  // are there, and not in the middle of the next test.
  void TearDown() override {
    dispatch::RunLoop::main().drain();
    QXClient::sharedClient().resetForTesting();
    ChatTest::TearDown();
  }

  // The IM client logged in as the demo parent; with `readGroups` it knows
  // its joined groups, as after the messages tab's login.
  void logInChat(bool readGroups = true) {
    // The options must be set before the login. Both calls return an error that is empty on
    // success, hence ASSERT_FALSE. A failed ASSERT leaves only this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    auto options = std::make_shared<QXOptions>();
    options->setupAppkey(StartupSettings::kIMAppKeyProduction);
    options->setServerListUrl(box->imRest().serverListUrl());
    options->setApnsCertName("orvanta");
    options->setWorkPath(ns::AppHome::documents() + "/im");
    auto& client = QXClient::sharedClient();
    ASSERT_FALSE(client.initializeSDKWithOptions(options));
    ASSERT_FALSE(client.loginWithUsername(kParent, "ov20001im"));
    if (!readGroups)
      return;
    // This call reports failure in two ways, by its return value and through the out parameter,
    // and both are checked.
    std::optional<QXError> error;
    ASSERT_TRUE(client.groupManager()->getMyGroupsFromServerWithError(&error));
    ASSERT_FALSE(error) << error->errorDescription;
  }
  static void cache(const std::string& group, const std::string& reply) {
    ChatUserProfileManage::shareInstance()->saveUserProfilesToLocal(json(reply), group);
  }
  std::shared_ptr<NoClassMemberListViewController> open(const std::string& group) {
    nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    auto screen = NoClassMemberListViewController::initWithGroupId(group);
    nav->pushViewController(screen, true);
    screen->view();
    return screen;
  }
  // Null when the row has no cell or one of another class; callers assert on it before use where a
  // miss is possible.
  static std::shared_ptr<NoClassMemberListViewCell> cell(NoClassMemberListViewController& screen,
                                                         int64_t section,
                                                         int64_t row) {
    return std::dynamic_pointer_cast<NoClassMemberListViewCell>(
        ui::testing::cellForRow(screen.myTableView, ui::IndexPath::forRow(row, section)));
  }
  // Marks the member row, confirming the dialog.
  void mark(NoClassMemberListViewController& screen, int64_t row) {
    // The row counts within section 1, so the list needs an owner section above the members, and
    // the screen must be in edit mode for the button to show. A confirmed mark removes the row at
    // once and moves the later ones up: marking row 0 twice takes the first two members.
    auto c = cell(screen, 1, row);
    ASSERT_TRUE(c);
    ASSERT_TRUE(ui::testing::tap(c->delBtn));
    auto ask = screen.askView.lock();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->titleLable()->text(), "您确定要移除此用户吗？");
    ASSERT_TRUE(ui::testing::tapButton(window, "确定"));
  }
  // The same button starts and ends editing, so calls come in pairs: the first enters edit mode,
  // the second saves the marks.
  static void tapEdit(NoClassMemberListViewController& screen) {
    ASSERT_TRUE(screen.editButton);
    ASSERT_TRUE(ui::testing::tap(screen.editButton));
  }
  // The KICK operations the parent's client sent, as their names.
  static std::vector<std::vector<std::string>> kicks() {
    // Reads what was uploaded, not what was accepted, so a removal the server refuses is listed
    // too. There is one inner list per operation, holding all the ids it names.
    std::vector<std::vector<std::string>> out;
    for (const auto& body : ovtest::mucUploads(box->imSync(), kParent))
      if (body.operation() == pb::MUCBody_Operation_KICK)
        out.push_back(ovtest::mucTos(body));
    return out;
  }
  // Asks the server's model and not the client, so it shows what really happened to the group. An
  // unknown group gives an empty list.
  static std::vector<std::string> members(const std::string& group) {
    auto g = box->imModel().group(group);
    return g ? g->members : std::vector<std::string>{};
  }
  // The quit notices sent: "ids|group|blocked".
  static std::vector<std::string> quitNotices() {
    // A parameter that was not sent shows as "-", which keeps it apart from one sent empty. A
    // removal of two users reads like "ovt60002,ovt60003|1200060001|1".
    std::vector<std::string> out;
    for (const auto& r : box->appApi().log().forPath(kQuitPath))
      out.push_back(r.param("quil_lon_user_ids").value_or("-") + "|" +
                    r.param("quil_lon_group_id").value_or("-") + "|" +
                    r.param("blocked").value_or("-"));
    return out;
  }
  // The texts of the text HUDs shown over a view (a screen's hints, the
  // window's toasts), in order.
  static std::vector<std::string> hints(const std::shared_ptr<ui::View>& view) {
    // Takes the history and not the HUDs on display, so a hint that has already gone still counts.
    // Text and detail are joined because a message may sit in either.
    std::vector<std::string> out;
    for (const auto& e : ui::testing::hudHistory())
      if (e.action == "show" && e.mode == "text" && e.view == view.get())
        out.push_back(e.text + e.detail);
    return out;
  }
  // Looks only at HUDs on display now and only at the spinning kind, so a toast still showing on
  // the view doesn't count as waiting.
  bool waitHud(const std::shared_ptr<ui::View>& view) const {
    for (const auto& hud : ui::ProgressHUD::allHUDsForView(view))
      if (hud->mode == ui::ProgressHUD::Mode::Indeterminate)
        return true;
    return false;
  }

  std::shared_ptr<ui::NavigationController> nav;
};

// An organisation group's cached reply: the parent owns it, three members.
constexpr const char* kOwnedReply = R"({"result":"success",
    "owner_list":[{"quil_lon_user_id":"ovp20001","name":"林晓","img_url":""}],
    "member_list":[{"quil_lon_user_id":"ovt60002","name":"王老师","img_url":""},
                   {"quil_lon_user_id":"ovt60003","name":"李老师","img_url":""},
                   {"quil_lon_user_id":"ovt60004","name":"赵老师","img_url":""}]})";

// ---- the service ----

TEST_F(NoClassMemberListTest, OwnerTestAndProfileRequests) {
  // checkOwner() compares ids as text, so the number 20001 in a reply matches the user "20001".
  // Only an array counts as an owner list: a lone dictionary gives false even if it holds the
  // right id. An entry without an id must not match an empty user name.
  auto helper = ChatHelper::shareInstance();
  struct Case {
    const char* what;
    const char* user;
    const char* owners;
    bool owner;
  };
  const Case cases[] = {
      {"id as text", "ovp20001", R"([{"quil_lon_user_id":"x"},{"quil_lon_user_id":"ovp20001"}])",
       true},
      {"id as a number", "20001", R"([{"quil_lon_user_id":20001}])", true},
      {"another owner", "ovp20001", R"([{"quil_lon_user_id":"ovt60002"}])", false},
      {"empty list", "ovp20001", "[]", false},
      {"no list", "ovp20001", R"({"quil_lon_user_id":"ovp20001"})", false},
      {"entry without id, no user", "", R"([{"name":"x"}])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(helper->checkOwner(c.user, json(c.owners)), c.owner);
  }

  // The organisation request fills owners and members, the class one teachers
  // and parents.
  helper->loadUserProfile(kOrgGroup, true);
  // The request is asynchronous; the stored value turning into a dictionary is the sign that the
  // reply has arrived and been saved.
  ASSERT_TRUE(waitFor([&] {
    return ChatUserProfileManage::shareInstance()->getUserProfilesFromLocal(kOrgGroup)
        .isDictionary();
  }));
  EXPECT_EQ(box->appApi().log().count("/v1/parent/qsv/chatgroup/memberlist.vpage"), 1u);
  EXPECT_TRUE(ChatUserProfileManage::shareInstance()
                  ->getUserProfilesFromLocal(kOrgGroup)["owner_list"]
                  .isArray());
  helper->loadUserProfile(kClassGroup, false);
  ASSERT_TRUE(waitFor([&] {
    return ChatUserProfileManage::shareInstance()->getUserProfilesFromLocal(kClassGroup)
        .isDictionary();
  }));
  EXPECT_EQ(box->appApi().log().count("/v1/user/qsv/quillon_user_list.vpage"), 1u);
  // Still one: the request for the class group went to the other address and did not ask the
  // organisation endpoint again.
  EXPECT_EQ(box->appApi().log().count("/v1/parent/qsv/chatgroup/memberlist.vpage"), 1u);
}

TEST_F(NoClassMemberListTest, QuitNoticeGuardsSendNothingAndLeaveNoHud) {
  struct Case {
    std::vector<std::string> users;
    std::string group;
    const char* toast;
  };
  // "(null)" is the text Foundation gives for a nil object put into a format string, so an id
  // built that way has to be treated as missing, like the empty one.
  const Case cases[] = {
      {{}, kOrgGroup, "没有退群用户"},
      {{"ovt60002"}, "", "没有群id，无法退群"},
      {{"ovt60002"}, "(null)", "没有群id，无法退群"},
  };
  auto screen = open(kOrgGroup);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toast);
    // Cleared for each case, so that exactly one toast is expected every time instead of a growing
    // list.
    ui::testing::clearHudHistory();
    ChatHelper::shareInstance()->exitServerGroup(c.users, c.group, screen, true);
    dispatch::RunLoop::main().drain();
    EXPECT_EQ(toasts(), std::vector<std::string>{c.toast});
    EXPECT_FALSE(waitHud(window));
  }
  // Counted over all the cases: each guard returns before a request is made, and the check above
  // shows that no spinner is left on the window.
  EXPECT_EQ(box->appApi().log().count(kQuitPath), 0u);
}

// ---- leaving ----

TEST_F(NoClassMemberListTest, OwnLeaveNotifiesThePlatformAndGoesHome) {
  ASSERT_NO_FATAL_FAILURE(logInChat());
  // The teacher is named as owner here, which makes the parent a plain member and so gives the
  // screen its leave button.
  cache(kMemberGroup, R"({"owner_list":[{"quil_lon_user_id":"ovt60002","name":"王老师"}],
                          "member_list":[{"quil_lon_user_id":"ovp20001","name":"林晓"}]})");
  auto screen = open(kMemberGroup);
  NotificationRecorder refresh({kReFreshHomeNotification});

  // Cancel first: nothing happens.
  ASSERT_TRUE(ui::testing::tap(screen->exitGroupButton));
  ASSERT_EQ(screen->askView.lock()->titleLable()->text(), "您确定要退出聊天组吗？");
  ASSERT_TRUE(ui::testing::tapButton(window, "取消"));
  // Draining before the check gives a leave that was wrongly queued the chance to show up in the
  // membership.
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(members(kMemberGroup), (std::vector<std::string>{"ovt60002", kParent}));

  ASSERT_TRUE(ui::testing::tap(screen->exitGroupButton));
  ASSERT_TRUE(ui::testing::tapButton(window, "确定"));
  // The leave, the notice and the way home run asynchronously one after another. The refresh
  // notification serves as the sign that the notice was accepted, and the drain then runs whatever
  // is still queued.
  ASSERT_TRUE(waitFor([&] { return !refresh.names.empty(); }));
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(members(kMemberGroup), std::vector<std::string>{"ovt60002"});
  // The last field is 0 when users leave by themselves; a removal by the owner sends 1.
  EXPECT_EQ(quitNotices(), std::vector<std::string>{"ovp20001|1200060009|0"});
  EXPECT_EQ(refresh.names.size(), 1u);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(nav->operations().back(), (ui::NavigationController::Operation{"popToRoot", true}));
  EXPECT_EQ(labels().back(), "o_vv8Em1Tl");
  EXPECT_EQ(svc::Analytics::shared().events().back().eventId, "m_GJ8yeWN6");
  // Both spinners are gone by now, so the history is searched for them. The one for leaving lies
  // over the screen's view, the one for the notice over the window.
  bool leavingHud = false, waitingHud = false;
  for (const auto& e : ui::testing::hudHistory()) {
    leavingHud |= e.action == "show" && e.detail == "退出群聊中" && e.view == screen->view().get();
    waitingHud |= e.action == "show" && e.detail == "请稍候..." && e.view == window.get();
  }
  EXPECT_TRUE(leavingHud);
  EXPECT_TRUE(waitingHud);
  EXPECT_FALSE(waitHud(window));
  EXPECT_FALSE(waitHud(screen->view()));
}

// Three ways for the IM leave to fail. In each of them the chain has to stop there: the error is
// shown over the screen, the app API hears nothing and the screen stays open.
TEST_F(NoClassMemberListTest, AFailedLeaveShowsTheErrorAndSendsNoNotice) {
  struct Case {
    const char* what;
    const char* group;
    bool readGroups;
    bool serverRefuses;
    const char* hint;  // the error's own description, over the screen
  };
  // Only the first case scripts a refusal. The other two follow from state: joined groups that
  // were never read, and the parent being the owner of the organisation group.
  const Case cases[] = {
      {"the server refuses", kMemberGroup, true, true, "User has no right for this operation."},
      {"groups not read yet (602)", kMemberGroup, false, false, "User has not joined the group."},
      {"the owner may not leave (603)", kOrgGroup, true, false,
       "User has no right for this operation."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Forgets the groups read by the case before; without it the "not read yet" case would still
    // know them and the leave would go through.
    QXClient::sharedClient().resetForTesting();
    ASSERT_NO_FATAL_FAILURE(logInChat(c.readGroups));
    if (c.serverRefuses)
      box->imSync().scriptMucStatus(1, pb::MUCBody_Operation_LEAVE);
    // hints() matches entries by the address of the view. An old entry could match a new view
    // placed at the same address, so the history is emptied before the screen is opened.
    ui::testing::clearHudHistory();
    auto screen = open(c.group);
    // Called directly, past the button and its dialog, so no reply has to be cached for the role.
    ChatHelper::shareInstance()->exitGroup(c.group, screen);
    ASSERT_TRUE(waitFor([&] { return !hints(screen->view()).empty(); }));
    // The hint alone doesn't end the test: a toast or a pop queued behind it would appear here and
    // fail the checks below.
    dispatch::RunLoop::main().drain();
    EXPECT_EQ(hints(screen->view()), std::vector<std::string>{c.hint});
    EXPECT_TRUE(hints(window).empty()) << "no toast on the window";
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_FALSE(waitHud(screen->view()));
  }
  EXPECT_EQ(box->appApi().log().count(kQuitPath), 0u);
  // Holds after all three cases: the parent is still in the group, just as SetUp() left it.
  EXPECT_EQ(members(kMemberGroup), (std::vector<std::string>{"ovt60002", kParent}));
}

TEST_F(NoClassMemberListTest, AFailedNoticeShowsItsTextAndTheLeaveStays) {
  ASSERT_NO_FATAL_FAILURE(logInChat());
  // Only the notice to the app API fails; the IM leave before it succeeds. The two are not one
  // transaction, so the parent is out of the group on the IM side although the screen stays and no
  // refresh is posted.
  box->appApi().script(kQuitPath, ScriptedReply::json(R"({"result":"error","message":"退群失败"})"));
  auto screen = open(kMemberGroup);
  NotificationRecorder refresh({kReFreshHomeNotification});
  ChatHelper::shareInstance()->exitGroup(kMemberGroup, screen);
  ASSERT_TRUE(waitFor([&] { return !toasts().empty(); }));
  EXPECT_EQ(toasts(), std::vector<std::string>{"退群失败"});
  // The failed notice is sent once and not repeated by itself.
  EXPECT_EQ(box->appApi().log().count(kQuitPath), 1u);
  EXPECT_EQ(members(kMemberGroup), std::vector<std::string>{"ovt60002"});
  EXPECT_TRUE(refresh.names.empty());
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_FALSE(waitHud(window));
}

// ---- the screen ----

TEST_F(NoClassMemberListTest, TheScreenByRole) {
  // A login is enough here. The role comes from comparing the signed-in user with the stored owner
  // list, and the ids g1 to g4 are not among the groups set up on the IM server.
  ASSERT_NO_FATAL_FAILURE(logInChat(false));
  struct Case {
    const char* what;
    const char* reply;  // nullptr: nothing stored
    bool owner;
    std::vector<int64_t> rows;  // per section
  };
  // A list that is empty or not stored gets no section at all, so the number of entries in `rows`
  // is also the expected number of sections.
  const Case cases[] = {
      {"owner", kOwnedReply, true, {1, 3}},
      {"member",
       R"({"owner_list":[{"quil_lon_user_id":"ovt60002","name":"王老师"}],
           "member_list":[{"quil_lon_user_id":"ovp20001","name":"林晓"}]})",
       false,
       {1, 1}},
      {"no owners: the members come first",
       R"({"owner_list":[],"member_list":[{"quil_lon_user_id":"ovp20001","name":"林晓"},
                                         {"quil_lon_user_id":"ovt60002","name":"王老师"}]})",
       false,
       {2}},
      {"nothing stored", nullptr, false, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string group = "g" + std::to_string(++n);
    if (c.reply)
      cache(group, c.reply);
    auto screen = open(group);
    EXPECT_EQ(screen->norTitleLabel->text(), "群成员");
    EXPECT_EQ(screen->isOwner, c.owner);
    EXPECT_EQ(static_cast<bool>(screen->editButton), c.owner);
    EXPECT_EQ(static_cast<bool>(screen->navigationItem().rightBarButtonItem()), c.owner);
    EXPECT_EQ(screen->exitGroupButton->isHidden(), c.owner);
    // An owner has only this button, centred: (375 - 150) / 2 = 112.5. A member has two of 165
    // points with 15 around them: 15 + 165 + 15 = 195 for this one, which ends at 360.
    EXPECT_EQ(screen->deleteAllChatMsgBtn->frame(),
              c.owner ? (ui::Rect{112.5, 625, 150, 35}) : (ui::Rect{195, 625, 165, 35}));
    if (!c.owner) {
      EXPECT_EQ(screen->exitGroupButton->frame(), (ui::Rect{15, 625, 165, 35}));
    }
    auto& table = *screen->myTableView;
    ASSERT_EQ(table.numberOfSections(), static_cast<int64_t>(c.rows.size()));
    if (!c.rows.empty()) {
      EXPECT_EQ(table.rectForFooterInSection(0).height(), 15);
    }
    // Edit mode comes before the row checks, because outside it no row shows a remove button and
    // the difference between owner and member rows would not appear.
    if (c.owner)
      tapEdit(*screen);
    // Badges in the first section only; remove buttons only on members in
    // edit mode.
    for (int64_t s = 0; s < static_cast<int64_t>(c.rows.size()); ++s) {
      EXPECT_EQ(table.numberOfRowsInSection(s), c.rows[static_cast<size_t>(s)]);
      for (int64_t r = 0; r < c.rows[static_cast<size_t>(s)]; ++r) {
        auto row = cell(*screen, s, r);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->managerImageView->isHidden(), s != 0);
        const bool removable = c.owner && s != 0;
        EXPECT_EQ(row->delBtn->isHidden(), !removable);
        // The hidden button also shrinks to no width, so the avatar moves left into its place
        // while keeping its own 45 points.
        EXPECT_EQ(row->delBtn->frame().width(), removable ? 21 : 0);
        // The tag holds the row alone, without the section; it stays unambiguous because the
        // button shows only in the member section.
        EXPECT_EQ(row->delBtn->tag(), r);
        EXPECT_EQ(row->groupImageView->frame().width(), 45);
        // The avatar may touch the button or overlap it by less than one point, but not more.
        EXPECT_GT(row->groupImageView->frame().minX(), row->delBtn->frame().maxX() - 1);
      }
    }
  }
}

TEST_F(NoClassMemberListTest, LongNamesStopShortOfTheRowEnd) {
  // Both long names have twenty characters, too wide for the row, so their labels end up at the
  // maximum width. The short one shows that a label otherwise fits its text.
  cache(kOrgGroup, R"({"owner_list":[{"quil_lon_user_id":"x","name":"一二三四五六七八九十一二三四五六七八九十"}],
                       "member_list":[{"quil_lon_user_id":"y","name":"一二三四五六七八九十一二三四五六七八九十"},
                                      {"quil_lon_user_id":"z","name":"短"}]})");
  auto screen = open(kOrgGroup);
  auto owner = cell(*screen, 0, 0), member = cell(*screen, 1, 0), shortName = cell(*screen, 1, 1);
  const double avatarRight = owner->groupImageView->frame().maxX();
  // The owner's row gives up 60 points more than a member's: the 10 point gap and the 50 point
  // badge checked below. The same avatar edge serves for both rows because the screen is not in
  // edit mode.
  EXPECT_EQ(owner->titleLabel->frame().width(), 375 - avatarRight - 30 - 60);
  EXPECT_EQ(member->titleLabel->frame().width(), 375 - avatarRight - 30);
  EXPECT_LT(shortName->titleLabel->frame().width(), 30);
  EXPECT_EQ(owner->titleLabel->font().pointSize(), 16);
  EXPECT_EQ(owner->managerImageView->frame().minX(), owner->titleLabel->frame().maxX() + 10);
  EXPECT_EQ(owner->managerImageView->frame().size, (ui::Size{50, 17}));
}

TEST_F(NoClassMemberListTest, TheOwnerRemovesMarkedMembersOnce) {
  ASSERT_NO_FATAL_FAILURE(logInChat());
  // The cached reply lists three members, but the sandbox group has only the first two of them, so
  // the third is added for its later removal to have something to remove.
  box->imModel().changeGroup(kOrgGroup, [](sandbox::ImGroup& g) { g.members.push_back("ovt60004"); });
  cache(kOrgGroup, kOwnedReply);
  auto screen = open(kOrgGroup);
  NotificationRecorder refresh({kReFreshHomeNotification});

  // "编辑" then "完成" without marks: no removal, no notice.
  tapEdit(*screen);
  EXPECT_EQ(screen->editButton->titleForState(ui::kControlStateNormal).value_or(""), "完成");
  EXPECT_TRUE(screen->isEditing);
  // Ending the editing without marks must not reach either server. The counts further down would
  // be one too high if it did: one kick after the first save, one notice.
  tapEdit(*screen);
  EXPECT_FALSE(screen->isEditing);
  EXPECT_EQ(screen->editButton->titleForState(ui::kControlStateNormal).value_or(""), "编辑");
  EXPECT_EQ(labels(), (std::vector<std::string>{"o_YqPBF6CA", "o_aJ4OqIgl"}));

  // A cancelled mark keeps the row.
  tapEdit(*screen);
  ASSERT_TRUE(ui::testing::tap(cell(*screen, 1, 0)->delBtn));
  ASSERT_TRUE(ui::testing::tapButton(window, "取消"));
  EXPECT_EQ(screen->myTableView->numberOfRowsInSection(1), 3);

  // Two marks: the rows go at once, the service hears of them on "完成".
  ASSERT_NO_FATAL_FAILURE(mark(*screen, 0));
  // Row 0 again, but now another person: the first mark moved 李老师 up, so ovt60002 and then
  // ovt60003 are marked.
  ASSERT_NO_FATAL_FAILURE(mark(*screen, 0));
  EXPECT_EQ(screen->myTableView->numberOfRowsInSection(1), 1);
  EXPECT_EQ(cell(*screen, 1, 0)->titleLabel->text(), "赵老师");
  EXPECT_TRUE(kicks().empty());
  tapEdit(*screen);
  // One operation carries both ids in the order they were marked. It is checked without waiting,
  // since the removal is finished by the time the tap returns.
  EXPECT_EQ(kicks(), (std::vector<std::vector<std::string>>{{"ovt60002", "ovt60003"}}));
  EXPECT_EQ(members(kOrgGroup), (std::vector<std::string>{kParent, "ovt60004"}));
  ASSERT_TRUE(waitFor([&] { return box->appApi().log().count(kQuitPath) == 1; }));
  // The request is logged before its reply has been handled, so the label has to be waited for
  // separately.
  ASSERT_TRUE(waitFor([&] { return labels().back() == "o_vv8Em1Tl"; }));
  EXPECT_EQ(quitNotices(), std::vector<std::string>{"ovt60002,ovt60003|1200060001|1"});
  // Unlike the parent's own leave, a removal keeps the owner on the screen and posts no refresh.
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_TRUE(refresh.names.empty());
  // The marks are dropped once the service has accepted them; otherwise the next save would send
  // ovt60002 and ovt60003 a second time.
  EXPECT_TRUE(screen->deleteUserArray.empty());

  // A second save sends only the new mark.
  tapEdit(*screen);
  ASSERT_NO_FATAL_FAILURE(mark(*screen, 0));
  tapEdit(*screen);
  ASSERT_TRUE(waitFor([&] { return box->appApi().log().count(kQuitPath) == 2; }));
  EXPECT_EQ(kicks().back(), std::vector<std::string>{"ovt60004"});
  EXPECT_EQ(quitNotices().back(), "ovt60004|1200060001|1");
  // The emptied member section stays, without rows.
  EXPECT_EQ(screen->myTableView->numberOfRowsInSection(1), 0);
}

TEST_F(NoClassMemberListTest, ARefusedRemovalKeepsTheMarksForTheNextSave) {
  // The login has to come before the change of owner below: the client reads the group while the
  // parent still owns it, and so sends the removal instead of stopping it on its own side.
  ASSERT_NO_FATAL_FAILURE(logInChat());
  cache(kOrgGroup, kOwnedReply);
  // The app API still names the parent as owner, the IM service no longer:
  // the client's record is out of date, so the server refuses.
  box->imModel().changeGroup(kOrgGroup, [](sandbox::ImGroup& g) { g.owner = "ovt60002"; });
  auto screen = open(kOrgGroup);
  tapEdit(*screen);
  // Row 1 of the cached reply is 李老师, ovt60003.
  ASSERT_NO_FATAL_FAILURE(mark(*screen, 1));
  tapEdit(*screen);
  EXPECT_EQ(hints(screen->view()),
            std::vector<std::string>{"User has no right for this operation."});
  EXPECT_TRUE(hints(window).empty());
  // The attempt is listed although it was refused, while the members on the server are unchanged.
  EXPECT_EQ(kicks(), (std::vector<std::vector<std::string>>{{"ovt60003"}}));
  EXPECT_EQ(members(kOrgGroup), (std::vector<std::string>{kParent, "ovt60002", "ovt60003"}));
  // The mark outlives the refusal, and so does the missing row: the table shows two of three
  // members although the group still has them. Edit mode ends all the same.
  EXPECT_EQ(screen->deleteUserArray, std::vector<std::string>{"ovt60003"});
  EXPECT_EQ(screen->myTableView->numberOfRowsInSection(1), 2);
  EXPECT_FALSE(screen->isEditing);
  EXPECT_EQ(screen->editButton->titleForState(ui::kControlStateNormal).value_or(""), "编辑");
  // Gives a notice that was wrongly queued the time to go out before the requests are counted.
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(box->appApi().log().count(kQuitPath), 0u);

  // Ownership back: the next "完成" sends the same mark.
  box->imModel().changeGroup(kOrgGroup, [](sandbox::ImGroup& g) { g.owner = kParent; });
  // Into edit mode and straight out again without a new mark, so whatever is sent can only be the
  // mark kept from the refused save.
  tapEdit(*screen);
  tapEdit(*screen);
  EXPECT_EQ(kicks().back(), std::vector<std::string>{"ovt60003"});
  ASSERT_TRUE(waitFor([&] { return box->appApi().log().count(kQuitPath) == 1; }));
  EXPECT_EQ(quitNotices(), std::vector<std::string>{"ovt60003|1200060001|1"});
  EXPECT_EQ(members(kOrgGroup), (std::vector<std::string>{kParent, "ovt60002"}));
}

// The owner's road from the organisation group's chat: the members button,
// "编辑", 张老师 marked and confirmed, "完成", back to the chat and the
// members again. A refused removal leaves the group's stored lists as they
// were (张老师 is listed again); an accepted one takes him out of them, so
// the list opened again no longer shows him.
TEST_F(NoClassMemberListTest, TheListOpenedAgainFromTheChatShowsWhatTheServiceAccepted) {
  ASSERT_NO_FATAL_FAILURE(logInChat());
  // The profiles as opening the group from the messages tab loads them.
  auto profiles = ChatUserProfileManage::shareInstance();
  // Fetched from the sandbox's app API and not written by hand, so that the stored lists can be
  // compared with a second fetch at the end.
  ChatHelper::shareInstance()->loadUserProfile(kOrgGroup, true);
  ASSERT_TRUE(
      waitFor([&] { return profiles->getUserProfilesFromLocal(kOrgGroup).isDictionary(); }));
  nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
  window->setRootViewController(nav);
  auto chat = ChatViewController::initWithConversationChatter(kOrgGroup, 1);
  ASSERT_TRUE(chat);
  chat->setTitle("三年级家委会");
  // Title and flags are set before view() is called, so the chat has them when its view loads.
  chat->isNoClassQubGroup = true;
  chat->quillonGroupSendAvailable = true;
  nav->pushViewController(chat, false);
  chat->view();
  dispatch::RunLoop::main().drain();

  // The member list from the chat's members button, and the names it shows.
  const auto openMembers = [&]() -> std::shared_ptr<NoClassMemberListViewController> {
    // EXPECT and not ASSERT, because the lambda returns a value and ASSERT works only in functions
    // returning void. Should another screen be on top after the tap, the cast gives null and the
    // caller asserts on it.
    EXPECT_EQ(nav->topViewController(), chat);
    auto button = chat->navigationItem().rightBarButtonItem();
    EXPECT_TRUE(button && ui::testing::tapBarButton(button));
    dispatch::RunLoop::main().drain();
    return std::dynamic_pointer_cast<NoClassMemberListViewController>(nav->topViewController());
  };
  // Runs through the sections in order into one flat list, so the owner's name comes before the
  // members'.
  const auto names = [](NoClassMemberListViewController& list) {
    std::vector<std::string> out;
    auto& table = *list.myTableView;
    for (int64_t s = 0; s < table.numberOfSections(); ++s)
      for (int64_t r = 0; r < table.numberOfRowsInSection(s); ++r)
        out.push_back(cell(list, s, r)->titleLabel->text());
    return out;
  };
  const std::vector<std::string> everyone = {"林晓", "张老师", "李老师"};

  struct Case {
    const char* what;
    bool refused;
    std::vector<std::string> listedAgain;
    std::vector<std::string> imMembers;
  };
  // The order matters: both cases expect the full list when they start. The refused one leaves it
  // whole, whereas the accepted one takes 张老师 out for good.
  const Case cases[] = {
      {"refused", true, everyone, {kParent, "ovt60002", "ovt60003"}},
      {"accepted", false, {"林晓", "李老师"}, {kParent, "ovt60003"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Refused: the IM service no longer names the parent as owner (the
    // client's record is out of date), so it turns the removal down.
    box->imModel().changeGroup(
        kOrgGroup, [&](sandbox::ImGroup& g) { g.owner = c.refused ? "ovt60002" : kParent; });
    ui::testing::clearHudHistory();
    auto list = openMembers();
    ASSERT_TRUE(list);
    ASSERT_EQ(names(*list), everyone);
    tapEdit(*list);
    ASSERT_NO_FATAL_FAILURE(mark(*list, 0));  // 张老师, the first member
    tapEdit(*list);
    // Kicks pile up over the two cases, so only the last one belongs to this round.
    EXPECT_EQ(kicks().back(), std::vector<std::string>{"ovt60002"});
    EXPECT_EQ(hints(list->view()).size(), c.refused ? 1u : 0u);
    // The same in both cases, because the row goes when it is marked, whatever the service answers
    // later. Only a list opened anew shows which answer came.
    EXPECT_EQ(names(*list), (std::vector<std::string>{"林晓", "李老师"}));
    dispatch::RunLoop::main().drain();

    ASSERT_TRUE(ui::testing::tapBack(nav));
    dispatch::RunLoop::main().drain();
    auto again = openMembers();
    ASSERT_TRUE(again);
    // A new screen reads the stored lists again, so this checks the store and not the rows the
    // closed screen had dropped.
    EXPECT_EQ(names(*again), c.listedAgain);
    EXPECT_EQ(members(kOrgGroup), c.imMembers);
    ASSERT_TRUE(ui::testing::tapBack(nav));
    dispatch::RunLoop::main().drain();
  }
  // The stored lists agree with the platform's own, fetched anew.
  const ns::Value kept = profiles->getUserProfilesFromLocal(kOrgGroup);
  profiles->saveUserProfilesToLocal(ns::Value::dict(), kOrgGroup);
  ChatHelper::shareInstance()->loadUserProfile(kOrgGroup, true);
  // Waits for entries and not for isDictionary(), which the empty dictionary just stored would
  // satisfy before the reply arrives.
  ASSERT_TRUE(waitFor([&] { return profiles->getUserProfilesFromLocal(kOrgGroup).count() > 0; }));
  EXPECT_EQ(profiles->getUserProfilesFromLocal(kOrgGroup)["member_list"], kept["member_list"]);
  EXPECT_EQ(profiles->getUserProfilesFromLocal(kOrgGroup)["owner_list"], kept["owner_list"]);
}

// The stored lists lose exactly the removed users, from whichever list holds
// them; other groups, unknown names and entries without ids stay.
TEST_F(NoClassMemberListTest, RemovedUsersLeaveEveryStoredListOfTheirGroupOnly) {
  auto profiles = ChatUserProfileManage::shareInstance();
  // Covers the awkward shapes at once: an id listed twice, an id stored as a number, an entry
  // without one, a plain string between the members, and a parent list that is no array.
  cache(kOrgGroup, R"({"result":"success",
      "owner_list":[{"quil_lon_user_id":"o1"}],
      "member_list":[{"quil_lon_user_id":"m1"},{"quil_lon_user_id":2},{"name":"no id"},
                     {"quil_lon_user_id":"m1"},"not a member"],
      "teacher_list":[{"quil_lon_user_id":"m1"}],"parent_list":{"quil_lon_user_id":"m1"}})");
  cache(kClassGroup, R"({"member_list":[{"quil_lon_user_id":"m1"}]})");
  profiles->removeUsersFromLocal(kOrgGroup, {"m1", "2", "nobody"});
  // Both m1 entries go, and the number 2 is matched by the text "2". The teacher list ends up
  // empty but keeps its key, and the dictionary under parent_list is left alone even though it
  // holds m1.
  EXPECT_EQ(profiles->getUserProfilesFromLocal(kOrgGroup), json(R"({"result":"success",
      "owner_list":[{"quil_lon_user_id":"o1"}],
      "member_list":[{"name":"no id"},"not a member"],
      "teacher_list":[],"parent_list":{"quil_lon_user_id":"m1"}})"));
  EXPECT_EQ(profiles->getUserProfilesFromLocal(kClassGroup),
            json(R"({"member_list":[{"quil_lon_user_id":"m1"}]})"));
  // Nothing stored for a group: nothing is made up.
  profiles->removeUsersFromLocal("g-none", {"m1"});
  // Nil and not an empty dictionary: a removal must not create an entry that looks like a stored
  // reply.
  EXPECT_TRUE(profiles->getUserProfilesFromLocal("g-none").isNil());
}

TEST_F(NoClassMemberListTest, ClearingAsksFirstAndSignOutsPop) {
  cache(kOrgGroup, kOwnedReply);
  auto screen = open(kOrgGroup);
  NotificationRecorder removed({kRemoveAllMessagesNotification});
  ASSERT_TRUE(ui::testing::tap(screen->deleteAllChatMsgBtn));
  EXPECT_EQ(screen->askView.lock()->titleLable()->text(), "确定删除本群的聊天记录？");
  ASSERT_TRUE(ui::testing::tapButton(window, "取消"));
  EXPECT_TRUE(removed.names.empty());
  // Called directly instead of through the button; it opens the same dialog, which then gets
  // confirmed.
  screen->clearAction();
  ASSERT_TRUE(ui::testing::tapButton(window, "确定"));
  ASSERT_EQ(removed.names.size(), 1u);
  EXPECT_EQ(removed.objects[0].stringValue(), kOrgGroup);
  // A single label after two dialogs, so the cancelled one recorded nothing.
  EXPECT_EQ(labels(), std::vector<std::string>{"class_chat_message_clear_click"});

  for (const char* name : {kLoginFromOtherDeviceNotification, kRemovedFromServerNotification}) {
    SCOPED_TRACE(name);
    // Opened anew in each round because the pop of the round before took the screen off. The
    // result isn't kept; the navigation controller holds the screen until it is popped.
    open(kOrgGroup);
    ov::postNotification(name);
    dispatch::RunLoop::main().drain();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
  }
}

}  // namespace
