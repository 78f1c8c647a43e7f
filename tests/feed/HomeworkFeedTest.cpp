/*
 * Drives the homework feed's controller against the sandbox, from the first request through
 * paging, refresh, errors and links to other pages. Opening a feed sends the first request; the
 * tests wait with settled() until the reply is handled, then ask the controller for cells and
 * heights as its table would. Cells are cached by section and row, so several tests check when a
 * card is kept and when it must be rebuilt. The children, the last-seen times, the network kind
 * and the audio player are shared state that the tests set up or put back.
 */
#include <memory>
#include <string>
#include <vector>

#include "app/Common/TErrorView.h"
#include "app/LocalGlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "feed/FinishHomeworkTableViewCell.h"
#include "feed/HomeworkCommonViewCell.h"
#include "feed/HomeworkDynamicModel.h"
#include "feed/HomeworkDynamicViewController.h"
#include "feed/HomeworkInspectionTableViewCell.h"
#include "feed/NativePlayer.h"
#include "feed/NewHomeworkTableViewCell.h"
#include "feed/RecommendTableViewCell.h"
#include "feed/StarAwardsTableViewCell.h"
#include "feed/TeacherInformedTableViewCell.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Reachability.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "tests/feed/FeedCardFixture.h"
#include "tools/sandbox/AppApiServer.h"
#include "tools/sandbox/DemoAudio.h"
#include "web/NotiWebviewController.h"

namespace {

using sandbox::ScriptedReply;
// Used both to script the feed's replies and to count its requests.
constexpr const char* kPath = "/v1/parent/homework/homeworksDynamicState.vpage";

class HomeworkFeedTest : public FeedCardTest {
 protected:
  // signIn() provides the session cookies, then the second call sets this suite's children. 30001
  // is listed twice on purpose: the title check below expects the later name, 林小雨. The current
  // child, 42, is the one a feed without an id falls back to.
  void SetUp() override {
    FeedCardTest::SetUp();
    signIn();
    signInDemoParent(ns::Value::array({ns::Value::dict({{"student_id", 42}, {"real_name", "小明"}}),
                                       ns::Value::dict({{"student_id", 30001}, {"real_name", "旧名"}}),
                                       ns::Value::dict({{"student_id", 30001}, {"real_name", "林小雨"}})}));
    LocalGlobalUtils::saveCurrentChildren(ns::Value::dict({{"student_id", 42}, {"real_name", "小明"}}));
  }
  // The player is shared by the process, so a clip still playing would otherwise reach the next
  // test.
  void TearDown() override {
    NativePlayer::resetForTesting();
    StartupSettings::reset();
    FeedCardTest::TearDown();
  }
  // Asking for the view loads it and sends the first request, so the child's id has to be set
  // before. An id of 0 makes the feed use the current child.
  std::shared_ptr<HomeworkDynamicViewController> open(int64_t sid) {
    auto feed = std::make_shared<HomeworkDynamicViewController>();
    feed->setStudent_id(sid);
    feed->view();
    return feed;
  }
  size_t requests() const { return box->appApi().log().count(kPath); }
  // n is the total of feed requests since the test began, not the number of new ones, and the
  // match must be exact. The drain afterwards runs what the reply has queued on the main loop.
  bool settled(size_t n, const HomeworkDynamicViewController& feed) {
    const bool ok = waitFor([&] { return requests() == n && !feed.loading; });
    dispatch::RunLoop::main().drain();
    return ok;
  }
  // Looks at the direct subviews of the feed's view; null means that no error view is showing.
  static std::shared_ptr<TErrorView> errorView(HomeworkDynamicViewController& feed) {
    for (const auto& v : feed.view()->subviews())
      if (auto e = std::dynamic_pointer_cast<TErrorView>(v)) return e;
    return nullptr;
  }
  // The time is kept under one key per child, for example lastHomeworkCreateTime30001; a child
  // without one gives an empty text.
  static std::string stored(int64_t sid) {
    return ns::UserDefaults::standard()
        ->objectForKey(std::string("lastHomeworkCreateTime") + std::to_string(sid))
        .stringValue();
  }
};

TEST_F(HomeworkFeedTest, PagesCardsCacheAndLastSeenTime) {
  auto feed = open(30001);
  EXPECT_EQ(feed->norTitleLabel->text(), "林小雨的作业动态");
  ASSERT_TRUE(settled(1, *feed));
  auto r = box->appApi().log().last();
  EXPECT_EQ(r->param("sid"), "30001");
  // The first page is asked for with an empty time; later pages send the createTime of the last
  // item loaded.
  EXPECT_EQ(r->param("time"), "");
  ASSERT_EQ(feed->msgListArray.count(), 10u);
  // The time is stored for the child whose feed is open, not for the current child 42.
  EXPECT_EQ(stored(30001), "1717390800000");
  EXPECT_EQ(stored(42), "");

  // The card table by kind and plan; each card is built once and served again.
  auto& table = *feed->msgTableView;
  // Each item is a section with a single row, so item i is found at row 0 of section i.
  EXPECT_EQ(feed->numberOfSectionsInTableView(table), 10);
  struct Row {
    int64_t section;
    const char* identifier;
  };
  const Row rows[] = {{0, "messageCell_New"},       {1, "messageCell_teacher"},
                      {2, "messageCell_FINISH"},    {3, "messageCell_star"},
                      {4, "messageCell_recommend"}, {5, "messageCell_CHECK"},
                      {6, "messageCell_NewRecommendRadio"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.identifier);
    const auto ip = ui::IndexPath::forRow(0, row.section);
    auto cell = feed->tableViewCellForRowAtIndexPath(table, ip);
    EXPECT_EQ(cell->reuseIdentifier(), row.identifier);
    // Asking twice must return the same object, not just an equal card: a card holds state such as
    // a flower already sent.
    EXPECT_EQ(feed->tableViewCellForRowAtIndexPath(table, ip), cell);
    // The row height is the card's own frame height, so a card that changes its height needs its
    // row reloaded.
    EXPECT_EQ(*feed->tableViewHeightForRowAtIndexPath(table, ip), cell->frame().height());
  }
  auto teacher = std::dynamic_pointer_cast<TeacherInformedTableViewCell>(
      feed->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(0, 1)));
  ASSERT_TRUE(teacher);
  EXPECT_EQ(teacher->messageModel->studentId, 30001);
  auto recommend = std::dynamic_pointer_cast<RecommendTableViewCell>(
      feed->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(0, 4)));
  ASSERT_TRUE(recommend);
  EXPECT_EQ(recommend->messageModel->studentId, 30001);

  // A flower sent from a finished card reloads its row and keeps the card.
  const auto finishedPath = ui::IndexPath::forRow(0, 2);
  auto finished = std::dynamic_pointer_cast<FinishHomeworkTableViewCell>(
      feed->tableViewCellForRowAtIndexPath(table, finishedPath));
  ASSERT_TRUE(finished);
  const double heightBefore = finished->frame().height();
  // The table has logged updates before, so the wait is for the log to grow, and the newest entry
  // is then examined.
  const size_t updates = table.updates().size();
  finished->homeworkButtonAction();
  ASSERT_TRUE(waitFor([&] { return table.updates().size() > updates; }));
  EXPECT_EQ(table.updates().back().kind, "reloadRows");
  EXPECT_EQ(table.updates().back().indexPaths, std::vector<ui::IndexPath>{finishedPath});
  EXPECT_EQ(feed->tableViewCellForRowAtIndexPath(table, finishedPath), finished);
  EXPECT_NE(finished->frame().height(), heightBefore);  // laid out again with its board
  // The table's own geometry has to follow the card, or the next section would overlap it or leave
  // a gap.
  EXPECT_EQ(table.rectForRowAtIndexPath(finishedPath).height(), finished->frame().height());

  // So does a praise whose summary changes the recommendation card's height.
  const auto recommendPath = ui::IndexPath::forRow(0, 4);
  // The long interactDescription is there to change the card's height, which is what sets off the
  // reload.
  box->appApi().script("/v1/parent/homework/praise.vpage",
                       ScriptedReply::json(R"({"result":"success","interactTab":"你点了赞",
                           "interactDescription":"王老师和另外二十位家长也为这些朗读点了赞，一起鼓励孩子们"})"));
  const double recommendBefore = recommend->frame().height();
  const size_t praiseUpdates = table.updates().size();
  recommend->homeworkButtonAction();
  ASSERT_TRUE(waitFor([&] { return table.updates().size() > praiseUpdates; }));
  EXPECT_EQ(table.updates().back().kind, "reloadRows");
  EXPECT_EQ(table.updates().back().indexPaths, std::vector<ui::IndexPath>{recommendPath});
  EXPECT_NE(recommend->frame().height(), recommendBefore);
  EXPECT_EQ(table.rectForRowAtIndexPath(recommendPath).height(), recommend->frame().height());

  // Next page after the last item's 13-digit createTime, then an empty page.
  EXPECT_TRUE(ui::testing::dragToEnd(table));
  ASSERT_TRUE(settled(2, *feed));
  // The cursor comes from the last item of the first page. The second page adds two items to the
  // ten already there.
  EXPECT_EQ(box->appApi().log().last()->param("time"), "1716782400000");
  EXPECT_EQ(feed->msgListArray.count(), 12u);
  // A failed next page shows only the toast and keeps the list and the pull-up.
  box->appApi().script(kPath, ScriptedReply::json("oops", 500));
  EXPECT_TRUE(ui::testing::dragToEnd(table));
  ASSERT_TRUE(settled(3, *feed));
  EXPECT_EQ(errorView(*feed), nullptr);
  EXPECT_EQ(feed->msgListArray.count(), 12u);
  EXPECT_EQ(table.refreshFooter(), feed->refreshFooter);
  EXPECT_EQ(labels().back(), "hwstatus_fail");
  // Counted just before the drag, so that exactly one new toast can be expected from the empty
  // page.
  const size_t toastsBefore = toasts().size();
  EXPECT_TRUE(ui::testing::dragToEnd(table));
  ASSERT_TRUE(settled(4, *feed));
  EXPECT_EQ(toasts().size(), toastsBefore + 1);
  EXPECT_EQ(feed->msgListArray.count(), 12u);
  EXPECT_EQ(toasts().back(), HomeworkDynamicViewController::kNoMoreText);
  // The empty page detaches the pull-up, so no further page can be asked for until a refresh
  // attaches it again.
  EXPECT_EQ(table.refreshFooter(), nullptr);
  // Loading older pages leaves the last-seen time as the first page set it.
  EXPECT_EQ(stored(30001), "1717390800000");

  // A pull-down attaches the pull-up again and builds fresh cards.
  auto before = feed->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(0, 0));
  EXPECT_TRUE(ui::testing::dragToTop(table));
  // The pull-up is back as soon as the drag ends, before the reply has been waited for.
  EXPECT_EQ(table.refreshFooter(), feed->refreshFooter);
  ASSERT_TRUE(settled(5, *feed));
  // The refresh replaces the list: 12 items go back to the 10 of the first page.
  EXPECT_EQ(feed->msgListArray.count(), 10u);
  EXPECT_NE(feed->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(0, 0)), before);

  // The new-homework count of the app frame reads the stored time back once
  // the parent switches to that child.
  LocalGlobalUtils::saveCurrentChildren(ns::Value::dict({{"student_id", 30001}}));
  box->appApi().script("/v1/parent/counts.vpage",
                       ScriptedReply::json(R"({"result": "success", "count": 0})"));
  bool answered = false;
  LocalGlobalUtils::requestAllNumMsg(
      ns::Value::dict({{"requestUrl", box->appApi().baseUrl() + "v1/parent/counts.vpage"},
                       {"type", "HOMEWORK"}}),
      [&](const ns::Value&) { answered = true; });
  ASSERT_TRUE(waitFor([&] { return answered; }));
  const auto count = box->appApi().log().last("v1/parent/counts.vpage");
  ASSERT_TRUE(count);
  EXPECT_EQ(count->param("sid"), "30001");
  EXPECT_EQ(count->param("time"), "1717390800000");
}

// Opens a new feed for each odd reply and checks the toast and the view over the list. An empty or
// malformed list gives the error view without a toast, a reply without result gives a toast alone,
// and a failed request gives both.
TEST_F(HomeworkFeedTest, CurrentChildEmptyOddAndFailedReplies) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    const char* toast;  // null: none
    int networkKind;
    const char* errorText;  // of the view over the list, null: none
  };
  const int wifi = svc::Reachability::kKindWiFi;
  const Case cases[] = {
      {"empty", ScriptedReply::json(R"({"result": "success", "list": []})"), nullptr, wifi,
       HomeworkDynamicViewController::kEmptyText},
      {"list not a list", ScriptedReply::json(R"({"result": "success", "list": {"a": 1}})"),
       nullptr, wifi, HomeworkDynamicViewController::kEmptyText},
      // A reply without "result" reaches the feed, which refuses it.
      {"no result", ScriptedReply::json(R"({"list": []})"),
       HomeworkDynamicViewController::kFailedText, wifi, nullptr},
      // The API client turns another result into a failure with the reply's
      // message, or its own text without one; the feed toasts that text.
      {"other result", ScriptedReply::json(R"({"result": "fail", "message": "作业动态维护中"})"),
       "作业动态维护中", wifi, "内容没加载出来哦~"},
      {"other result, no message", ScriptedReply::json(R"({"result": "fail"})"),
       TNetWorkManager::kRequestFailedText, wifi, "内容没加载出来哦~"},
      {"server error", ScriptedReply::json("oops", 500), TNetWorkManager::kRequestFailedText, wifi,
       "内容没加载出来哦~"},
      {"server error, no network", ScriptedReply::json("oops", 500),
       TNetWorkManager::kRequestFailedText, svc::Reachability::kKindNone,
       "当前网络不畅，请检查您的设置或稍后重试"},
  };
  // Requests add up over the rows, and a retry adds one more, so the expected total is raised
  // before each wait.
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the feed opens, because the text over the list depends on it: the last two rows
    // get the same server error but show different texts.
    svc::Reachability::shared().setNetworkKind(c.networkKind);
    box->appApi().script(kPath, c.reply);
    const size_t toastsBefore = toasts().size();
    auto feed = open(0);
    EXPECT_EQ(feed->norTitleLabel->text(), "小明的作业动态");
    ASSERT_TRUE(settled(++n, *feed));
    EXPECT_EQ(box->appApi().log().last()->param("sid"), "42");
    if (c.toast) {
      ASSERT_EQ(toasts().size(), toastsBefore + 1);
      EXPECT_EQ(toasts().back(), c.toast);
    } else {
      EXPECT_EQ(toasts().size(), toastsBefore);
    }
    if (!c.errorText) {
      EXPECT_EQ(errorView(*feed), nullptr);
      // The row without an error view ends here; what follows concerns that view.
      continue;
    }
    auto error = errorView(*feed);
    ASSERT_TRUE(error);
    EXPECT_TRUE(ui::testing::firstByText(error, c.errorText));
    // The error view covers the list exactly, so nothing of the table shows beside it.
    EXPECT_EQ(error->frame(), feed->msgTableView->frame());
    const bool empty = std::string(c.errorText) == HomeworkDynamicViewController::kEmptyText;
    if (empty) {
      // With an empty list neither pull control is attached, so the error view's retry is how the
      // list is loaded again.
      EXPECT_EQ(feed->msgTableView->refreshHeader(), nullptr);
      EXPECT_EQ(feed->msgTableView->refreshFooter(), nullptr);
      EXPECT_EQ(labels().back(), "hwstatus_null");
      // Its retry loads the first page again (the sandbox's own feed now).
      error->refreshBlock();
      ASSERT_TRUE(settled(++n, *feed));
      EXPECT_EQ(box->appApi().log().last()->param("time"), "");
    }
    if (!empty) {
      EXPECT_EQ(labels().back(), "hwstatus_fail");
    }
    // None of the rows that get here stores a last-seen time, not even after the retry of an empty
    // feed.
    EXPECT_EQ(stored(42), "");
  }
  // The last row left the shared network kind at none.
  svc::Reachability::shared().reset();
}

// A failed pull-down leaves the list under the error view, and its cards are
// built again as its rows come into view; the retry brings other items, and
// their cards are the ones shown.
TEST_F(HomeworkFeedTest, ARefreshRetriedFromTheErrorViewShowsTheNewItemsCards) {
  auto feed = open(30001);
  ASSERT_TRUE(settled(1, *feed));
  auto& table = *feed->msgTableView;
  const auto first = ui::IndexPath::forRow(0, 0);
  // Scripted after the first page has settled, so the error meets the refresh and not the opening
  // request.
  box->appApi().script(kPath, ScriptedReply::json("oops", 500));
  ASSERT_TRUE(ui::testing::dragToTop(table));
  ASSERT_TRUE(settled(2, *feed));
  auto error = errorView(*feed);
  ASSERT_TRUE(error);
  EXPECT_EQ(feed->msgListArray.count(), 10u);
  // Asking for the cell again puts the old item's card back in the cache under "0-0", the key that
  // the first of the new items will also use.
  EXPECT_EQ(feed->tableViewCellForRowAtIndexPath(table, first)->reuseIdentifier(),
            "messageCell_New");
  ASSERT_EQ(feed->cellCache.count("0-0"), 1u);

  box->appApi().script(kPath, ScriptedReply::json(R"({"result": "success", "list": [
      {"type": "star", "info": {"content": "新的一周", "createTime": 1717400000000}}]})"));
  // The retry must drop that cached card, or the star item would be shown with the old homework
  // card.
  error->refreshBlock();
  ASSERT_TRUE(settled(3, *feed));
  EXPECT_EQ(errorView(*feed), nullptr);
  ASSERT_EQ(feed->msgListArray.count(), 1u);
  EXPECT_EQ(feed->tableViewCellForRowAtIndexPath(table, first)->reuseIdentifier(),
            "messageCell_star");
  // The new first page moves the stored time on from 1717390800000 to its own item's createTime.
  EXPECT_EQ(stored(30001), "1717400000000");
}

// The second child's feed holds the odd kinds: a teacher notice without link,
// a radio recommendation, an unknown kind and a homework without plan (both
// hidden rows), and a finished homework whose flower board links a page.
TEST_F(HomeworkFeedTest, OddKindsHiddenRowsLinksAndTheCoveredScreenStopsAudio) {
  // Points the app's web pages at the sandbox, whose base URL the page checks below expect.
  ASSERT_TRUE(StartupSettings::setWebBase(box->web().baseUrl()));
  // The feed pushes its pages onto a navigation controller, so it needs one with a root below it.
  // It is pushed here instead of opened with open().
  auto nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
  window->setRootViewController(nav);
  auto feed = std::make_shared<HomeworkDynamicViewController>();
  feed->setStudent_id(30002);
  nav->pushViewController(feed, false);
  ASSERT_TRUE(settled(1, *feed));
  ASSERT_EQ(feed->msgListArray.count(), 6u);

  auto& table = *feed->msgTableView;
  struct Row {
    int64_t section;
    const char* identifier;
  };
  const Row rows[] = {{1, "messageCell_teacher"},
                      {2, "messageCell_NewRecommendRadio"},
                      {3, "homework"},
                      {4, "homework"},
                      {5, "messageCell_FINISH"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.identifier);
    const auto ip = ui::IndexPath::forRow(0, row.section);
    auto cell = feed->tableViewCellForRowAtIndexPath(table, ip);
    // The plain "homework" identifier marks the rows that are hidden.
    const bool hidden = std::string(row.identifier) == "homework";
    EXPECT_EQ(cell->reuseIdentifier(), row.identifier);
    EXPECT_EQ(cell->isHidden(), hidden);
    // Hidden rows are not cached and get the table's default row height instead of a card's; their
    // section header still takes its 15 points.
    EXPECT_EQ(feed->cellCache.count(std::to_string(row.section) + "-0"), hidden ? 0u : 1u);
    if (hidden) {
      EXPECT_EQ(*feed->tableViewHeightForRowAtIndexPath(table, ip), table.rowHeight);
    }
    EXPECT_EQ(table.rectForHeaderInSection(row.section).height(), 15);
  }
  auto teacher = std::dynamic_pointer_cast<TeacherInformedTableViewCell>(
      feed->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(0, 1)));
  ASSERT_TRUE(teacher);
  EXPECT_EQ(teacher->messageModel->studentId, 30002);

  // A flower-board entry posts its link, which the feed opens as it stands.
  auto finished = ui::testing::cellForRow(feed->msgTableView, ui::IndexPath::forRow(0, 5));
  auto entry = ui::testing::firstByText(finished, "林小山送出了一朵小红花");
  ASSERT_TRUE(entry && entry->superview());
  // The text is found in a label, but the tap belongs to the entry view around it.
  ASSERT_TRUE(ui::testing::tap(entry->superview()));
  auto page = std::dynamic_pointer_cast<NotiWebviewController>(nav->topViewController());
  ASSERT_TRUE(page);
  // The board's link is opened unchanged, while the radio card's link further below gets the
  // child's id appended.
  EXPECT_EQ(page->linkUrl, box->web().baseUrl() + "pages/demo.html");
  nav->popViewControllerAnimated(false);
  // The feed has to be on top again before the next part, in which another page covers it.
  ASSERT_EQ(nav->topViewController(), feed);

  // Recommendation audio plays; the radio card's page covers the feed and
  // stops it.
  const std::string clip = ns::AppHome::tmp() + "/feed_clip.mp3";
  ASSERT_TRUE(ns::FileManager::writeAtomically(clip, sandbox::DemoAudio::encodeTone(440, 30)));
  NativePlayer::sharePlayer()->playUnitAudio(clip);
  ASSERT_TRUE(NativePlayer::sharePlayer()->audioShort());
  // Checked before the page opens, so that the last check shows a clip that was stopped and not
  // one that never started.
  ASSERT_TRUE(NativePlayer::sharePlayer()->audioShort()->isPlaying());
  auto radio = std::dynamic_pointer_cast<HomeworkCommonViewCell>(
      ui::testing::cellForRow(feed->msgTableView, ui::IndexPath::forRow(0, 2)));
  ASSERT_TRUE(radio);
  ASSERT_TRUE(ui::testing::tap(radio->homeworkButton));
  EXPECT_EQ(labels().back(), "english_english_trecom_detail");
  // Time is virtual here and moves when the test advances it; a second passes before the top page
  // is read.
  dispatch::Clock::advance(dispatch::seconds(1));
  page = std::dynamic_pointer_cast<NotiWebviewController>(nav->topViewController());
  ASSERT_TRUE(page);
  // The feed's child is added as &sid=30002 to the link as it stands.
  EXPECT_EQ(page->linkUrl, box->web().baseUrl() + "pages/demo.html&sid=30002");
  EXPECT_FALSE(NativePlayer::sharePlayer()->audioShort()->isPlaying());
}

}  // namespace
