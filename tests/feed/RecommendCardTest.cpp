/*
 * Drives the recommendation card and its parts with small JSON items and checks frames, button
 * states, requests, toasts and analytics labels. An item is parsed and its records converted
 * first, then handed to a cell, which lays itself out at once, so frames can be read straight
 * away. Play status travels through posted notifications that take effect on the main run loop, so
 * a test drains that loop before reading the buttons. The praise tests send a request to the
 * sandbox API server and wait for the reply to change the same cell. The last two tests use the
 * flower board alone, for its layout and its taps.
 */
#include <memory>
#include <string>
#include <vector>

#include "app/AppHooks.h"
#include "app/GlobalUtils.h"
#include "app/RotatingView.h"
#include "app/StringCategory.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "feed/FeedStyle.h"
#include "feed/HomeworkDescriptionView.h"
#include "feed/HomeworkDynamicModel.h"
#include "feed/NativePlayer.h"
#include "feed/RadioRecommendView.h"
#include "feed/RecommendRecordsModel.h"
#include "feed/RecommendTableViewCell.h"
#include "kit/Additions/NotificationAdditions.h"
#include "kit/Additions/StringAdditions.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Window.h"
#include "tests/feed/FeedCardFixture.h"
#include "tools/sandbox/AppApiServer.h"

namespace {

using sandbox::ScriptedReply;

// Conversion runs before the model is returned, so each view built from it, and the test that
// reads recommendRecordModels(), gets a model whose records are already converted.
std::shared_ptr<HomeworkDynamicModel> item(const std::string& info) {
  auto m = HomeworkDynamicModel::withInfo(FeedCardTest::json(info));
  m->convertRecommendRecords();
  return m;
}

// `n` pupil records whose voices are the given URL lists (an empty list for
// missing entries).
std::string records(int n) {
  // Ids count from 1 but names from 0, so records(2) gives ids 1 and 2 with the names 生0 and 生1.
  // Every voices array is empty here; a test that needs a recording writes its own JSON. With n =
  // 0 the result is "[]".
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    if (i) out += ",";
    out += R"({"studentId": )" + std::to_string(i + 1) + R"(, "studentName": "生)" +
           std::to_string(i) + R"(", "imgUrl": "", "voices": []})";
  }
  return out + "]";
}

// Looks at play, then pause, then loading, and returns at the first button that is not hidden. The
// row must exist, since the arrays are indexed without a bounds check.
std::string visible(const RadioRecommendView& v, size_t row) {
  if (!v.playerButtonArrays[row]->isHidden()) return "play";
  if (!v.pauseButtonArrays[row]->isHidden()) return "pause";
  if (!v.loadButtonArrays[row]->isHidden()) return "loading";
  return "none";
}

// Only posts the status. The buttons change when the main run loop next runs, so callers drain it
// before they check what is shown.
void postStatus(const std::string& status) {
  ov::postNotification(kPlayStatusNotification, ns::Value::dict({{"status", status}}));
}

// The native player is one shared object that outlives a test, so it is reset both before and
// after each one; otherwise a queue or a playing clip could leak into the next test.
class RecommendCardTest : public FeedCardTest {
 protected:
  void SetUp() override {
    FeedCardTest::SetUp();
    NativePlayer::resetForTesting();
  }
  void TearDown() override {
    // Runs before the base teardown, in the reverse order of SetUp, so the player is reset while
    // the fixture is still in place.
    NativePlayer::resetForTesting();
    FeedCardTest::TearDown();
  }

  // Returns a cell that has already been given its model. Setting the model does the layout, so
  // tests compare frames without a separate layout pass.
  static std::shared_ptr<RecommendTableViewCell> card(const std::shared_ptr<HomeworkDynamicModel>& m) {
    auto cell = std::make_shared<RecommendTableViewCell>(ui::TableViewCell::Style::Default,
                                                         RecommendTableViewCell::kReuseIdentifier);
    cell->setMessageModel(m);
    return cell;
  }
};

TEST_F(RecommendCardTest, CardGeometry) {
  // A bare card, in full: no name, no words, no rows, the tab line alone.
  auto bare = card(item(R"({"createTime": 0})"));
  // The height of an empty text is measured rather than taken as 0, and the same value shifts
  // everything below the words.
  const double wordsHeight = textHeight("", 315);
  // Time 0 is midnight UTC, so 08:00 means that the card shows times at UTC+8.
  EXPECT_EQ(bare->timeLabel->text(), "1970-01-01 08:00");
  // Without a name the label has no height and sits at 27, not at 42 as in the cases below. The
  // words start 5 under it in both layouts: 27 + 0 + 5 = 32 here, and 42 + 18 + 5 = 65 with a
  // name.
  EXPECT_EQ(bare->teacherNameLabel->frame(), ui::Rect(15, 27, 315, 0));
  EXPECT_EQ(bare->radioView->frame(), ui::Rect(0, 32 + wordsHeight, 345, 0));
  EXPECT_TRUE(bare->descriptionView->isHidden());
  EXPECT_EQ(bare->praiseBox->frame(), ui::Rect(15, 47 + wordsHeight, 315, 54));
  EXPECT_EQ(bare->interactTabLabel->frame().minY(), 20);
  EXPECT_EQ(bare->interactDescriptionLabel->frame().height(), 0);
  EXPECT_EQ(bare->zanImage->frame(), ui::Rect(10, 9, 28, 28));
  // The offsets chain downwards with gaps of 15. Leaving out wordsHeight, the box ends at 47 + 54
  // = 101 and the line starts at 116; it is 10 high, so the button starts at 141; the button is 35
  // high, so the card is 191 high; the card starts at 38, so the cell is 229 high.
  EXPECT_EQ(bare->dashedLine->frame(), ui::Rect(0, 116 + wordsHeight, 345, 10));
  EXPECT_EQ(bare->praiseButton->frame(), ui::Rect(172.5, 141 + wordsHeight, 157.5, 35));
  EXPECT_EQ(bare->cardView->frame(), ui::Rect(15, 38, 345, 191 + wordsHeight));
  EXPECT_EQ(bare->frame().height(), 229 + wordsHeight);

  struct Case {
    std::string info;
    size_t rows;
    bool board;
  };
  // A fragment without braces, so that each case can add its own keys after it and close the
  // object itself.
  const std::string words = R"("teacherName": "王老师", "content": "请大家听一听这些同学的朗读，学习他们的发音。")";
  // The cases cover no records, one record with an empty extInfo, and three records with one
  // entry. Only a non-empty extInfo brings up the board; the empty list still leaves the praise
  // box showing.
  const Case cases[] = {
      {"{" + words + R"(, "interactTab": "3人点赞", "interactDescription": "家长们都觉得很棒"})",
       0, false},
      {"{" + words + R"(, "recommendRecords": )" + records(1) + R"(, "extInfo": []})", 1, false},
      {"{" + words + R"(, "recommendRecords": )" + records(3) +
           R"(, "extInfo": [{"title": "小红花", "context": "老师送了花"}]})",
       3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    auto cell = card(item(c.info));
    EXPECT_EQ(cell->teacherNameLabel->frame(), ui::Rect(15, 42, 315, 18));
    const double words = textHeight(cell->contentLabel->text(), 315);
    EXPECT_EQ(cell->contentLabel->frame(), ui::Rect(15, 65, 315, words));
    EXPECT_EQ(cell->radioView->frame(), ui::Rect(0, 65 + words, 345, 46.0 * c.rows));
    EXPECT_EQ(cell->radioView->playerButtonArrays.size(), c.rows);
    // Each row adds 46, so three rows take 138. The result area starts 15 below the last row, or
    // 15 below the words' end when there are no rows.
    const double resultTop = 65 + words + 46.0 * c.rows + 15;
    EXPECT_EQ(cell->descriptionView->isHidden(), !c.board);
    EXPECT_EQ(cell->praiseBox->isHidden(), c.board);
    // The board and the praise box share one slot: one is hidden, and the dashed line, button and
    // card height follow from the bottom of the one that shows.
    const auto& result = c.board ? cell->descriptionView : cell->praiseBox;
    EXPECT_EQ(result->frame().minY(), resultTop);
    if (c.board) {
      // The hidden praise box takes over the board's frame, so both have the same bottom edge.
      EXPECT_EQ(cell->praiseBox->frame(), cell->descriptionView->frame());
    }
    EXPECT_EQ(cell->dashedLine->frame().minY(), result->frame().maxY() + 15);
    EXPECT_EQ(cell->praiseButton->frame().minY(), cell->dashedLine->frame().maxY() + 15);
    EXPECT_EQ(cell->cardView->frame().height(), cell->praiseButton->frame().maxY() + 15);
    EXPECT_EQ(cell->frame().height(), cell->cardView->frame().maxY());
    EXPECT_EQ(cell->praiseButton->titleForState(ui::kControlStateNormal), "点赞");
    EXPECT_TRUE(cell->praiseButton->isEnabled());
  }

  // A description: the tab line at 15, the text 5 below it, at most 42 high.
  auto described = card(item(R"({"interactTab": "t", "interactDescription": "家长们都觉得很棒"})"));
  EXPECT_EQ(described->interactTabLabel->frame().minY(), 15);
  EXPECT_EQ(described->interactDescriptionLabel->frame().minY(), 34);
  EXPECT_LE(described->interactDescriptionLabel->frame().height(), 42);
  EXPECT_GT(described->interactDescriptionLabel->frame().height(), 0);
  // The box grows with its text. The text starts at 34 and is at most 42 high, so with 15 below it
  // the box can reach 91.
  EXPECT_EQ(described->praiseBox->frame().height(),
            described->interactDescriptionLabel->frame().maxY() + 15);

  auto praised = card(item(R"({"selfPraise": true})"));
  EXPECT_EQ(praised->praiseButton->titleForState(ui::kControlStateNormal), "已点赞");
  EXPECT_FALSE(praised->praiseButton->isEnabled());
  EXPECT_EQ(praised->praiseButton->backgroundColor(), feed::hexColor("cfcfd4"));
}

TEST_F(RecommendCardTest, PlayStatusControlsTheCurrentRowOfEveryView) {
  auto m = item(R"({"recommendRecords": )" + records(3) + "}");
  auto a = std::make_shared<RadioRecommendView>(ui::Rect{0, 0, 345, 138});
  auto b = std::make_shared<RadioRecommendView>(ui::Rect{0, 0, 345, 138});
  a->steupVideoUi(m);
  b->steupVideoUi(m);
  // View a keeps its current row at 0 while b is moved to 2, so one notification must change a
  // different row in each view.
  b->currentChildrenIndex = 2;
  // Has no rows but stays alive through the whole loop, so statuses are also posted while a view
  // without any button to change exists.
  auto empty = std::make_shared<RadioRecommendView>();
  empty->steupVideoUi(item("{}"));

  // The steps build on each other, so their order matters. "unknown" shows pause only because
  // "playing" came just before it: an unrecognised status leaves the buttons as they were.
  const std::pair<const char*, const char*> table[] = {
      {"startDownload", "loading"}, {"downloaded", "play"}, {"playing", "pause"},
      {"pause", "play"},            {"playing", "pause"},   {"unknown", "pause"},
      {"finish", "play"},
  };
  for (const auto& [status, shown] : table) {
    postStatus(status);
    dispatch::RunLoop::main().drain();
    EXPECT_EQ(visible(*a, 0), shown) << status;
    EXPECT_EQ(visible(*b, 2), shown) << status;
    EXPECT_EQ(visible(*a, 1), "play");
    EXPECT_EQ(visible(*b, 0), "play");
  }
  EXPECT_TRUE(empty->playerButtonArrays.empty());

  // Applied after the posting call returns, in order: "downloaded" then
  // "playing" leaves the pause control.
  postStatus("downloaded");
  postStatus("playing");
  // Still "play" from the last step of the loop, which shows that "playing" has not been applied
  // before the drain.
  EXPECT_EQ(visible(*a, 0), "play");
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(visible(*a, 0), "pause");
}

TEST_F(RecommendCardTest, PlayTapResetsEveryRowThenPlaysTheRecord) {
  const std::string voice = box->web().baseUrl() + "audio/rec.mp3";
  // The clip is written beforehand to the local path derived from its URL, so the recording is
  // already on disk when the row is tapped.
  ASSERT_TRUE(ns::FileManager::writeAtomically(
      app::str::getLocalMd5PathFromDocument(voice, "audio"), box->web().audio().clip("rec")));
  auto m = item(R"({"recommendRecords": [{"studentName": "甲", "voices": []},
      {"studentName": "乙", "voices": [")" + voice + R"("]}]})");
  auto cell = card(m);
  auto& rows = *cell->radioView;
  // Puts row 0, the current row by default, into the pause state first, so that the reset caused
  // by tapping row 1 can be seen.
  postStatus("playing");
  dispatch::RunLoop::main().drain();
  ASSERT_EQ(visible(rows, 0), "pause");

  ASSERT_TRUE(ui::testing::tap(rows.playerButtonArrays[1]));
  // The reset of row 0 and the new current index are in place as soon as the tap returns. The
  // pause control on row 1 comes from a play status and needs the drain below.
  EXPECT_EQ(visible(rows, 0), "play");
  EXPECT_EQ(rows.currentChildrenIndex, 1);
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(visible(rows, 1), "pause");
  auto player = NativePlayer::sharePlayer();
  EXPECT_EQ(player->audios(), m->recommendRecordModels()[1]->voiceQueue());
  EXPECT_TRUE(player->audioShort()->isPlaying());

  // Pause on the row, then play: the same recording resumes.
  ASSERT_TRUE(ui::testing::tap(rows.pauseButtonArrays[1]));
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(visible(rows, 1), "play");
  // Held so that the next check can compare objects: getting the same one back after the second
  // tap means playback resumed rather than started on a new player. It also lets the test see the
  // sound stop after the shared player has dropped its URL.
  const auto paused = player->audioShort();
  ASSERT_TRUE(ui::testing::tap(rows.playerButtonArrays[1]));
  EXPECT_EQ(player->audioShort(), paused);
  EXPECT_TRUE(paused->isPlaying());

  // A record without voices: a toast and the player stopped.
  ASSERT_TRUE(ui::testing::tap(rows.playerButtonArrays[0]));
  EXPECT_EQ(toasts().back(), "没有音频文件");
  EXPECT_FALSE(paused->isPlaying());
  EXPECT_EQ(player->url(), "");
  const auto l = labels();
  EXPECT_EQ(l.back(), "recom_play_fail");
  EXPECT_NE(std::find(l.begin(), l.end(), "recom_play"), l.end());
}

TEST_F(RecommendCardTest, PraiseSendsTheShownChildAndLaysTheCardOutAgain) {
  signIn();
  auto m = item(R"({"studentId": 555, "interactTab": "old", "recommendRecords": )" + records(2) + "}");
  auto cell = card(m);
  const size_t subviews = cell->radioView->subviews().size();
  cell->homeworkButtonAction();
  // The request is asynchronous. This flag turns true once the praise has been taken into the
  // cell, so the checks below must come after the wait.
  ASSERT_TRUE(waitFor([&] { return cell->isSetMessageModel; }));

  auto r = box->appApi().log().last();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, "/v1/parent/homework/praise.vpage");
  EXPECT_EQ(r->param("sid"), "555");  // the shown child, not the current one (999)
  EXPECT_EQ(r->param("hid"), "");
  EXPECT_EQ(r->param("ht"), "");

  EXPECT_EQ(toasts().back(), "点赞成功");
  EXPECT_EQ(labels().back(), "recom_like");
  EXPECT_TRUE(m->selfPraise);
  // The reply's text has replaced "old", and the model and the cell both show the praised state
  // without a new setMessageModel call.
  EXPECT_EQ(cell->interactTabLabel->text(), "你点了赞");
  EXPECT_EQ(cell->interactTabLabel->frame().minY(), 20);
  EXPECT_EQ(cell->praiseButton->titleForState(ui::kControlStateNormal), "已点赞");
  EXPECT_FALSE(cell->praiseButton->isEnabled());
  // Laying the card out again replaces the two rows instead of adding two more, so the number of
  // subviews is the same as before the praise.
  EXPECT_EQ(cell->radioView->subviews().size(), subviews);
  EXPECT_EQ(cell->radioView->playerButtonArrays.size(), 2u);

  // A later setMessageModel keeps the praised item.
  cell->setMessageModel(item("{}"));
  EXPECT_EQ(cell->messageModel, m);
}

TEST_F(RecommendCardTest, PraiseRepliesOtherThanSuccess) {
  signIn();
  const std::string path = "/v1/parent/homework/praise.vpage";
  struct Case {
    ScriptedReply reply;
    const char* toast;  // nullptr: none
    std::string tab;
    bool praised;
  };
  // A null interactTab in a success reply clears the old text. An empty result without a message
  // fails silently, with no toast, while an error shows its own message; both failures leave the
  // tab text and the button alone.
  const Case cases[] = {
      {ScriptedReply::json(R"({"result": "success", "interactTab": null})"), "点赞成功", "", true},
      {ScriptedReply::json(R"({"result": ""})"), nullptr, "old", false},
      {ScriptedReply::json(R"({"result": "error", "message": "太频繁了"})"), "太频繁了", "old",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.body);
    // The three logs are cleared for each case, so that empty() and back() speak of this case
    // alone. The analytics reset also has to come before the tap, because the wait below ends at
    // the first event.
    ui::testing::clearHudHistory();
    TVorClick::resetForTesting();
    svc::Analytics::shared().reset();
    box->appApi().script(path, c.reply);
    auto m = item(R"({"homeworkId": "h1", "homeworkType": "ENGLISH", "interactTab": "old"})");
    auto cell = card(m);
    cell->homeworkButtonAction();
    // Success and failure both record an event, so this one condition serves all three cases.
    ASSERT_TRUE(waitFor([] { return !svc::Analytics::shared().events().empty(); }));
    EXPECT_EQ(box->appApi().log().last()->param("ht"), "ENGLISH");
    const auto shown = toasts();
    if (c.toast) {
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown.back(), c.toast);
    } else {
      EXPECT_TRUE(shown.empty());
    }
    EXPECT_EQ(cell->interactTabLabel->text(), c.tab);
    EXPECT_EQ(cell->praiseButton->isEnabled(), !c.praised);
    EXPECT_EQ(labels().back(), c.praised ? "recom_like" : "recom_like_fail");
    if (!c.praised && c.toast) {
      EXPECT_EQ(TVorClick::norLogs().at(TVorClick::norLogs().count() - 1)["errMsg"], c.toast);
    }
  }
}

TEST_F(RecommendCardTest, FlowerBoardLayout) {
  auto board = std::make_shared<HomeworkDescriptionView>(ui::Rect{15, 0, 315, 100});
  board->setupResult(json(R"([
      {"title": "小红花", "context": "老师送了花", "redirectUrl": "http://h/a", "redirectTitle": "看看"},
      {},
      {"title": "只有标题"}])"));
  const auto& areas = board->entryViews();
  ASSERT_EQ(areas.size(), 3u);
  // Entry 0: title, text 5 below, link 5 below that.
  auto labelsOf = [](const std::shared_ptr<ui::View>& area) {
    std::vector<std::shared_ptr<ui::Label>> out;
    for (const auto& v : area->subviews())
      if (auto l = std::dynamic_pointer_cast<ui::Label>(v)) out.push_back(l);
    return out;
  };
  auto l0 = labelsOf(areas[0]);
  ASSERT_EQ(l0.size(), 3u);
  EXPECT_EQ(l0[0]->frame().minY(), 0);
  EXPECT_EQ(l0[0]->frame().width(), 315 - 81);
  EXPECT_EQ(l0[1]->frame().minY(), l0[0]->frame().maxY() + 5);
  EXPECT_EQ(l0[2]->frame(), ui::Rect(58, l0[1]->frame().maxY() + 5, 100, 22));
  EXPECT_FALSE(l0[2]->isHidden());
  const double linkBottom = l0[2]->frame().maxY();
  EXPECT_EQ(areas[0]->frame(), ui::Rect(0, 15, 315, linkBottom));
  // Entry 1, empty: an area 28 high, its hidden link ending at 11.
  EXPECT_EQ(areas[1]->frame(), ui::Rect(0, 15 + linkBottom + 15, 315, 28));
  auto l1 = labelsOf(areas[1]);
  EXPECT_TRUE(l1[2]->isHidden());
  EXPECT_EQ(l1[2]->frame().maxY(), 11);
  // Entry 2 starts 26 below entry 1, the areas overlapping by 2; a short title
  // without text moves down to 6.
  EXPECT_EQ(areas[2]->frame().minY(), areas[1]->frame().minY() + 26);
  EXPECT_EQ(areas[1]->frame().maxY() - areas[2]->frame().minY(), 2);
  auto l2 = labelsOf(areas[2]);
  EXPECT_EQ(l2[0]->frame().minY(), l2[0]->frame().height() < 15 ? 6 : 0);
  // lastCGRect sits where a further entry would start, and the board ends exactly there: the last
  // area's top, plus its link's bottom, plus 15.
  EXPECT_EQ(board->frame().height(), board->lastCGRect().minY());
  EXPECT_EQ(board->frame().height(), areas[2]->frame().minY() + l2[2]->frame().maxY() + 15);

  // An empty list (or no list) keeps the board built before.
  const ui::Rect before = board->frame();
  board->setupResult(ns::Value::array());
  board->setupResult(ns::Value());
  EXPECT_EQ(board->frame(), before);
  EXPECT_EQ(board->entryViews().size(), 3u);
  EXPECT_EQ(board->extInfo().count(), 3u);
}

TEST_F(RecommendCardTest, FlowerBoardTapsResolveToTheTappedEntry) {
  auto board = std::make_shared<HomeworkDescriptionView>(ui::Rect{15, 0, 315, 100});
  board->setupResult(json(R"([{"title": "有链接", "redirectUrl": "http://h/a"},
                              {"title": "没有链接"}, {"redirectUrl": "null"}])"));
  std::vector<ns::Value> posted;
  auto token = ns::NotificationCenter::defaultCenter().addObserver(
      kHWRedirectUrl, [&](const ns::Notification& n) { posted.push_back(n.userInfo); });
  // The area without a link still accepts the tap but posts nothing and records no label. It is
  // tapped first, while both lists are empty, so any stray effect would show.
  ASSERT_TRUE(ui::testing::tap(board->entryViews()[1]));
  EXPECT_TRUE(posted.empty());
  EXPECT_TRUE(labels().empty());
  ASSERT_TRUE(ui::testing::tap(board->entryViews()[0]));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0], ns::Value::dict({{"url", "http://h/a"}}));
  EXPECT_EQ(labels(), std::vector<std::string>{"flowerboard_click"});
  // The observer's lambda holds posted by reference and the centre is shared, so it is removed
  // while the vector still exists.
  ns::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
