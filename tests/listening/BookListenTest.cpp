// The textbook unit list against the sandbox app API on the virtual clock:
// the first request and its stored fallback, grouped and plain lists,
// expanding groups, read marks, the screens it opens, sharing and the
// sliding header.

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/Common/TErrorView.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/QDLoadingView.h"
#include "app/TNavigationViewController.h"
#include "app/TNetWorkManagerFiles.h"
#include "app/TVorClick.h"
#include "kit/Additions/NotificationAdditions.h"
#include "listening/BookListenViewController.h"
#include "listening/DownLoadAndPlayViewController.h"
#include "listening/DownLoadView.h"
#include "listening/GroupListenCell.h"
#include "listening/QDListeningPlayerManager.h"
#include "listening/SectionHeaderView.h"
#include "listening/SelectBookView.h"
#include "listening/SelectBookViewController.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Reachability.h"
#include "platform/services/ShareKit.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationItem.h"
#include "tests/account/AccountSandboxFixture.h"
#include "tools/sandbox/AppApiServer.h"

namespace {

constexpr const char* kList = "v1/parent/selfloadbook.vpage";
constexpr const char* kShare = "v1/parent/selfstudy/share.vpage";
constexpr const char* kParentKey = "20001";  // the demo parent's user id
constexpr int64_t kGroupedChild = 30001;     // reads "BK_E301", two groups
constexpr int64_t kPlainChild = 30002;       // reads "BK_E101", two units

using Screen = BookListenViewController;

// A good list reply with the given "user_books".
std::string bookReply(const std::string& userBooks) {
  // The argument is spliced in as raw JSON, so it must be a complete value.
  return R"({"result":"success","user_books":)" + userBooks + "}";
}

// A book with both lists, so the flag alone chooses between them.
std::string bothListsBook(const std::string& flagEntry) {
  // The flag entry goes in front of "group_list", so it has to end with its own comma; empty text
  // leaves the flag out altogether.
  return bookReply(R"({"book_id":"BK_X",)" + flagEntry + R"("group_list":[
      {"group_cname":"G1","group_info_list":[{"unit_id":"U1","unit_ename":"One"}]}],
    "unit_list":[{"unit_id":"U1","unit_cname":"Unit 1 One"},
                 {"unit_id":"U2","unit_cname":"Unit 2 Two"},
                 {"unit_id":"U3","unit_cname":"Unit 3 Three"}]})");
}

// Runs the screen inside a real navigation controller over the sandbox server. Before each test a
// parent with the grouped child is signed in, the network is Wi-Fi and the event log is empty. The
// controller has a blank root, so a test that opens several screens can pop back to it between
// cases.
class BookListenTest : public AccountSandboxTest {
 protected:
  void SetUp() override {
    // The base comes first: it prepares the window and the sandbox that the lines below use.
    AccountSandboxTest::SetUp();
    signInAs(kGroupedChild);
    svc::Reachability::shared().setNetworkKind(svc::Reachability::kKindWiFi);
    TVorClick::resetForTesting();
    nav = std::make_shared<TNavigationViewController>(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
  }
  void TearDown() override {
    // A unit screen opened by a case downloads its audio.
    TNetWorkManagerFiles::sharedClient()->cancelAllAudioUrls();
    // Waiting follows the cancel, so no download is still running when the main queue is drained.
    // The shared player is reset after that, since a block run by the drain could otherwise use it
    // again.
    TNetWorkManagerFiles::sharedClient()->listenBookQueue().waitUntilAllOperationsAreFinished();
    // What the downloads already handed to the main queue ends here.
    dispatch::RunLoop::main().drain();
    QDListeningPlayerManager::resetSharedForTesting();
    svc::Reachability::shared().reset();
    AccountSandboxTest::TearDown();
  }

  // Makes the child both the parent's only pupil and the current one. The parent stays the same,
  // so replies stored under kParentKey outlive a change of child within a test.
  static void signInAs(int64_t child) {
    const ns::Value pupil = ns::Value::dict({{"student_id", child}});
    signInDemoParent(ns::Value::array({pupil}));
    LocalGlobalUtils::saveCurrentChildren(pupil);
  }
  // Pushes the screen and pumps until its first request is answered.
  std::shared_ptr<Screen> open() {
    auto s = std::make_shared<Screen>();
    nav->pushViewController(s, false);
    // The loading view is hidden after good and failed answers alike, so callers still have to
    // check which screen they got. EXPECT is used because ASSERT cannot return from a function
    // with a result.
    EXPECT_TRUE(pump([&] { return s->loadingView && s->loadingView->isHidden(); }));
    return s;
  }
  static std::vector<std::shared_ptr<TErrorView>> errorViews(const Screen& s) {
    return ui::testing::findAll<TErrorView>(s.viewBg);
  }
  // The textbook events as "op etc".
  static std::vector<std::string> bookEvents() {
    // Keeps the log's order and drops events of other modules, so tests can use back() for the
    // newest textbook event. An event without extras ends in "{}".
    std::vector<std::string> out;
    const ns::Value logs = TVorClick::norLogs();
    for (size_t i = 0; i < logs.count(); ++i)
      if (logs.at(i)["module"].stringValue() == "m_8TJZIRHI")
        out.push_back(logs.at(i)["op"].stringValue() + " " + logs.at(i)["etc"].stringValue());
    return out;
  }
  static std::shared_ptr<SectionHeaderView> header(const Screen& s, int64_t section) {
    return std::dynamic_pointer_cast<SectionHeaderView>(
        s.tableviewList->headerViewForSection(section));
  }
  static std::vector<std::string> headerTitles(const Screen& s) {
    std::vector<std::string> titles;
    for (int64_t i = 0; i < s.tableviewList->numberOfSections(); ++i) {
      auto h = header(s, i);
      // A missing header is listed as "?", which keeps each title at the index of its section.
      titles.push_back(h ? h->labelTitle->text() : "?");
    }
    return titles;
  }
  static std::shared_ptr<GroupListenCell> row(const Screen& s, int64_t section, int64_t r) {
    return std::dynamic_pointer_cast<GroupListenCell>(
        ui::testing::cellForRow(s.tableviewList, {section, r}));
  }
  static std::string imageName(const std::shared_ptr<ui::ImageView>& v) {
    return v && v->image() ? v->image()->name() : "<none>";
  }
  static void tapHeader(const Screen& s, int64_t section) {
    auto h = header(s, section);
    // A failed ASSERT here leaves this helper but not the calling test, which goes on to its own
    // checks.
    ASSERT_TRUE(h);
    ASSERT_TRUE(ui::testing::tap(h->btnClick));
  }
  static void markRead(std::vector<std::string> ids) {
    ns::Value list = ns::Value::array();
    for (auto& id : ids) list.push(id);
    GlobalUtils::saveNSMutableArryWithKey(list, kUnitIDArryKey);
  }
  // Waits until the top screen is a T and returns it, or null if none came in time, so callers
  // assert on the result. Pushes are not immediate, hence the pumping.
  template <class T>
  std::shared_ptr<T> pushedOver(const Screen& s) {
    std::shared_ptr<T> top;
    pump([&] { return (top = std::dynamic_pointer_cast<T>(nav->topViewController())) != nullptr; });
    EXPECT_NE(nav->topViewController().get(), &s);
    return top;
  }

  std::shared_ptr<TNavigationViewController> nav;
};

TEST_F(BookListenTest, FirstOpenShowsTheChildsGroupedBookCollapsedStoresItAndRecordsIt) {
  auto s = open();
  EXPECT_EQ(s->norTitleLabel->text(), "课本随身听");
  EXPECT_EQ(lastParam(kList, "subject"), "ENGLISH");
  // The request names the current child, while the reply is stored under the parent's id further
  // down.
  EXPECT_EQ(lastParam(kList, "sid"), "30001");
  EXPECT_TRUE(errorViews(*s).empty());

  const ui::Rect area = s->viewBg->bounds();
  EXPECT_EQ(s->imageViewBg->frame().y(), 64);
  EXPECT_EQ(s->viewBg->layer().cornerRadius, 20);
  EXPECT_EQ(s->loadingView->frame(), ui::Rect(10, 64, 355, 603));
  EXPECT_EQ(s->selectedView->frame(), ui::Rect(0, 0, area.width(), 141));
  EXPECT_EQ(s->selectedView->cfHeight, 141);
  // The list takes exactly what the 141 point header leaves, so the two fill the area without a
  // gap.
  EXPECT_EQ(s->tableviewList->frame(), ui::Rect(0, 141, area.width(), area.height() - 141));
  EXPECT_TRUE(s->tableviewList->tableFooterView());

  EXPECT_EQ(s->selectedView->labelType->text(), "英语（三年级上册）");
  EXPECT_EQ(s->selectedView->labelGrade->text(), "三年级");
  EXPECT_EQ(s->selectedView->iGrade(), 3);
  EXPECT_EQ(s->selectedView->strColor(), "Blue");
  EXPECT_EQ(s->selectedView->btnImageBook->titleForState(ui::kControlStateNormal), "English 3A");

  EXPECT_TRUE(s->bGroupFlag);
  EXPECT_EQ(headerTitles(*s), (std::vector<std::string>{"Module 1 School", "Module 2 Family"}));
  // Groups start collapsed: the section has a header but no rows, although its group holds units.
  EXPECT_EQ(s->tableviewList->numberOfRowsInSection(0), 0);
  EXPECT_EQ(s->tableviewList->rectForHeaderInSection(1).height(), 60);
  EXPECT_TRUE(header(*s, 0)->bGroup());
  EXPECT_FALSE(header(*s, 0)->bClick());

  // The reply is kept whole, with its "user_books" level, since a later failed open shows it from
  // here.
  EXPECT_EQ(GlobalUtils::getDictionaryFromKey(kParentKey)["user_books"]["book_id"].stringValue(),
            "BK_E301");
  // One event for one loaded book; nothing else has been recorded by opening the screen.
  EXPECT_EQ(bookEvents(), (std::vector<std::string>{R"(o_ntPMZOYb {"s0":"BK_E301"})"}));

  const auto& items = s->navigationItem().rightBarButtonItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->customView, s->btnRight);
  EXPECT_EQ(s->btnRight->frame().width(), 66);
  EXPECT_EQ(s->btnRight->frame().height(), 41);
  EXPECT_EQ(s->btnRight->titleForState(ui::kControlStateNormal), "分享");
}

TEST_F(BookListenTest, FailedFirstOpenShowsTheParentsStoredReplyElseAnErrorViewOfItsKind) {
  struct Case {
    const char* what;
    const char* reply;
    int network;
    bool storedBefore;   // a good reply of another child of the same parent
    const char* error;   // "" when the stored reply is shown
  };
  // The text depends on the cause: no network, a request that failed on a working network, or an
  // empty result. With a stored reply the cause does not matter, and no error view is shown.
  const Case cases[] = {
      {"no network, nothing stored", R"({"result":"busy"})", svc::Reachability::kKindNone, false,
       "当前网络不畅，请检查您的设置或稍后重试"},
      {"network, failed request", R"({"result":"busy"})", svc::Reachability::kKindWiFi, false,
       "内容没加载出来哦~"},
      {"empty result", R"({"result":""})", svc::Reachability::kKind4G, false, "暂无数据~"},
      {"no network, stored", R"({"result":"busy"})", svc::Reachability::kKindNone, true, ""},
      {"empty result, stored", R"({"result":""})", svc::Reachability::kKind4G, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The stored reply would otherwise survive from an earlier case, since all of them use the
    // same parent.
    ns::UserDefaults::standard()->removeObjectForKey(kParentKey);
    signInAs(kGroupedChild);
    // This open has to come before the scripted reply below, which answers a single request and
    // would be used up here, leaving nothing stored.
    if (c.storedBefore) open();  // stores BK_E301
    signInAs(kPlainChild);
    svc::Reachability::shared().setNetworkKind(c.network);
    reply(kList, c.reply);
    const size_t eventsBefore = bookEvents().size();
    auto s = open();
    // A failed open records no event, even when a stored book is shown in its place.
    EXPECT_EQ(bookEvents().size(), eventsBefore);
    EXPECT_TRUE(s->loadingView->isHidden());
    if (*c.error) {
      auto errors = errorViews(*s);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0]->textLabel()->text(), c.error);
      EXPECT_EQ(errors[0]->frame(), s->viewBg->bounds());
      EXPECT_EQ(errors[0]->backgroundColor(), ui::Color::clearColor());
      // With nothing to show, the header and the list are not even created, so code that handles
      // the error state cannot rely on them.
      EXPECT_FALSE(s->selectedView);
      EXPECT_FALSE(s->tableviewList);
    } else {
      // The other child's textbook, as the parent saw it last.
      EXPECT_TRUE(errorViews(*s).empty());
      EXPECT_EQ(s->selectedView->labelType->text(), "英语（三年级上册）");
      EXPECT_EQ(s->tableviewList->numberOfSections(), 2);
    }
    // The next case may open a screen to store its reply, and that needs the network back.
    svc::Reachability::shared().setNetworkKind(svc::Reachability::kKindWiFi);
  }
}

TEST_F(BookListenTest, RetryRemovesTheErrorViewAndAsksAgainWithoutTheLoadingAnimation) {
  reply(kList, R"({"result":"busy"})");
  auto s = open();
  auto errors = errorViews(*s);
  ASSERT_EQ(errors.size(), 1u);
  // Called directly, as if the error view's refresh had been chosen. The scripted failure is used
  // up by now, so the second request gets the server's normal answer.
  errors[0]->reFreshAction();
  EXPECT_EQ(errors[0]->superview(), nullptr);
  // Checked right after the retry and once more after the answer. The hidden loading view
  // therefore cannot signal the end here, and the test waits for the list instead.
  EXPECT_TRUE(s->loadingView->isHidden());
  ASSERT_TRUE(pump([&] { return s->tableviewList != nullptr; }));
  EXPECT_TRUE(s->loadingView->isHidden());
  EXPECT_EQ(requests(kList), 2u);
  EXPECT_TRUE(errorViews(*s).empty());
  EXPECT_EQ(headerTitles(*s), (std::vector<std::string>{"Module 1 School", "Module 2 Family"}));
}

TEST_F(BookListenTest, GroupFlagTextChoosesGroupsOrThePlainListOfUnits) {
  struct Case {
    const char* entry;
    bool grouped;
  };
  // One and true count as set, both as text and as JSON values. Zero, false and an absent flag
  // choose the plain list, even though the book also holds groups.
  const Case cases[] = {
      {R"("group_flag":"1",)", true},    {R"("group_flag":"true",)", true},
      {R"("group_flag":true,)", true},   {R"("group_flag":1,)", true},
      {R"("group_flag":"0",)", false},   {R"("group_flag":"false",)", false},
      {R"("group_flag":false,)", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    reply(kList, bothListsBook(c.entry));
    auto s = open();
    EXPECT_EQ(s->bGroupFlag, c.grouped);
    if (c.grouped) {
      EXPECT_EQ(headerTitles(*s), (std::vector<std::string>{"G1"}));
      EXPECT_TRUE(header(*s, 0)->bGroup());
    } else {
      EXPECT_EQ(headerTitles(*s),
                (std::vector<std::string>{"Unit 1 One", "Unit 2 Two", "Unit 3 Three"}));
      EXPECT_FALSE(header(*s, 0)->bGroup());
      // A plain header opens its unit rather than expanding: never rows.
      tapHeader(*s, 2);
      // The expected section stays without rows because a plain header is itself the unit.
      EXPECT_EQ(s->tableviewList->numberOfRowsInSection(2), 0);
      auto unit = pushedOver<DownLoadAndPlayViewController>(*s);
      ASSERT_TRUE(unit);
      // Section 2 is the third unit, so its header must open U3 and not the unit of some other
      // section.
      EXPECT_EQ(unit->strUnitID, "U3");
    }
    // Each case pushes a new screen, so the old ones are popped to keep them from piling up.
    nav->popToRootViewControllerAnimated(false);
  }
}

TEST_F(BookListenTest, GroupsExpandAndCollapseWithTopSlidingRowsAndOnlyTheLastGroupScrolls) {
  // Eight groups of two units: the last group's rows lie below the list.
  std::string groups;
  // Builds groups G1 to G8 with units such as U1a and U1b; from the second group on, a comma goes
  // in front.
  for (int g = 1; g <= 8; ++g)
    groups += std::string(g > 1 ? "," : "") + R"({"group_cname":"G)" + std::to_string(g) +
              R"(","group_info_list":[{"unit_id":"U)" + std::to_string(g) +
              R"(a","unit_ename":"A"},{"unit_id":"U)" + std::to_string(g) +
              R"(b","unit_ename":"B"}]})";
  reply(kList, bookReply(R"({"book_id":"BK_G","group_flag":true,"group_list":[)" + groups + "]}"));
  auto s = open();
  ASSERT_EQ(s->tableviewList->numberOfSections(), 8);
  // Read before any scrolling: when the header slides away the list is made taller, and the offset
  // expected at the end is worked out from the height it had until then.
  const double listHeight = s->tableviewList->frame().height();

  tapHeader(*s, 0);
  // Holds one text per group, "1" for expanded and "0" for collapsed, in step with the sections.
  EXPECT_EQ(s->mutClickArry[0], "1");
  EXPECT_EQ(s->tableviewList->numberOfRowsInSection(0), 2);
  // This entry is checked in full before the next tap adds another one to the record.
  const auto& inserted = s->tableviewList->updates().back();
  EXPECT_EQ(inserted.kind, "insertRows");
  EXPECT_EQ(inserted.animation, ui::TableViewRowAnimation::Top);
  EXPECT_EQ(inserted.indexPaths, (std::vector<ui::IndexPath>{{0, 0}, {0, 1}}));
  EXPECT_TRUE(header(*s, 0)->bClick());
  // The arrow is turned by half a circle; the absolute value is taken because that angle may be
  // read as plus or minus pi.
  EXPECT_NEAR(std::abs(header(*s, 0)->imageArrow->transform().angle()), std::numbers::pi, 1e-9);
  EXPECT_EQ(row(*s, 0, 1)->labelTitle->text(), "B");
  // Expanding a group other than the last leaves the list where it was.
  EXPECT_EQ(s->tableviewList->contentOffset().y, 0);

  tapHeader(*s, 0);
  EXPECT_EQ(s->mutClickArry[0], "0");
  EXPECT_EQ(s->tableviewList->numberOfRowsInSection(0), 0);
  EXPECT_EQ(s->tableviewList->updates().back().kind, "deleteRows");
  EXPECT_EQ(s->tableviewList->updates().back().animation, ui::TableViewRowAnimation::Top);
  EXPECT_FALSE(header(*s, 0)->bClick());
  EXPECT_EQ(s->tableviewList->contentOffset().y, 0);

  // The last group: its first unit stands at the bottom of the list, and the
  // scroll up slides the header away.
  tapHeader(*s, 7);
  const ui::Rect first = s->tableviewList->rectForRowAtIndexPath({7, 0});
  // The row's lower edge meets the lower edge of the list, so the offset is that edge less the
  // list's height.
  EXPECT_EQ(s->tableviewList->contentOffset().y, first.maxY() - listHeight);
  // The offset set by the expansion counts as a scroll up, so it moves the 141 point header out
  // just as a finger would.
  EXPECT_EQ(s->selectedView->frame().y(), -141);
}

TEST_F(BookListenTest, TextbookChangeCollapsesEveryGroupAndLeavingAUnitShowsNewReadMarks) {
  auto s = open();
  tapHeader(*s, 0);
  tapHeader(*s, 1);
  ASSERT_EQ(s->tableviewList->numberOfRowsInSection(0), 2);
  // The last group of a short list: nothing to scroll to.
  EXPECT_EQ(s->tableviewList->contentOffset().y, 0);
  // As nothing scrolled, the header has not slid away either.
  EXPECT_EQ(s->selectedView->frame().y(), 0);
  EXPECT_FALSE(row(*s, 0, 1)->bHaveRead());

  // Marks arrive while the unit screen is open; the list shows them once
  // that screen is left.
  markRead({"U30102", "U99999"});
  // Storing marks does not change rows already shown; the notification below does that.
  EXPECT_FALSE(row(*s, 0, 1)->bHaveRead());
  ov::postNotification(kUpdateListenPageNotification);
  EXPECT_FALSE(row(*s, 0, 0)->bHaveRead());
  // U30102 is the second unit of the first group. The stored id U99999 matches neither of the two
  // rows checked.
  EXPECT_TRUE(row(*s, 0, 1)->bHaveRead());
  EXPECT_EQ(s->tableviewList->numberOfRowsInSection(1), 1);  // still expanded

  ov::postNotification(kUpdateBookSucessNotification);
  // The request is counted before its answer has been handled, so a second wait follows for the
  // groups to collapse.
  ASSERT_TRUE(pump([&] { return requests(kList) == 2; }));
  ASSERT_TRUE(pump([&] { return s->mutClickArry == std::vector<std::string>{"0", "0"}; }));
  EXPECT_EQ(s->tableviewList->numberOfRowsInSection(0), 0);
  // Both groups were open, so this shows that the change closes more than the first one.
  EXPECT_EQ(s->tableviewList->numberOfRowsInSection(1), 0);
  EXPECT_FALSE(header(*s, 0)->bClick());

  // A plain list marks its headers; an id given as a number matches its text.
  signInAs(kPlainChild);
  // The first id is a JSON number while the mark stored below is text, so the two match only if
  // the id is compared as text.
  reply(kList, bookReply(R"({"book_id":"BK_N","unit_list":[
      {"unit_id":10101,"unit_cname":"Unit 1"},{"unit_id":"10102","unit_cname":"Unit 2"}]})"));
  markRead({"10101"});
  auto plain = open();
  EXPECT_TRUE(header(*plain, 0)->bHaveRead());
  // A read unit is shown by the colour of its title.
  EXPECT_EQ(header(*plain, 0)->labelTitle->textColor(), ui::Color::rgb255(0, 199, 214));
  EXPECT_FALSE(header(*plain, 1)->bHaveRead());
  // A plain header has an arrow to the right, as it leads to another screen and does not unfold.
  EXPECT_EQ(imageName(header(*plain, 0)->imageArrow), "list_right.png");
}

TEST_F(BookListenTest, UnitsAndTheBookButtonOpenTheirScreensWithTheBooksValues) {
  auto s = open();
  tapHeader(*s, 0);
  ASSERT_TRUE(s->tableviewList->tapRow({0, 1}));
  auto unit = pushedOver<DownLoadAndPlayViewController>(*s);
  ASSERT_TRUE(unit);
  // The unit screen is handed the grouping flag, the unit's name and id, the book and the whole
  // list, so these must be set when it is opened.
  EXPECT_TRUE(unit->bGroupFlag);
  EXPECT_EQ(unit->strUnitName, "My classroom");
  EXPECT_EQ(unit->strUnitID, "U30102");
  EXPECT_EQ(unit->dicUser_books["book_id"].stringValue(), "BK_E301");
  EXPECT_EQ(unit->mutDataArry, s->mutDataArry);
  // The row must not stay selected once its unit has opened.
  EXPECT_FALSE(s->tableviewList->indexPathForSelectedRow());
  // s0 carries the book and s1 the unit.
  EXPECT_EQ(bookEvents().back(), R"(o_c4sqBTv8 {"s0":"BK_E301","s1":"U30102"})");
  // Its audio comes down before the list is shown again.
  ASSERT_TRUE(pump([&] { return unit->downLoadView && unit->downLoadView->alpha() == 0; }));
  ASSERT_TRUE(ui::testing::tapBack(nav));

  ASSERT_TRUE(ui::testing::tap(s->selectedView->btnChangeBook));
  auto select = pushedOver<SelectBookViewController>(*s);
  ASSERT_TRUE(select);
  // The grade and the current book id come from the book now shown, so the selection screen can
  // start from them.
  EXPECT_EQ(select->iGrade, 3);
  EXPECT_EQ(select->strCurrentBookID, "BK_E301");
  EXPECT_EQ(bookEvents().back(), R"(o_yqXEOP5Z {"s0":"BK_E301"})");
}

TEST_F(BookListenTest, PictureListeningBookOpensNoUnitFromRowsOrPlainHeaders) {
  const char* books[] = {
      R"({"book_id":"BK_P","is_piclisten":true,"group_flag":true,"group_list":[
          {"group_cname":"G","group_info_list":[{"unit_id":"U1","unit_ename":"One"}]}]})",
      R"({"book_id":"BK_P","is_piclisten":"1","unit_list":[{"unit_id":"U1","unit_cname":"One"}]})",
  };
  // The first book is grouped and must still expand, but its row opens nothing; in the second the
  // header itself would be the way in.
  for (const char* book : books) {
    reply(kList, bookReply(book));
    auto s = open();
    tapHeader(*s, 0);
    if (s->bGroupFlag) {
      ASSERT_TRUE(s->tableviewList->tapRow({0, 0}));
    }
    // Something that must not happen cannot be waited for, so the clock is moved on to give a
    // wrongly opened screen time to appear.
    advance(1);
    EXPECT_EQ(nav->topViewController(), s);
    // o_c4sqBTv8 is the event recorded when a unit opens, so its absence shows that the tap
    // stopped before that step.
    for (const auto& e : bookEvents()) EXPECT_EQ(e.find("o_c4sqBTv8"), std::string::npos) << e;
    nav->popToRootViewControllerAnimated(false);
  }
}

TEST_F(BookListenTest, ShareBeforeAnyReplyThenLinksAndEventsCarryTheChannel) {
  auto& kit = svc::ShareKit::shared();
  reply(kList, R"({"result":"busy"})");
  auto s = open();
  ASSERT_EQ(errorViews(*s).size(), 1u);

  // No book yet: an empty book id, and events without extras.
  ASSERT_TRUE(ui::testing::tap(s->btnRight));
  // The sheet appears only after the share request is answered, so the test waits for it before
  // reading the parameters.
  ASSERT_TRUE(pump([&] { return kit.currentSheet().has_value(); }));
  EXPECT_EQ(lastParam(kShare, "book_id"), "");
  EXPECT_EQ(bookEvents(), (std::vector<std::string>{"o_iQ7NiqRU {}"}));
  ASSERT_TRUE(kit.chooseSheetPlatform(svc::kSharePlatformWeChatSession));
  const std::string plain = s->strShareUrl;
  // The next line expects "?channel=", which holds only for a link without a query of its own.
  ASSERT_EQ(plain.find('?'), std::string::npos) << plain;
  EXPECT_EQ(kit.shareData().content(svc::kSharePlatformWeChatSession).url, plain + "?channel=weixin");
  EXPECT_EQ(kit.shareData().content(svc::kSharePlatformWeChatSession).title, "一起来听课文");
  EXPECT_EQ(bookEvents().back(), "o_pL68LZxE {}");
  ASSERT_TRUE(kit.dismissSheet());

  errorViews(*s)[0]->reFreshAction();
  ASSERT_TRUE(pump([&] { return s->tableviewList != nullptr; }));
  struct Case {
    const char* link;
    const char* platform;
    const char* expected;
    const char* channel;
  };
  // A link that already has a query gets the channel after "&", one without gets it after "?". The
  // channel word differs from platform to platform and is also what the events carry.
  const Case cases[] = {
      {"https://share.test/book?a=1", svc::kSharePlatformWeChatTimeline,
       "https://share.test/book?a=1&channel=weixinfeed", "weixinfeed"},
      {"https://share.test/book?b=2", svc::kSharePlatformQzone,
       "https://share.test/book?b=2&channel=qzone", "qzone"},
      {"https://share.test/book", svc::kSharePlatformQQ, "https://share.test/book?channel=qq", "qq"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    reply("v1/parent/selfstudy/share.vpage",
          std::string(R"({"result":"success","share_url":")") + c.link +
              R"(","share_title":"听课本","share_content":"一起听"})");
    // The count runs on through the whole test, so a new request is told by its rise, not by a
    // fixed number.
    const size_t shares = requests(kShare);
    ASSERT_TRUE(ui::testing::tap(s->btnRight));
    // Both conditions are needed: the request may be counted before the sheet is up, and the link
    // is checked only when the new reply has arrived.
    ASSERT_TRUE(pump([&] { return requests(kShare) > shares && kit.currentSheet().has_value(); }));
    EXPECT_EQ(s->strShareUrl, c.link);
    EXPECT_EQ(lastParam(kShare, "book_id"), "BK_E301");
    ASSERT_TRUE(kit.chooseSheetPlatform(c.platform));
    EXPECT_EQ(kit.shareData().content(c.platform).url, c.expected);
    EXPECT_EQ(s->strShareUrl, c.link);  // each choice starts from the plain link
    EXPECT_EQ(bookEvents().back(),
              std::string(R"(o_pL68LZxE {"s0":"BK_E301","s1":")") + c.channel + R"("})");
    // Code 200 means the share succeeded, and choosing the platform and finishing are recorded as
    // two separate events.
    ASSERT_TRUE(kit.finishSheet(200));
    EXPECT_EQ(bookEvents().back(),
              std::string(R"(o_uB2fQVyU {"s0":"BK_E301","s1":")") + c.channel + R"("})");
  }

  // Another platform sets nothing; a finished share naming no platform
  // records the empty channel word; any other code records nothing.
  svc::ShareData data;
  s->didSelectSharePlatform("sina", data);
  // The channel word is empty for an unknown platform, yet the choice itself is still recorded.
  EXPECT_TRUE(data.all().empty());
  EXPECT_EQ(bookEvents().back(), R"(o_pL68LZxE {"s0":"BK_E301","s1":""})");
  svc::ShareResponse done;
  done.responseCode = 200;
  s->didFinishShare(done);
  EXPECT_EQ(bookEvents().back(), R"(o_uB2fQVyU {"s0":"BK_E301","s1":""})");
  const size_t before = bookEvents().size();
  done.responseCode = 510;
  // The answer names a known platform, so the code alone can be what keeps the event from being
  // recorded.
  done.data = ns::Value::dict({{svc::kSharePlatformQQ, ns::Value::dict()}});
  s->didFinishShare(done);
  EXPECT_EQ(bookEvents().size(), before);

  // A reply without a link shares none (never "(null)" with a channel).
  reply(kShare, R"({"result":"success","share_title":"听课本"})");
  const size_t shares = requests(kShare);
  ASSERT_TRUE(ui::testing::tap(s->btnRight));
  ASSERT_TRUE(pump([&] { return requests(kShare) > shares && kit.currentSheet().has_value(); }));
  ASSERT_TRUE(kit.chooseSheetPlatform(svc::kSharePlatformQQ));
  EXPECT_EQ(s->strShareUrl, "");
  // An empty link stays empty: "?channel=qq" on its own would give the platform an address that
  // leads nowhere.
  EXPECT_EQ(kit.shareData().content(svc::kSharePlatformQQ).url, "");
}

TEST_F(BookListenTest, HeaderSlidesAwayOnScrollUpBackOnAPullAndIgnoresScrollsMeanwhile) {
  auto s = open();
  const ui::Rect area = s->viewBg->bounds();
  // Kept to show later that the pull restores exactly the frame the list had at the start.
  const ui::Rect shownList = s->tableviewList->frame();
  auto& table = *s->tableviewList;

  // The offset is already zero, so this must not start a slide.
  table.setContentOffset({0, 0}, false);  // unchanged: nothing
  EXPECT_FALSE(s->bSliding);

  table.setContentOffset({0, 30}, false);
  EXPECT_TRUE(s->bSliding);
  // The frames have their final values at once, while bSliding stays true for the length of the
  // animation; the header has moved up by its full height of 141.
  EXPECT_EQ(s->selectedView->frame(), ui::Rect(0, -141, area.width(), 141));
  // The list takes over the space of the header and now fills the whole area.
  EXPECT_EQ(table.frame(), ui::Rect(0, 0, area.width(), area.height()));
  table.setContentOffset({0, -20}, false);  // during the slide: ignored
  EXPECT_EQ(s->selectedView->frame().y(), -141);
  // Moves the virtual clock past the slide; until then, scrolls such as the pull above have no
  // effect.
  advance(Screen::kSlideDuration);
  EXPECT_FALSE(s->bSliding);

  table.setContentOffset({0, -10}, false);
  // The same kind of pull that was ignored during the slide now brings the header back.
  EXPECT_EQ(s->selectedView->frame(), ui::Rect(0, 0, area.width(), 141));
  EXPECT_EQ(table.frame(), shownList);
  advance(Screen::kSlideDuration);
  // The list settles from -10 to 0 after the pull. The offset grows, but coming back to the top
  // does not count as a scroll up, so the header stays.
  table.setContentOffset({0, 0}, false);
  EXPECT_FALSE(s->bSliding);
  EXPECT_EQ(s->selectedView->frame().y(), 0);
}

// A reply without "user_books" (or without its names) shows an empty list
// under empty header texts, a blue cover and the grade text it had.
TEST_F(BookListenTest, ReplyWithoutBookShowsEmptyTextsNeverNull) {
  for (const char* body : {R"({"result":"success"})", R"({"result":"success","user_books":{}})"}) {
    SCOPED_TRACE(body);
    reply(kList, body);
    auto s = open();
    // A good result without a book is not an error: the list exists and has no sections.
    EXPECT_EQ(s->tableviewList->numberOfSections(), 0);
    EXPECT_EQ(s->selectedView->labelType->text(), "");
    EXPECT_EQ(s->selectedView->btnImageBook->titleForState(ui::kControlStateNormal), "");
    EXPECT_EQ(s->selectedView->labelGrade->text(), "三年级");
    // Without a colour in the reply the cover falls back to this picture instead of having none.
    EXPECT_EQ(s->selectedView->btnImageBook->backgroundImageForState(ui::kControlStateNormal)->name(),
              "book6.png");
    // Looks through the whole screen for the text that a missing value would leave when printed.
    EXPECT_FALSE(ui::testing::firstByText(s->view(), "(null)"));
    nav->popToRootViewControllerAnimated(false);
  }
}

}  // namespace
