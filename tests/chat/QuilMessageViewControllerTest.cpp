// The base chat screen's message list with a real IM client logged in to the
// sandbox IM server, its store in the test's home: time rows, pull-down
// pages, the choice of cells and heights by card kind, and what appearing,
// disappearing and becoming active do.

#include "chat/QuilMessageViewController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "app/DateCategory.h"
#include "app/StartupSettings.h"
#include "chat/QuilBaseMessageCell.h"
#include "chat/QuilBubbleView.h"
#include "chat/QuilCustomMessageCell.h"
#include "app/Common/OVTextView.h"
#include "chat/QuilChatToolbar.h"
#include "chat/kit/QuilEmoji.h"
#include "chat/kit/QuilEmotionManager.h"
#include "chat/kit/QuilFaceView.h"
#include "chat/kit/QuilMessageModel.h"
#include "chat/kit/QuilMessageTimeCell.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXConversation.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXMessage.h"
#include "im/client/QXOptions.h"
#include "im/client/QXTextMessageBody.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Device.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/RefreshControl.h"
#include "tests/chat/DemoAccounts.h"
#include "tests/chat/ChatFixture.h"
#include "tests/support/Eventually.h"

namespace {

// A whole minute, more than a day before any test's clock.
constexpr int64_t kMinute = 1600000020000;

using Model = std::shared_ptr<QuilMessageModel>;

// "T:<text>" for a time row, the message text for a message row.
std::vector<std::string> describeRows(const std::vector<QuilMessageRow>& rows) {
  // A row is told apart by the variant alternative it holds: a string is a time row and becomes
  // the bare letter "T", whatever its text. Expected lists therefore do not depend on how a date
  // is worded.
  std::vector<std::string> out;
  for (const auto& row : rows) {
    if (std::holds_alternative<std::string>(row))
      out.push_back("T");
    else
      out.push_back(std::get<Model>(row)->text);
  }
  return out;
}

// Plays the data source and keeps a log of the dates it is asked about. With fixedText unset, both
// hooks hand the decision back to the screen by returning nullopt, except for a message whose text
// is "drop".
class RecordingSource : public QuilMessageViewControllerDataSource {
 public:
  std::optional<std::string> messageViewControllerStringForDate(QuilMessageViewController&,
                                                                double date) override {
    // Logged before the answer is chosen, so a date counts even when the hook returns nullopt.
    dates.push_back(date);
    if (fixedText)
      return *fixedText;
    return std::nullopt;
  }
  std::optional<Model> messageViewControllerModelForMessage(
      QuilMessageViewController&,
      const std::shared_ptr<QXMessage>& message) override {
    // Model() here is an engaged optional holding a null pointer, which means "leave this message
    // out". That differs from the nullopt below, which means "no answer". A body that is not text
    // gives a null cast and falls through to nullopt.
    if (auto* text = dynamic_cast<QXTextMessageBody*>(message->body().get());
        text && text->text() == "drop")
      return Model();
    return std::nullopt;
  }
  std::vector<double> dates;
  std::optional<std::string> fixedText;
};

}  // namespace

// Each test runs against a freshly reset client and device, both of which are shared singletons
// that would otherwise carry state from one test to the next. The usual order is to import
// messages, open() the screen, trigger something, then settle() before looking at rows() or
// unread().
class MessageListTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    QXClient::sharedClient().resetForTesting();
    ui::Device::current().reset();
    // A fatal assertion inside a helper only returns from that helper. The wrapper passes the
    // failure on, so SetUp stops here if the login fails.
    ASSERT_NO_FATAL_FAILURE(logInToIm());
  }
  void TearDown() override {
    // The screen and its navigation controller go first. With screen null, settle() only drains
    // the main loop, so callbacks already queued there run before the client is reset underneath
    // them.
    screen.reset();
    nav.reset();
    settle();
    QXClient::sharedClient().resetForTesting();
    ui::Device::current().reset();
    ChatTest::TearDown();
  }

  // A received text message of the peer's conversation at `ms`.
  static std::shared_ptr<QXMessage> message(const std::string& text,
                                            int64_t ms,
                                            const ns::Value& ext = ns::Value()) {
    // Server time and local timestamp get the same value, so the order and the time rows come out
    // the same whichever of the two is used. The message starts unread so that unread() counts it.
    auto m = QXMessage::initWithConversationID(kPeer, kPeer, kParent,
                                               QXTextMessageBody::initWithText(text), ext);
    m->setServerTime(ms);
    m->setTimestamp(ms);
    m->setDirection(QXMessageDirectionReceive);
    m->setIsRead(false);
    return m;
  }
  // `count` messages "m0".. a second apart from kMinute, stored.
  static void importSeconds(int count) {
    // With a count of 3 the times are kMinute, kMinute + 1000 and kMinute + 2000 ms. The function
    // has to return void because ASSERT_TRUE leaves it with a plain return.
    std::vector<std::shared_ptr<QXMessage>> list;
    for (int i = 0; i < count; ++i)
      list.push_back(message("m" + std::to_string(i), kMinute + i * 1000));
    ASSERT_TRUE(QXClient::sharedClient().chatManager()->importMessages(list));
  }

  void open(const std::string& id = kPeer, int32_t type = 0) {
    // Making the screen the root of a navigation controller in the window is what lets it appear.
    // Messages imported before this call are marked read by it; a test that needs unread ones
    // imports them afterwards.
    screen = QuilMessageViewController::initWithConversationChatter(id, type);
    ASSERT_TRUE(screen);
    nav = std::make_shared<ui::NavigationController>(screen);
    window->setRootViewController(nav);
    screen->view();
  }
  // Waits until the serial queue's work and its results are through.
  void settle() {
    if (screen) {
      // Shared with the task, which may still run after a wait that gave up.
      auto done = std::make_shared<bool>(false);
      // Two hops are needed. The queue is serial, so this block runs after all work queued
      // earlier, and its own post to the main loop lands behind the results that work has posted
      // there.
      screen->messageQueue()->async([done] { dispatch::onMain([done] { *done = true; }); });
      if (!dispatch::RunLoop::main().runUntil([&] { return *done; }, ovtest::kFarLimit))
        ADD_FAILURE() << "the screen's message queue did not settle within "
                      << ovtest::kFarLimit.count() << " s";
    }
    // Runs whatever the delivered results have themselves put on the main loop. It is also the
    // whole of the work when there is no screen.
    dispatch::RunLoop::main().drain();
  }
  std::vector<std::string> rows() const { return describeRows(screen->dataArray); }
  // Unread messages of the peer's conversation in the store.
  static int unread() {
    // Counts in the store, not in the screen's rows, so it also sees messages the screen never
    // loaded. The limit of 1000 is far above the 25 messages that the largest test imports.
    int count = 0;
    auto conversation = QXClient::sharedClient().chatManager()->getConversation(kPeer, 0, true);
    for (const auto& m : conversation->loadMoreMessagesFromId("", 1000, 0))
      count += m->isRead() ? 0 : 1;
    return count;
  }

  // The navigation controller and the window hold the screen as well, so resetting this pointer
  // alone does not destroy it.
  std::shared_ptr<QuilMessageViewController> screen;
  std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(MessageListTest, CreationRefusesAnEmptyIdAndMarksTheConversationRead) {
  EXPECT_EQ(QuilMessageViewController::initWithConversationChatter("", 1), nullptr);
  importSeconds(3);
  // Checked before opening, so the zero further down can only come from opening the screen.
  ASSERT_EQ(unread(), 3);
  open();
  ASSERT_TRUE(screen->conversation);
  EXPECT_EQ(screen->conversation->conversationId(), kPeer);
  EXPECT_EQ(unread(), 0);
  EXPECT_EQ(screen->messageCountOfPage, 10);
  EXPECT_EQ(screen->timeCellHeight, 30.0);
  EXPECT_TRUE(screen->deleteConversationIfNull);
  EXPECT_TRUE(screen->messsagesSource.empty());
  EXPECT_TRUE(screen->dataArray.empty()) << "no page before the header is turned on";
  EXPECT_EQ(screen->tableView->separatorStyle, ui::TableView::SeparatorStyle::None);
}

TEST_F(MessageListTest, TimeRowsFollowTheSixtySecondRule) {
  open();
  struct Case {
    const char* name;
    // A negative tag is passed on as plain -1, meaning no time row has been given yet. Any other
    // value is an offset in seconds after kMinute.
    double tag;
    std::vector<int64_t> seconds;  // server times, seconds after kMinute
    std::vector<std::string> rows;
    double tagAfter;  // seconds after kMinute
  };
  // The distance is always measured from the tag, not from the message before. For 0, 50, 100 the
  // second message is 50 s from the tag and leaves it at 0, so the third is 100 s away and gets a
  // row although it follows its neighbour by only 50 s. The distance counts in both directions:
  // with the tag at 200, 139 is 61 s away and gets a row, while 140 is exactly 60 s away and does
  // not.
  const std::vector<Case> cases = {
      {"tag -1 gives the first message a row", -1, {0}, {"T", "a"}, 0},
      {"60 s apart share one row", -1, {0, 60}, {"T", "a", "b"}, 0},
      {"61 s apart get two", -1, {0, 61}, {"T", "a", "T", "b"}, 61},
      {"the tag moves only with a row", -1, {0, 50, 100}, {"T", "a", "b", "T", "c"}, 100},
      {"older than the tag by more than 60 s", 200, {139}, {"T", "a"}, 139},
      {"older than the tag by exactly 60 s", 200, {140}, {"a"}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // formatMessages moves the tag as it goes, so every case has to set its own starting value.
    screen->setMessageTimeIntervalTag(c.tag < 0 ? -1 : kMinute + c.tag * 1000);
    std::vector<std::shared_ptr<QXMessage>> list;
    for (size_t i = 0; i < c.seconds.size(); ++i)
      list.push_back(message(std::string(1, char('a' + i)), kMinute + c.seconds[i] * 1000));
    EXPECT_EQ(describeRows(screen->formatMessages(list)), c.rows);
    // The tag ends at the time of the last message that got a row, or stays where it was if none
    // did.
    EXPECT_EQ(screen->messageTimeIntervalTag(), kMinute + c.tagAfter * 1000);
  }
}

TEST_F(MessageListTest, TimeRowTextsReadSecondsAndMillisecondsAndTheDataSource) {
  open();
  // Without a data source the row is the chat time text of the message's date.
  screen->setMessageTimeIntervalTag(-1);
  // The stored time is in milliseconds and the formatter takes seconds: 1600000020000 becomes
  // 1600000020.
  auto rows = screen->formatMessages({message("a", kMinute)});
  EXPECT_EQ(std::get<std::string>(rows.at(0)), app::date::formattedTime(kMinute / 1000.0));

  auto source = std::make_shared<RecordingSource>();
  source->fixedText = "时间";
  screen->setDataSource(source);
  screen->setMessageTimeIntervalTag(-1);
  // The two times lie on either side of the bound. 140000000001 is above it and is divided by
  // 1000, giving 140000000.001; 140000000000 is not above it and is passed on unchanged. The tag
  // is reset between the calls because the times are only one unit apart, and the second message
  // would otherwise get no row and ask for no date.
  rows = screen->formatMessages({message("a", 140000000001)});
  screen->setMessageTimeIntervalTag(-1);
  screen->formatMessages({message("b", 140000000000)});
  EXPECT_EQ(std::get<std::string>(rows.at(0)), "时间");
  ASSERT_EQ(source->dates.size(), 2u);
  EXPECT_DOUBLE_EQ(source->dates[0], 140000000.001) << "above the bound: milliseconds";
  EXPECT_DOUBLE_EQ(source->dates[1], 140000000000.0) << "at the bound: seconds";

  // A data source's null model drops the message, not its time row.
  screen->setMessageTimeIntervalTag(-1);
  // The time row is added before the model is asked for, so it survives the dropped message. "x"
  // has the same time and therefore adds no second one.
  EXPECT_EQ(describeRows(screen->formatMessages({message("drop", kMinute), message("x", kMinute)})),
            (std::vector<std::string>{"T", "x"}));
}

// 25 messages make three pages: m15 to m24, then m5 to m14, then the remaining m0 to m4. All of
// them lie within 24 s, so the joined list needs just one time row.
TEST_F(MessageListTest, PullDownPagesOlderMessagesTenAtATime) {
  importSeconds(25);
  open();
  // A table only 200 high is shorter than its rows, which gives the scroll position checked below
  // something to measure.
  screen->tableView->setFrame(ui::Rect{0, 0, 375, 200});
  screen->setShowRefreshHeader(true);  // the first page comes with the header
  settle();
  std::vector<std::string> expected = {"T"};
  for (int i = 15; i < 25; ++i)
    expected.push_back("m" + std::to_string(i));
  EXPECT_EQ(rows(), expected);
  EXPECT_FALSE(screen->refreshHeader()->isRefreshing());
  // After a page load the tag is the time of the newest message, here m24 at 24 s, and not that of
  // the message under the only time row.
  EXPECT_EQ(screen->messageTimeIntervalTag(), kMinute + 24000);
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 11);

  // The second page ends in the same minute: its time row is kept, the old
  // first one goes, and the page's last row sits at the bottom.
  screen->tableViewDidTriggerHeaderRefresh();
  settle();
  expected = {"T"};
  for (int i = 5; i < 25; ++i)
    expected.push_back("m" + std::to_string(i));
  EXPECT_EQ(rows(), expected);
  // messsagesSource holds messages alone, while dataArray also holds the time row: 20 against 21.
  ASSERT_EQ(screen->messsagesSource.size(), 20u);
  // The oldest of the store's newest twenty is m5, so this shows that the older page was put in
  // front of the first one and not behind it.
  EXPECT_EQ(screen->messsagesSource.front()->messageId(),
            screen->conversation->loadMoreMessagesFromId("", 20, 0).front()->messageId());
  // Row 0 is the time row and rows 1 to 10 are m5 to m14, so index 10 is the last row of the new
  // page. With its lower edge at the table's bottom, the reader sees the older messages that end
  // where the list used to begin.
  const ui::Rect m14 = screen->tableView->rectForRowAtIndexPath({0, 10});
  EXPECT_DOUBLE_EQ(screen->tableView->contentOffset().y, m14.maxY() - 200);

  screen->tableViewDidTriggerHeaderRefresh();
  settle();
  EXPECT_EQ(rows().size(), 26u);
  EXPECT_EQ(rows()[1], "m0");

  // No older messages: nothing changes.
  const int reloads = screen->tableView->reloadCount();
  // The store has nothing older than m0 now. The reload count is taken beforehand because ending
  // the refresh may reload once by itself.
  screen->tableViewDidTriggerHeaderRefresh();
  settle();
  EXPECT_EQ(rows().size(), 26u);
  EXPECT_EQ(screen->messsagesSource.size(), 25u);
  EXPECT_LE(screen->tableView->reloadCount(), reloads + 1) << "only the header's end reload";
}

// The messages are two minutes apart, beyond the 60 s limit, so each has its own time row. The
// first page is m2 to m11 and the second m0 and m1; the row above m2 must survive the join because
// m1 belongs to another minute.
TEST_F(MessageListTest, PagesInDifferentMinutesKeepBothTimeRows) {
  std::vector<std::shared_ptr<QXMessage>> list;
  for (int i = 0; i < 12; ++i)
    list.push_back(message("m" + std::to_string(i), kMinute + i * 120000));
  ASSERT_TRUE(QXClient::sharedClient().chatManager()->importMessages(list));
  open();
  screen->setShowRefreshHeader(true);
  settle();
  screen->tableViewDidTriggerHeaderRefresh();
  settle();
  EXPECT_EQ(rows(), (std::vector<std::string>{"T", "m0", "T", "m1", "T", "m2", "T", "m3", "T", "m4",
                                              "T", "m5", "T", "m6", "T", "m7", "T", "m8", "T", "m9",
                                              "T", "m10", "T", "m11"}));
}

// A card of an unknown kind is hidden by giving it a plain cell of height 0, and the time row
// above it goes the same way so that no lone time is left in the list. A missing, null or empty
// kind counts as an ordinary message.
TEST_F(MessageListTest, CellsAndHeightsFollowTheCardKind) {
  open();
  struct Case {
    const char* name;
    ns::Value ext;
    bool hidden;
  };
  auto kind = [](ns::Value v) { return ns::Value::dict({{"ov_message_ui_type", std::move(v)}}); };
  std::vector<Case> cases = {
      {"no ext", ns::Value(), false},
      {"no kind", ns::Value::dict({{"other", "x"}}), false},
      {"JSON null", kind(ns::Value::null()), false},
      {"empty text", kind(""), false},
      {"unknown kind", kind("type_vote"), true},
  };
  for (const char* known : {"type_check_hw", "type_notify", "type_share", "type_hint_message",
                            "type_recommend_radio", "type_common_template"})
    cases.push_back({known, kind(known), false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the tag gives the single message a time row, so row 0 is the time and row 1 the
    // card in every case.
    screen->setMessageTimeIntervalTag(-1);
    screen->dataArray = screen->formatMessages({message("card", kMinute, c.ext)});
    auto& table = *screen->tableView;
    // dataArray is assigned directly here, so the table has to be told before its row count
    // matches.
    table.reloadData();
    ASSERT_EQ(table.numberOfRowsInSection(0), 2);
    auto time = screen->tableViewCellForRowAtIndexPath(table, {0, 0});
    auto cell = screen->tableViewCellForRowAtIndexPath(table, {0, 1});
    if (c.hidden) {
      EXPECT_EQ(time->reuseIdentifier(), "mesageCell");
      EXPECT_EQ(cell->reuseIdentifier(), "mesageCell");
      EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(table, {0, 0}), 0.0);
      EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(table, {0, 1}), 0.0);
    } else {
      auto timeCell = std::dynamic_pointer_cast<QuilMessageTimeCell>(time);
      ASSERT_TRUE(timeCell);
      EXPECT_EQ(timeCell->title(), app::date::formattedTime(kMinute / 1000.0));
      EXPECT_TRUE(std::dynamic_pointer_cast<QuilBaseMessageCell>(cell));
      EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(table, {0, 0}), 30.0);
      // The height is optional; value_or(0) makes a missing one fail this check.
      EXPECT_GT(screen->tableViewHeightForRowAtIndexPath(table, {0, 1}).value_or(0), 0.0);
    }
  }
}

// Both leaving and returning mark the conversation read. Each half imports its messages after the
// previous marking and asserts that they are unread, so each zero has its own cause.
TEST_F(MessageListTest, AppearingAndDisappearingMarkReadAndSwitchTheSensorOff) {
  open();
  ASSERT_TRUE(screen->isViewDidAppear()) << "shown as the navigation root";
  importSeconds(2);
  ASSERT_EQ(unread(), 2);
  auto other = std::make_shared<ui::ViewController>();
  // Puts the sensor in the state the screen must undo on leaving: monitoring on and something
  // close to it.
  ui::Device::current().setProximityMonitoringEnabled(true);
  ui::Device::current().setProximityState(true);
  nav->pushViewController(other, false);
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(screen->isViewDidAppear());
  EXPECT_EQ(unread(), 0);
  EXPECT_FALSE(ui::Device::current().proximityMonitoringEnabled());
  EXPECT_FALSE(ui::Device::current().proximityState());

  // Arrives while the other controller covers the screen, so it stays unread until the pop brings
  // the screen back.
  std::vector<std::shared_ptr<QXMessage>> more = {message("later", kMinute + 5000)};
  ASSERT_TRUE(QXClient::sharedClient().chatManager()->importMessages(more));
  ASSERT_EQ(unread(), 1);
  nav->popViewControllerAnimated(false);
  dispatch::RunLoop::main().drain();
  EXPECT_TRUE(screen->isViewDidAppear());
  EXPECT_EQ(unread(), 0);
}

TEST_F(MessageListTest, BecomingActiveRebuildsTheRowsWithTheLeadingTimeRow) {
  importSeconds(5);
  open();
  screen->setShowRefreshHeader(true);
  settle();
  ASSERT_EQ(rows(), (std::vector<std::string>{"T", "m0", "m1", "m2", "m3", "m4"}));
  // The tag now is the newest message's time; rebuilding from it would give
  // the list no time row at its top.
  std::vector<std::shared_ptr<QXMessage>> unreadOne = {message("new", kMinute + 9000)};
  ASSERT_TRUE(QXClient::sharedClient().chatManager()->importMessages(unreadOne));
  ASSERT_EQ(unread(), 1);
  // Posted by hand in place of a real return to the foreground; the screen is visible at this
  // moment.
  ns::NotificationCenter::defaultCenter().post(ui::kApplicationDidBecomeActiveNotification);
  settle();
  // "new" is in the store but was not added to the messages the screen holds. The rebuild works
  // from those, so the message does not show up, although it is marked read with the others.
  EXPECT_EQ(rows(), (std::vector<std::string>{"T", "m0", "m1", "m2", "m3", "m4"}));
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 6);
  EXPECT_EQ(unread(), 0) << "on show: all marked read";
}

TEST_F(MessageListTest, AScreenGoneDuringAPageLoadIsLeftAlone) {
  importSeconds(12);
  open();
  // A weak pointer observes the screen without keeping it alive. The queue is fetched now because
  // it is still needed once the screen is gone.
  std::weak_ptr<QuilMessageViewController> weak = screen;
  auto queue = screen->messageQueue();
  // Hold the serial queue until the screen is gone.
  std::atomic<bool> release{false};
  // Blocks the queue so that the page load requested next must wait behind it. The block refers to
  // a local flag, so it has to finish before the test returns.
  queue->async([&] {
    while (!release.load())
      std::this_thread::yield();
  });
  screen->setShowRefreshHeader(true);
  // The window, the navigation controller and the fixture each hold the screen or its holder, so
  // all three have to let go.
  window->setRootViewController(nullptr);
  nav.reset();
  screen.reset();
  // The base screen's delayed network check holds it for 2 s.
  dispatch::Clock::advance(dispatch::seconds(TBaseViewController::kNetworkCheckDelay));
  dispatch::RunLoop::main().drain();
  // The page load is still waiting in the queue at this point, so an expired pointer shows that
  // the waiting task does not keep the screen alive.
  EXPECT_TRUE(weak.expired());
  // Now the page load runs with its screen gone. settle() would only drain the main loop without a
  // screen, so the same two hops are made by hand on the saved queue.
  release = true;
  bool done = false;
  queue->async([&] { dispatch::onMain([&] { done = true; }); });
  EXPECT_TRUE(dispatch::RunLoop::main().runUntil([&] { return done; }, ovtest::kFarLimit));
  dispatch::RunLoop::main().drain();
}

// The table fills what the bar leaves. In a view 600 high, a bar of 50 leaves 550; after the
// change to 80 the table starts 35 down and is 600 - 80 - 35 = 485 high.
TEST_F(MessageListTest, TheInputBarLeavesRoomAboveTheTable) {
  open();
  auto bar = std::make_shared<ui::View>(ui::Rect{0, 0, 375, 50});
  screen->setChatToolbar(bar);
  const double height = screen->view()->frame().height();
  EXPECT_EQ(bar->superview(), screen->view());
  EXPECT_DOUBLE_EQ(screen->tableView->frame().height(), height - 50);
  screen->chatToolbarDidChangeFrameToHeight(80);
  EXPECT_DOUBLE_EQ(screen->tableView->frame().y(), 35);
  EXPECT_DOUBLE_EQ(screen->tableView->frame().height(), height - 80 - 35);
  // Setting no toolbar must also take the old one out of the view.
  screen->setChatToolbar(nullptr);
  EXPECT_EQ(bar->superview(), nullptr);
}

namespace {

// Answers the cell and big-emotion hooks as a test sets them.
class Hooks : public QuilMessageViewControllerDelegate, public QuilMessageViewControllerDataSource {
 public:
  std::shared_ptr<ui::TableViewCell> messageViewControllerCellForMessageModel(
      QuilMessageViewController&,
      const Model&) override {
    return cell;
  }
  std::optional<bool> isEmotionMessageFormessageViewController(QuilMessageViewController&,
                                                               const Model&) override {
    return bigEmotion;
  }
  std::optional<EmotionImage> emotionURLFormessageViewController(QuilMessageViewController&,
                                                                 const Model&) override {
    return emotion;
  }
  // All three start out empty, which leaves the choice to the screen. A test fills in one at a
  // time to see its effect alone.
  std::shared_ptr<ui::TableViewCell> cell;
  std::optional<bool> bigEmotion;
  std::optional<EmotionImage> emotion;
};

}  // namespace

TEST_F(MessageListTest, MessageCellsComeFromTheDelegateTheBigEmotionRuleOrTheBaseCell) {
  open();
  auto hooks = std::make_shared<Hooks>();
  screen->delegate = hooks;
  screen->setDataSource(hooks);
  screen->setMessageTimeIntervalTag(-1);
  screen->dataArray = screen->formatMessages({message("hi", kMinute)});
  auto& table = *screen->tableView;
  const ui::IndexPath row{0, 1};
  // Kept so that the cell can be checked to hold this very object and not an equal copy.
  auto model = std::get<Model>(screen->dataArray[1]);

  auto base = std::dynamic_pointer_cast<QuilBaseMessageCell>(
      screen->tableViewCellForRowAtIndexPath(table, row));
  ASSERT_TRUE(base);
  EXPECT_EQ(base->reuseIdentifier(), QuilMessageCell::cellIdentifierWithModel(*model));
  EXPECT_EQ(base->model(), model);
  // The cast picks the screen's QuilMessageCellDelegate part. With several base classes that part
  // can have a different address from the screen object itself.
  EXPECT_EQ(base->delegate.lock().get(), static_cast<QuilMessageCellDelegate*>(screen.get()));
  EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(table, row),
            QuilBaseMessageCell::cellHeightWithModel(*model));

  // A delegate's cell that is no message cell is ignored.
  hooks->cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, "other");
  EXPECT_TRUE(std::dynamic_pointer_cast<QuilBaseMessageCell>(
      screen->tableViewCellForRowAtIndexPath(table, row)));
  // A message cell is taken and gets the screen as its delegate.
  auto own = QuilBaseMessageCell::initWithStyle(ui::TableViewCell::Style::Default, "own", model);
  hooks->cell = own;
  EXPECT_EQ(screen->tableViewCellForRowAtIndexPath(table, row), own);
  EXPECT_EQ(own->delegate.lock().get(), static_cast<QuilMessageCellDelegate*>(screen.get()));
  // Cleared so that the delegate's cell cannot stand in for the big-emotion cells that follow.
  hooks->cell = nullptr;

  // A big emotion, also one whose kind would hide it.
  hooks->bigEmotion = true;
  for (const ns::Value& ext :
       {ns::Value(), ns::Value::dict({{"ov_message_ui_type", "type_vote"}})}) {
    screen->setMessageTimeIntervalTag(-1);
    screen->dataArray = screen->formatMessages({message("[大笑]", kMinute, ext)});
    auto custom = std::dynamic_pointer_cast<QuilCustomMessageCell>(
        screen->tableViewCellForRowAtIndexPath(table, row));
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->reuseIdentifier(), "QuilMessageCellRecvGif");
    EXPECT_EQ(custom->selectionStyle, ui::TableViewCell::SelectionStyle::None);
    // The height is 100 for both, even for the kind that would otherwise be hidden with height 0.
    EXPECT_EQ(screen->tableViewHeightForRowAtIndexPath(table, row), 100.0);
  }
  // The data source's emotion gives the model its full-size image.
  hooks->emotion = QuilMessageViewControllerDataSource::EmotionImage{"emotion_big_3", ""};
  // The cell is asked for again because the emotion is looked up while the cell is being made.
  auto custom = std::dynamic_pointer_cast<QuilCustomMessageCell>(
      screen->tableViewCellForRowAtIndexPath(table, row));
  ASSERT_TRUE(custom && custom->bubbleView()->imageView->image());
  EXPECT_EQ(custom->bubbleView()->imageView->image()->name(), "emotion_big_3");
}

TEST_F(MessageListTest, BigEmotionCellsShowTheImageTheUrlOrThePlaceholder) {
  auto sent = QuilMessageViewController::defaultModel(message("[大笑]", kMinute));
  // The default model of a received message is not a sender's, so the flag is set by hand to reach
  // the sending side's identifier.
  sent->isSender = true;
  EXPECT_EQ(QuilCustomMessageCell::cellIdentifierWithModel(*sent), "QuilMessageCellSendGif");
  EXPECT_EQ(QuilCustomMessageCell::cellHeightWithModel(*sent), 100.0);

  // Gives a missing image a name of its own, so it fails a comparison instead of dereferencing
  // null.
  auto shown = [](const std::shared_ptr<QuilCustomMessageCell>& cell) {
    auto image = cell->bubbleView()->imageView->image();
    return image ? image->name() : std::string("(none)");
  };
  // Before a model: the placeholder.
  auto model = QuilMessageViewController::defaultModel(message("[大笑]", kMinute));
  auto cell = QuilCustomMessageCell::cellWithModel(model);
  EXPECT_EQ(cell->reuseIdentifier(), "QuilMessageCellRecvGif");
  EXPECT_EQ(shown(cell), "imageDownloadFail");

  // No image and no URL: the failed-image picture.
  cell->setModel(model);
  EXPECT_EQ(shown(cell), "imageDownloadFail");

  // An animated image.
  model->image = ui::Image::named("emotion_big_1");
  cell->setModel(model);
  EXPECT_EQ(shown(cell), "emotion_big_1");

  // Only a URL: the placeholder, then the downloaded picture.
  auto remote = QuilMessageViewController::defaultModel(message("[大笑]", kMinute));
  remote->fileURLPath = image("ovp20001");
  auto fetching = QuilCustomMessageCell::cellWithModel(remote);
  fetching->setModel(remote);
  // Looked at before the main loop runs again, so the placeholder is still in place.
  EXPECT_EQ(shown(fetching), "imageDownloadFail");
  // The wait ends on any change from the placeholder, including to no image at all, so the picture
  // and its width are checked separately afterwards.
  EXPECT_TRUE(dispatch::RunLoop::main().runUntil(
      [&] { return shown(fetching) != "imageDownloadFail"; }, ovtest::kFarLimit));
  auto picture = fetching->bubbleView()->imageView->image();
  ASSERT_TRUE(picture);
  EXPECT_GT(picture->size().width, 0);
}

namespace {

// Hands out whatever sets the test has stored, so the screen's default set is not used while this
// is the data source.
class EmotionSource : public QuilMessageViewControllerDataSource {
 public:
  std::optional<std::vector<std::shared_ptr<QuilEmotionManager>>> emotionFormessageViewController(
      QuilMessageViewController&) override {
    return sets;
  }
  std::vector<std::shared_ptr<QuilEmotionManager>> sets;
};

}  // namespace

TEST_F(MessageListTest, TheViewHoldsTheInputBarAndItsPanelsWithTheKitsFaces) {
  open();
  auto bar = std::dynamic_pointer_cast<QuilChatToolbar>(screen->chatToolbar());
  ASSERT_TRUE(bar);
  const ui::Rect bounds = screen->view()->bounds();
  EXPECT_EQ(bar->chatBarType(), 0) << "a single chat";
  EXPECT_DOUBLE_EQ(bar->frame().height(), QuilChatToolbar::defaultHeight());
  // The bar's lower edge meets the bottom of the view, and the table ends where the bar begins.
  EXPECT_DOUBLE_EQ(bar->frame().maxY(), bounds.height());
  EXPECT_DOUBLE_EQ(screen->tableView->frame().height(),
                   bounds.height() - QuilChatToolbar::defaultHeight());
  EXPECT_EQ(bar->delegate().lock().get(), static_cast<QXChatToolbarDelegate*>(screen.get()));
  // The screen's panel fields must be the same objects the bar uses, not a second set; otherwise
  // changes made through the screen would not show in the bar.
  EXPECT_EQ(screen->faceView, bar->faceView());
  EXPECT_EQ(screen->chatBarMoreView, bar->moreView());
  EXPECT_EQ(screen->recordView, bar->recordView());

  // The default emotion set: every face of the kit, 3 by 7.
  ASSERT_EQ(screen->emotionManagers().size(), 1u);
  const auto& set = *screen->emotionManagers()[0];
  EXPECT_EQ(set.emotionRow, 3);
  EXPECT_EQ(set.emotionCol, 7);
  ASSERT_EQ(set.emotions.size(), QuilEmoji::faces().size());
  const auto& first = *set.emotions.front();
  // One code serves as identifier, thumbnail and original for a default face, and the first face
  // also provides the image of the set's tab.
  EXPECT_EQ(first.emotionId, QuilEmoji::faces().front().code);
  EXPECT_EQ(first.emotionThumbnail, first.emotionId);
  EXPECT_EQ(first.emotionOriginal, first.emotionId);
  EXPECT_EQ(first.emotionTitle, "");
  EXPECT_EQ(first.emotionOriginalURL, "");
  ASSERT_TRUE(set.tagImage);
  EXPECT_EQ(set.tagImage->name(), first.emotionId);

  // A data source's sets replace it; their big emotions reach the panel.
  auto source = std::make_shared<EmotionSource>();
  auto big = std::make_shared<QuilEmotion>("[示例1]", "qx1001", "thumb1", "big1", "",
                                           QuilEmotionType::Gif);
  source->sets = {std::make_shared<QuilEmotionManager>(QuilEmotionType::Gif, 2, 4,
                                                       std::vector{big}, nullptr)};
  screen->setDataSource(source);
  // Compares shared pointers, so the screen has to return the very sets of the source.
  EXPECT_EQ(screen->emotionManagers(), source->sets);
  auto panel = std::dynamic_pointer_cast<QuilFaceView>(screen->faceView);
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->bigEmotions(), std::vector{big});

  // Editing begins: the long-press menu loses its items.
  ui::MenuController::shared().menuItems = {ui::MenuController::MenuItem{"复制", "copyMenuAction:"}};
  // The delegate method is called directly, so the text view does not need to become the focus.
  screen->inputTextViewWillBeginEditing(*bar->inputTextView);
  EXPECT_TRUE(ui::MenuController::shared().menuItems.empty());
}

// The type given to open() reaches the bar: 1 here, against 0 for the single chat in the test
// above.
TEST_F(MessageListTest, AGroupConversationGetsTheGroupInputBar) {
  open(kClassGroup, 1);
  auto bar = std::dynamic_pointer_cast<QuilChatToolbar>(screen->chatToolbar());
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->chatBarType(), 1);
}
