// The unit screen against the sandbox app API and its audio files on the
// virtual clock: the unit request and its stored fallback, the download with
// its overlay and read marks, play controls, auto-follow, next unit, sharing,
// analytics and leaving through the back button.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "app/AppHooks.h"
#include "app/Common/TErrorView.h"
#include "app/GlobalUtils.h"
#include "app/StringCategory.h"
#include "app/TNavigationViewController.h"
#include "app/QDLoadingView.h"
#include "app/TNetWorkManagerFiles.h"
#include "platform/dispatch/OperationQueue.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "listening/DownLoadAndPlayViewController.h"
#include "listening/DownLoadView.h"
#include "listening/QDAudioInfoMessageFrame.h"
#include "listening/QDListeningPlayerManager.h"
#include "platform/av/AudioSession.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Reachability.h"
#include "platform/services/ShareKit.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Describe.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/StatusHUD.h"
#include "tests/account/AccountSandboxFixture.h"
#include "tools/sandbox/AppApiServer.h"
#include "tools/sandbox/DemoAudio.h"

namespace {

constexpr const char* kUnit = "v1/parent/selfloadurl.vpage";
constexpr const char* kShare = "v1/parent/selfstudy/share.vpage";
constexpr int64_t kChild = 30002;  // on "BK_E101"

// "BK_E101": a plain list of two units; "BK_E301": two groups.
const char* kPlainBook = R"({"book_id":"BK_E101","unit_list":[
  {"unit_id":"U10101","unit_ename":"Hello"},{"unit_id":"U10102","unit_ename":"Colours"}]})";
// U30102 ends its group although the book goes on with U30201, so this book tells the end of a
// group from the end of the book.
const char* kGroupBook = R"({"book_id":"BK_E301","group_list":[
  {"group_info_list":[{"unit_id":"U30101","unit_ename":"My school"},
                      {"unit_id":"U30102","unit_ename":"My classroom"}]},
  {"group_info_list":[{"unit_id":"U30201","unit_ename":"My family"}]}]})";

using Screen = DownLoadAndPlayViewController;
using Player = QDListeningPlayerManager;

// Fixture for the unit screen. The player, the audio session, the reachability state and the click
// log are shared by the whole process, so SetUp resets them and each test starts from the same
// state on Wi-Fi.
class DownLoadAndPlayTest : public AccountSandboxTest {
 protected:
  void SetUp() override {
    AccountSandboxTest::SetUp();
    signInDemoParent(ns::Value::array({ns::Value::dict({{"student_id", kChild}})}));
    svc::Reachability::shared().setNetworkKind(svc::Reachability::kKindWiFi);
    av::AudioSession::shared().reset();
    Player::resetSharedForTesting();
    // Play and pause events are recorded once per process. Without this reset, a test that expects
    // one of them would depend on which tests ran before it.
    Screen::resetOncePerProcessEventsForTesting();
    // Some tests compare unitEvents() as a whole, so entries of an earlier test must not remain in
    // the log.
    TVorClick::resetForTesting();
    // A plain controller lies at the bottom of the stack, so the back button of the pushed screen
    // has somewhere to return to.
    nav = std::make_shared<TNavigationViewController>(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
  }
  void TearDown() override {
    // Cancelling first keeps a slow download from holding up the wait on the next line. The wait
    // then makes sure that no queued download is still running when the base fixture is torn down.
    TNetWorkManagerFiles::sharedClient()->cancelAllAudioUrls();
    TNetWorkManagerFiles::sharedClient()->listenBookQueue().waitUntilAllOperationsAreFinished();
    Player::resetSharedForTesting();
    svc::Reachability::shared().reset();
    AccountSandboxTest::TearDown();
  }

  // Names are made of unit, lesson and sentence: U10101_2_1 is the first sentence in the second
  // lesson of U10101.
  static std::string audioUrl(const std::string& name) {
    return box->web().baseUrl() + "audio/" + name + ".mp3";
  }
  // The local path is derived from the complete URL, base included, so a file placed here counts
  // as downloaded only for exactly that URL.
  static std::string cachePath(const std::string& name) {
    return app::str::getLocalMd5PathFromDocument(audioUrl(name), "audio");
  }
  // Writes a real one-second MP3 tone, because some tests go on to play the file. A failed
  // ASSERT_TRUE leaves only this helper: the test is marked as failed but runs on.
  static void cache(const std::string& name) {
    ASSERT_TRUE(ns::FileManager::writeAtomically(cachePath(name),
                                                 sandbox::DemoAudio::encodeTone(440, 1.0)));
  }
  // Counts the requests that reached the web server, including those whose transfer was cut short.
  static size_t fetches(const std::string& name) {
    return box->web().log().count("/audio/" + name + ".mp3");
  }
  static size_t allFetches() {
    size_t n = 0;
    // rfind with position 0 matches only at the start of the path, and the comparison adds 1 or 0.
    for (const auto& r : box->web().log().all()) n += r.path.rfind("/audio/", 0) == 0;
    return n;
  }

  // Pushes the unit screen and pumps until its unit is shown (or failed).
  std::shared_ptr<Screen> open(const std::string& unit, const char* book = kPlainBook,
                               bool grouped = false) {
    // The unit and the book have to be set before the push, since the screen asks for its unit
    // once it is shown.
    auto s = std::make_shared<Screen>();
    s->bGroupFlag = grouped;
    // The id doubles as the name here. The title check after a change of unit therefore compares
    // with strUnitName and not with a fixed text.
    s->strUnitName = unit;
    s->strUnitID = unit;
    s->dicUser_books = ns::JSON::parse(book).value();
    nav->pushViewController(s, false);
    // The loading view is hidden after a failed request too, and audio may still be downloading at
    // this point. Callers that need the files wait with settled() as well. EXPECT_TRUE is used
    // because ASSERT_TRUE cannot stand in a function that returns a value.
    EXPECT_TRUE(pump([&] { return s->loadingView && s->loadingView->isHidden(); }));
    return s;
  }
  // Pumps until the download ended (overlay hidden or an error view shown).
  static bool settled(const Screen& s) {
    // Both conditions are needed: after a failed download the overlay keeps its alpha of 1 and an
    // error view appears. A true result covers success and failure alike, so the caller still has
    // to check which of them happened.
    return pump([&] {
      return (s.downLoadView && s.downLoadView->alpha() == 0) || !errorViews(s).empty();
    });
  }
  static std::vector<std::shared_ptr<TErrorView>> errorViews(const Screen& s) {
    return ui::testing::findAll<TErrorView>(s.viewBg);
  }
  // Asks for exactly one error view, so a second one stacked on the first fails the check even if
  // the text is right.
  static bool errorShown(const Screen& s, const std::string& text) {
    auto errors = errorViews(s);
    return errors.size() == 1 && ui::testing::firstByText(errors.front(), text);
  }
  // Returns the unit screen's events in log order, each as the operation, a space and its JSON
  // parameters, for example o_2DgC1z7I {"s0":"BK_E101","s1":"U10101"}. Tests can thus match an
  // operation by prefix or a whole event by equality.
  static std::vector<std::string> unitEvents() {
    std::vector<std::string> out;
    const ns::Value logs = TVorClick::norLogs();
    for (size_t i = 0; i < logs.count(); ++i)
      if (logs.at(i)["module"].stringValue() == "m_8TJZIRHI")
        out.push_back(logs.at(i)["op"].stringValue() + " " + logs.at(i)["etc"].stringValue());
    return out;
  }
  // Gives the ids of the units marked as read in stored order. Before the first mark the stored
  // value is not an array, and the result is empty.
  static std::vector<std::string> readMarks() {
    std::vector<std::string> ids;
    const ns::Value v = GlobalUtils::getNSMutableArryFromKey(kUnitIDArryKey);
    for (size_t i = 0; v.isArray() && i < v.count(); ++i) ids.push_back(v.at(i).description());
    return ids;
  }
  static std::string playTitle(const Screen& s) {
    return s.btnReListen->titleForState(ui::kControlStateNormal).value_or("");
  }
  static std::shared_ptr<Player> player() { return Player::sharePlayerManager(); }

  std::shared_ptr<TNavigationViewController> nav;
};

TEST_F(DownLoadAndPlayTest, CachedUnitOpensAtOnceAndIsMarkedReadOnce) {
  for (const char* n : {"U10102_1_1", "U10102_1_2", "U10102_1_3"}) cache(n);
  // The second visit finds the mark left by the first one. Comparing the complete list of marks
  // then shows that the id was not added twice.
  for (int visit = 0; visit < 2; ++visit) {
    SCOPED_TRACE(visit);
    auto s = open("U10102");
    EXPECT_EQ(lastParam(kUnit, "subject"), "ENGLISH");
    EXPECT_EQ(lastParam(kUnit, "unit_id"), "U10102");
    EXPECT_EQ(lastParam(kUnit, "sid"), std::to_string(kChild));
    // Everything present: success at once, no progress, nothing fetched.
    EXPECT_EQ(s->downLoadView->alpha(), 0);
    // The label still has its initial text because no download reported progress.
    EXPECT_EQ(s->downLoadView->labelProgressValue->text(), "0%");
    EXPECT_EQ(allFetches(), 0u);
    EXPECT_EQ(readMarks(), std::vector<std::string>{"U10102"});
    ASSERT_EQ(s->mutPlayerList.size(), 3u);
    EXPECT_EQ(player()->mutArryPlayerList()->size(), 3u);
    // bSpeaking marks the current row, not sound: the first sentence has it before anything was
    // played.
    EXPECT_TRUE(s->mutPlayerList[0]->bSpeaking());
    EXPECT_FALSE(s->mutPlayerList[1]->bSpeaking());
    EXPECT_EQ(playTitle(*s), "开始播放");
    EXPECT_EQ(s->tableviewList->numberOfSections(), 1);
    ASSERT_TRUE(ui::testing::tapBack(nav));
  }
}

TEST_F(DownLoadAndPlayTest, PartlyCachedUnitFetchesOnlyWhatIsMissing) {
  // One file of each lesson is present, so the gaps lie in both lessons and the screen has to
  // check file by file. Of five sentences, three remain to be fetched.
  cache("U10101_1_1");
  cache("U10101_2_1");
  auto s = open("U10101");
  ASSERT_TRUE(settled(*s));
  EXPECT_EQ(s->downLoadView->alpha(), 0);
  EXPECT_EQ(fetches("U10101_1_1"), 0u);
  EXPECT_EQ(fetches("U10101_2_1"), 0u);
  for (const char* n : {"U10101_1_2", "U10101_1_3", "U10101_2_2"}) {
    EXPECT_EQ(fetches(n), 1u) << n;
    EXPECT_TRUE(ns::FileManager::exists(cachePath(n))) << n;
  }
  EXPECT_EQ(s->tableviewList->numberOfSections(), 2);
  EXPECT_EQ(s->mutPlayerList.size(), 5u);
  EXPECT_EQ(playTitle(*s), "开始播放");
  EXPECT_TRUE(s->mutPlayerList[0]->bSpeaking());
  // Opening a unit records one event with the book and unit ids, and the download adds none of its
  // own.
  EXPECT_EQ(unitEvents(), std::vector<std::string>{R"(o_2DgC1z7I {"s0":"BK_E101","s1":"U10101"})"});
}

TEST_F(DownLoadAndPlayTest, CutTransferShowsTheErrorOverTheOverlayAndRetryFetchesTheRest) {
  sandbox::Fault cut;
  // The transfer ends after 200 bytes, well before the end of the tone. The last argument of
  // setFault limits the fault to one request, so the retry below gets the whole file.
  cut.truncateAfter = 200;
  box->web().setFault("audio/U10102_1_2.mp3", cut, 1);
  auto s = open("U10102");
  ASSERT_TRUE(settled(*s));
  EXPECT_TRUE(errorShown(*s, "内容没加载出来哦~"));
  EXPECT_EQ(s->downLoadView->alpha(), 1);
  // The last subview is drawn on top. The overlay is still visible, so an error view placed
  // beneath it would be covered.
  EXPECT_EQ(s->viewBg->subviews().back(), errorViews(*s).front());  // above the overlay
  // The 200 bytes received must not be left at the final path, where the next visit would take
  // them for a complete file.
  EXPECT_FALSE(ns::FileManager::exists(cachePath("U10102_1_2")));
  // A unit is marked as read only when all its files are there.
  EXPECT_TRUE(readMarks().empty());

  errorViews(*s).front()->reFreshAction();
  ASSERT_TRUE(pump([&] { return s->downLoadView->alpha() == 0; }));
  EXPECT_TRUE(errorViews(*s).empty());
  // The retry keeps what the first attempt finished: sentence 1 is requested once in all, while
  // sentence 2 is requested twice, the cut transfer and its repeat.
  EXPECT_EQ(fetches("U10102_1_1"), 1u);
  EXPECT_EQ(fetches("U10102_1_2"), 2u);
  EXPECT_EQ(readMarks(), std::vector<std::string>{"U10102"});
}

TEST_F(DownLoadAndPlayTest, LeavingDuringASlowDownloadLeavesNoPartialFile) {
  sandbox::Fault slow;
  // Sending 100 bytes at a time with a pause after each keeps the first file in transfer while the
  // test leaves the screen.
  slow.chunkBytes = 100;
  slow.chunkDelay = std::chrono::milliseconds(50);
  box->web().setFault("audio/U10102_1_1.mp3", slow, 1);
  auto s = open("U10102");
  ASSERT_TRUE(ui::testing::tapBack(nav));
  // The checks below are about things that must not happen, so everything pending has to finish
  // first: the queue's operations here, then the callbacks they posted to the main run loop.
  TNetWorkManagerFiles::sharedClient()->listenBookQueue().waitUntilAllOperationsAreFinished();
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(ns::FileManager::exists(cachePath("U10102_1_1")));
  EXPECT_TRUE(readMarks().empty());

  // The slow fault was used up by the first visit. A new screen can load the same unit completely,
  // so the cancelled download left nothing behind that blocks it.
  auto again = open("U10102");
  ASSERT_TRUE(settled(*again));
  EXPECT_EQ(again->downLoadView->alpha(), 0);
  EXPECT_EQ(readMarks(), std::vector<std::string>{"U10102"});
}

TEST_F(DownLoadAndPlayTest, FailedRequestsFallBackToTheStoredReplyOrAnErrorView) {
  struct Case {
    const char* name;
    // When true, a successful visit comes first and leaves its unit reply in the user defaults.
    bool stored;
    // The network kind during the failing request. It selects the message: the same server error
    // gives the network text without a connection and the content text on Wi-Fi.
    int kind;
    bool emptyResult;
    const char* errorText;  // null: the stored unit is shown
  };
  const Case cases[] = {
      {"stored", true, svc::Reachability::kKindNone, false, nullptr},
      {"no network", false, svc::Reachability::kKindNone, false, "当前网络不畅，请检查您的设置或稍后重试"},
      {"network", false, svc::Reachability::kKindWiFi, false, "内容没加载出来哦~"},
      {"empty result", false, svc::Reachability::kKindWiFi, true, "暂无数据~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply is stored under the book id followed by the unit id. Successful visits and retries
    // store it, so without the removal a later case would show the stored unit where it expects an
    // error.
    ns::UserDefaults::standard()->removeObjectForKey("BK_E101U10102");
    // With all audio present, the result depends on the unit request alone, even in the cases
    // without a network.
    for (const char* n : {"U10102_1_1", "U10102_1_2", "U10102_1_3"}) cache(n);
    if (c.stored) {
      auto ok = open("U10102");
      ASSERT_TRUE(ui::testing::tapBack(nav));
    }
    svc::Reachability::shared().setNetworkKind(c.kind);
    if (c.emptyResult) {
      // This request succeeds, but its result field is empty. That leads to the text for no data,
      // not to one of the failure texts.
      reply("v1/parent/selfloadurl.vpage", R"({"result":""})");
    } else {
      sandbox::Fault down;
      down.status = 500;
      box->appApi().setFault(kUnit, down, 1);
    }
    auto s = open("U10102");
    if (c.errorText) {
      EXPECT_TRUE(errorShown(*s, c.errorText));
      // The overlay is created only once a unit has arrived, hence the null check in the wait
      // after the retry.
      EXPECT_FALSE(s->downLoadView);
      // Retry asks again and shows the unit.
      svc::Reachability::shared().setNetworkKind(svc::Reachability::kKindWiFi);
      errorViews(*s).front()->reFreshAction();
      ASSERT_TRUE(pump([&] { return s->downLoadView && s->downLoadView->alpha() == 0; }));
    } else {
      EXPECT_TRUE(errorViews(*s).empty()) << ui::describe(s->viewBg);
      EXPECT_EQ(s->downLoadView->alpha(), 0);
    }
    // Both ways end here with the same three sentences, whether they came from the stored reply or
    // from the retry.
    EXPECT_EQ(s->mutPlayerList.size(), 3u);
    ASSERT_TRUE(ui::testing::tapBack(nav));
    // Removes a fault the case did not use up, so that it cannot hit the next case's request.
    box->appApi().clearFaults();
  }
}

TEST_F(DownLoadAndPlayTest, PlayButtonAndRowTapsDriveThePlayerByStateAndIndex) {
  for (const char* n : {"U10102_1_1", "U10102_1_2", "U10102_1_3"}) cache(n);
  auto s = open("U10102");
  auto tapPlay = [&] { ASSERT_TRUE(ui::testing::tap(s->btnReListen)); };
  auto tapRow = [&](int64_t row) { ASSERT_TRUE(ui::testing::selectRow(s->tableviewList, {0, row})); };
  // The steps build on each other: each one starts from the state and index the previous one left,
  // so moving or removing a step changes what the following ones must expect.
  struct Step {
    const char* name;
    std::function<void()> action;
    // 0 is stopped, 1 playing, 2 paused and 3 waiting between two sentences. The title follows it:
    // a waiting player still offers the pause, as a playing one does.
    int32_t state;
    int64_t index;
    const char* title;
  };
  const Step steps[] = {
      {"play starts sentence 0", tapPlay, 1, 0, "暂停"},
      {"play pauses", tapPlay, 2, 0, "继续播放"},
      {"play resumes", tapPlay, 1, 0, "暂停"},
      {"tapping the playing row pauses", [&] { tapRow(0); }, 2, 0, "继续播放"},
      {"tapping it again resumes", [&] { tapRow(0); }, 1, 0, "暂停"},
      {"another row plays from its start", [&] { tapRow(2); }, 1, 2, "暂停"},
      {"the sentence ends: waiting", [&] { advance(player()->avPlayer()->duration() + 0.01); }, 3, 2,
       "暂停"},
      {"tapping it in the pause stops", [&] { tapRow(2); }, 0, 2, "继续播放"},
      {"play restarts the finished sentence", tapPlay, 1, 2, "暂停"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.action();
    EXPECT_EQ(player()->playerState(), step.state);
    EXPECT_EQ(player()->iCurrentIndex(), step.index);
    EXPECT_EQ(playTitle(*s), step.title);
    // Exactly one row is current after every step, and it stays current while the player is
    // paused, waiting or stopped.
    for (size_t i = 0; i < s->mutPlayerList.size(); ++i)
      EXPECT_EQ(s->mutPlayerList[i]->bSpeaking(), static_cast<int64_t>(i) == step.index) << i;
  }
  // The last sentence ends the list: index -1, the first row current again.
  advance(player()->avPlayer()->duration() + 0.01);
  // The end of the sentence only starts the one-second pause. The list is over, and the index
  // becomes -1, when that pause has run out.
  advance(1.0);
  EXPECT_EQ(player()->iCurrentIndex(), -1);
  EXPECT_TRUE(s->mutPlayerList[0]->bSpeaking());
  EXPECT_EQ(playTitle(*s), "开始播放");
  EXPECT_EQ(s->tableviewList->contentOffset().y, 0);
  // Play and pause events are recorded once per process.
  int plays = 0, pauses = 0;
  // The play button started playback three times above, at the beginning, after the pause and
  // after the stop, yet one play event is expected.
  for (const auto& e : unitEvents()) {
    plays += e.rfind("o_f5o8EwRV", 0) == 0;
    pauses += e.rfind("o_nIgwdkBH", 0) == 0;
  }
  EXPECT_EQ(plays, 1);
  EXPECT_EQ(pauses, 1);
}

TEST_F(DownLoadAndPlayTest, SilentDeviceHintShowsOncePerScreen) {
  for (const char* n : {"U10102_1_1", "U10102_1_2", "U10102_1_3"}) cache(n);
  // The hint depends on the output volume of the audio session, which SetUp resets for the other
  // tests.
  av::AudioSession::shared().setOutputVolume(0);
  auto s = open("U10102");
  // Drops messages shown while the unit was loading, so that only those caused by the two taps are
  // counted.
  ui::testing::clearHudHistory();
  ASSERT_TRUE(ui::testing::tap(s->btnReListen));
  // A second start, by another route than the button, must not show the hint again.
  ASSERT_TRUE(ui::testing::selectRow(s->tableviewList, {0, 1}));
  int hints = 0;
  for (const auto& e : ui::testing::hudHistory()) hints += e.text == "当前状态为静音，请调整开关或音量";
  EXPECT_EQ(hints, 1);
  EXPECT_TRUE(s->showVolume);
  EXPECT_EQ(player()->playerState(), 1);  // playback goes on
}

TEST_F(DownLoadAndPlayTest, BackButtonCleansUpAndSwipeBackStaysOffOnlyHere) {
  for (const char* n : {"U10102_1_1", "U10102_1_2", "U10102_1_3"}) cache(n);
  NotificationRecorder notes({kUpdateListenPageNotification});
  auto s = open("U10102");
  // With the swipe gesture off, the back button is the way out, and its action does the cleanup
  // checked below.
  EXPECT_FALSE(nav->interactivePopGestureRecognizer()->isEnabled());
  ASSERT_TRUE(ui::testing::tap(s->btnReListen));
  ASSERT_TRUE(ui::testing::tapBack(nav));
  EXPECT_EQ(notes.names, std::vector<std::string>{"updateListenPage"});
  EXPECT_EQ(player()->playerState(), 0);
  // The list is gone altogether, not just empty, and the loaded audio is released with it.
  EXPECT_FALSE(player()->mutArryPlayerList().has_value());
  EXPECT_EQ(player()->avPlayer(), nullptr);

  // The gesture belongs to the navigation controller, which outlives the screen. Another screen
  // has to find it enabled again, or swiping back would stay off everywhere.
  nav->pushViewController(std::make_shared<TBaseViewController>(), false);
  EXPECT_TRUE(nav->interactivePopGestureRecognizer()->isEnabled());
}

TEST_F(DownLoadAndPlayTest, FollowScrollKeepsTheNextSentenceInView) {
  for (const char* n : {"U10101_1_1", "U10101_1_2", "U10101_1_3", "U10101_2_1", "U10101_2_2"})
    cache(n);
  auto s = open("U10101");
  // Five one-line rows in two lessons (3 + 2): 65 points, 100 when current.
  ASSERT_EQ(s->mutPlayerList.size(), 5u);
  // Sentences are numbered through all lessons. The first lesson holds 0 to 2, so sentence 3 is
  // the first row of section 1. An index beyond the list gives section 0.
  EXPECT_EQ(s->getSectionsByIndex(3), 1);
  EXPECT_EQ(s->getSectionsByIndex(9), 0);
  struct Case {
    double listHeight;
    int64_t index;  // the player's current index; -1 for a list just handed over
    double offset;  // -1: not moved
  };
  // The target is the height above the next sentence minus 100, the height of a current row. For
  // index 2 the rows above sentence 3 take 65 + 65 + 100 and the second lesson's header 30,
  // together 260, so the offset is 160. The bottom limit uses the 325 above the last row: 325 -
  // (200 - 65) = 190.
  const Case cases[] = {
      {200, 1, 65},   // target 165 - 100 inside (0, bottom 190)
      {200, 2, 160},  // target 260 - 100 (the second lesson's header counts)
      {200, 3, 190},  // target 225 past the bottom 325 - (200 - 65)
      {400, 2, -1},   // the whole list fits: bottom below 0
      {200, 0, -1},   // target 0 is not inside
      {200, -1, 0},   // next is sentence 0: the top
      {200, 4, -1},   // no next sentence
  };
  for (const Case c : cases) {
    SCOPED_TRACE(::testing::Message() << c.listHeight << " " << c.index);
    ui::Rect frame = s->tableviewList->frame();
    frame.size.height = c.listHeight;
    s->tableviewList->setFrame(frame);
    // playByIndex cannot produce index -1, because it starts the first sentence for a negative
    // index. Handing over the list again does.
    if (c.index < 0) {
      player()->setMutArryPlayerList(s->mutPlayerList);
    } else {
      player()->playByIndex(c.index);
    }
    // No case computes an offset of 7, so finding it afterwards proves that the list was not
    // moved. Starting from 0 would hide the difference from a scroll to the top.
    s->tableviewList->setContentOffset({0, 7});
    s->followScroll();
    EXPECT_EQ(s->tableviewList->contentOffset().y, c.offset < 0 ? 7 : c.offset);
    player()->stopAudio();
  }
  // An index beyond the last sentence is treated as the last one.
  EXPECT_EQ(s->getUpHeight(99), s->getUpHeight(4));
}

TEST_F(DownLoadAndPlayTest, DraggingSuspendsFollowingUntilTwoTicksAfterTheDrag) {
  for (const char* n : {"U10101_1_1", "U10101_1_2", "U10101_1_3", "U10101_2_1", "U10101_2_2"})
    cache(n);
  auto s = open("U10101");
  ui::Rect frame = s->tableviewList->frame();
  frame.size.height = 200;
  s->tableviewList->setFrame(frame);
  player()->playByIndex(2);
  // The delegate methods are called directly, as the list would call them for a finger drag.
  s->scrollViewWillBeginDragging(*s->tableviewList);
  s->tableviewList->setContentOffset({0, 7});
  // At this height the list would move to 160 for the sentence after index 2, as in the scroll
  // test above. The drag has to hold it at 7.
  advance(player()->avPlayer()->duration() + 0.01);  // state 3: would follow
  EXPECT_EQ(player()->playerState(), 3);
  EXPECT_EQ(s->tableviewList->contentOffset().y, 7);
  // Stopping cancels the pending advance. Otherwise sentence 3 would become current during the
  // ticks below, and the list would settle at 190 instead of 160.
  player()->stopAudio();  // stay on sentence 2

  // The false says that the list does not glide on after the finger lifts, so the count of ticks
  // begins here. The first tick still leaves following off; the second turns it on and scrolls at
  // once.
  s->scrollViewDidEndDraggingWillDecelerate(*s->tableviewList, false);
  advance(1.0);
  EXPECT_TRUE(s->bNotAutoDrop);
  EXPECT_EQ(s->tableviewList->contentOffset().y, 7);
  advance(1.0);
  EXPECT_FALSE(s->bNotAutoDrop);
  EXPECT_EQ(s->tableviewList->contentOffset().y, 160);
  s->tableviewList->setContentOffset({0, 7});
  advance(5.0);  // the timer stopped after its second tick
  // Five more seconds add no tick, and the offset set by hand stays.
  EXPECT_EQ(s->iTime, 2);
  EXPECT_EQ(s->tableviewList->contentOffset().y, 7);

  // Lesson headers scroll away; no bounce at the top.
  for (const auto& [y, shownY, inset] : std::vector<std::tuple<double, double, double>>{
           {-5, 0, 0}, {20, 20, -20}, {50, 50, -30}}) {
    // The top inset is the negative offset, limited to the header height of 30: at 20 it is -20,
    // at 50 it stops at -30. An offset of -5 is set back to 0.
    s->tableviewList->setContentOffset({0, y});
    EXPECT_EQ(s->tableviewList->contentOffset().y, shownY) << y;
    EXPECT_EQ(s->tableviewList->contentInset().top, inset) << y;
  }
}

TEST_F(DownLoadAndPlayTest, NextUnitExistsOnlyBeforeTheEndOfItsListOrGroup) {
  struct Case {
    const char* unit;
    const char* book;
    bool grouped;
    const char* next;  // null: none
  };
  const Case cases[] = {
      {"U10101", kPlainBook, false, "U10102"},
      {"U10102", kPlainBook, false, nullptr},
      {"U30101", kGroupBook, true, "U30102"},
      {"U30102", kGroupBook, true, nullptr},  // last of its group
  };
  // The log is not cleared between the cases, so the expected number grows by one each time. The
  // tap is recorded even when there is no next unit.
  int64_t nextTaps = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    auto s = open(c.unit, c.book, c.grouped);
    ASSERT_TRUE(settled(*s));
    EXPECT_EQ(s->btnNext->titleForState(ui::kControlStateNormal), c.grouped ? "下一课" : "下一单元");
    EXPECT_EQ(s->btnNext->isUserInteractionEnabled(), c.next != nullptr);
    EXPECT_EQ(s->btnNext->backgroundColor(),
              c.next ? ui::Color::rgb255(91, 107, 217) : ui::Color::grayColor());
    const size_t asked = requests(kUnit);
    // Called directly because the button takes no taps when there is no next unit. This way the
    // method itself is shown to do nothing in that case.
    s->actionNext();
    if (c.next) {
      EXPECT_EQ(s->strUnitID, c.next);
      // Checked before anything is pumped: the overlay returns and the old list is dropped at
      // once, not when the reply arrives. It also means that settled() below really waits for the
      // new unit.
      EXPECT_EQ(s->downLoadView->alpha(), 1);
      EXPECT_EQ(s->tableviewList->numberOfSections(), 0);
      EXPECT_FALSE(player()->mutArryPlayerList().has_value());
      ASSERT_TRUE(pump([&] { return requests(kUnit) == asked + 1; }));
      EXPECT_EQ(lastParam(kUnit, "unit_id"), c.next);
      ASSERT_TRUE(settled(*s));
      EXPECT_EQ(s->norTitleLabel->text(), s->strUnitName);
    } else {
      EXPECT_EQ(s->strUnitID, c.unit);
      EXPECT_EQ(requests(kUnit), asked);
    }
    const auto events = unitEvents();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.rfind("o_Mimu66AN", 0) == 0; }),
              ++nextTaps);
    ASSERT_TRUE(ui::testing::tapBack(nav));
  }
}

TEST_F(DownLoadAndPlayTest, ShareLinksCarryTheChannelOfThePlatform) {
  for (const char* n : {"U10102_1_1", "U10102_1_2", "U10102_1_3"}) cache(n);
  struct Case {
    const char* link;
    const char* platform;
    const char* expected;  // null: the platform's link is left alone
  };
  // The channel is joined with a question mark if the link has no query yet, and with an ampersand
  // if it has one.
  const Case cases[] = {
      {"https://share.test/unit", svc::kSharePlatformWeChatSession,
       "https://share.test/unit?channel=weixin"},
      {"https://share.test/unit?a=1", svc::kSharePlatformWeChatSession,
       "https://share.test/unit?a=1&channel=weixin"},
      {"https://share.test/unit", svc::kSharePlatformWeChatTimeline,
       "https://share.test/unit?channel=weixinfeed"},
      {"https://share.test/unit?a=1", svc::kSharePlatformQQ, "https://share.test/unit?a=1&channel=qq"},
      {"https://share.test/unit", svc::kSharePlatformQzone, "https://share.test/unit?channel=qzone"},
      {"https://share.test/unit", "sina", nullptr},
  };
  auto s = open("U10102");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " " + c.platform);
    reply("v1/parent/selfstudy/share.vpage",
          std::string(R"({"result":"success","share_url":")") + c.link +
              R"(","share_title":"听课文","share_content":"一起来听"})");
    s->actionShare();
    ASSERT_TRUE(pump([&] { return s->strShareUrl == c.link; }));
    EXPECT_EQ(lastParam(kShare, "unit_id"), "U10102");
    EXPECT_EQ(lastParam(kShare, "book_id"), "BK_E101");
    // A fresh object for each case, so that an untouched one proves the platform got no content of
    // its own.
    svc::ShareData data;
    s->didSelectSharePlatform(c.platform, data);
    if (c.expected) {
      EXPECT_EQ(data.content(c.platform).url, c.expected);
      EXPECT_EQ(data.content(c.platform).title, "听课文");
    } else {
      EXPECT_TRUE(data.all().empty());
    }
    // Choosing a platform is recorded for every case, including the one whose link is left alone.
    const std::string channel = Screen::channelWord(c.platform);
    EXPECT_EQ(unitEvents().back(), R"(o_RME3JCdL {"s0":"BK_E101","s1":"U10102","s2":")" +
                                       channel + R"("})");
  }
  svc::ShareResponse done;
  done.responseCode = 200;
  // The finished platform is read from the key of the data, whose value may be empty. It becomes
  // the channel word qq in the event.
  done.data = ns::Value::dict({{svc::kSharePlatformQQ, ns::Value::dict()}});
  s->didFinishShare(done);
  EXPECT_EQ(unitEvents().back(), R"(o_p3bJAcfv {"s0":"BK_E101","s1":"U10102","s2":"qq"})");
  // A response code other than 200 records nothing.
  done.responseCode = 500;
  const size_t before = unitEvents().size();
  s->didFinishShare(done);
  EXPECT_EQ(unitEvents().size(), before);
}

TEST_F(DownLoadAndPlayTest, TheSandboxShareReplyOpensTheSheet) {
  auto s = open("U10102");
  s->actionShare();
  ASSERT_TRUE(pump([&] { return GlobalUtils::isLegalString(s->strShareUrl); }));
  EXPECT_TRUE(svc::ShareKit::shared().currentSheet().has_value());
  EXPECT_NE(s->strShareTitle, "(null)");
}

// Texts the server leaves out are empty, never the "(null)" of a missing
// value: a sentence without "entext" has an empty row, a share reply without
// "share_url" shares no link.
TEST_F(DownLoadAndPlayTest, MissingSentenceTextAndShareLinkAreEmpty) {
  cache("U10101_1_1");
  reply(kUnit, R"({"result":"success","unit":{"lesson_list":[{"lesson_ename":"Lesson 1",
          "sentence_list":[{"wave_uri":")" + audioUrl("U10101_1_1") + R"("}]}]}})");
  auto s = open("U10101");
  ASSERT_TRUE(settled(*s));
  ASSERT_EQ(s->mutPlayerList.size(), 1u);
  EXPECT_EQ(s->mutPlayerList[0]->message()->strContent, "");
  auto cell = s->tableviewList->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(ui::testing::firstByText(cell, "(null)"));

  reply(kShare, R"({"result":"success","share_title":"听课文"})");
  s->actionShare();
  // The wait is for the title, since a missing link leaves the URL empty and gives no sign that
  // the reply has arrived.
  ASSERT_TRUE(pump([&] { return s->strShareTitle == "听课文"; }));
  EXPECT_EQ(s->strShareUrl, "");
  svc::ShareData data;
  s->didSelectSharePlatform(svc::kSharePlatformWeChatSession, data);
  // No channel is added to an empty link, which would otherwise become a bare query.
  EXPECT_EQ(data.content(svc::kSharePlatformWeChatSession).url, "");
  EXPECT_EQ(svc::ShareKit::shared().shareData().content(svc::kSharePlatformWeChatSession).url, "");
}

TEST_F(DownLoadAndPlayTest, TimeOnScreenIsRecordedAfterOneSecondOrMore) {
  for (const char* n : {"U10102_1_1", "U10102_1_2", "U10102_1_3"}) cache(n);
  for (const auto& [seconds, recorded] : std::vector<std::pair<double, bool>>{{0.5, false}, {3, true}}) {
    SCOPED_TRACE(seconds);
    // Start on a whole second: the time is counted in whole seconds.
    const double now = dispatch::Clock::wallSeconds();
    // At 10.3 this advances by 0.71 to 11.01. Half a second later it is 11.51, still the same
    // whole second, so nothing is recorded. Started at 10.8, the same half second would cross into
    // 11 and count as one.
    advance(std::ceil(now) - now + 0.01);
    auto s = open("U10102");
    // Taken after opening, because opening the unit records an event itself.
    const size_t before = unitEvents().size();
    advance(seconds);
    ASSERT_TRUE(ui::testing::tapBack(nav));
    const auto events = unitEvents();
    if (recorded) {
      ASSERT_EQ(events.size(), before + 1);
      EXPECT_EQ(events.back(), R"(o_QLlCmoql {"s0":"3","s1":"BK_E101","s2":"U10102"})");
    } else {
      EXPECT_EQ(events.size(), before);
    }
  }
}

TEST_F(DownLoadAndPlayTest, CellularToastOnlyForMobileKindsUnlessTurnedOff) {
  struct Case {
    int kind;
    bool dontNotice;
    bool toast;
  };
  AppHooks::setAppWindow([w = window] { return w; });
  // Kinds 2 to 4 count as mobile, 0 and 1 do not. The last case repeats kind 4 with the notice
  // turned off by the user's setting.
  for (const Case c : {Case{0, false, false}, Case{1, false, false}, Case{2, false, true},
                       Case{3, false, true}, Case{4, false, true}, Case{4, true, false}}) {
    SCOPED_TRACE(c.kind);
    svc::Reachability::shared().setNetworkKind(c.kind);
    ns::UserDefaults::standard()->setBool(c.dontNotice, Screen::kDontNoticeWifiKey);
    ui::testing::clearHudHistory();
    // The screen is not pushed; noticiWifi is called directly, so the toasts counted come from
    // that call.
    auto s = std::make_shared<Screen>();
    s->strUnitID = "U10102";
    s->dicUser_books = ns::JSON::parse(kPlainBook).value();
    s->noticiWifi();
    int toasts = 0;
    for (const auto& e : ui::testing::hudHistory()) toasts += e.detail == "正处于移动网络";
    EXPECT_EQ(toasts, c.toast ? 1 : 0);
  }
}

TEST_F(DownLoadAndPlayTest, SentencesWithoutAudioAreLeftOutAndAnEmptyUnitIsReadButEmpty) {
  reply("v1/parent/selfloadurl.vpage",
        R"({"result":"success","unit":{"lesson_list":[{"lesson_ename":"Lesson 1","sentence_list":[
          {"entext":"No audio."},{"entext":"Null audio.","wave_uri":null},
          {"entext":"Hello!","wave_uri":")" + audioUrl("U10101_1_1") + R"("}]}]}})");
  auto s = open("U10101");
  ASSERT_TRUE(settled(*s));
  // A sentence without an address and one whose address is null both get no row, and the remaining
  // one moves up to row 0.
  EXPECT_EQ(s->tableviewList->numberOfRowsInSection(0), 1);
  EXPECT_EQ(s->mutPlayerList.size(), 1u);
  EXPECT_EQ(s->mutPlayerList[0]->message()->strContent, "Hello!");
  EXPECT_EQ(allFetches(), 1u);
  EXPECT_EQ(readMarks(), std::vector<std::string>{"U10101"});
  ASSERT_TRUE(ui::testing::tapBack(nav));

  // With no lessons there is nothing to download. The unit still counts as read, but an error view
  // takes the place of the list and the player is given none.
  reply("v1/parent/selfloadurl.vpage", R"({"result":"success","unit":{"lesson_list":[]}})");
  auto empty = open("U10102");
  ASSERT_TRUE(settled(*empty));
  EXPECT_TRUE(errorShown(*empty, "没有可以播放的内容哦～"));
  EXPECT_EQ(readMarks(), (std::vector<std::string>{"U10101", "U10102"}));
  EXPECT_FALSE(player()->mutArryPlayerList().has_value());
}

}  // namespace
