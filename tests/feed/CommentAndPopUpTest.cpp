/*
 * Tests the comment panel and the pop-up messages against the sandbox servers. The panel tests set
 * or paste text, tap a button, then read the toasts, the request log and whether the panel is
 * still on the page. The pop-up tests hold the wall clock at a fixed time, script a list reply and
 * call updataMsg(), which hands on a message that is due, not yet recorded for the signed-in user
 * and whose picture, if it has one, has loaded. saveShowData() writes the record to the shared
 * disk cache and clearOldMsg() removes expired ones. Replies come back through the main run loop,
 * so a test has to run it before it can see a result.
 */
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/AppConfig.h"
#include "app/Common/MSPopUp.h"
#include "app/Common/MSPopView.h"
#include "app/Common/OVTextView.h"
#include "app/FrameLinks.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "feed/CommentView.h"
#include "feed/OVPopUp.h"
#include "kit/OVDiskCache.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/HttpSession.h"
#include "platform/foundation/Utf16.h"
#include "platform/services/ImageCache.h"
#include "platform/services/KeyboardManager.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/StatusHUD.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/ViewController.h"
#include "tests/feed/FeedCardFixture.h"
#include "tools/sandbox/WebServer.h"

namespace {

using sandbox::ScriptedReply;
const std::string kCommentPath = std::string("/v1/") + CommentView::kPath;
const std::string kPopUpPath = std::string("/v1/") + OVPopUp::kPath;

// n counts copies, not bytes: 200 copies of "评" are 200 UTF-16 units but 600 bytes of UTF-8.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i)
    out += s;
  return out;
}

class CommentViewTest : public FeedCardTest {
 protected:
  void SetUp() override {
    FeedCardTest::SetUp();
    signIn();
    // The page's screen, whose view the keyboard manager lifts (as the app
    // switches it on) so that the panel clears the keyboard it raises.
    auto screen = std::make_shared<ui::ViewController>();
    window->setRootViewController(screen);
    svc::KeyboardManager::shared().setEnable(true);
    page = screen->view();
    // The panel covers y 497 to 667, across a width of 375.
    box_ = CommentView::create(ui::Rect(0, 497, 375, 170));
    box_->setNewsId(ns::Value("n1"));
    page->addSubview(box_);
  }
  void TearDown() override {
    // The keyboard manager is shared by the whole process, so without this reset it would stay
    // switched on for the next test.
    svc::KeyboardManager::shared().reset();
    FeedCardTest::TearDown();
  }
  size_t sent() const { return box->appApi().log().count(kCommentPath); }
  // "module/op" of the stored analytics records, in order.
  static std::vector<ns::Value> records() {
    // Each entry is the whole record, so a test can read its fields and also search its
    // description.
    std::vector<ns::Value> out;
    const ns::Value logs = TVorClick::norLogs();
    for (size_t i = 0; i < logs.count(); ++i)
      out.push_back(logs.at(i));
    return out;
  }

  std::shared_ptr<ui::View> page;
  std::shared_ptr<CommentView> box_;
};

TEST_F(CommentViewTest, ThePanelCutsTheCommentAtWholeCharactersWithin200Units) {
  // Nothing in the fixture focuses the field; putting the panel on the page does.
  EXPECT_TRUE(box_->commentTextView->isFirstResponder());
  EXPECT_EQ(box_->commentTextView->myPlaceholder(), CommentView::kPlaceholder);
  EXPECT_EQ(box_->titleLabel->text(), "评论");
  EXPECT_EQ(box_->commentTextView->frame().height(), 100);

  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    const char* name;
    std::string pasted;
    std::string kept;
  };
  // "评" is one unit, so 250 of them are cut to 200. 198 letters and an emoji make exactly 200 and
  // stay. With 199 letters the emoji would take units 200 and 201; half of it cannot be kept, so
  // the text ends at 199, and the "b" after it goes as well.
  const Case cases[] = {
      {"250 characters leave the first 200", repeat("评", 250), repeat("评", 200)},
      {"200 units stay whole", repeat("a", 198) + emoji, repeat("a", 198) + emoji},
      {"an emoji across unit 200 is left out", repeat("a", 199) + emoji + "b", repeat("a", 199)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each paste has to start from an empty field, or the text kept from the case before would use
    // up the limit.
    box_->commentTextView->setText("");
    ASSERT_TRUE(ui::testing::paste(box_->commentTextView, c.pasted));
    EXPECT_EQ(box_->commentTextView->text(), c.kept);
    EXPECT_LE(ns::utf16Length(box_->commentTextView->text()), CommentView::kMaxLength);
  }
}

TEST_F(CommentViewTest, BlankOrTooLongCommentsAreRefusedAndLineBreaksAreSent) {
  struct Case {
    const char* name;
    std::string text;
    const char* toast;  // null: sent
  };
  // setText() does not cut as a paste does, so 201 characters can reach the send button and its
  // own check. Line breaks do not count as blank, unlike spaces and tabs. The case that is sent
  // stands last, because a successful comment takes the panel off the page.
  const Case cases[] = {
      {"spaces and tabs", " \t  ", CommentView::kBlankText},
      {"nothing", "", CommentView::kBlankText},
      {"over 200 set without typing", repeat("字", 201), CommentView::kTooLongText},
      {"line breaks only", "\n\n", nullptr},
  };
  // Number of comments expected at the server so far; a refused one must leave it unchanged.
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box_->commentTextView->setText(c.text);
    ASSERT_TRUE(ui::testing::tap(box_->sendButton));
    // The tap drops the keyboard whether the comment is refused or sent.
    EXPECT_FALSE(box_->commentTextView->isFirstResponder());
    if (c.toast) {
      EXPECT_EQ(toasts().back(), c.toast);
      // Runs what the tap may have queued, so that the count below is not taken too early.
      dispatch::RunLoop::main().drain();
      EXPECT_EQ(sent(), n);
      continue;
    }
    ASSERT_TRUE(waitFor([&] { return sent() == n + 1; }));
    // The reply's toast too, so that it cannot land in the next test.
    ASSERT_TRUE(
        waitFor([&] { return !toasts().empty() && toasts().back() == CommentView::kSuccessText; }));
    ++n;
    EXPECT_EQ(box->appApi().log().last(kCommentPath)->param("news_comment"), c.text);
  }
  // A missing value and a JSON null both count as blank, like an empty text.
  EXPECT_TRUE(CommentView::isBlankString(ns::Value()));
  EXPECT_TRUE(CommentView::isBlankString(ns::Value::null()));
}

TEST_F(CommentViewTest, ASentCommentClosesThePanelAFailedOneKeepsIt) {
  // Failure: the server's text; the panel and its text stay.
  box->appApi().script(kCommentPath,
                       ScriptedReply::json(R"({"result": "fail", "message": "评论太频繁"})"));
  box_->commentTextView->setText("写得好");
  ASSERT_TRUE(ui::testing::tap(box_->sendButton));
  // Checked before the run loop gets a turn, so the reply cannot have replaced the sending status
  // yet.
  EXPECT_TRUE(ui::StatusHUD::isVisible());
  EXPECT_EQ(ui::StatusHUD::status(), CommentView::kSendingText);
  ASSERT_TRUE(waitFor([&] { return toasts().size() == 1; }));
  EXPECT_EQ(toasts().back(), "评论太频繁");
  EXPECT_EQ(box_->superviewPtr(), page.get());
  EXPECT_EQ(box_->commentTextView->text(), "写得好");

  // Success: the panel goes, the toast and the event with the news id.
  ASSERT_TRUE(ui::testing::tap(box_->sendButton));
  ASSERT_TRUE(waitFor([&] { return toasts().size() == 2; }));
  EXPECT_EQ(toasts().back(), CommentView::kSuccessText);
  // The fixture still holds box_, so the panel can be examined after it has left the page.
  EXPECT_EQ(box_->superviewPtr(), nullptr);
  auto r = box->appApi().log().last(kCommentPath);
  EXPECT_EQ(r->param("news_comment"), "写得好");
  EXPECT_EQ(r->param("news_id"), "n1");
  const auto logs = records();
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back()["module"].stringValue(), "m_bir5xfA9");
  EXPECT_EQ(logs.back()["op"].stringValue(), "o_yGB2vg6n");
  // Only the presence of the news id somewhere in the record is checked, not the field that
  // carries it.
  EXPECT_NE(logs.back().description().find("n1"), std::string::npos) << logs.back().description();
}

TEST_F(CommentViewTest, CancelRemovesThePanelAndSendsNothing) {
  box_->commentTextView->setText("不发了");
  ASSERT_TRUE(ui::testing::tap(box_->cancelButton));
  EXPECT_EQ(box_->superviewPtr(), nullptr);
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(sent(), 0u);
}

// ---------------------------------------------------------------- pop-ups

class PopUpStoreTest : public FeedCardTest {
 protected:
  // Starts and ends in these tests are offsets from this time, which lets the limits be checked to
  // the millisecond.
  static constexpr int64_t kNow = 1800000000000;  // ms

  void SetUp() override {
    FeedCardTest::SetUp();
    signIn();
    dispatch::Clock::setWallTime(dispatch::Clock::WallTime(std::chrono::milliseconds(kNow)));
    // The shared store keeps its folder from its first use: this test's home.
    OVDiskCache::sharedCache().setRootPath(ns::AppHome::caches() + "/OVDiskCache");
    // With both layers empty, a picture found later can only have been stored by the running test.
    svc::ImageCache::shared().clearDisk();
    svc::ImageCache::shared().clearMemory();
  }
  void TearDown() override {
    // The shared cache object outlives the test, and records left in it would make the next test's
    // messages count as seen.
    OVDiskCache::sharedCache().removeObjectForKey(ns::Value(OVPopUp::kStoreKey));
    FeedCardTest::TearDown();
  }

  static ns::Value message(int64_t id, int64_t start, int64_t end, const std::string& img = "") {
    return ns::Value::dict({{"id", id},
                            {"start", start},
                            {"end", end},
                            {"imgUrl", img},
                            {"title", "活动" + std::to_string(id)},
                            {"content", "内容"},
                            {"btnContent", "去看看"},
                            {"linkUrl", ""}});
  }
  // A scripted reply is used up by one request, so a test calls this again before each offered().
  void scriptList(const std::vector<ns::Value>& list) {
    ns::Value items = ns::Value::array();
    for (const auto& m : list)
      items.push(m);
    auto text = ns::JSON::write(ns::Value::dict({{"result", "success"}, {"messageList", items}}));
    box->appApi().script(kPopUpPath, ScriptedReply::json(text.value()));
  }
  // Runs updataMsg once against the scripted list: the message handed on,
  // or nil. When one is `expected` it is waited for; otherwise the list reply
  // (and the picture at `picturePath`, when the message has one) is seen
  // through to its end. A late hand-over writes into a holder of its own.
  ns::Value offered(bool expected, const std::string& picturePath = "") {
    // The counts and the transfer mark are taken before updataMsg(), so that only traffic caused
    // by this call ends the waits below.
    const size_t lists = box->appApi().log().count(kPopUpPath);
    const size_t pictures = picturePath.empty() ? 0 : box->web().log().count(picturePath);
    auto got = std::make_shared<ns::Value>();
    const uint64_t mark = ns::HttpSession::transferMark();
    OVPopUp::updataMsg([got](const ns::Value& m) { *got = m; });
    if (expected) {
      EXPECT_TRUE(waitFor([&] { return !got->isNil(); }));
      return *got;
    }
    EXPECT_TRUE(waitFor([&] { return box->appApi().log().count(kPopUpPath) == lists + 1; }));
    if (!picturePath.empty()) {
      // More than one new request is accepted, since a dropped download may be tried again.
      EXPECT_TRUE(waitFor([&] { return box->web().log().count(picturePath) > pictures; }));
    }
    EXPECT_TRUE(waitFor([&] { return !ns::HttpSession::transfersPendingSince(mark); }));
    // A request sent now through the same client is answered on the main
    // queue after everything handed over before it.
    bool probed = false;
    // Success and failure both set the flag: the probe matters only for its place in the queue,
    // not for its answer.
    TNetWorkManager::sharedClient()->httpPostRequset(
        AppConfig::apiUrl("client/rapidauditinfo.api"), ns::Value(),
        [&](const ns::Value&) { probed = true; }, [&](const std::string&) { probed = true; });
    EXPECT_TRUE(waitFor([&] { return probed; }));
    dispatch::RunLoop::main().drain();
    return *got;
  }
  // Nil means that nothing was ever written under the key; an empty array means that the records
  // were written and later cleared.
  static ns::Value stored() {
    return OVDiskCache::sharedCache().objectForKey(ns::Value(OVPopUp::kStoreKey));
  }
  // Replaces only the user id and keeps the rest of the signed-in user's data, so no new sign-in
  // is needed.
  void signInAs(const char* userId) {
    ns::Value info = TUserModel::sharedUser()->userInfo();
    info.set("user_id", userId);
    TUserModel::sharedUser()->setUserInfo(info);
  }
};

TEST_F(PopUpStoreTest, AMessageIsDueFromItsStartUntilBeforeItsEnd) {
  struct Case {
    const char* name;
    int64_t start, end;
    bool due;
  };
  // The window includes its start and excludes its end: with start equal to now a message is due,
  // with end equal to now it is over.
  const Case cases[] = {
      {"start equal to now", kNow, kNow + 1, true},
      {"running", kNow - 1000, kNow + 1000, true},
      {"starts later", kNow + 1, kNow + 1000, false},
      {"end equal to now", kNow - 1000, kNow, false},
      {"ended", kNow - 2000, kNow - 1000, false},
  };
  int64_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scriptList({message(id++, c.start, c.end)});
    const ns::Value got = offered(c.due);
    EXPECT_EQ(!got.isNil(), c.due);
  }
  // Times as texts read the same; a failed list or one that is no list offers nothing.
  scriptList({ns::Value::dict(
      {{"id", "t"}, {"start", std::to_string(kNow)}, {"end", std::to_string(kNow + 1)}})});
  EXPECT_FALSE(offered(true).isNil());
  box->appApi().script(kPopUpPath, ScriptedReply::json("oops", 500));
  EXPECT_TRUE(offered(false).isNil());
  box->appApi().script(kPopUpPath,
                       ScriptedReply::json(R"({"result": "success", "messageList": {}})"));
  EXPECT_TRUE(offered(false).isNil());
}

TEST_F(PopUpStoreTest, TheFirstDueUnseenMessageInReplyOrderPerParent) {
  const std::vector<ns::Value> list = {message(1, kNow + 1, kNow + 9), message(2, kNow, kNow + 9),
                                       message(3, kNow, kNow + 9)};
  // Message 1 starts one millisecond from now and is passed over, so message 2 is the first that
  // is due.
  scriptList(list);
  ns::Value got = offered(true);
  ASSERT_FALSE(got.isNil());
  EXPECT_EQ(got["id"].longLongValue(), 2);
  // message() sets no user_id; it is added on the way to the callback, so that the record made
  // from the message belongs to this parent.
  EXPECT_EQ(got["user_id"].stringValue(), "20001");
  // offered() records nothing. Without this call message 2 would be offered again below.
  OVPopUp::saveShowData(got);
  // The lookup goes by message id and current user; the zero start and end show that the times
  // play no part.
  EXPECT_TRUE(OVPopUp::isContentItem(message(2, 0, 0)));

  scriptList(list);
  got = offered(true);
  ASSERT_FALSE(got.isNil());
  EXPECT_EQ(got["id"].longLongValue(), 3);
  OVPopUp::saveShowData(got);
  scriptList(list);
  // Message 1 has not started and messages 2 and 3 are recorded, so nothing is left to offer.
  EXPECT_TRUE(offered(false).isNil());

  // Another parent on the device is offered them again.
  signInAs("20002");
  EXPECT_FALSE(OVPopUp::isContentItem(message(2, 0, 0)));
  scriptList(list);
  got = offered(true);
  ASSERT_FALSE(got.isNil());
  EXPECT_EQ(got["id"].longLongValue(), 2);
  EXPECT_EQ(got["user_id"].stringValue(), "20002");
}

TEST_F(PopUpStoreTest, ExpiredRecordsAreDroppedAndTheStoreSurvivesARestart) {
  OVPopUp::clearOldMsg();  // nothing stored: nothing written
  EXPECT_TRUE(stored().isNil());
  OVPopUp::saveShowData(ns::Value());
  EXPECT_TRUE(stored().isNil());
  // This message ends exactly now and so counts as expired, while the next one has 9 ms left. The
  // user id is set by hand because these messages do not come through updataMsg().
  ns::Value old = message(1, kNow - 9, kNow);
  old.set("user_id", "20001");
  ns::Value live = message(2, kNow - 9, kNow + 9);
  live.set("user_id", "20001");
  OVPopUp::saveShowData(old);
  OVPopUp::saveShowData(live);
  // Saving does not filter: the expired record stays until clearOldMsg() runs.
  ASSERT_EQ(stored().count(), 2u);

  // A restart: the records are read back from their file.
  relaunch();
  // A second cache object on the same folder has nothing in memory, so it must read the records
  // from disk.
  OVDiskCache reopened(OVDiskCache::sharedCache().rootPath());
  EXPECT_EQ(reopened.objectForKey(ns::Value(OVPopUp::kStoreKey)).count(), 2u);
  EXPECT_TRUE(OVPopUp::isContentItem(message(1, 0, 0)));

  OVPopUp::clearOldMsg();
  ASSERT_EQ(stored().count(), 1u);
  EXPECT_EQ(stored().at(0)["id"].longLongValue(), 2);
  EXPECT_FALSE(OVPopUp::isContentItem(message(1, 0, 0)));
  // Still listed by the platform, the expired message is not offered: its end passed.
  scriptList({message(1, kNow - 9, kNow)});
  EXPECT_TRUE(offered(false).isNil());
  // Ten milliseconds on, the remaining record, which ended at kNow + 9, has expired too.
  dispatch::Clock::setWallTime(dispatch::Clock::WallTime(std::chrono::milliseconds(kNow + 10)));
  OVPopUp::clearOldMsg();
  // Clearing the last record leaves an empty array in the store, not a missing entry.
  EXPECT_EQ(stored(), ns::Value::array());
}

TEST_F(PopUpStoreTest, APictureThatDoesNotArriveSkipsTheMessageUnrecorded) {
  const std::string web = box->web().baseUrl();
  // This file arrives in full and is labelled as a PNG, but its bytes are no image, so it tests
  // decoding and not the transfer.
  box->web().addFile("/images/broken.png", "not a picture", "image/png");
  sandbox::Fault drop;
  drop.dropConnection = true;
  box->web().setFault("/images/dropped.png", drop);  // every attempt
  struct Case {
    const char* name;
    std::string url;
  };
  const Case cases[] = {
      {"not found", "images/missing.jpg"},
      {"connection dropped", "images/dropped.png"},
      {"not a picture", "images/broken.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scriptList({message(5, kNow, kNow + 9, web + c.url)});
    EXPECT_TRUE(offered(false, "/" + c.url).isNil());
    EXPECT_FALSE(
        svc::ImageCache::shared().diskImageExistsForKey(svc::ImageCache::keyForURL(web + c.url)));
    // A skipped message leaves no record, so it can be offered later: the same id 5 is handed on
    // below once its picture loads.
    EXPECT_TRUE(stored().isNil());
  }

  // A picture that arrives is stored under the MD5 of its URL, then offered.
  const std::string url = web + "images/popup_5.png";
  scriptList({message(5, kNow, kNow + 9, url)});
  const ns::Value got = offered(true, "/images/popup_5.png");
  ASSERT_FALSE(got.isNil());
  EXPECT_TRUE(svc::ImageCache::shared().diskImageExistsForKey(svc::ImageCache::keyForURL(url)));
}

TEST_F(PopUpStoreTest, APictureThatTimesOutSkipsTheMessage) {
  const std::string url = box->web().baseUrl() + "images/slow.png";
  sandbox::Fault slow;
  slow.delay = std::chrono::milliseconds(5000);  // the answer is held (real time)
  box->web().setFault("/images/slow.png", slow, 1);
  scriptList({message(6, kNow, kNow + 9, url)});
  auto got = std::make_shared<ns::Value>();
  OVPopUp::updataMsg([got](const ns::Value& m) { *got = m; });
  ASSERT_TRUE(waitFor([&] { return box->appApi().log().count(kPopUpPath) == 1; }));
  // The mark is taken once the list request has reached the server, so the transfer awaited next
  // is the picture's and not the list's.
  const uint64_t mark = ns::HttpSession::transferMark();
  ASSERT_TRUE(waitFor([&] { return ns::HttpSession::transfersPendingSince(mark); }));
  // Time passes without an answer until the download gives up (its worker
  // starts counting once the request is out, so time is moved on in steps).
  bool ended = false;
  // Each step moves the app's clock past the picture timeout, then waits up to 100 ms of real
  // time. Twenty steps take about 2 seconds at most, well under the 5 seconds the server holds its
  // answer, so the transfer ends by the timeout and not by a reply.
  for (int i = 0; i < 20 && !ended; ++i) {
    dispatch::Clock::advance(std::chrono::seconds(static_cast<int>(OVPopUp::kPictureTimeout) + 1));
    ended = dispatch::RunLoop::main().runUntil(
        [&] { return !ns::HttpSession::transfersPendingSince(mark); },
        std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(ended);
  // The result is ignored on purpose: this only gives a late hand-over 300 ms to show itself
  // before the checks.
  dispatch::RunLoop::main().runUntil([&] { return !got->isNil(); }, std::chrono::milliseconds(300));
  EXPECT_TRUE(got->isNil());
  EXPECT_FALSE(svc::ImageCache::shared().diskImageExistsForKey(svc::ImageCache::keyForURL(url)));
  EXPECT_TRUE(stored().isNil());
}

TEST_F(PopUpStoreTest, TheFramesPopUpManagerShowsADueMessageWithItsPicture) {
  // Connects the frame's pop-up manager to OVPopUp; the manager calls below depend on it.
  OVPopUp::installFrameLink();
  const std::string url = box->web().baseUrl() + "images/popup_7.png";
  scriptList({message(7, kNow, kNow + 9, url)});
  auto tab = std::make_shared<ui::ViewController>();
  // The manager is given the tab's screen, which must be in the window for the pop-up to be found
  // there.
  window->setRootViewController(std::make_shared<ui::NavigationController>(tab));
  auto manager = MSPopUp::shareMSPopUp();
  manager->showViewController = tab;
  manager->clearOldMsg();
  manager->updataMsg();
  ASSERT_TRUE(waitFor([&] { return !ui::testing::findAll<MSPopView>(window).empty(); }));
  auto pop = ui::testing::findAll<MSPopView>(window).at(0);
  EXPECT_EQ(pop->titleLabel()->text(), "活动7");
  ASSERT_TRUE(pop->imageView());
  EXPECT_TRUE(pop->imageView()->image());
  // Shown, so recorded for this parent and not offered again.
  ASSERT_EQ(stored().count(), 1u);
  EXPECT_EQ(stored().at(0)["user_id"].stringValue(), "20001");
  EXPECT_TRUE(OVPopUp::isContentItem(message(7, 0, 0)));
  ui::testing::tap(pop->buttons().at(0));
  // The manager is shared and the link is global, so both are released here and the next test does
  // not inherit this screen or the link.
  manager->showViewController.reset();
  FrameLinks::reset();
}

}  // namespace
