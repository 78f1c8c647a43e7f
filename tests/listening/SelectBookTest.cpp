/*
 * Drives the book selection screen through taps and a sandbox API server, and checks what it
 * shows, stores, logs and posts. A list reply is stored under the key of the grade it was asked
 * for, but fills the rows only while that grade is still the chosen one; a failed request falls
 * back to the stored list or to an error view. Tapping another book posts an update, and success
 * sends a notification and closes the screen. Scripted replies and delays have to be set before
 * the tap or push that sends the request, and stored lists, events and network kind outlast a
 * single screen.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/AppConfig.h"
#include "app/Common/TErrorView.h"
#include "app/GlobalUtils.h"
#include "app/QDLoadingView.h"
#include "app/TNavigationViewController.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "listening/BookSelectCell.h"
#include "listening/BookSelectDropView.h"
#include "listening/SelectBookViewController.h"
#include "platform/foundation/JSON.h"
#include "platform/services/Reachability.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ProgressHUD.h"
#include "tests/account/AccountSandboxFixture.h"
#include "tools/sandbox/AppApiServer.h"

namespace {

constexpr const char* kList = "v1/content/booklist.vpage";
constexpr const char* kUpdate = "v1/user/selfstudy/book/update.vpage";
constexpr int64_t kBookChild = 30001;  // the sandbox starts it on "BK_E301"

class SelectBookTest : public AccountSandboxTest {
 protected:
  // The base SetUp() has to run first, because the sign-in and the window used below belong to it.
  // The session has one child, kBookChild, whose id the update request must later carry as "sid".
  void SetUp() override {
    AccountSandboxTest::SetUp();
    signInDemoParent(ns::Value::array({ns::Value::dict({{"student_id", kBookChild}})}));
    svc::Reachability::shared().setNetworkKind(svc::Reachability::kKind4G);
    // A plain controller is the root, so a stack size of 1 means that the selection screen has
    // closed.
    nav = std::make_shared<TNavigationViewController>(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
  }

  // Pushes the screen for `grade` with the child's current book and pumps
  // until its first list request is answered.
  std::shared_ptr<SelectBookViewController> open(int64_t grade, const std::string& current) {
    // The grade and the current book are set before the push, since the first list request takes
    // its level from iGrade.
    auto s = std::make_shared<SelectBookViewController>();
    s->iGrade = grade;
    s->strCurrentBookID = current;
    nav->pushViewController(s, false);
    // The loading view may not exist yet on the first checks, hence the null test. EXPECT is used
    // because gtest's fatal ASSERT macros need a function returning void.
    EXPECT_TRUE(pump([&] { return s->loadingView && s->loadingView->isHidden(); }));
    return s;
  }

  // The book ids the list shows, in order.
  static std::vector<std::string> shown(const SelectBookViewController& s) {
    std::vector<std::string> ids;
    // No table exists until a list has been shown, for instance after a first request that failed;
    // that counts as no rows.
    if (!s.tableviewList) return ids;
    for (int64_t r = 0; r < s.tableviewList->numberOfRowsInSection(0); ++r) {
      auto cell = std::dynamic_pointer_cast<BookSelectCell>(
          ui::testing::cellForRow(s.tableviewList, {0, r}));
      // A row with another cell type adds "?", so it fails the comparison instead of silently
      // shortening the list.
      ids.push_back(cell ? cell->dicInfo()["book_id"].description() : "?");
    }
    return ids;
  }
  static std::vector<std::string> storedIds(int64_t grade) {
    std::vector<std::string> ids;
    const ns::Value list =
        GlobalUtils::getDictionaryFromKey(SelectBookViewController::listKey(grade))["book_list"];
    for (size_t i = 0; i < list.count(); ++i) ids.push_back(list.at(i)["book_id"].description());
    return ids;
  }
  // Tells a stored reply without books from no stored reply at all; storedIds() is empty for both.
  static bool stored(int64_t grade) {
    return GlobalUtils::getDictionaryFromKey(SelectBookViewController::listKey(grade))
        .isDictionary();
  }
  // The textbook events as "op etc".
  static std::vector<std::string> bookEvents() {
    std::vector<std::string> out;
    const ns::Value logs = TVorClick::norLogs();
    for (size_t i = 0; i < logs.count(); ++i)
      if (logs.at(i)["module"].stringValue() == "m_8TJZIRHI")
        out.push_back(logs.at(i)["op"].stringValue() + " " + logs.at(i)["etc"].stringValue());
    return out;
  }
  static std::vector<std::shared_ptr<TErrorView>> errorViews(const SelectBookViewController& s) {
    return ui::testing::findAll<TErrorView>(s.viewBg);
  }
  static void slowNextList() {
    sandbox::Fault slow;
    // The delay is set for a single request, so a list asked for right afterwards can overtake the
    // slowed one.
    slow.delay = std::chrono::milliseconds(400);
    box->appApi().setFault(kList, slow, 1);
  }
  // Opens or closes the drop-down from the grade bar and lets it finish.
  static void toggle(SelectBookViewController& s) {
    // A failed ASSERT leaves only this helper, not the calling test. The time is advanced because
    // bShow changes when the animation ends, and the next tap's direction depends on it.
    ASSERT_TRUE(ui::testing::tap(s.btnShowDate1));
    advance(SelectBookViewController::kDropDuration);
  }

  // Whether the waiting message went up on the screen's view.
  static bool waitingShownOn(SelectBookViewController& s) {
    // Searches the history, so the result does not depend on the message still being up. Comparing
    // the view makes sure it was shown on this screen and not elsewhere.
    for (const auto& e : ui::testing::hudHistory())
      if (e.action == "show" && e.detail == SelectBookViewController::kChangingText &&
          e.view == s.view().get())
        return true;
    return false;
  }

  std::shared_ptr<TNavigationViewController> nav;
};

TEST_F(SelectBookTest, FirstListFillsRowsStoresReplyAndBuildsTheClosedGradeBar) {
  auto s = open(1, "BK_E102");
  EXPECT_EQ(s->norTitleLabel->text(), "课本选择");
  EXPECT_EQ(lastParam(kList, "subject"), "english");
  EXPECT_EQ(lastParam(kList, "clazz_level"), "1");
  EXPECT_EQ(shown(*s), (std::vector<std::string>{"BK_E101", "BK_E102"}));
  EXPECT_EQ(storedIds(1), (std::vector<std::string>{"BK_E101", "BK_E102"}));
  // Showing a list logs exactly one event, which carries the child's current book rather than a
  // listed one.
  EXPECT_EQ(bookEvents(), (std::vector<std::string>{R"(o_7stfAE6G {"s0":"BK_E102"})"}));
  EXPECT_TRUE(s->loadingView->isHidden());

  auto first = std::dynamic_pointer_cast<BookSelectCell>(ui::testing::cellForRow(s->tableviewList, {0, 0}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->label2->text(), "一年级");
  EXPECT_EQ(first->label3->text(), "(上册)");
  EXPECT_EQ(first->btnBook->backgroundImageForState(ui::kControlStateNormal)->name(), "book8.png");
  EXPECT_EQ(s->tableviewList->rectForRowAtIndexPath({0, 1}).height(), 138);

  const ui::Rect area = s->viewBg->bounds();
  EXPECT_EQ(s->imageViewBg->frame().y(), 64);
  EXPECT_EQ(s->btnShowDate1->titleForState(ui::kControlStateNormal), "一年级");
  EXPECT_EQ(s->viewCombox1->frame(), ui::Rect(0, 0, area.width(), 48));
  // The list takes what the 48-point grade bar leaves of the area.
  EXPECT_EQ(s->tableviewList->frame(), ui::Rect(0, 48, area.width(), area.height() - 48));
  // Closed, the drop-down lies its own height above the area, so its lower edge is at y = 0.
  EXPECT_EQ(s->dropView->frame(), ui::Rect(0, -343, area.width(), 343));
  // The arrow keeps 15 points to the right edge (32 - 17) and is centred in the bar: (48 - 7) / 2
  // = 20.5.
  EXPECT_EQ(s->btnArrowDown->frame(), ui::Rect(area.width() - 32, 20.5, 17, 7));
  EXPECT_EQ(s->dropView->iCurrentGrade(), 1);
  EXPECT_FALSE(s->bShow);
  // The bar lies over the drop-down, which lies over the list.
  EXPECT_GT(s->viewCombox1->indexInSuperview(), s->dropView->indexInSuperview());
  EXPECT_GT(s->dropView->indexInSuperview(), s->tableviewList->indexInSuperview());
}

TEST_F(SelectBookTest, FailedListFallsBackToTheStoredOneElseShowsErrorViewOfItsKind) {
  struct Case {
    const char* what;
    const char* reply;  // scripted list reply
    int network;
    bool storedBefore;
    const char* errorText;  // "" when the stored list is shown
  };
  const Case cases[] = {
      {"empty result", R"({"result":"","book_list":[]})", svc::Reachability::kKind4G, false,
       "暂无数据~"},
      {"failure with a network", R"({"result":"busy","message":"忙"})",
       svc::Reachability::kKindWiFi, false, "内容没加载出来哦~"},
      {"failure without network", R"({"result":"busy"})", svc::Reachability::kKindNone, false,
       "当前网络不畅，请检查您的设置或稍后重试"},
      {"failure, grade listed before", R"({"result":"busy"})", svc::Reachability::kKindNone, true,
       ""},
      {"empty result, grade listed before", R"({"result":""})", svc::Reachability::kKind4G, true,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case uses grade 3, so a list stored by an earlier case is removed first; otherwise a
    // case that expects an error view would fall back to it.
    ns::UserDefaults::standard()->removeObjectForKey(SelectBookViewController::listKey(3));
    if (c.storedBefore) open(3, "BK_E301");  // stores grade 3's list
    // Counted after the preparing open(), which logs an event of its own when it shows its list.
    const auto eventsBefore = bookEvents().size();
    svc::Reachability::shared().setNetworkKind(c.network);
    reply(kList, c.reply);
    auto s = open(3, "BK_E301");
    if (*c.errorText) {
      auto errors = errorViews(*s);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0]->textLabel()->text(), c.errorText);
      EXPECT_EQ(errors[0]->frame(), s->viewBg->bounds());
      // A first request that fails with nothing stored leaves the screen without a table, so code
      // that uses the table must allow for null.
      EXPECT_EQ(s->tableviewList, nullptr);
    } else {
      EXPECT_TRUE(errorViews(*s).empty());
      EXPECT_EQ(shown(*s), (std::vector<std::string>{"BK_E301", "BK_E302"}));
    }
    // Falling back to the stored list does not log the event that a fresh list logs.
    EXPECT_EQ(bookEvents().size(), eventsBefore);
    EXPECT_TRUE(s->loadingView->isHidden());
    // The server's own message is not shown as an error; the screen uses its fixed texts.
    EXPECT_FALSE(hudShown("error", "忙"));
    svc::Reachability::shared().setNetworkKind(svc::Reachability::kKind4G);
  }
}

TEST_F(SelectBookTest, RetryRemovesItsErrorViewAndAsksAgainASecondFailureAddsANewOne) {
  reply(kList, R"({"result":"busy"})");
  auto s = open(3, "BK_E301");
  auto first = errorViews(*s);
  ASSERT_EQ(first.size(), 1u);

  // A scripted reply serves one request, so the second failure has to be scripted again before the
  // retry.
  reply(kList, R"({"result":"busy"})");
  first[0]->reFreshAction();
  // The error view goes as soon as the retry starts, before any answer is in.
  EXPECT_EQ(first[0]->superview(), nullptr);
  // Waiting for the request count alone could end before the answer has been handled, so the new
  // error view is awaited as well.
  ASSERT_TRUE(pump([&] { return requests(kList) == 2 && errorViews(*s).size() == 1; }));
  auto second = errorViews(*s);
  EXPECT_NE(second[0], first[0]);

  second[0]->reFreshAction();  // the sandbox's own answer
  ASSERT_TRUE(pump([&] { return shown(*s).size() == 2; }));
  EXPECT_TRUE(errorViews(*s).empty());
  EXPECT_EQ(lastParam(kList, "clazz_level"), "3");
  EXPECT_TRUE(s->loadingView->isHidden());
}

TEST_F(SelectBookTest, NoGradeGivesEmptyTitleLevelZeroAndNoMark) {
  auto s = open(0, "(null)");
  EXPECT_EQ(lastParam(kList, "clazz_level"), "0");
  EXPECT_EQ(s->btnShowDate1->titleForState(ui::kControlStateNormal), "");
  for (auto* row : s->dropView->rows()) EXPECT_FALSE(row->isSelected());
  // A successful reply with no books is not a failure: the table is created with no rows and no
  // error view appears.
  EXPECT_TRUE(shown(*s).empty());
  EXPECT_TRUE(errorViews(*s).empty());
  ASSERT_TRUE(s->tableviewList->tableFooterView());  // no lines under an empty list

  // A reply without "book_list": an empty list, the bar still works.
  reply(kList, R"({"result":"success"})");
  toggle(*s);
  ASSERT_TRUE(ui::testing::tap(s->dropView->btn2));
  // The rows are empty both before and after this reply, so the stored entry for grade 2 is what
  // shows that it has been handled.
  ASSERT_TRUE(pump([&] { return requests(kList) == 2 && stored(2); }));
  EXPECT_TRUE(shown(*s).empty());
  EXPECT_EQ(s->btnShowDate1->titleForState(ui::kControlStateNormal), "二年级");
}

TEST_F(SelectBookTest, LateReplyOfAGradeLeftMeanwhileIsStoredUnderItsOwnGradeOnly) {
  auto s = open(6, "BK_E301");
  toggle(*s);
  // Grade 1, then at once (the drop-down opened again) grade 3, before grade
  // 1's answer, which comes late, has arrived; either order of the answers
  // must end the same way.
  slowNextList();
  ASSERT_TRUE(ui::testing::tap(s->dropView->btn1));
  advance(SelectBookViewController::kDropDuration);
  toggle(*s);
  ASSERT_TRUE(ui::testing::tap(s->dropView->btn3));
  advance(SelectBookViewController::kDropDuration);
  // The three requests are for grades 6, 1 and 3. Waiting until grade 1 is stored makes sure its
  // late reply has been handled before the rows are checked; otherwise a wrong overwrite could
  // come after the checks.
  ASSERT_TRUE(pump([&] { return stored(1) && stored(3) && requests(kList) == 3; }));
  EXPECT_EQ(storedIds(1), (std::vector<std::string>{"BK_E101", "BK_E102"}));
  EXPECT_EQ(storedIds(3), (std::vector<std::string>{"BK_E301", "BK_E302"}));
  EXPECT_EQ(shown(*s), (std::vector<std::string>{"BK_E301", "BK_E302"}));
  EXPECT_EQ(s->iGrade, 3);
  EXPECT_EQ(s->btnShowDate1->titleForState(ui::kControlStateNormal), "三年级");
  EXPECT_FALSE(s->bShow);
  // Lists shown: grade 6 and grade 3; grade 1's never was.
  int listed = 0;
  // rfind() with position 0 matches only at the start, so this counts the list events and leaves
  // out the grade choices, which use another code.
  for (const auto& e : bookEvents()) listed += e.rfind("o_7stfAE6G", 0) == 0;
  EXPECT_EQ(listed, 2);
}

TEST_F(SelectBookTest, DropDownOpensAndClosesAndATapMidAnimationGoesTheSameWayAgain) {
  auto s = open(3, "BK_E301");
  const double barTop = s->viewCombox1->frame().y();
  ASSERT_TRUE(ui::testing::tap(s->btnArrowDown));
  // The open drop-down starts level with the grade bar, which covers its top edge. The frame has
  // its final value at once, so position alone does not tell whether the animation has finished.
  EXPECT_EQ(s->dropView->frame().y(), barTop);
  EXPECT_FALSE(s->bShow);  // set when the animation ends
  EXPECT_EQ(ui::testing::animationHistory().back().duration, 0.3);
  EXPECT_NEAR(s->btnArrowDown->transform().angle(), M_PI, 1e-9);
  advance(0.1);
  // bShow is still false here, so the tap counts as another opening. The drop-down keeps its
  // target while the arrow gets a second half turn.
  ASSERT_TRUE(ui::testing::tap(s->btnShowDate1));  // still opening
  EXPECT_EQ(s->dropView->frame().y(), barTop);
  // After two half turns the matrix is checked instead of the angle, because a full turn and no
  // turn are the same rotation: cos = 1 and sin = 0.
  EXPECT_NEAR(s->btnArrowDown->transform().a, 1, 1e-9);  // a whole turn now
  EXPECT_NEAR(s->btnArrowDown->transform().b, 0, 1e-9);
  // The second animation started 0.1 into the first, so a full 0.3 is needed from here for it to
  // end.
  advance(0.3);
  EXPECT_TRUE(s->bShow);
  EXPECT_FALSE(s->dropView->isHidden());

  ASSERT_TRUE(ui::testing::tap(s->btnShowDate1));
  EXPECT_EQ(s->dropView->frame(), ui::Rect(0, -343, s->viewCombox1->frame().width(), 343));
  // Closing mirrors opening: the frame moves at once, while bShow stays true and the view stays
  // visible until the animation ends.
  EXPECT_TRUE(s->bShow);
  advance(0.3);
  EXPECT_FALSE(s->bShow);
  EXPECT_TRUE(s->dropView->isHidden());  // parked out of sight
}

TEST_F(SelectBookTest, ChoosingAGradeRecordsItRequestsRetitlesAndCloses) {
  auto s = open(1, "BK_E101");
  toggle(*s);
  ASSERT_TRUE(ui::testing::tap(s->dropView->btn3));
  // Checked before any pumping, since the grade event is logged on the tap; the new list would
  // later add its own event and no longer leave this one last.
  EXPECT_EQ(bookEvents().back(), R"(o_CO2fuxVP {"s0":"BK_E101","s1":"3"})");
  EXPECT_EQ(s->btnShowDate1->titleForState(ui::kControlStateNormal), "三年级");
  EXPECT_EQ(s->dropView->frame().y(), -343);
  advance(0.3);
  EXPECT_FALSE(s->bShow);
  // Grade 1's list also has two rows, so the size alone would already be true with the old list;
  // the first id shows that grade 3's has arrived.
  ASSERT_TRUE(pump([&] { return shown(*s).size() == 2 && shown(*s)[0] == "BK_E301"; }));
  EXPECT_EQ(lastParam(kList, "clazz_level"), "3");
  EXPECT_TRUE(s->dropView->btn3->isSelected());

  toggle(*s);
  ASSERT_TRUE(ui::testing::tap(s->dropView->btn3));  // the same grade asks again
  ASSERT_TRUE(pump([&] { return requests(kList) == 3; }));
  EXPECT_EQ(lastParam(kList, "clazz_level"), "3");
}

TEST_F(SelectBookTest, TappingTheCurrentBookClosesWithoutRequestEventOrNotification) {
  NotificationRecorder rec({kUpdateBookSucessNotification});
  auto s = open(3, "BK_E301");
  // Taken after open(), so the list event is part of the baseline and only an event from the tap
  // would make a difference.
  const auto events = bookEvents();
  ASSERT_TRUE(ui::testing::selectRow(s->tableviewList, {0, 0}));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(requests(kUpdate), 0u);
  EXPECT_EQ(bookEvents(), events);
  EXPECT_TRUE(rec.names.empty());
}

TEST_F(SelectBookTest, SuccessfulChangePostsOnceClosesAndTheChildHasTheNewBook) {
  NotificationRecorder rec({kUpdateBookSucessNotification});
  // The current book belongs to grade 3 while grade 1 is listed, so neither row is the current one
  // and tapping either is a real change.
  auto s = open(1, "BK_E301");
  ASSERT_TRUE(ui::testing::selectRow(s->tableviewList, {0, 1}));
  // The selection is cleared at once, without waiting for the answer, so the row does not stay
  // marked if the change fails.
  EXPECT_FALSE(s->tableviewList->indexPathForSelectedRow());
  EXPECT_EQ(bookEvents().back(), R"(o_Nj7JpJ9S {"s0":"BK_E301","s1":"BK_E102"})");
  EXPECT_TRUE(waitingShownOn(*s));
  ASSERT_TRUE(pump([&] { return nav->viewControllers().size() == 1; }));
  EXPECT_EQ(rec.names, (std::vector<std::string>{kUpdateBookSucessNotification}));
  EXPECT_TRUE(hudShown("success", "更换教材成功"));
  // The update sends the subject in capitals, unlike the list request, which sends "english".
  EXPECT_EQ(lastParam(kUpdate, "subject"), "ENGLISH");
  EXPECT_EQ(lastParam(kUpdate, "book_id"), "BK_E102");
  EXPECT_EQ(lastParam(kUpdate, "sid"), "30001");
  EXPECT_TRUE(ui::ProgressHUD::allHUDsForView(s->view()).empty());

  ns::Value book;
  // Asks the server for the child's book in a separate request, so the test proves that the change
  // was saved and not merely reported as successful.
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl("parent/selfloadbook.vpage"),
      ns::Value::dict({{"subject", "ENGLISH"}, {"sid", kBookChild}}),
      [&](const ns::Value& r) { book = r["user_books"]; }, [](const std::string&) {});
  ASSERT_TRUE(pump([&] { return book.isDictionary(); }));
  EXPECT_EQ(book["book_id"].stringValue(), "BK_E102");
}

TEST_F(SelectBookTest, FailedChangeKeepsTheScreenAndListAndAnyTapChangesWithoutCurrentBook) {
  NotificationRecorder rec({kUpdateBookSucessNotification});
  struct Case {
    const char* what;
    const char* reply;
  };
  auto s = open(3, "(null)");
  for (const Case c : {Case{"error result", R"({"result":"busy","message":"不行"})"},
                       Case{"empty result", R"({"result":""})"}}) {
    SCOPED_TRACE(c.what);
    // Without clearing, the error message of the first case would satisfy the wait in the second
    // before its reply had come.
    ui::testing::clearHudHistory();
    const size_t before = requests(kUpdate);
    reply(kUpdate, c.reply);
    ASSERT_TRUE(ui::testing::selectRow(s->tableviewList, {0, 0}));  // "(null)": even this row
    ASSERT_TRUE(pump([&] { return hudShown("error", "更换教材失败"); }));
    EXPECT_EQ(requests(kUpdate), before + 1);
    // After a failure the screen stays on top with its rows intact and the waiting message gone,
    // so the user can tap again; the second case does just that on the same screen.
    EXPECT_EQ(nav->topViewController(), s);
    EXPECT_EQ(shown(*s), (std::vector<std::string>{"BK_E301", "BK_E302"}));
    EXPECT_TRUE(ui::ProgressHUD::allHUDsForView(s->view()).empty());
  }
  EXPECT_EQ(s->strCurrentBookID, "(null)");
  EXPECT_TRUE(rec.names.empty());
}

TEST_F(SelectBookTest, ChangeAnsweredAfterTheScreenWentShowsItsStatusOnly) {
  NotificationRecorder rec({kUpdateBookSucessNotification});
  // Lies under the selection screen, so a second pop caused by the late answer would remove it and
  // be noticed.
  auto extra = std::make_shared<ui::ViewController>();
  nav->pushViewController(extra, false);
  std::weak_ptr<SelectBookViewController> weak;
  {
    auto s = open(1, "BK_E301");
    weak = s;
    sandbox::Fault slow;
    // Long enough for the update to be still unanswered when the back button is tapped.
    slow.delay = std::chrono::milliseconds(300);
    box->appApi().setFault(kUpdate, slow, 1);
    ASSERT_TRUE(ui::testing::selectRow(s->tableviewList, {0, 0}));
    ASSERT_TRUE(ui::testing::tapBack(nav));
  }
  advance(3);  // the base screen's delayed network check holds it until then
  EXPECT_TRUE(weak.expired());
  ASSERT_TRUE(pump([&] { return hudShown("success", "更换教材成功"); }));
  // The success message does not need the screen, but the notification is left out once the screen
  // has gone, so listeners must not count on it for every successful change.
  EXPECT_TRUE(rec.names.empty());
  EXPECT_EQ(nav->topViewController(), extra);  // nothing else was popped
}

}  // namespace
