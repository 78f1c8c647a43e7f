/*
 * Runs the notice list against scripted server replies and checks paging, the empty and error
 * views, the notices kept for a failed load, row layout, taps and the memory a picture costs.
 * Scripted replies are used up in order, one per request; after them the sandbox answers with its
 * own three notices. open() starts the first load and settled() waits for it, so each test goes on
 * only when a known number of requests has been answered. Requests are counted over the whole
 * test, not per list. The last test runs itself again in child processes to compare their peak
 * memory.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Common/TErrorView.h"
#include "app/LocalGlobalUtils.h"
#include "app/TUserModel.h"
#include "feed/MessageView.h"
#include "feed/MsgTableViewCell.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Reachability.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/RefreshControl.h"
#include "platform/uikit/Screen.h"
#include "tests/feed/FeedCardFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PeakResident.h"
#include "tests/support/StripedPng.h"

namespace {

using sandbox::ScriptedReply;
const std::string kPath = std::string("/v1/") + MessageView::kPath;

// `n` notices with ids and createTimes counting down from `first`.
std::string page(int n, int64_t first) {
  // page(2, 90) gives ids 90 and 89 with createTimes 1717390800090 and 1717390800089. page(0, 0)
  // gives a successful reply with an empty list.
  std::string list;
  for (int i = 0; i < n; ++i) {
    if (i)
      list += ",";
    list += R"({"id": )" + std::to_string(first - i) + R"(, "tag": "提醒", "content": "通知)" +
            std::to_string(first - i) + R"(", "linkUrl": "pages/notice.html", "createTime": )" +
            std::to_string(1717390800000 + first - i) + "}";
  }
  return R"({"result": "success", "messages": [)" + list + "]}";
}

class NoticeListTest : public FeedCardTest {
 protected:
  void SetUp() override {
    FeedCardTest::SetUp();
    signIn();
  }
  // One test switches the default time zone, which is process-wide and would otherwise carry over
  // into later tests.
  void TearDown() override {
    ns::TimeZone::resetDefaultTimeZone();
    FeedCardTest::TearDown();
  }
  // The list has to be in the window before the pull-down starts; that pull-down sends the request
  // for page 0.
  std::shared_ptr<MessageView> open() {
    auto list = MessageView::create(ui::Rect{0, 10, 375, 657});
    window->addSubview(list);
    list->beginHeaderRefreshing();
    return list;
  }
  size_t requests() const { return box->appApi().log().count(kPath); }
  // `n` is the total number of list requests so far in the test, compared with ==, so one request
  // too many fails as well. The count is needed beside `loading`, which does not tell whether the
  // expected request was ever sent. The final drain runs what the reply left on the main loop.
  bool settled(size_t n, const MessageView& list) {
    const bool ok = waitFor([&] { return requests() == n && !list.loading; });
    dispatch::RunLoop::main().drain();
    return ok;
  }
  std::string lastPage() const {
    // There must have been a request already, since the log entry is dereferenced.
    return box->appApi().log().last(kPath)->param("page").value_or("");
  }
  // Gives "" as long as no time has been recorded, which the empty-page test relies on.
  static std::string stored() {
    return ns::UserDefaults::standard()
        ->objectForKey(LocalGlobalUtils::kLastMsgCreateTimeKey)
        .stringValue();
  }
};

TEST_F(NoticeListTest, PagesOnFromZeroAndRecordsTheFirstNoticesTime) {
  // Three replies for the first three requests; the fourth, from the pull-down at the end, gets
  // the sandbox's own notices.
  box->appApi().script(kPath, ScriptedReply::json(page(10, 100)));
  box->appApi().script(kPath, ScriptedReply::json(page(2, 90)));
  box->appApi().script(kPath, ScriptedReply::json(page(0, 0)));
  auto list = open();
  ASSERT_TRUE(settled(1, *list));
  auto r = box->appApi().log().last(kPath);
  EXPECT_EQ(r->param("page"), "0");
  EXPECT_EQ(r->param("type"), "REMINDER");
  EXPECT_EQ(r->param("size"), "10");
  EXPECT_EQ(list->dataRectArry.size(), 10u);
  // curIndex is the page the next pull-up will ask for: 1 once page 0 is in.
  EXPECT_EQ(list->curIndex, 1);
  EXPECT_EQ(stored(), "1717390800100");  // a JSON number, kept in plain digits

  auto& table = *list->msgTableView;
  ASSERT_TRUE(ui::testing::dragToEnd(table));
  ASSERT_TRUE(settled(2, *list));
  EXPECT_EQ(lastPage(), "1");
  EXPECT_EQ(list->msgListArray.size(), 12u);
  EXPECT_EQ(list->dataRectArry.size(), 12u);
  // The second page is appended, so its first notice, id 90, sits right after the ten of the first
  // page.
  EXPECT_EQ(*list->msgListArray[10]->strID, "90");
  EXPECT_EQ(stored(), "1717390800100");  // the first notice of the whole list

  // An empty next page: the toast, and the pull-up goes for good.
  ASSERT_TRUE(ui::testing::dragToEnd(table));
  ASSERT_TRUE(settled(3, *list));
  EXPECT_EQ(lastPage(), "2");
  EXPECT_EQ(toasts().back(), MessageView::kNoMoreText);
  EXPECT_EQ(table.refreshFooter(), nullptr);
  EXPECT_EQ(list->msgListArray.size(), 12u);
  // Page 1 raised it to 2; the empty page 2 does not raise it further.
  EXPECT_EQ(list->curIndex, 2);

  // A pull-down starts at page 0 again (the sandbox's three notices).
  ASSERT_TRUE(ui::testing::dragToTop(table));
  ASSERT_TRUE(settled(4, *list));
  EXPECT_EQ(lastPage(), "0");
  EXPECT_EQ(list->msgListArray.size(), 3u);
  // A reload from page 0 replaces the stored time, here even with an earlier one: it was
  // 1717390800100.
  EXPECT_EQ(stored(), "1717390800000");

  // The app's unread count reads the stored time back: only later notices count.
  box->appApi().script("/v1/parent/count.api", ScriptedReply::json(R"({"result": "success",
      "messages": [{"id": 1, "createTime": 1717390800001}, {"id": 2, "createTime": "1717390800000"}]})"));
  ns::Value unread;
  bool answered = false;
  LocalGlobalUtils::requestAllNumMsg(
      ns::Value::dict(
          {{"requestUrl", box->appApi().baseUrl() + "v1/parent/count.api"}, {"type", "REMINDER"}}),
      [&](const ns::Value& items) {
        unread = items;
        answered = true;
      });
  ASSERT_TRUE(waitFor([&] { return answered; }));
  // The stored time is 1717390800000. Id 1 is later by one and counts; id 2 has the same time,
  // given as a string, and does not, so the comparison is strict.
  ASSERT_EQ(unread.count(), 1u);
  EXPECT_EQ(unread.at(0)["id"].longLongValue(), 1);
}

TEST_F(NoticeListTest, AnEmptyFirstPageShowsTheEmptyViewWithoutPullControls) {
  // The first reply is an empty list, the second a null in its place, which the retry below
  // receives.
  box->appApi().script(kPath, ScriptedReply::json(page(0, 0)));
  box->appApi().script(kPath, ScriptedReply::json(R"({"result": "success", "messages": null})"));
  auto list = open();
  ASSERT_TRUE(settled(1, *list));
  // The empty view is reached through errorView(), the same accessor that gives the error view
  // after a failed load.
  auto empty = list->errorView();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(ui::testing::firstByText(empty, MessageView::kEmptyText));
  EXPECT_EQ(empty->frame(), list->msgTableView->frame());
  // Without a pull-down or pull-up, the view's own retry is what asks for the list again.
  EXPECT_EQ(list->msgTableView->refreshHeader(), nullptr);
  EXPECT_EQ(list->msgTableView->refreshFooter(), nullptr);
  EXPECT_EQ(stored(), "");

  // Its retry asks for page 0 again; "messages" that is no list is empty too.
  empty->refreshBlock();
  ASSERT_TRUE(settled(2, *list));
  EXPECT_EQ(lastPage(), "0");
  ASSERT_TRUE(list->errorView());
  EXPECT_TRUE(ui::testing::firstByText(list->errorView(), MessageView::kEmptyText));
}

TEST_F(NoticeListTest, AFailedFirstPageShowsOnlyThisParentsKeptNotices) {
  // The sandbox's three notices are kept for parent 20001.
  auto first = open();
  ASSERT_TRUE(settled(1, *first));
  ASSERT_EQ(first->msgListArray.size(), 3u);
  // Counts on over all cases, because requests are totals. The first case makes one request and
  // the other two make two each, load and retry, so the count goes 1, 2, 4, 6.
  size_t n = 1;

  struct Case {
    const char* name;
    const char* userId;
    bool dropCache;
    int network;
    size_t rows;
    const char* errorText;  // null: no error view
  };
  const int wifi = svc::Reachability::kKindWiFi;
  const Case cases[] = {
      {"same parent: the kept notices", "20001", false, wifi, 3, nullptr},
      {"another parent: the error view", "20002", false, wifi, 0, "内容没加载出来哦~"},
      {"nothing kept, no network", "20001", true, svc::Reachability::kKindNone, 0,
       "当前网络不畅，请检查您的设置或稍后重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies the signed-in user's info and changes only the id, so the same kept notices are met
    // by a different parent in the second case.
    ns::Value info = TUserModel::sharedUser()->userInfo();
    info.set("user_id", c.userId);
    TUserModel::sharedUser()->setUserInfo(info);
    if (c.dropCache)
      ns::UserDefaults::standard()->removeObjectForKey(MessageView::kMessagesListKey);
    // The network kind only chooses the error text here. The request is still sent with no
    // network, so the third case is counted like the others.
    svc::Reachability::shared().setNetworkKind(c.network);
    box->appApi().script(kPath, ScriptedReply::json("oops", 500));
    // Toasts pile up over the cases, so each case checks that exactly one was added.
    const size_t toastsBefore = toasts().size();
    auto list = open();
    ASSERT_TRUE(settled(++n, *list));
    EXPECT_EQ(toasts().size(), toastsBefore + 1);
    EXPECT_EQ(labels().back(), "message_pull_failed");
    EXPECT_EQ(list->msgListArray.size(), c.rows);
    if (!c.errorText) {
      EXPECT_EQ(list->errorView(), nullptr);
      // Kept notices count as page 0, so the next pull-up asks for page 1.
      EXPECT_EQ(list->curIndex, 1);
      continue;
    }
    // The error view lies over the empty view; both retry page 0.
    auto error = list->errorView();
    ASSERT_TRUE(error);
    EXPECT_TRUE(ui::testing::firstByText(error, c.errorText));
    // The search starts at the list, not at the error view, and so finds the empty view lying
    // below it.
    EXPECT_TRUE(ui::testing::firstByText(list, MessageView::kEmptyText));
    EXPECT_EQ(list->msgTableView->refreshHeader(), nullptr);
    // The single scripted 500 has been used up, so the retry is answered normally; only the page
    // it asks for matters here.
    error->refreshBlock();
    ASSERT_TRUE(settled(++n, *list));
    EXPECT_EQ(lastPage(), "0");
  }
}

TEST_F(NoticeListTest, AFailedNextPageKeepsTheListAndThePage) {
  auto list = open();
  ASSERT_TRUE(settled(1, *list));
  ASSERT_EQ(list->msgListArray.size(), 3u);
  auto& table = *list->msgTableView;
  // Only the second request fails; the third, after the next pull, gets a normal answer.
  box->appApi().script(kPath, ScriptedReply::json("oops", 500));
  ASSERT_TRUE(ui::testing::dragToEnd(table));
  ASSERT_TRUE(settled(2, *list));
  EXPECT_EQ(lastPage(), "1");
  EXPECT_EQ(list->msgListArray.size(), 3u);
  EXPECT_EQ(list->dataRectArry.size(), 3u);
  EXPECT_EQ(list->curIndex, 1);
  EXPECT_EQ(list->errorView(), nullptr);
  // A failure must not read as the end of the list, which has a toast of its own.
  EXPECT_NE(toasts().back(), MessageView::kNoMoreText);
  // The footer stays, unlike after an empty page, and has stopped spinning, so the next drag can
  // start a new request.
  ASSERT_TRUE(table.refreshFooter());
  EXPECT_FALSE(table.refreshFooter()->isRefreshing());
  // The same page is asked for again.
  ASSERT_TRUE(ui::testing::dragToEnd(table));
  ASSERT_TRUE(settled(3, *list));
  EXPECT_EQ(lastPage(), "1");
}

TEST_F(NoticeListTest, RowsAreLaidOutByWhatTheNoticeHas) {
  // 375 points wide: rows 327 wide, pictures 327 / 3.9 high.
  const double H = 327;
  const std::string text = "本周五下午三点召开家长会。";
  const double textH = textHeight(text, H - 36);
  struct Case {
    const char* name;
    ns::Value notice;
    ui::Rect content, sender, detail;
    double height;
    bool tappable;
  };
  // Heights add up from the top: header 25, margin 15, text, 30 for a sender, 30 for a link,
  // margin 15. Link without sender is 85 + textH, sender and link 115 + textH, and an empty notice
  // 25 + 15 + 15 = 55. A picture adds 327 / 3.9, about 83.8. The sender starts 7 below the text,
  // at 40 + textH + 7; with a sender the link band starts 7 below it, at 47 + textH + 30 + 7 = 84
  // + textH.
  const Case cases[] = {
      {"nothing: header and margins",
       ns::Value::dict({{"linkUrl", "(null)"}}),
       {18, 25, H - 36, 0},
       {H / 2, 32, 0, 0},
       {0, 32, 0, 0},
       55,
       false},
      {"picture only",
       ns::Value::dict({{"imageUrl", "http://127.0.0.1/p.png"}}),
       {18, 25 + H / 3.9, H - 36, 0},
       {H / 2, 32 + H / 3.9, 0, 0},
       {0, 32 + H / 3.9, 0, 0},
       55 + H / 3.9,
       false},
      {"link without sender: the band 14 below the text",
       ns::Value::dict({{"content", text}, {"linkUrl", "pages/notice.html"}}),
       {18, 40, H - 36, textH},
       {H / 2, 47 + textH, 0, 0},
       {0, 54 + textH, H, 30},
       25 + 15 + textH + 30 + 15,
       true},
      {"sender and link",
       ns::Value::dict({{"content", text}, {"senderName", "王老师"}, {"linkUrl", "x"}}),
       {18, 40, H - 36, textH},
       {H / 2, 47 + textH, H / 2 - 18, 30},
       {0, 84 + textH, H, 30},
       25 + 15 + textH + 30 + 30 + 15,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MsgModelFrame f;
    f.setMessage(messageModel::withJSON(c.notice));
    EXPECT_EQ(f.rectHeaderView, (ui::Rect{0, 0, H, 25}));
    EXPECT_EQ(f.rectTagLabel, (ui::Rect{18, 0, H / 2 - 18, 25}));
    // 150 wide from 327 - 174 = 153, so the time ends at 303, 24 short of the row's right edge.
    EXPECT_EQ(f.rectCreateTimeLabel, (ui::Rect{H - 174, 0, 150, 25}));
    EXPECT_EQ(f.rectContentLabel, c.content);
    EXPECT_EQ(f.rectTeacherLabel, c.sender);
    EXPECT_EQ(f.rectDetailView, c.detail);
    EXPECT_DOUBLE_EQ(f.cfCellHeight, c.height);
    EXPECT_EQ(f.rectContentView, (ui::Rect{24, 0, H, c.height}));
    // A link that is not a legal text becomes "".
    if (!c.tappable) {
      // Covers both the text "(null)" and a notice without any linkUrl.
      EXPECT_EQ(f.message->strLinkUrl, std::optional<std::string>(""));
    }

    auto cell = std::make_shared<MsgTableViewCell>();
    cell->setMessageFrame(std::make_shared<MsgModelFrame>(f));
    EXPECT_EQ(cell->frame(), f.rectContentView);
    // A sender label under 5 points high is hidden. Here the height is either 0, without a sender,
    // or 30.
    EXPECT_EQ(cell->teacherNameLabel->isHidden(), c.sender.height() < 5);
  }
}

TEST_F(NoticeListTest, TapsReachTheHostOnlyForLegalLinksAndTimesShowInTheDevicesZone) {
  // Set before the list is opened, so every time it formats uses this zone. In June it is four
  // hours behind UTC.
  ns::TimeZone::setDefaultTimeZone(*ns::TimeZone::named("America/New_York"));
  // Records the ids of the notices whose taps get through; strID is dereferenced, so a notice must
  // have an id.
  struct Host : MessageViewDelegate {
    void didSelectForMsgFrame(const std::shared_ptr<MsgModelFrame>& f) override {
      tapped.push_back(*f->message->strID);
    }
    std::vector<std::string> tapped;
  };
  auto host = std::make_shared<Host>();
  auto list = open();
  list->setMsgListDelegate(host);
  ASSERT_TRUE(settled(1, *list));
  auto& table = *list->msgTableView;
  // Each notice is tapped as row 0 of its own section, so the section is its place in the list.
  for (int64_t s = 0; s < 3; ++s)
    table.tapRow(ui::IndexPath::forRow(0, s));
  EXPECT_EQ(host->tapped, (std::vector<std::string>{"9005", "9004"}));  // 9003 has no link

  auto cell = std::dynamic_pointer_cast<MsgTableViewCell>(
      list->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->createTimeLabel->text(), "2024-06-03 01:00");  // 05:00 UTC
  EXPECT_EQ(cell->tagLabel->text(), "作业提醒");
  // The height the table is told and the height the cell takes must agree, or rows would overlap
  // or leave gaps.
  EXPECT_EQ(*list->tableViewHeightForRowAtIndexPath(table, ui::IndexPath::forRow(0, 0)),
            cell->frame().height());
}

// A notice's picture costs what its row shows, whatever the picture's size:
// the list showing a 7000 x 7000 PNG (under 200 KB on the wire, 187 MiB as
// pixels) peaks within 64 MiB of the same list showing a picture of the
// row's own size. Each runs in a child process of its own, which reports its
// peak resident size once the row shows its picture and the screen is
// printed.
TEST_F(NoticeListTest, APictureCostsWhatItsRowShows) {
  // The test plays both parts. In a child process childRole() names the picture to show; in the
  // parent it is null, and the code below the block starts the children.
  if (const char* role = ovtest::childRole()) {
    const bool huge = std::string(role) == "huge";
    const std::string name = "images/notice_picture.png";
    // The row's picture is 327 x 84 points: 654 x 168 pixels on the screen.
    box->web().addFile(name, huge ? ovtest::stripedPng(7000, 7000) : ovtest::stripedPng(654, 168),
                       "image/png");
    const std::string url = box->web().baseUrl() + name;
    box->appApi().script(
        kPath, ScriptedReply::json(R"({"result": "success", "messages": [{"id": 1, "tag": "提醒", )"
                                   R"("content": "照片", "imageUrl": ")" +
                                   url + R"(", "createTime": 1717390800000}]})"));
    // An empty page is ready in case the list asks again, so the sandbox's own notices do not join
    // the one being measured.
    box->appApi().script(kPath, ScriptedReply::json(page(0, 0)));
    auto list = open();
    ASSERT_TRUE(settled(1, *list));
    std::shared_ptr<MsgTableViewCell> cell;
    // The picture arrives after the list has settled, so the row is looked up again on each poll
    // until it has an image.
    ASSERT_TRUE(waitFor([&] {
      cell = ui::testing::first<MsgTableViewCell>(window);
      return cell && cell->pictureView->image() != nullptr;
    }));
    // Printing the screen comes before the report, so whatever it costs is part of the measured
    // peak.
    const std::string screen = ui::testing::describeScreen();
    // The text must be on the screen and the image must have no name; a named image does not count
    // as the notice's picture.
    const bool shown = screen.find("照片") != std::string::npos &&
                       cell->pictureView->image()->name().empty();
    ovtest::reportPeakResident(shown ? "the row shows its picture" : "no picture:\n" + screen);
    // The child has to stop here, or it would go on to start children of its own.
    return;
  }
  // Makes "NoticeListTest.APictureCostsWhatItsRowShows", the full name by which the children find
  // this test.
  const std::string self =
      ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
      std::string(".") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  auto small = ovtest::peakResidentOfChild(self, "small");
  auto huge = ovtest::peakResidentOfChild(self, "huge");
  ASSERT_TRUE(small && huge);
  // Checked before any sizes: a low peak means nothing if the row never showed its picture.
  EXPECT_EQ(small->outcome, "the row shows its picture");
  EXPECT_EQ(huge->outcome, "the row shows its picture");
  const long smallKiB = static_cast<long>(small->bytes >> 10);
  const long hugeKiB = static_cast<long>(huge->bytes >> 10);
  std::printf("peak with a picture of the row's size %ld KiB, with a 7000 x 7000 picture %ld KiB\n",
              smallKiB, hugeKiB);
  // Where peaks do not measure the program itself, the outcomes above still count and the figures
  // are still printed, but the limit is not applied.
  if (!ovtest::kPeaksMeasureTheProgram)
    return;
  // The small picture's run is the baseline for everything else the process uses. 7000 x 7000 at 4
  // bytes a pixel is 196,000,000 bytes, about 191,400 KiB against a limit of 65,536, so holding
  // the fully decoded picture fails. The values are signed, so a smaller peak for the huge picture
  // passes.
  EXPECT_LT(hugeKiB - smallKiB, 64L * 1024) << "KiB more for the 7000 x 7000 picture";
}

}  // namespace
