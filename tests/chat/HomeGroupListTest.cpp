// The messages tab's class-group list against the sandbox's app API (and,
// for the conversation walk, the sandbox IM server through the real IM
// client): the request chain by sign-in state, the extra-tab counters, the
// rows and their badges, taps, the error bar and the notifications.

#include "chat/HomeGroupListView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "account/SignInHandOver.h"
#include "app/AppDelegate.h"
#include "app/GlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/SuperTabBarController.h"
#include "app/TUserModel.h"
#include "chat/ChatLoginManage.h"
#include "chat/ChatStyle.h"
#include "chat/HomeGroupListViewCell.h"
#include "chat/HomeViewController.h"
#include "chat/kit/QuilUIResource.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXConversation.h"
#include "im/client/QXOptions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/RefreshControl.h"
#include "platform/uikit/Screen.h"
#include "tests/chat/ChatFixture.h"

namespace {

using sandbox::ScriptedReply;

// The first four paths are listed in the order a signed-in parent with children requests them, and
// the tests compare the log with that order. The account path belongs to the login run, which goes
// on beside the chain, so it is kept out of those comparisons and counted separately.
constexpr const char* kCountsPath = "/v1/parent/qsv/ext_tab_latest.vpage";
constexpr const char* kClassPath = "/v1/parent/qsv/quillon_list.vpage";
constexpr const char* kTabsPath = "/v1/parent/qsv/ext_tab.vpage";
constexpr const char* kOrgPath = "/v1/parent/qsv/chatgroup/list.vpage";
constexpr const char* kAccountPath = "/v1/user/qsv/user_quillon.vpage";
constexpr const char* kSecondClassGroup = "1200040105";

class HomeGroupListTest : public ChatTest {
 protected:
  // Resetting the shared client leaves it without a chat manager, so the tests of this fixture run
  // the list without IM. The derived IM fixture relies on this clean start before it initialises
  // the client itself.
  void SetUp() override {
    ChatTest::SetUp();
    QXClient::sharedClient().resetForTesting();
    StartupSettings::reset();
  }
  void TearDown() override {
    // The list goes first, so that what the account steps and the drained main loop still deliver
    // meets no list of this test. The client and settings are shared by the whole process, and are
    // reset once that work has run out.
    list.reset();
    ChatLoginManage::shareInstance()->waitForAccountSteps();
    dispatch::RunLoop::main().drain();
    QXClient::sharedClient().resetForTesting();
    StartupSettings::reset();
    ChatTest::TearDown();
  }

  static double W() { return ui::Screen::main().bounds().width(); }

  // A list as the messages tab makes it, its refresh run to the end; the
  // app API paths it asked for (the login run's own request aside) in
  // order, and those the log held when the refresh indicator ended.
  void build() {
    // The height matters beyond this call: the table is expected to be 59 shorter than these 608.
    list = HomeGroupListView::create({0, 79, W(), 608});
    // Creating the list starts its first refresh, so no caller has to. Were it not running here,
    // the wait that follows would take an idle indicator for a finished refresh.
    ASSERT_TRUE(list->refreshHeader->isRefreshing());
    settle();
  }
  // Call this with a refresh already running. An empty `atEnd` means that the end has not been
  // seen yet, so a refresh that logs none of the four chain paths would never satisfy the wait.
  void settle() {
    atEnd.clear();
    ASSERT_TRUE(waitFor([&] {
      // The log is copied inside the polled condition, at the first moment the indicator is seen
      // at rest. Copying it after the wait and the drain could take in requests sent after the
      // indicator ended, and hide an indicator that stops too early.
      if (!list->refreshHeader->isRefreshing() && atEnd.empty())
        atEnd = listPaths();
      return !atEnd.empty();
    }));
    dispatch::RunLoop::main().drain();
  }
  // Reads the whole log since it was last cleared, in order and with repeats. A test that looks at
  // a second refresh or a second case therefore clears the log first.
  static std::vector<std::string> listPaths() {
    const std::set<std::string> chain{kCountsPath, kClassPath, kTabsPath, kOrgPath};
    std::vector<std::string> out;
    for (const auto& r : box->appApi().log().all())
      if (chain.count(r.path))
        out.push_back(r.path);
    return out;
  }
  static void script(const char* path, const std::string& body, bool sticky = false) {
    box->appApi().script(path, ScriptedReply::json(body), sticky);
  }

  // The titles of section 1's entries (group names, tab names, "title").
  std::vector<std::string> titles() const {
    // An entry adds one title for each of the three keys it has. The list's own not-joined row is
    // found by "title", the server's groups and tabs by the other two, so one vector shows the
    // order across the kinds.
    std::vector<std::string> out;
    for (const auto& e : list->dataArray.items()) {
      for (const char* key : {"quil_lon_group_name", "ext_tab_name", "title"})
        if (e.contains(key))
          out.push_back(e[key].description());
    }
    return out;
  }
  // The entry of the group with that id (nil when not listed).
  ns::Value entry(const std::string& groupId) const {
    // Ids are compared by their printed form, so a number and a string with the same digits match.
    // Callers tell a missing group by `isNil()` on the result.
    for (const auto& e : list->dataArray.items())
      if (e["quil_lon_group_id"].description() == groupId)
        return e;
    return {};
  }
  // Section 0 holds the error bar's single row, section 1 the entries of `dataArray`, so a row in
  // section 1 is also an index into that array.
  std::shared_ptr<ui::TableViewCell> cellAt(int64_t section, int64_t row) {
    return ui::testing::cellForRow(list->myTableView, {section, row});
  }
  // Null when the row is built from another cell class, as the not-joined row is. Callers assert
  // on the pointer before they read labels.
  std::shared_ptr<HomeGroupListViewCell> rowCell(int64_t row) {
    return std::dynamic_pointer_cast<HomeGroupListViewCell>(cellAt(1, row));
  }

  // Held by the fixture so that `TearDown` can release it before the shared state is reset, even
  // after a failed assertion.
  std::shared_ptr<HomeGroupListView> list;
  // The chain paths logged when the last settled refresh ended; `settle` empties and refills it.
  std::vector<std::string> atEnd;
};

// --- the request chain ---

TEST_F(HomeGroupListTest, TheChainFollowsTheSignInStateAndTheLoginRunsBesideIt) {
  // The cases build on each other, since `signIn` changes the one shared user and nothing restores
  // it between cases. The first step is empty because the fixture has already signed in a parent
  // with children, and the sign-out comes last.
  struct Case {
    const char* name;
    std::function<void()> signIn;
    std::vector<std::string> chain;
    bool login;
  };
  const std::vector<Case> cases{
      {"with children", [] {}, {kCountsPath, kClassPath, kTabsPath, kOrgPath}, true},
      {"without children",
       [] { signInDemoParent(ns::Value::array()); },
       {kCountsPath, kTabsPath, kOrgPath},
       true},
      {"signed out", [] { TUserModel::sharedUser()->logout(); }, {kCountsPath, kTabsPath}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before the sign-in step, so the counts below cover this case alone, the login run's
    // account request included.
    box->appApi().log().clear();
    c.signIn();
    build();
    // `listPaths` is read now, after the main loop was drained, and `atEnd` dates from the end of
    // the indicator. Both equal the chain only if no request was missing at the end and none came
    // later.
    EXPECT_EQ(listPaths(), c.chain);
    // The indicator ends with the chain's last answer, not before.
    EXPECT_EQ(atEnd, c.chain);
    // The login run is not tied to the chain's end, so its request is waited for. Signed out,
    // there must be none, and the count is taken directly.
    if (c.login) {
      EXPECT_TRUE(box->appApi().log().waitForCount(1, kAccountPath));
    } else {
      EXPECT_EQ(box->appApi().log().count(kAccountPath), 0u);
    }
    // The parameters of the list itself.
    EXPECT_EQ(box->appApi().log().last(kCountsPath)->param("time"), "(null)");
    // A signed-out parent sends no organisation request, so there is no log entry to inspect in
    // that case.
    if (auto org = box->appApi().log().last(kOrgPath)) {
      EXPECT_EQ(org->param("user_id"), "20001");
    }
    list.reset();
    ChatLoginManage::shareInstance()->waitForAccountSteps();
    // A successful counter reply saves its start time under this key. Left in place, it would be
    // sent by the next case, which expects "(null)" for a time never saved.
    ns::UserDefaults::standard()->removeObjectForKey(HomeGroupListView::kExtTabLatestKey);
  }
}

TEST_F(HomeGroupListTest, TheDemoFamilyListsItsClassGroupsTabsAndOrganisationGroup) {
  build();
  // Ten titles: two class groups, seven tabs and one organisation group, in that order. The order
  // is part of the check, as taps address entries by row.
  EXPECT_EQ(titles(), (std::vector<std::string>{"三年级2班", "一年级5班", "家长学堂", "作业动态",
                                                "系统通知", "我的订单", "意见反馈", "在线客服",
                                                "Orvanta", "三年级家委会"}));
  // This mark sets organisation groups apart from class groups once both sit in one array. The
  // cell needs it too: a marked group opens without the open flag.
  EXPECT_TRUE(entry(kOrgGroup)["organizationGroup"].boolValue());
  EXPECT_FALSE(entry(kClassGroup).contains("organizationGroup"));
  // Rows: the error bar's, then one per entry.
  EXPECT_EQ(list->myTableView->numberOfSections(), 2);
  // The error bar's row exists even while the bar is hidden; showing and hiding change its height,
  // not the number of rows.
  EXPECT_EQ(list->myTableView->numberOfRowsInSection(0), 1);
  EXPECT_EQ(list->myTableView->numberOfRowsInSection(1), 10);
  EXPECT_TRUE(toasts().empty()) << toasts().front();
}

// --- the extra-tab counters ---

TEST_F(HomeGroupListTest, CountsAddUpAndTheStartTimeIsSentNextTime) {
  auto defaults = ns::UserDefaults::standard();
  // A stored count of 4 meets a reply of 3 for the same type, so 7 proves that counts are added
  // and not replaced. Type 6 starts with no count set here and ends at 2.
  defaults->setInteger(4, "extTabMessageCount_5");
  // The wall clock is set before the list is created, because the time saved later is that of the
  // refresh. It is kept in milliseconds, and the odd 500 at the end would be lost if it were
  // rounded to seconds.
  dispatch::Clock::setWallTime(dispatch::Clock::WallTime(std::chrono::milliseconds(1765674000500)));
  script(kCountsPath,
         R"({"result":"success","ext_tab_latest_count":[
              {"ext_tab_message_type":5,"ext_tab_message_count":3,"ext_tab_message_show":true},
              {"ext_tab_message_type":6,"ext_tab_message_count":2,"ext_tab_message_show":false}]})");
  build();
  EXPECT_EQ(box->appApi().log().last(kCountsPath)->param("time"), "(null)");
  EXPECT_EQ(defaults->integerForKey("extTabMessageCount_5"), 7);
  EXPECT_TRUE(defaults->boolForKey("extTabMessageShow_5"));
  EXPECT_EQ(defaults->integerForKey("extTabMessageCount_6"), 2);
  EXPECT_FALSE(defaults->boolForKey("extTabMessageShow_6"));
  EXPECT_EQ(defaults->objectForKey("KEXT_TAB_LATEST").unsignedLongLongValue(), 1765674000500u);

  // The next refresh asks from that time; a reply without a list adds
  // nothing, and a failed one keeps the time too.
  for (const char* reply : {R"({"result":"success","ext_tab_latest_count":"none"})",
                            R"({"result":"error","message":"统计失败"})"}) {
    SCOPED_TRACE(reply);
    dispatch::Clock::setWallTime(
        dispatch::Clock::WallTime(std::chrono::milliseconds(1765675000000)));
    script(kCountsPath, reply);
    list->refreshHeader->beginRefreshing();
    settle();
    // Both passes send the first time: the first because the build saved it, the second because
    // the end of the first pass puts it back.
    EXPECT_EQ(box->appApi().log().last(kCountsPath)->param("time"), "1765674000500");
    EXPECT_EQ(defaults->integerForKey("extTabMessageCount_5"), 7);
    // The pass is told apart by the word "error" in the reply text, so a message added to the
    // successful reply must not contain it.
    const bool failed = std::string(reply).find("error") != std::string::npos;
    EXPECT_EQ(defaults->objectForKey("KEXT_TAB_LATEST").unsignedLongLongValue(),
              failed ? 1765674000500u : 1765675000000u);
    EXPECT_EQ(toasts().empty(), !failed);
    if (!failed) {
      // Back to the first time for the failing case.
      defaults->setObject(ns::Value(uint64_t{1765674000500}), "KEXT_TAB_LATEST");
    }
  }
}

// --- class groups, tabs and organisation groups ---

TEST_F(HomeGroupListTest, ClassGroupsShowOnlyWhenTheServerSaysSo) {
  // The group itself can be opened in all three cases, so a missing row can come only from the
  // list-wide show member.
  const std::string group =
      R"({"quil_lon_group_id":"1200040301","quil_lon_group_name":"三年级2班",)"
      R"("quil_lon_group_open_available":true})";
  struct Case {
    std::string show;  // the member as it appears in the reply ("" leaves it out)
    bool listed;
  };
  for (const Case& c : std::vector<Case>{{R"("quil_lon_group_list_show":true,)", true},
                                         {R"("quil_lon_group_list_show":false,)", false},
                                         {"", false}}) {
    SCOPED_TRACE(c.show);
    // The child has a class in each reply. Otherwise a not-joined row would join the list and
    // upset the counts of titles below.
    script(kClassPath, R"({"result":"success",)" + c.show +
                           R"("student_had_clazz":true,"quil_lon_group_list":[)" + group + "]}");
    build();
    // A missing show member counts as false. The group is still kept in `chatGroupList`, count 1,
    // and is left out only of the entries that become rows.
    EXPECT_EQ(list->isGrayLevelUser, c.listed);
    EXPECT_EQ(list->chatGroupList.count(), 1u);
    EXPECT_EQ(!entry(kClassGroup).isNil(), c.listed);
    // Tabs and the organisation group are listed either way.
    const auto t = titles();
    // With the group: 1 group, 7 tabs and 1 organisation group make 9. Without it 8 remain.
    EXPECT_EQ(t.size(), c.listed ? 9u : 8u);
    EXPECT_EQ(t.back(), "三年级家委会");
  }
}

TEST_F(HomeGroupListTest, AChildWithoutAClassGetsTheNotJoinedRowAndNoErrorBar) {
  struct Case {
    ns::Value child;
    std::string text;
  };
  // A child without a name leaves the name out, never "(null)".
  const std::vector<Case> cases{
      {ns::Value::dict({{"student_id", 30001}, {"real_name", "林小雨"}}),
       "林小雨未加入班级，\n请找老师申请加入吧"},
      {ns::Value::dict({{"student_id", 30001}}), "未加入班级，\n请找老师申请加入吧"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The row's text takes the name from the saved current child, not from the reply, so the child
    // has to be saved before the list is built.
    LocalGlobalUtils::saveCurrentChildren(c.child);
    script(kClassPath,
           R"({"result":"success","student_had_clazz":false,"quil_lon_group_list_show":true,)"
           R"("quil_lon_group_list":[]})");
    // Made by hand instead of through `build`, because the error bar has to be showing while the
    // first refresh is still under way. The reply that reports no class must then take it down.
    list = HomeGroupListView::create({0, 79, W(), 608});
    list->showGroupErrorView();
    settle();
    EXPECT_TRUE(list->groupErrorView->isHidden());
    EXPECT_EQ(list->groupErrorView->frame().height(), 0);
    ASSERT_FALSE(titles().empty());
    // The entry's title is a fixed text. The longer sentence with the child's name is put together
    // for the cell, which is why the two are checked separately.
    EXPECT_EQ(titles().front(), "未加入班级");
    auto cell = cellAt(1, 0);
    ASSERT_TRUE(cell);
    // A plain table cell, not the group cell: the row has no group or tab to show.
    EXPECT_FALSE(std::dynamic_pointer_cast<HomeGroupListViewCell>(cell));
    EXPECT_EQ(cell->textLabel()->text(), c.text);
    // Zero lines means no limit in UIKit terms, which the line break inside the text needs.
    EXPECT_EQ(cell->textLabel()->numberOfLines(), 0);
    EXPECT_EQ(cell->imageView()->image()->name(), "chat_group_unable");
    EXPECT_EQ(cell->selectionStyle, ui::TableViewCell::SelectionStyle::None);
    list.reset();
    ChatLoginManage::shareInstance()->waitForAccountSteps();
  }
}

TEST_F(HomeGroupListTest, ASignOutDuringTheChainStopsItsSignedInRequests) {
  // The requests after a sign-out would go without a session; the chain
  // ends there instead (a "900" reply would sign out the next parent).
  struct Case {
    const char* slowPath;
    std::vector<std::string> chain;
  };
  // Each case holds back one answer and expects no request after it. A chain that began signed in
  // stops even before the tabs, although a list that starts signed out does ask for them.
  const std::vector<Case> cases{
      {kCountsPath, {kCountsPath}},
      {kTabsPath, {kCountsPath, kClassPath, kTabsPath}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slowPath);
    // The case before ended signed out, so the parent is signed in again before the log is
    // cleared.
    signIn();
    box->appApi().log().clear();
    // The delay keeps the answer open long enough for the sign-out to fall between the request and
    // its reply.
    box->appApi().setFault(c.slowPath, sandbox::Fault{.delay = std::chrono::milliseconds(300)}, 1);
    list = HomeGroupListView::create({0, 79, W(), 608});
    // Waiting for the request to reach the log makes sure it went out signed in. Signing out
    // earlier would test the signed-out chain instead.
    ASSERT_TRUE(waitFor([&] { return box->appApi().log().count(c.slowPath) > 0; }));
    TUserModel::sharedUser()->logout();
    // The refresh must still come to its end: a chain that stopped but left the indicator spinning
    // would time out here.
    settle();
    EXPECT_EQ(listPaths(), c.chain);
    box->appApi().clearFaults();
    list.reset();
    ChatLoginManage::shareInstance()->waitForAccountSteps();
    ns::UserDefaults::standard()->removeObjectForKey(HomeGroupListView::kExtTabLatestKey);
  }
}

TEST_F(HomeGroupListTest, FailedRequestsTellTheUserAndTheChainGoesOn) {
  build();  // saves the demo tabs
  // Without this the four paths of the first build would stand in front of those of the failing
  // refresh.
  box->appApi().log().clear();
  for (const char* path : {kCountsPath, kClassPath, kTabsPath, kOrgPath})
    script(path, R"({"result":"error","message":"服务器繁忙"})");
  list->refreshHeader->beginRefreshing();
  settle();
  EXPECT_EQ(listPaths(), (std::vector<std::string>{kCountsPath, kClassPath, kTabsPath, kOrgPath}));
  // One toast for each failed request; the build before it must have shown none for the total to
  // be four.
  EXPECT_EQ(toasts().size(), 4u);
  // A failed class-group request counts as a joined class; the tabs come
  // from the saved list.
  EXPECT_TRUE(list->isJoinClass);
  // Just the seven tabs are left. The class and organisation groups of the first build are not
  // carried over when their requests fail.
  EXPECT_EQ(titles(), (std::vector<std::string>{"家长学堂", "作业动态", "系统通知", "我的订单",
                                                "意见反馈", "在线客服", "Orvanta"}));
}

TEST_F(HomeGroupListTest, RepliesOfTheWrongKindAddNothing) {
  // Three ways of being wrong: a string for the class list, a dictionary for the tab list, and an
  // organisation list whose first element is a bare string. The good element after that string
  // must still be listed.
  script(kClassPath,
         R"({"result":"success","student_had_clazz":true,"quil_lon_group_list_show":true,)"
         R"("quil_lon_group_list":"none"})");
  script(kTabsPath, R"({"result":"success","ext_tab_list":{"ext_tab_name":"x"}})");
  script(kOrgPath, R"({"result":"success","quil_lon_group_list":["1200060001",)"
                   R"({"quil_lon_group_id":"1200060001","quil_lon_group_name":"三年级家委会"}]})");
  build();
  EXPECT_EQ(list->chatGroupList.count(), 0u);
  EXPECT_EQ(titles(), std::vector<std::string>{"三年级家委会"});
  // Reloading makes the table work through the surviving entries, so a bad element that had
  // slipped in would show up as a table error.
  list->myTableView->reloadData();
  EXPECT_EQ(list->myTableView->lastError(), "");
}

TEST_F(HomeGroupListTest, OrganisationGroupsAreListedAlsoWithoutChildren) {
  signInDemoParent(ns::Value::array());
  build();
  EXPECT_EQ(titles().back(), "三年级家委会");
  EXPECT_TRUE(entry(kOrgGroup)["organizationGroup"].boolValue());
  EXPECT_TRUE(entry(kClassGroup).isNil());
  // No not-joined row without children.
  EXPECT_NE(titles().front(), "未加入班级");
  // With no class group and no not-joined row, the first row belongs to a tab and uses the group
  // cell.
  EXPECT_TRUE(std::dynamic_pointer_cast<HomeGroupListViewCell>(cellAt(1, 0)));
}

// --- cells ---

TEST_F(HomeGroupListTest, ExtraTabBadges) {
  auto defaults = ns::UserDefaults::standard();
  // `count` and `show` are what the defaults hold for the tab's message type; the rest is what the
  // badge must look like.
  struct Case {
    int64_t count;
    bool show;
    ui::Rect frame;
    std::string text;
    bool hidden;
  };
  // A numbered badge keeps its right edge at w - 34: 54 - 20 and 64 - 30 both give 34. So 100
  // widens the badge from 20 to 30 towards the left and shows "99+". Without `show` it is a
  // 9-point dot with no text.
  const double w = W();
  const std::vector<Case> cases{
      {99, true, {w - 54, 27, 20, 20}, "99", false},
      {100, true, {w - 64, 27, 30, 20}, "99+", false},
      {0, true, {w - 54, 27, 20, 20}, "0", true},
      {3, false, {w - 44, 33, 9, 9}, "", false},
      {0, false, {w - 44, 33, 9, 9}, "", true},
  };
  // One cell serves all cases, as a table reuses its cells. Each case therefore also proves that
  // text, frame and hidden state of the case before are overwritten.
  HomeGroupListViewCell cell;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + (c.show ? " shown" : " as a dot"));
    // The cell finds its count through the entry's message type, here the suffix 5. The entry
    // itself carries no count.
    defaults->setInteger(c.count, "extTabMessageCount_5");
    defaults->setBool(c.show, "extTabMessageShow_5");
    cell.setGroupDict(ns::Value::dict({{"ext_tab_type", 5},
                                       {"ext_tab_name", "在线客服"},
                                       {"ext_tab_ext_info", "工作日 9:00-18:00"},
                                       {"ext_tab_message_type", 5}}));
    EXPECT_EQ(cell.unreadLabel->frame(), c.frame);
    EXPECT_EQ(cell.unreadLabel->text(), c.text);
    // Zero hides the badge in both styles, though the numbered one still has "0" as its text.
    EXPECT_EQ(cell.unreadLabel->isHidden(), c.hidden);
    // Half of the badge's height: 10 for 20, 4.5 for 9, which keeps the ends round.
    EXPECT_EQ(cell.unreadLabel->layer().cornerRadius, c.show ? 10 : 4.5);
  }
  // The notices tab has its own placeholder.
  cell.setGroupDict(ns::Value::dict({{"ext_tab_type", 2}, {"ext_tab_name", "系统通知"}}));
  EXPECT_EQ(cell.iconImageView->image()->name(), "icon_message");
  cell.setGroupDict(ns::Value::dict({{"ext_tab_type", 3}, {"ext_tab_name", "我的订单"}}));
  EXPECT_EQ(cell.iconImageView->image()->name(), "icon_news");
}

TEST_F(HomeGroupListTest, GroupRowsOpenableLockedAndTheirTitlePlace) {
  // `openable` decides the title colour and the icon, `titleY` depends on whether there is a
  // second line, and `dot` on an unread count above zero.
  struct Case {
    ns::Value entry;
    bool openable;
    double titleY;
    const char* detailColour;
    bool dot;
  };
  const std::vector<Case> cases{
      {ns::Value::dict({{"quil_lon_group_id", "1200040301"},
                        {"quil_lon_group_name", "三年级2班"},
                        {"quil_lon_group_ext_info", "家长会通知"},
                        {"quil_lon_group_open_available", true},
                        {"quil_lon_group_unread", 2}}),
       true, 10, "83858a", true},
      // An organisation group opens without the open flag; a new server line
      // is orange.
      {ns::Value::dict({{"quil_lon_group_id", "1200060001"},
                        {"quil_lon_group_name", "三年级家委会"},
                        {"quil_lon_group_ext_info", "新的通知"},
                        {"quil_lon_group_ext_info_is_new", true},
                        {"organizationGroup", true}}),
       true, 10, "fa7547", false},
      // Locked: no open flag; no second line puts the title at 22.
      {ns::Value::dict({{"quil_lon_group_id", "1200040105"},
                        {"quil_lon_group_name", "一年级5班"},
                        {"quil_lon_group_ext_info", ns::Value::null()},
                        {"quil_lon_group_open_available", false},
                        {"quil_lon_group_unread", 0}}),
       false, 22, "83858a", false},
      // Without a legal id nothing opens.
      {ns::Value::dict({{"quil_lon_group_id", "(null)"},
                        {"quil_lon_group_name", "班群"},
                        {"quil_lon_group_ext_info", ""},
                        {"quil_lon_group_open_available", true}}),
       false, 22, "83858a", false},
  };
  // Reused across the cases, so the orange of the second case has to be set back to grey by the
  // third.
  HomeGroupListViewCell cell;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.description());
    cell.setGroupDict(c.entry);
    EXPECT_EQ(cell.titleLabel->text(), c.entry["quil_lon_group_name"].description());
    // The title sits at 10 when a second line stands below it, and at 22 when that line is null or
    // empty.
    EXPECT_EQ(cell.titleLabel->frame(), (ui::Rect{80, c.titleY, W() - 129, 30}));
    EXPECT_EQ(cell.titleLabel->textColor(), chat::hexColor(c.openable ? "3b3e47" : "83858a"));
    EXPECT_EQ(cell.iconImageView->image()->name(), c.openable ? "chat_group" : "chat_group_unable");
    EXPECT_EQ(cell.detailLabel->textColor(), chat::hexColor(c.detailColour));
    EXPECT_EQ(cell.unreadLabel->isHidden(), !c.dot);
    // Group rows show unread messages as a dot without a number; 2 unread give the same 9-point
    // frame that a tab without `show` has.
    EXPECT_EQ(cell.unreadLabel->frame(), (ui::Rect{W() - 44, 33, 9, 9}));
  }
  // An entry of neither kind leaves the cell as it was.
  cell.setGroupDict(ns::Value::dict({{"title", "未加入班级"}}));
  // "班群" is the title of the last case, so the cell must not have taken over the "title" of this
  // entry.
  EXPECT_EQ(cell.titleLabel->text(), "班群");
}

// --- taps ---

class TapRecorder : public HomeGroupListViewDelegate {
 public:
  // Keeps a tap together with the entry handed over at that moment, so later changes to the list's
  // data can be told from what the delegate received.
  struct Tap {
    int64_t section, row;
    ns::Value entry;
  };
  void groupListCellDidSelect(int64_t section, int64_t row, const ns::Value& dict) override {
    taps.push_back({section, row, dict});
  }
  std::vector<Tap> taps;
};

TEST_F(HomeGroupListTest, ATapHandsOverTheTappedRowsOwnEntry) {
  // The "%s" is replaced by hand below and is no printf format. Both variants list the group, so
  // only its row differs.
  const std::string classReply =
      R"({"result":"success","quil_lon_group_list_show":true,"student_had_clazz":%s,)"
      R"("quil_lon_group_list":[{"quil_lon_group_id":"1200040301","quil_lon_group_name":"三年级2班",)"
      R"("quil_lon_group_ext_info":"新学期通知","quil_lon_group_ext_info_is_new":true,)"
      R"("quil_lon_group_open_available":true}]})";
  // The list holds its delegate weakly, so the test has to own the recorder for as long as taps
  // are expected.
  auto recorder = std::make_shared<TapRecorder>();
  for (bool joined : {true, false}) {
    SCOPED_TRACE(joined ? "joined" : "with the not-joined row");
    std::string reply = classReply;
    // The 2 is the length of "%s".
    reply.replace(reply.find("%s"), 2, joined ? "true" : "false");
    script(kClassPath, reply);
    build();
    list->setDelegate(recorder);
    recorder->taps.clear();
    // The not-joined row takes row 0 and moves the group to row 1. An index that ignored this
    // would hand over the wrong entry, which is what the second variant would catch.
    const int64_t groupRow = joined ? 0 : 1;
    // A live field of the conversation walk stays in the entry handed over.
    ns::Value live = list->dataArray.at(groupRow);
    // The edited value is written back with `setAt`. It stands for what the conversation walk
    // stores, as no IM client runs in this test.
    live.set("quil_lon_group_unread", 4);
    list->dataArray.setAt(groupRow, live);

    // The not-joined row and the error bar's row open nothing.
    if (!joined)
      ui::testing::selectRow(list->myTableView, {1, 0});
    ui::testing::selectRow(list->myTableView, {0, 0});
    EXPECT_TRUE(recorder->taps.empty());

    ASSERT_TRUE(ui::testing::selectRow(list->myTableView, {1, groupRow}));
    // The neighbouring row as well: a list that handed over the same entry for whatever row was
    // tapped would pass with one tap.
    ASSERT_TRUE(ui::testing::selectRow(list->myTableView, {1, groupRow + 1}));
    ASSERT_EQ(recorder->taps.size(), 2u);
    EXPECT_EQ(recorder->taps[0].section, 1);
    EXPECT_EQ(recorder->taps[0].row, groupRow);
    EXPECT_EQ(recorder->taps[0].entry["quil_lon_group_id"], ns::Value("1200040301"));
    EXPECT_EQ(recorder->taps[0].entry["quil_lon_group_unread"], ns::Value(4));
    // The first tab follows the group in either layout.
    EXPECT_EQ(recorder->taps[1].entry["ext_tab_name"], ns::Value("家长学堂"));
    // The tapped group's server line is no longer new.
    EXPECT_FALSE(list->dataArray.at(groupRow)["quil_lon_group_ext_info_is_new"].boolValue());
    // The tap changes the new-line flag of the stored entry and leaves the unread count as it was,
    // so the entry is not replaced by the server's original.
    EXPECT_EQ(list->dataArray.at(groupRow)["quil_lon_group_unread"], ns::Value(4));
    list.reset();
  }
}

// --- error bar and table height ---

TEST_F(HomeGroupListTest, TheErrorBarShowsAndHidesAndTheTableLeavesRoomForTheTabBar) {
  build();
  // 608 - 59 leaves 549. The 59 are the room for the tab bar.
  EXPECT_EQ(list->myTableView->frame(), (ui::Rect{0, 0, W(), 608 - 59}));
  EXPECT_EQ(list->myTableView->rectForRowAtIndexPath({0, 0}).height(), 0);
  // The bar may not have been made before it is first shown, so a null view passes as hidden.
  EXPECT_TRUE(!list->groupErrorView || list->groupErrorView->isHidden());

  list->showGroupErrorView();
  EXPECT_FALSE(list->groupErrorView->isHidden());
  EXPECT_EQ(list->groupErrorView->frame(), (ui::Rect{0, 0, W(), 50}));
  // The bar occupies the table's first row. Opening that row to 50 pushes the entries down, while
  // the table's own frame stays the same.
  EXPECT_EQ(list->myTableView->rectForRowAtIndexPath({0, 0}).height(), 50);
  EXPECT_EQ(list->groupErrorLabel->text(), "班群连接失败，请稍后重试");
  EXPECT_EQ(list->groupErrorLabel->frame(), (ui::Rect{15, 0, W() - 80, 50}));
  // 12.5 centres the 25-point button in the 50-point bar, and 70 - 55 leaves a margin of 15 on the
  // right.
  EXPECT_EQ(list->tryButton->frame(), (ui::Rect{W() - 70, 12.5, 55, 25}));
  EXPECT_EQ(list->tryButton->currentTitle(), std::optional<std::string>("重试"));
  ASSERT_TRUE(list->tryButton->titleLabel()->attributedText());
  EXPECT_EQ(list->tryButton->titleLabel()->attributedText()->attributesAt(0).underline, true);
  // Looks for the text inside the cell, since correct frames on the view alone do not show that
  // the bar was put into the row.
  EXPECT_TRUE(ui::testing::firstByText(cellAt(0, 0), "班群连接失败，请稍后重试"));
  EXPECT_EQ(list->myTableView->frame().height(), 608 - 59);

  list->hideGroupErrorView();
  EXPECT_TRUE(list->groupErrorView->isHidden());
  EXPECT_EQ(list->myTableView->rectForRowAtIndexPath({0, 0}).height(), 0);
}

TEST_F(HomeGroupListTest, TheRetryHudGoesWhenTheLoginRunEndsEvenWithoutAnOutcome) {
  build();
  list->showGroupErrorView();
  // Empties the record so that a HUD from the first refresh cannot stand in for the one the retry
  // button shows.
  ui::testing::clearHudHistory();
  // The account request fails, so the run ends before there is a login to succeed or fail. The HUD
  // must not depend on either outcome being reported.
  box->appApi().script(kAccountPath,
                       ScriptedReply::json(R"({"result":"error","message":"无账号"})"));
  ASSERT_TRUE(ui::testing::tap(list->tryButton));
  // Matches this list as well as the action, because the history may also hold HUDs shown on other
  // views, such as the toast about the error.
  auto onList = [&](const char* action) {
    for (const auto& e : ui::testing::hudHistory())
      if (e.view == list.get() && e.action == action)
        return true;
    return false;
  };
  // The HUD has to be up as soon as the tap returns; its removal follows the server's answer and
  // is waited for.
  EXPECT_TRUE(onList("show"));
  ASSERT_TRUE(waitFor([&] { return onList("hide"); }));
  const auto shown = toasts();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "无账号"), shown.end());
}

// --- notifications and the refresh ---

TEST_F(HomeGroupListTest, RefreshNotificationsStartOneRefreshAtATime) {
  // Not `build`, which would wait for the end: the notifications below have to arrive while this
  // refresh is running.
  list = HomeGroupListView::create({0, 79, W(), 608});
  // While the first refresh runs, asking again starts nothing.
  for (const char* name : {kReFreshHomeNotification, kRemovedFromGroupNotification, kAddChildNoti})
    ns::NotificationCenter::defaultCenter().post(name);
  settle();
  // One request for the refresh begun at creation; the three posts neither started another nor
  // left one waiting for its end.
  EXPECT_EQ(box->appApi().log().count(kCountsPath), 1u);
  for (const char* name :
       {kReFreshHomeNotification, kRemovedFromGroupNotification, kAddChildNoti}) {
    SCOPED_TRACE(name);
    const size_t before = box->appApi().log().count(kCountsPath);
    ns::NotificationCenter::defaultCenter().post(name);
    // Checked straight after the post, without running the loop, so the refresh has to begin
    // within the notification itself. It also meets the precondition of `settle`.
    EXPECT_TRUE(list->refreshHeader->isRefreshing());
    settle();
    EXPECT_EQ(box->appApi().log().count(kCountsPath), before + 1);
  }
  // A drag past the header refreshes too.
  ASSERT_TRUE(ui::testing::dragToTop(*list->myTableView));
  EXPECT_TRUE(list->refreshHeader->isRefreshing());
  settle();
  // One from creation, three from the notifications and one from the drag.
  EXPECT_EQ(box->appApi().log().count(kCountsPath), 5u);
  // Still ten entries after five refreshes: the data is rebuilt each time and not appended to.
  EXPECT_EQ(titles().size(), 10u);
}

TEST_F(HomeGroupListTest, WithoutAnImClientNothingIsTrackedAndNothingBreaks) {
  // The premise of the test, left behind by the client reset in `SetUp`.
  ASSERT_FALSE(QXClient::sharedClient().chatManager());
  build();
  // The notification and the direct update both lead to work on conversations, and both have to
  // cope with a missing chat manager.
  ns::NotificationCenter::defaultCenter().post(kHaveNewMessageListClickNotification);
  list->updateGroupList();
  const auto recorded = labels();
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "class_chat_all"), 0);
  // An empty string and not nil: the demo group has no server line, and without conversations
  // nothing is written over it.
  EXPECT_EQ(entry(kClassGroup)["quil_lon_group_ext_info"], ns::Value(""));
  EXPECT_TRUE(rowCell(0));
}

// --- the messages tab ---

TEST_F(HomeGroupListTest, TheMessagesTabHostsTheListAndAnswersTheLoginRuns) {
  auto tab = std::make_shared<HomeViewController>();
  // The tab has its list as soon as it is the root of the window, without a further step from the
  // test.
  window->setRootViewController(std::make_shared<ui::NavigationController>(tab));
  ASSERT_TRUE(tab->groupListView);
  // The fixture's helpers work on `list`, so the tab's own list is put there; `settle` then waits
  // for the refresh that the tab's list began.
  list = tab->groupListView;
  const ui::Rect b = tab->view()->bounds();
  EXPECT_EQ(list->frame(), (ui::Rect{0, 79, b.width(), b.height() - 59}));
  // Both links are needed: the list reports taps to the tab, and the login manager reports the
  // outcome of its runs to it.
  EXPECT_EQ(list->delegate().lock(), tab);
  EXPECT_EQ(ChatLoginManage::shareInstance()->delegate(), tab);
  settle();
  // The refresh's login run fails without an IM client: the bar shows.
  ChatLoginManage::shareInstance()->waitForAccountSteps();
  ASSERT_TRUE(waitFor([&] { return !list->groupErrorView->isHidden(); }));

  // A HUD is put up by hand before each outcome to stand for the one a retry leaves. Failure has
  // to remove it and keep the bar; success has to remove both.
  GlobalUtils::showMessageToView("加载中", list);
  tab->loginQuillonFailed();
  EXPECT_FALSE(list->groupErrorView->isHidden());
  EXPECT_TRUE(ui::testing::findAll<ui::ProgressHUD>(list).empty());
  GlobalUtils::showMessageToView("加载中", list);
  tab->loginQuillonSuccess();
  EXPECT_TRUE(list->groupErrorView->isHidden());
  EXPECT_TRUE(ui::testing::findAll<ui::ProgressHUD>(list).empty());
  // The manager is shared by the whole process, so it must not keep this test's tab as its
  // delegate.
  ChatLoginManage::shareInstance()->setDelegate({});
}

// --- the conversation walk, over the sandbox IM server ---

class HomeGroupListImTest : public HomeGroupListTest {
 protected:
  void SetUp() override {
    // Goes first because it resets the shared client; run later, it would undo the initialisation
    // and login below.
    HomeGroupListTest::SetUp();
    auto options = QXOptions::optionsWithAppkey(StartupSettings::kIMAppKeyProduction);
    // Sends the client to the sandbox for its server addresses, and has to be set before the
    // client is initialised with these options.
    options->setServerListUrl(box->imRest().serverListUrl());
    options->setSortMessageByServerTime(true);
    auto& client = QXClient::sharedClient();
    // The client's calls return an error if there is one, so a false result means success, here
    // and for the login.
    ASSERT_FALSE(client.initializeSDKWithOptions(options));
    ASSERT_FALSE(client.loginWithUsername("ovp20001", "ov20001im"));
    // The demo messages are stored before the list lists conversations:
    // sixteen in the class group, the latest a file, one in the second.
    ASSERT_TRUE(waitFor([&] {
      return unread(kClassGroup) == 16 && unread(kSecondClassGroup) == 1;
    })) << unread(kClassGroup);
    build();
    // The end of the refresh says nothing about the conversation walk, so its result is awaited
    // too. Each test then starts from a known second line, made of the unread prefix and the text
    // for the latest message.
    ASSERT_TRUE(waitFor([&] {
      return line(kClassGroup) == "[有16条新消息]" + kit("message.file1");
    })) << line(kClassGroup);
  }

  static std::string kit(const char* key) { return QuilUIResource::localizedString(key); }
  static std::shared_ptr<QXConversation> conversation(const std::string& id) {
    return QXClient::sharedClient().chatManager()->getConversation(id, 1, false);
  }
  // -1 stands for a conversation that is not there yet, so that waiting for a count of zero would
  // not pass before it exists.
  static int64_t unread(const std::string& id) {
    auto c = conversation(id);
    return c ? c->unreadMessagesCount() : -1;
  }
  // Reads the stored entry, not the cell. Tests that care about the display look at the row's
  // labels as well.
  std::string line(const std::string& id) const {
    return entry(id)["quil_lon_group_ext_info"].description();
  }
  // One message (im.json's form) from the class teacher into the group.
  static void deliver(const std::string& group, const std::string& fields) {
    // `fields` is the inside of a JSON object, without its outer braces. The result of 1 confirms
    // that the message was accepted, so a typing error in a case fails here and not as a timeout
    // later.
    ASSERT_EQ(box->deliverIm(R"([{"group":")" + group + R"(","from":"ovt60001",)" + fields + "}]"),
              1);
  }
};

TEST_F(HomeGroupListImTest, SecondLinesFollowTheLatestMessage) {
  // `base` is the second line without its unread prefix, which the loop adds.
  struct Case {
    std::string fields;
    std::string base;
  };
  const std::vector<Case> cases{
      {R"("type":"text","text":"明天春游")", "明天春游"},
      {R"("type":"text","text":"作业","ext":{"ov_message_type":"MESSAGE_HOMEWORK"})", "[在线作业]"},
      // The message kind decides whatever the UI kind says.
      {R"("type":"text","text":"通知","ext":{"ov_message_type":"MESSAGE_NOTIFY",)"
       R"("ov_message_ui_type":"type_check_hw"})",
       "[老师通知]"},
      {R"("type":"text","text":"推荐","ext":{"ov_message_type":"MESSAGE_RECOMMEND_RADIO"})",
       "[语音推荐]"},
      {R"("type":"image","name":"s.png","width":8,"height":8,"ext":{"ov_message_ui_type":"type_share"})",
       "[作业共享]"},
      {R"("type":"image","name":"p.png","width":8,"height":8)", kit("message.image1")},
      {R"("type":"voice","name":"v.mp3","duration":1)", "[语音]"},
      {R"("type":"video","name":"c.mp4","duration":2,"width":8,"height":8)", kit("message.video1")},
      {R"("type":"location","latitude":39.9,"longitude":116.3,"address":"学校")",
       kit("message.location1")},
      {R"("type":"text","text":"太棒了[微笑]")", "太棒了\U0001F60A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    // Sets the count back to zero, so each case ends with one unread message and the prefix for 1,
    // however many went before.
    conversation(kClassGroup)->markAllMessagesAsRead();
    deliver(kClassGroup, c.fields);
    EXPECT_TRUE(waitFor([&] { return line(kClassGroup) == "[有1条新消息]" + c.base; }))
        << line(kClassGroup);
    EXPECT_EQ(entry(kClassGroup)["quil_lon_group_unread"], ns::Value(1));
  }
  // Guards the cases above: if a lookup merely returned its key, both sides of the image case
  // could agree on "message.image1" without a real text.
  EXPECT_NE(kit("message.image1"), "message.image1");

  // Two unread messages, then none: the prefix comes and goes.
  conversation(kClassGroup)->markAllMessagesAsRead();
  // Two messages in a row: the prefix counts both, the text comes from the second.
  deliver(kClassGroup, R"("type":"text","text":"第一条")");
  deliver(kClassGroup, R"("type":"text","text":"下午三点开会")");
  EXPECT_TRUE(waitFor([&] { return line(kClassGroup) == "[有2条新消息]下午三点开会"; }))
      << line(kClassGroup);
  conversation(kClassGroup)->markAllMessagesAsRead();
  // Asks for the walk directly, so the line can be checked at once without waiting for the client
  // to report the change.
  list->updateGroupList();
  EXPECT_EQ(line(kClassGroup), "下午三点开会");
  EXPECT_EQ(entry(kClassGroup)["quil_lon_group_unread"], ns::Value(0));
  auto cell = rowCell(0);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->detailLabel->text(), "下午三点开会");
  EXPECT_TRUE(cell->unreadLabel->isHidden());
}

TEST_F(HomeGroupListImTest, ANewServerLineStaysOrangeUntilTheRowIsTapped) {
  // The demo lists the second class group with a new server line.
  const std::string server = "班主任发布了新学期分班通知";
  // The second class group follows the first in the demo's reply; the assertion below catches a
  // change in that order before a wrong row is tapped.
  const int64_t row = 1;
  ASSERT_EQ(list->dataArray.at(row)["quil_lon_group_id"], ns::Value(kSecondClassGroup));
  for (int i = 0; i < 2; ++i)
    deliver(kSecondClassGroup, R"("type":"text","text":"收到")");
  ASSERT_TRUE(waitFor([&] { return unread(kSecondClassGroup) == 3; }));
  // The entry's own count shows that the walk has taken in the new messages. Checking the line
  // before that would pass simply because nothing had been updated yet.
  ASSERT_TRUE(
      waitFor([&] { return entry(kSecondClassGroup)["quil_lon_group_unread"] == ns::Value(3); }));
  // While the server's line is new, the walk updates the unread count but leaves the text alone.
  EXPECT_EQ(line(kSecondClassGroup), server);
  EXPECT_EQ(rowCell(row)->detailLabel->textColor(), chat::hexColor("fa7547"));
  EXPECT_FALSE(rowCell(row)->unreadLabel->isHidden());

  // The tap clears the new-line flag, which frees the line for the next walk. It marks no message
  // as read: the three from before and the one sent next make the 4 expected below.
  ASSERT_TRUE(ui::testing::selectRow(list->myTableView, {1, row}));
  deliver(kSecondClassGroup, R"("type":"text","text":"好的")");
  EXPECT_TRUE(waitFor([&] { return line(kSecondClassGroup) == "[有4条新消息]好的"; }))
      << line(kSecondClassGroup);
  // Grey again, the colour of a line that is not new.
  EXPECT_EQ(rowCell(row)->detailLabel->textColor(), chat::hexColor("83858a"));
}

TEST_F(HomeGroupListImTest, TheTotalUnreadIsRecordedOnlyAboveZero) {
  // Counts instead of looking for presence, because the second half has to show that no further
  // record was added.
  auto recordedAll = [] {
    const auto l = labels();
    return std::count(l.begin(), l.end(), "class_chat_all");
  };
  // Drops what sign-in and the first refresh recorded, so the count starts from zero.
  svc::Analytics::shared().reset();
  ns::NotificationCenter::defaultCenter().post(kHaveNewMessageListClickNotification);
  EXPECT_EQ(recordedAll(), 1);
  // The total may include conversations besides the two class groups, so each one is marked as
  // read before the second post.
  for (const auto& c : QXClient::sharedClient().chatManager()->getAllConversations())
    c->markAllMessagesAsRead();
  ns::NotificationCenter::defaultCenter().post(kHaveNewMessageListClickNotification);
  // Still the one record from before: a total of zero adds none.
  EXPECT_EQ(recordedAll(), 1);
}

}  // namespace
