/*
 * Drives the parent's account tab, from its texts and rows to avatar upload, against a sandbox API
 * server reached over real HTTP. A typical test stores a session with signInWith, opens the tab
 * with openTab, acts on its views through the UI testing helpers, then checks the navigation
 * stack, the HUD log, the analytics records or the server's request log. The session has to be
 * stored before the tab opens, because the tab reads it while loading. Timers run on a virtual
 * clock moved by advance, while network answers arrive through the main run loop, so tests wait
 * for those by condition.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "account/AddChildViewController.h"
#include "account/ChildrenModel.h"
#include "account/InnerLoginViewController.h"
#include "account/ResetChildPwdController.h"
#include "account/UserCenterSelectIdentityViewController.h"
#include "app/AppHooks.h"
#include "app/LocalGlobalUtils.h"
#include "app/TVorClick.h"
#include "kit/Additions/DataAdditions.h"
#include "platform/av/Authorization.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/HttpSession.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/HudLog.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Testing.h"
#include "tests/support/BuildPaths.h"
#include "tests/web/WebScreenFixture.h"
#include "tools/sandbox/AppApiServer.h"
#include "tools/sandbox/DemoImage.h"
#include "web/MyOrderWebController.h"
#include "web/MywebViewController.h"
#include "web/NotiWebviewController.h"
#include "web/SettingViewController.h"
#include "web/UserCenterViewController.h"

namespace {

constexpr const char* kDemoPhone = "13800000000";
constexpr const char* kUploadPath = "v2/parent/uploadavatar.vpage";

// Leaves the "call_name" key out altogether for a nil callName, so a missing key can be tested
// apart from an empty or unusable value such as "" or "(null)".
ns::Value child(int64_t id, const std::string& name, const ns::Value& callName) {
  ns::Value c = ns::Value::dict({{"student_id", id}, {"real_name", name}});
  if (!callName.isNil())
    c.set("call_name", callName);
  return c;
}

// Adds to the web fixture the demo parent's session, the opened tab, and readers for its rows, its
// analytics records and its HUD messages.
class UserCenterTest : public WebScreenTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it points the web and API bases at the sandbox servers
    // that the tab will call.
    WebScreenTest::SetUp();
    InnerLoginViewController::installFrameLink();
    // The lambda reads `window` when the hook is called, not now, so a window created later in the
    // test is still found.
    AppHooks::setAppWindow([this] { return window; });
    // Permissions and the HUD log outlive a single screen. Resetting them here and again in
    // TearDown keeps a denied camera from one test out of the next.
    av::Authorization::reset();
    ui::HudLog::clear();
  }
  void TearDown() override {
    av::Authorization::reset();
    WebScreenTest::TearDown();
  }

  // The demo parent's session with these children (nil: no "students").
  static void signInWith(const ns::Value& students, const std::string& mobile = kDemoPhone) {
    // The session key is derived from kDemoPhone whatever `mobile` says, so the displayed number
    // can be varied without changing whose session it is.
    ns::Value info = ns::Value::dict(
        {{"user_id", 20001},
         {"user_mobile", mobile},
         {"session_key", sandbox::AppApiServer::sessionKeyFor(kDemoPhone)}});
    // Without the "students" key the tab takes the parent for one with no children (loginStatus
    // 1); with two children it is loginStatus 0.
    if (!students.isNil())
      info.set("students", students);
    TUserModel::sharedUser()->setUserInfo(info);
  }
  static ns::Value twoChildren() {
    return ns::Value::array({child(30001, "林小雨", "妈妈"), child(30002, "林小山", ns::Value())});
  }

  // The tab as the root of its navigation stack in the window (it appears).
  std::shared_ptr<UserCenterViewController> openTab() {
    // Taken before the tab exists, so that whatever the tab fetches while loading and appearing
    // counts as begun after the mark.
    opened_ = ns::HttpSession::transferMark();
    auto tab = std::make_shared<UserCenterViewController>();
    nav = showInNavigation(tab);
    tab->view();
    return tab;
  }
  // Waits for the user-info refresh the appearance started and for its
  // answer (and all else the tab fetched) to have been taken in.
  void waitForUserInfo(size_t n = 1) {
    // The request must have reached the server before pending transfers are checked; otherwise a
    // refresh not yet begun would look like one already answered. `n` counts the requests logged
    // since the log was last cleared, not those made since this call. A failed ASSERT leaves this
    // helper but not the test that called it.
    ASSERT_TRUE(box->appApi().log().waitForCount(n, "v1/parent/getUserInfo.vpage"));
    ASSERT_TRUE(answered(opened_));
  }
  // Whether every transfer begun since `mark` has had its answer run.
  static bool answered(uint64_t mark) {
    // Spins the main loop, since answers are delivered on it. The result is false if the wait runs
    // out first, so callers should assert it.
    return dispatch::RunLoop::main().runUntil(
        [mark] { return !ns::HttpSession::transfersPendingSince(mark); });
  }
  // The transfer mark of the latest openTab, used by waitForUserInfo.
  uint64_t opened_ = 0;

  // Row counts by section, in order: {1, 2, 2, 2} means one row in section 0 and two in each of
  // the other three.
  static std::vector<int64_t> rows(UserCenterViewController& tab) {
    std::vector<int64_t> out;
    for (int64_t s = 0; s < tab.UCTableView->numberOfSections(); ++s)
      out.push_back(tab.UCTableView->numberOfRowsInSection(s));
    return out;
  }
  static std::string rowText(UserCenterViewController& tab, int64_t section, int64_t row) {
    // Note the argument order: forRow takes the row first and the section second, the reverse of
    // this helper's own parameters.
    auto cell = ui::testing::cellForRow(tab.UCTableView, ui::IndexPath::forRow(row, section));
    if (!cell)
      return "<no cell>";
    // Takes the first label found in the cell, so a cell with several labels is judged by that
    // one. "<no cell>" keeps a missing row distinct from a row without a label, which gives "".
    auto labels = ui::testing::findAll<ui::Label>(cell);
    return labels.empty() ? "" : labels.front()->text();
  }
  // Module/op of the analytics records stored since the last call.
  std::vector<std::string> newEvents() {
    std::vector<std::string> out;
    const ns::Value logs = TVorClick::norLogs();
    // seenEvents is a cursor into the stored records. With 3 seen and 5 stored, records 3 and 4
    // are returned and the cursor moves to 5. Calling this and dropping the result therefore sets
    // a starting point for the next check.
    for (size_t i = seenEvents; i < logs.count(); ++i)
      out.push_back(logs.at(i)["module"].description() + "/" + logs.at(i)["op"].description());
    seenEvents = logs.count();
    return out;
  }
  static std::string lastEtc() {
    const ns::Value logs = TVorClick::norLogs();
    return logs.count() ? logs.at(logs.count() - 1)["etc"].description() : "";
  }
  // Toasts and HUDs, by their text or detail line.
  static bool sawHud(const std::string& text) {
    // Searches the whole history since the last HudLog::clear, including messages already gone
    // from the screen. Clear the log first when the same text may have been shown earlier in the
    // test.
    for (const auto& e : ui::HudLog::events())
      if (e.text == text || e.detail == text)
        return true;
    return false;
  }

  size_t seenEvents = 0;
};

// ---------------------------------------------------------------- texts

TEST_F(UserCenterTest, NameLinesByStateCallNameAndMobile) {
  // `status` takes the values of the tab's loginStatus: 0 signed in with children, 1 signed in
  // without, 2 signed out.
  struct Case {
    uint64_t status;
    ns::Value callName;
    std::string mobile;
    std::string expected;
  };
  // With children, the line is the child's name plus the call name, and an absent, empty, "(null)"
  // or generic guardian call name falls back to 家长. Without children it is the mobile with
  // characters 4 to 7 masked: 13812345678 gives 138****5678. Seven characters leave nothing after
  // the stars, five still get four stars, and three are shown as they are. Signed out, both call
  // name and mobile are ignored.
  const Case cases[] = {
      {0, ns::Value("妈妈"), "", "林小雨妈妈"},
      {0, ns::Value(), "", "林小雨家长"},
      {0, ns::Value(""), "", "林小雨家长"},
      {0, ns::Value("(null)"), "", "林小雨家长"},
      {0, ns::Value::null(), "", "林小雨家长"},
      {0, ns::Value("其它监护人"), "", "林小雨家长"},
      {0, ns::Value("其他监护人"), "", "林小雨家长"},
      {1, ns::Value(), "13812345678", "138****5678"},
      {1, ns::Value(), "1381234", "138****"},
      {1, ns::Value(), "13812", "138****"},
      {1, ns::Value(), "138", "138"},
      {1, ns::Value(), "", ""},
      {2, ns::Value("妈妈"), "13812345678", "登录/注册"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(UserCenterViewController::nameLineText(
                  c.status, child(30001, "林小雨", c.callName),
                  ns::Value::dict({{"user_mobile", c.mobile}})),
              c.expected);
  }
}

TEST_F(UserCenterTest, StripHeightFollowsTheLinesOfCells) {
  // Indexed by the number of children. The add cell takes a place too, so 3 children make four
  // cells on one line (80), while 4 children make five cells and need a second line, 65 higher
  // (145).
  const double expected[] = {80, 80, 80, 80, 145, 145, 145};
  for (size_t n = 0; n < 7; ++n)
    EXPECT_EQ(UserCenterViewController::stripHeight(n), expected[n]) << n << " children";

  // Computed when the view loads, from the stored children.
  ns::Value four = ns::Value::array();
  for (int i = 0; i < 4; ++i)
    four.push(child(30001 + i, "孩子", ns::Value("妈妈")));
  signInWith(four);
  auto tab = openTab();
  // Row 0 of section 1 holds the strip. Four children give the two-line height of 145, and the
  // collection view inside starts 15 down, which leaves 130, with 15 free on either side.
  EXPECT_EQ(tab->UCTableView->rectForRowAtIndexPath(ui::IndexPath::forRow(0, 1)).height(), 145);
  EXPECT_EQ(tab->childrenCollectionView->frame(),
            (ui::Rect{15, 15, tab->view()->bounds().width() - 30, 130}));
}

// ---------------------------------------------------------------- rows by state

TEST_F(UserCenterTest, RowsAndHeaderFollowTheSignInState) {
  // `kind` is the test's own numbering and runs opposite to loginStatus: kind 0 expects status 2,
  // kind 1 expects 1 and kind 2 expects 0.
  struct Case {
    const char* what;
    int kind;  // 0 signed out, 1 no children, 2 two children
    std::vector<int64_t> rows;
    std::string name;
  };
  const Case cases[] = {
      {"signed out", 0, {1, 1, 1, 2}, "登录/注册"},
      {"no children", 1, {1, 1, 1, 2}, "138****0000"},
      {"two children", 2, {1, 2, 2, 2}, "林小雨妈妈"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from the signed-out state, which case 0 then keeps. The order matters: log
    // out, let late refreshes land, and only then clear the request log.
    TUserModel::sharedUser()->logout();
    // A refresh still on its way from an earlier screen lands before the count.
    dispatch::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
    box->appApi().log().clear();
    if (c.kind == 1)
      signInWith(ns::Value());
    if (c.kind == 2)
      signInWith(twoChildren());
    // From here to the wait for the refresh nothing may run the main loop. The sandbox's parent
    // has two children, so an answer taken in early would turn the "no children" case into the
    // "two children" one.
    auto tab = openTab();
    // Before the refresh answers.
    EXPECT_EQ(tab->loginStatus, static_cast<uint64_t>(c.kind == 0 ? 2 : c.kind == 1 ? 1 : 0));
    EXPECT_EQ(rows(*tab), c.rows);
    ASSERT_TRUE(tab->nameLabel);
    EXPECT_EQ(tab->nameLabel->text(), c.name);
    EXPECT_EQ(tab->nameLabel->frame().x(), 15 + 52 + 5);
    // Sections 0 and 1 are measured here; 80 is the one-line strip, enough for two children and
    // the add cell.
    EXPECT_EQ(tab->UCTableView->rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0)).height(), 75);
    EXPECT_EQ(tab->UCTableView->rectForRowAtIndexPath(ui::IndexPath::forRow(0, 1)).height(), 80);
    EXPECT_EQ(rowText(*tab, 3, 0), "常见问题与解答");
    EXPECT_EQ(rowText(*tab, 3, 1), "设置");
    if (c.kind == 2) {
      EXPECT_EQ(rowText(*tab, 1, 1), "林小雨的个人信息");
      EXPECT_EQ(rowText(*tab, 2, 1), "重置孩子密码");
    }
    // No order count stored: 0.
    EXPECT_EQ(rowText(*tab, 2, 0), "我的订单（0）");
    // The refresh runs only for a signed-in parent.
    if (c.kind != 0) {
      EXPECT_TRUE(box->appApi().log().waitForCount(1, "v1/parent/getUserInfo.vpage"));
      // Gives the answer time to be taken in while this case's tab is still the current one, so
      // that it does not disturb the next case.
      dispatch::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
    }
    // The screen of the case before may still see the sign-in and refresh once
    // more before it goes, so a signed-in case counts at least one request.
    const size_t requests = box->appApi().log().count("v1/parent/getUserInfo.vpage");
    if (c.kind == 0)
      EXPECT_EQ(requests, 0u);
    else
      EXPECT_GE(requests, 1u);
    box->appApi().log().clear();
  }
}

TEST_F(UserCenterTest, RefreshMergesTheUserInfoAndStoresTheLoginMobile) {
  // Starts without children on purpose: the child rows and the order count checked below can then
  // come only from the refresh.
  signInWith(ns::Value());
  auto tab = openTab();
  // Checked before the main loop runs, which fixes the state that the refresh has to change.
  EXPECT_EQ(rows(*tab), (std::vector<int64_t>{1, 1, 1, 2}));
  waitForUserInfo();
  // The sandbox's parent has two children and two orders.
  EXPECT_EQ(tab->loginStatus, 0u);
  EXPECT_EQ(tab->studentArray.count(), 2u);
  EXPECT_EQ(rows(*tab), (std::vector<int64_t>{1, 2, 2, 2}));
  EXPECT_EQ(rowText(*tab, 2, 0), "我的订单（2）");
  EXPECT_EQ(ns::UserDefaults::standard()->stringForKey("loginMobile"), kDemoPhone);
  // The count is also kept in the stored session, from which a later screen can show it before its
  // own refresh answers.
  EXPECT_EQ(TUserModel::sharedUser()->userInfo()["orderCount"].integerValue(), 2);

  // Every appearance fetches again.
  nav->pushViewController(std::make_shared<ui::ViewController>(), false);
  // Popping without animation makes the tab appear again at once. The log was not cleared, so the
  // wait is for a total of two requests.
  nav->popViewControllerAnimated(false);
  EXPECT_TRUE(box->appApi().log().waitForCount(2, "v1/parent/getUserInfo.vpage"));
}

// ---------------------------------------------------------------- signed out

TEST_F(UserCenterTest, SignedOutEveryAccountEntryLeadsToSignIn) {
  // No session is stored, so the tab opens signed out and its strip holds the add cell alone, at
  // item 0.
  auto tab = openTab();
  ASSERT_EQ(tab->loginStatus, 2u);
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> events;
  };
  // The records must match in order: first the entry's own click, last the one that is common to
  // every case here. The add cell stores one more in between.
  const Case cases[] = {
      {"orders", [&] { ui::testing::selectRow(tab->UCTableView, ui::IndexPath::forRow(0, 2)); },
       {"personal/order_click", "m_7Ku7HISV/o_qjW9z9QR"}},
      {"questions", [&] { ui::testing::selectRow(tab->UCTableView, ui::IndexPath::forRow(0, 3)); },
       {"personal/FAQ_click", "m_7Ku7HISV/o_qjW9z9QR"}},
      {"settings", [&] { ui::testing::selectRow(tab->UCTableView, ui::IndexPath::forRow(1, 3)); },
       {"personal/setting_click", "m_7Ku7HISV/o_qjW9z9QR"}},
      {"avatar", [&] { ui::testing::tap(tab->avatarImageView); },
       {"m_1dib82tl/o_ylXqajyw", "m_7Ku7HISV/o_qjW9z9QR"}},
      {"name", [&] { ui::testing::tap(tab->nameLabel); },
       {"m_1dib82tl/o_FroFDsWo", "m_7Ku7HISV/o_qjW9z9QR"}},
      {"add cell",
       [&] {
         ui::testing::selectItem(tab->childrenCollectionView->collectionView,
                                 ui::IndexPath::forItem(0, 0));
       },
       {"m_1dib82tl/o_KSN6J2GU", "m_7Ku7HISV/o_3F9FfQ1L", "m_7Ku7HISV/o_qjW9z9QR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops what opening the tab or returning to it has recorded, so the comparison below covers
    // this action alone.
    newEvents();
    c.act();
    EXPECT_EQ(newEvents(), c.events);
    EXPECT_EQ(lastEtc(), R"({"s0":"personal"})");
    auto login = std::dynamic_pointer_cast<InnerLoginViewController>(nav->topViewController());
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->hidesBottomBarWhenPushed());
    // A tap on the avatar must lead to sign-in without also building the picture sheet.
    EXPECT_FALSE(tab->avatarSheet);
    nav->popToRootViewControllerAnimated(false);
  }
}

// ---------------------------------------------------------------- signed in rows

TEST_F(UserCenterTest, RowsOpenTheirPagesForASignedInParent) {
  signInWith(twoChildren());
  // Makes 30001 the current child; the personal information row takes its title from that child's
  // name and its link ends in that id.
  LocalGlobalUtils::saveCurrentChildren(twoChildren().at(0));
  auto tab = openTab();
  // The base set-up has pointed this at the sandbox's web server, so the expected links are built
  // from it rather than from a fixed host.
  const std::string web = StartupSettings::webBase();

  ui::testing::selectRow(tab->UCTableView, ui::IndexPath::forRow(1, 1));
  auto info = std::dynamic_pointer_cast<NotiWebviewController>(nav->topViewController());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->atitle, "林小雨的个人信息");
  EXPECT_EQ(info->linkUrl, web + "parentMobile/home/getkidsinfo.vpage?sid=30001");
  EXPECT_TRUE(info->hidesBottomBarWhenPushed());
  // Returns to the tab after each page, so that the next topViewController is the page just opened
  // and not one left from before.
  nav->popToRootViewControllerAnimated(false);

  ui::testing::selectRow(tab->UCTableView, ui::IndexPath::forRow(0, 2));
  auto orders = std::dynamic_pointer_cast<MyOrderWebController>(nav->topViewController());
  ASSERT_TRUE(orders);
  EXPECT_FALSE(orders->isPaid);
  nav->popToRootViewControllerAnimated(false);

  ui::testing::selectRow(tab->UCTableView, ui::IndexPath::forRow(1, 2));
  EXPECT_TRUE(std::dynamic_pointer_cast<ResetChildPwdController>(nav->topViewController()));
  nav->popToRootViewControllerAnimated(false);

  ui::testing::selectRow(tab->UCTableView, ui::IndexPath::forRow(0, 3));
  auto questions = std::dynamic_pointer_cast<MywebViewController>(nav->topViewController());
  ASSERT_TRUE(questions);
  EXPECT_EQ(questions->atitle, "常见问题与解答");
  EXPECT_EQ(questions->url, web + "parentMobile/ucenter/questions.vpage");
  nav->popToRootViewControllerAnimated(false);

  ui::testing::selectRow(tab->UCTableView, ui::IndexPath::forRow(1, 3));
  EXPECT_TRUE(std::dynamic_pointer_cast<SettingViewController>(nav->topViewController()));
  nav->popToRootViewControllerAnimated(false);

  // Two children: the add cell follows them.
  ui::testing::selectItem(tab->childrenCollectionView->collectionView, ui::IndexPath::forItem(2, 0));
  EXPECT_TRUE(std::dynamic_pointer_cast<AddChildViewController>(nav->topViewController()));
}

TEST_F(UserCenterTest, ChoosingAChildSwitchesOrAsksForTheCallName) {
  signInWith(twoChildren());
  // Starts from the second child, so that choosing the first one is a real change of the current
  // child.
  LocalGlobalUtils::saveCurrentChildren(twoChildren().at(1));
  auto tab = openTab();
  std::vector<ns::Value> posted;
  auto token = ns::NotificationCenter::defaultCenter().addObserver(
      kSelectedChildNoti, [&](const ns::Notification& n) {
        // The chosen child travels in userInfo, not in the notification's object. Copies are
        // collected so that both the number of posts and their contents can be checked.
        EXPECT_TRUE(n.object.isNil());
        posted.push_back(n.userInfo);
      });

  // A child with a call name becomes the current child.
  newEvents();
  ASSERT_TRUE(ui::testing::selectItem(tab->childrenCollectionView->collectionView,
                                      ui::IndexPath::forItem(0, 0)));
  EXPECT_EQ(newEvents(), std::vector<std::string>{"personal/add_child_switch"});
  EXPECT_EQ(LocalGlobalUtils::getCurrentChildrenId(), 30001);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["student_id"].integerValue(), 30001);
  EXPECT_EQ(posted[0]["call_name"].description(), "妈妈");
  EXPECT_EQ(tab->children->student_id, 30001);
  EXPECT_EQ(tab->nameLabel->text(), "林小雨妈妈");
  // Switching happens in place: the tab is still the only screen on the stack.
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  // One without: the identity screen, nothing switched.
  ASSERT_TRUE(ui::testing::selectItem(tab->childrenCollectionView->collectionView,
                                      ui::IndexPath::forItem(1, 0)));
  EXPECT_EQ(newEvents(), std::vector<std::string>{"login/role_switch_select"});
  auto identity =
      std::dynamic_pointer_cast<UserCenterSelectIdentityViewController>(nav->topViewController());
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->student_id, 30002);
  EXPECT_EQ(identity->selectType, 0);
  ASSERT_TRUE(identity->childrenModel);
  EXPECT_EQ(identity->childrenModel->student_id, 30002);
  // Opening the identity screen alone changes nothing yet: the current child is still 30001 and no
  // second notification has been posted.
  EXPECT_EQ(LocalGlobalUtils::getCurrentChildrenId(), 30001);
  EXPECT_EQ(posted.size(), 1u);
  // The observer writes to the local `posted`, so it has to be removed before that goes out of
  // scope.
  ns::NotificationCenter::defaultCenter().removeObserver(token);
}

// ---------------------------------------------------------------- scrolling

TEST_F(UserCenterTest, PullStretchesTheBannerAndTheTitleBarFadesIn) {
  auto tab = openTab();
  // At rest the table sits at offset -75 with the title bar invisible; the steps below start from
  // there.
  EXPECT_EQ(tab->UCTableView->contentOffset().y, -75);
  EXPECT_EQ(tab->navView->alpha(), 0);
  EXPECT_EQ(tab->bannerImageView->frame(), (ui::Rect{0, -62, ui::Screen::main().bounds().width(), 150}));
  const double w = ui::Screen::main().bounds().width();
  // The extra width for a pull to -100, in the proportion 720:302. It is about -238.4, so the
  // banner grows by 238.4 in width and 100 in height (150 to 250), and x = k/2, about -119.2,
  // keeps it centred.
  const double k = -100.0 * 720 / 302;
  const ui::Rect stretched{k / 2, -160, w - k, 250};
  struct Step {
    double offset;
    double alpha;
    ui::Rect banner;
  };
  // The order matters, since some offsets leave the state as it was. Above zero the alpha is
  // offset / 75, at most 1: 30 gives 0.4, 75 and 120 give 1. At -30 it keeps its last value, 0 the
  // first time and 0.4 the second, and at -75 it returns to 0. The banner keeps the stretch of the
  // first step throughout.
  const Step steps[] = {
      {-100, 0, stretched},  {-75, 0, stretched},  {-30, 0, stretched},
      {30, 0.4, stretched},  {-30, 0.4, stretched}, {75, 1, stretched},
      {120, 1, stretched},   {-75, 0, stretched},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.offset);
    tab->UCTableView->setContentOffset({0, s.offset});
    EXPECT_NEAR(tab->navView->alpha(), s.alpha, 1e-9);
    EXPECT_EQ(tab->bannerImageView->frame(), s.banner);
  }
}

// ---------------------------------------------------------------- avatar

TEST_F(UserCenterTest, AvatarPickersNeedTheirPermissionAndOpenAfterTheirDelay) {
  signInWith(twoChildren());
  auto tab = openTab();
  // `button` is the index in the sheet: 0 camera, 1 album. `delay` and `source` matter only where
  // the picker opens.
  struct Case {
    int64_t button;
    bool denyCamera, denyAlbum;
    const char* refusal;  // nullptr: the picker opens
    double delay;
    av::ImagePickerSourceType source;
  };
  // The first two cases deny the permission that the button needs. The last two deny the other
  // one, which must not stand in the way.
  const Case cases[] = {
      {0, true, false, "请到系统设置页面打开相机访问权限!", 0, av::ImagePickerSourceType::Camera},
      {1, false, true, "请到系统设置页面打开相册访问权限!", 0,
       av::ImagePickerSourceType::PhotoLibrary},
      {0, false, true, nullptr, 0.05, av::ImagePickerSourceType::Camera},
      {1, true, false, nullptr, 0.5, av::ImagePickerSourceType::PhotoLibrary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    // The camera is refused as Denied and the album as Restricted, so both statuses are seen to
    // block a picker.
    av::Authorization::setCamera(c.denyCamera ? av::AuthorizationStatus::Denied
                                              : av::AuthorizationStatus::Authorized);
    av::Authorization::setPhotoLibrary(c.denyAlbum ? av::AuthorizationStatus::Restricted
                                                   : av::AuthorizationStatus::Authorized);
    ui::HudLog::clear();
    ui::testing::tap(tab->avatarImageView);
    ASSERT_TRUE(tab->avatarSheet);
    EXPECT_EQ(tab->avatarSheet->buttonTitles(),
              (std::vector<std::string>{"拍照", "从相册选择", "取消"}));
    EXPECT_FALSE(tab->avatarSheet->title());
    tab->avatarSheet->dismissWithClickedButtonIndex(c.button, true);
    if (c.refusal) {
      EXPECT_TRUE(sawHud(c.refusal));
      // One virtual second is longer than either opening delay, so a picker that was merely late
      // would show up here.
      advance(1);
      EXPECT_FALSE(nav->presentedViewController());
      continue;
    }
    // Checks the delay from both sides: for the camera nothing is presented at 0.04 s and the
    // picker is there at 0.05 s; for the album the times are 0.49 s and 0.5 s.
    advance(c.delay - 0.01);
    EXPECT_FALSE(nav->presentedViewController());
    advance(0.01);
    auto picker = std::dynamic_pointer_cast<av::ImagePickerController>(nav->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType, c.source);
    EXPECT_TRUE(picker->allowsEditing);
    EXPECT_EQ(picker->mediaTypes, std::vector<std::string>{av::kMediaTypeImage});
    // Closes the picker so that the next case starts with nothing presented.
    picker->cancel();
    EXPECT_FALSE(nav->presentedViewController());
  }
}

TEST_F(UserCenterTest, PickedAvatarIsUploadedAsJpegAndMergedOnlyWithAnImageUrl) {
  signInWith(twoChildren());
  auto tab = openTab();
  // The refresh must be in before oldUrl is read: it brings the server's "img_url", and a late
  // answer could otherwise change the value between the two readings.
  waitForUserInfo();
  ASSERT_TRUE(TUserModel::sharedUser()->userInfo()["img_url"].isString());
  const std::string oldUrl = TUserModel::sharedUser()->userInfo()["img_url"].description();
  const std::string file = ns::AppHome::tmp() + "/avatar.jpg";
  auto photo = ns::FileManager::read(std::string(ovtest::sourceDir()) + "/resources/meizi.jpg");
  ASSERT_TRUE(photo);
  // The picker is handed a file path, so the sample picture is copied into the app's temporary
  // directory first.
  ASSERT_TRUE(ns::FileManager::writeAtomically(file, *photo));
  int avatarNotes = 0;
  auto token = ns::NotificationCenter::defaultCenter().addObserver(
      kUpdateAvatarNotification, [&](const ns::Notification&) { ++avatarNotes; });

  // A reply without "img_url" changes nothing; then the sandbox's own answer.
  box->appApi().script(std::string("/") + kUploadPath,
                       sandbox::ScriptedReply::json(R"({"result":"success"})"));
  for (bool withUrl : {false, true}) {
    SCOPED_TRACE(withUrl);
    ui::HudLog::clear();
    // Taken before the picker opens, so that it covers both the upload and the refresh that
    // follows the picker's dismissal.
    const uint64_t mark = ns::HttpSession::transferMark();
    // Goes straight to the album step without the sheet; the 0.5 s delay before the picker still
    // applies.
    tab->selectPhotoLibrary();
    advance(0.5);
    auto picker = std::dynamic_pointer_cast<av::ImagePickerController>(nav->presentedViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->pickFile(file));
    EXPECT_FALSE(nav->presentedViewController());
    EXPECT_TRUE(sawHud("正在修改头像哦~"));
    // The request log is not cleared between rounds, so the second round waits for a total of two
    // uploads.
    ASSERT_TRUE(box->appApi().log().waitForCount(withUrl ? 2 : 1, kUploadPath));
    // A logged request shows only that the server received it. The closing of the progress HUD
    // shows that the app has handled the reply; the HUD log was cleared this round, so an older
    // closing cannot match.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] {
      for (const auto& e : ui::HudLog::events())
        if (e.action == "hide" || e.action == "dismiss")
          return true;
      return false;
    }));

    auto sent = box->appApi().log().last(kUploadPath);
    ASSERT_TRUE(sent);
    // The upload is the decoded picture encoded again as JPEG at quality 1.0, not the file's own
    // bytes, so the expected value is built in the same way.
    auto decoded = ui::Image::decode(*ns::FileManager::read(file));
    ASSERT_TRUE(decoded.ok());
    auto image = decoded.value();
    EXPECT_EQ(sent->param("avatar_dat"), ov::data::base64EncodedString(*image->jpegData(1.0)));
    // The base64 text must be a single line, without the line breaks some encoders insert.
    EXPECT_EQ(sent->param("avatar_dat")->find('\n'), std::string::npos);
    // Longer than the 8 KiB a form may carry by default.
    EXPECT_GT(sent->param("avatar_dat")->size(), 8192u);
    EXPECT_EQ(sent->param("user_id"), "20001");

    // The upload's answer and the refresh the picker's dismissal started have
    // been taken in: the sandbox keeps an uploaded avatar, so both agree.
    ASSERT_TRUE(answered(mark));
    const std::string url = TUserModel::sharedUser()->userInfo()["img_url"].description();
    if (!withUrl) {
      EXPECT_EQ(url, oldUrl);
      EXPECT_EQ(avatarNotes, 0);
      EXPECT_FALSE(sawHud("修改头像成功"));
      continue;
    }
    EXPECT_TRUE(sawHud("修改头像成功"));
    EXPECT_NE(url, oldUrl);
    EXPECT_EQ(url, box->appApi().uploads().back().url);
    EXPECT_EQ(avatarNotes, 1);
    ASSERT_TRUE(tab->avatarImageView->image());
    // The avatar view must show the picked picture; its width is compared, since the view may hold
    // a different image object.
    EXPECT_EQ(tab->avatarImageView->image()->size().width, image->size().width);
  }
  ns::NotificationCenter::defaultCenter().removeObserver(token);
}

// An avatar form longer than the server takes: the server says the picture
// is too large, and so does the app, not its words for a failed request;
// under the limit the same picture is changed.
TEST_F(UserCenterTest, AnAvatarOverTheServersLimitIsSaidToBeTooLarge) {
  signInWith(twoChildren());
  auto tab = openTab();
  waitForUserInfo();
  const std::string file = ns::AppHome::tmp() + "/avatar.jpg";
  auto photo = ns::FileManager::read(std::string(ovtest::sourceDir()) + "/resources/meizi.jpg");
  ASSERT_TRUE(photo);
  ASSERT_TRUE(ns::FileManager::writeAtomically(file, *photo));
  // Restores the server's limit when the test ends, even when an ASSERT returns early. The server
  // is shared by the suite, so a lowered limit would otherwise reach later tests.
  struct Limit {
    sandbox::AppApiServer& api;
    ~Limit() { api.setMaxFormBytes(sandbox::SandboxServer::kMaxFormBytes); }
  } limit{box->appApi()};
  // Taken under the default limit; then, with a limit a quarter below the
  // form's length, refused as too large.
  size_t formLength = 0;
  // The accepted round has to come first, because it measures the form from which the second
  // round's limit is worked out: a form of 40000 bytes would get a limit of 30000.
  for (const bool tooLarge : {false, true}) {
    SCOPED_TRACE(tooLarge);
    if (tooLarge)
      box->appApi().setMaxFormBytes(formLength * 3 / 4);
    ui::HudLog::clear();
    // Counted afresh each round, so that the wait below is for this round's upload and not an
    // earlier one.
    const size_t sent = box->appApi().log().count(kUploadPath);
    tab->selectPhotoLibrary();
    advance(0.5);
    auto picker = std::dynamic_pointer_cast<av::ImagePickerController>(nav->presentedViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->pickFile(file));
    ASSERT_TRUE(box->appApi().log().waitForCount(sent + 1, kUploadPath));
    const std::string said = tooLarge ? "图片太大，请换一张较小的图片" : "修改头像成功";
    // Waits for the message itself, as it appears only once the reply has been handled; on a
    // timeout the expected text is printed.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return sawHud(said); })) << said;
    EXPECT_FALSE(sawHud("请求失败请稍后重试."));
    // The log keeps no body for a refused form, so this is the full length after the first round
    // and 0 after the second, where it is not used again.
    formLength = box->appApi().log().last(kUploadPath)->body.size();
    EXPECT_EQ(formLength == 0, tooLarge);
  }
}

TEST_F(UserCenterTest, AnEmptyImageIsNotSentAndAFailureIsShown) {
  signInWith(twoChildren());
  auto tab = openTab();
  // The toast is expected without running the main loop, so the check for a missing image has to
  // happen within the call itself, before any request is begun.
  tab->upLoadAvatar(nullptr);
  EXPECT_TRUE(sawHud("图片为空，不能上传"));
  EXPECT_EQ(box->appApi().log().count(kUploadPath), 0u);

  // A refused upload: the server's message is shown.
  box->appApi().script(std::string("/") + kUploadPath,
                       sandbox::ScriptedReply::json(R"({"result":"fail","message":"上传失败"})"));
  // A tiny picture is enough, since the scripted reply refuses the upload whatever it contains.
  auto decoded = ui::Image::decode(sandbox::DemoImage::png("small", 8, 8));
  ASSERT_TRUE(decoded.ok());
  tab->upLoadAvatar(decoded.value());
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([] { return sawHud("上传失败"); }));
}

}  // namespace
