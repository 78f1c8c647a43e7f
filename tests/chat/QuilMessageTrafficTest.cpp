// The chat screen's traffic with the real IM client against the sandbox IM
// server: sends from the input bar, resending, status and receipt reports,
// arrivals with their read marks and receipts, command messages and the
// fetch of missing thumbnails and voice files.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/StartupSettings.h"
#include "app/TBaseViewController.h"
#include "chat/QuilMessageCell.h"
#include "chat/QuilMessageViewController.h"
#include "chat/kit/QuilEmotion.h"
#include "chat/kit/QuilMessageModel.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXConversation.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXLocationMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXOptions.h"
#include "im/client/QXTextMessageBody.h"
#include "im/client/QXVideoMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Testing.h"
#include "tests/chat/DemoAccounts.h"
#include "tests/chat/ChatFixture.h"
#include "tests/chat/ReadAcksSent.h"
#include "tools/sandbox/ImModel.h"
#include "tools/sandbox/ImSyncServer.h"
#include "tests/support/RampImage.h"
#include "tests/support/Eventually.h"

namespace {

namespace pb = quillon::pb;

// A teacher without demo messages to the parent.
constexpr const char* kTeacher = "ovt60003";
// A second sender, whose traffic must leave a screen opened on kTeacher untouched.
constexpr const char* kOtherTeacher = "ovt60002";
// Toast expected once when a thumbnail fetch fails, and not at all when the fetches succeed.
constexpr const char* kThumbFail = "缩略图下载失败";
// Toast expected for a command message, which gets a hint instead of a row.
constexpr const char* kCmdHint = "收到一条命令消息";

using Model = std::shared_ptr<QuilMessageModel>;
using Message = std::shared_ptr<QXMessage>;

// Answers true, meaning the receipt has been dealt with, and notes the model's id. That id is the
// one the row was built with, so tests compare it with an id read from the row and not with the
// message's present one.
class RecordingDelegate : public QuilMessageViewControllerDelegate {
 public:
  bool messageViewControllerDidReceiveHasReadAckForModel(QuilMessageViewController&,
                                                         const Model& model) override {
    acked.push_back(model->messageId);
    return true;
  }
  std::vector<std::string> acked;
};

// An empty optional means no answer, and the screen then falls back on its own rule. Everything
// starts unanswered, so a test sees the screen's own behaviour until it sets one of the fields.
class AnsweringSource : public QuilMessageViewControllerDataSource {
 public:
  std::optional<ns::Value> emotionExtFormessageViewController(
      QuilMessageViewController&,
      const std::shared_ptr<QuilEmotion>& emotion) override {
    if (!answerEmotion)
      return std::nullopt;
    // This ext replaces the one the screen would build for an emotion; the two are not merged.
    return ns::Value::dict({{"mine", emotion->emotionId}});
  }
  std::optional<bool> messageViewControllerShouldSendHasReadAckForMessage(
      QuilMessageViewController&,
      const Message&,
      bool read) override {
    // Keeps the read flag the screen passed in, which can differ from the one its caller gave.
    askedRead.push_back(read);
    return ackAnswer;
  }
  std::optional<bool> messageViewControllerShouldMarkMessagesAsRead(
      QuilMessageViewController&) override {
    return markAnswer;
  }
  bool answerEmotion = false;
  std::optional<bool> ackAnswer;
  std::optional<bool> markAnswer;
  std::vector<bool> askedRead;
};

// Runs the real screen and IM client against the sandbox server. A test opens a screen, acts
// through it or pushes traffic from the server, waits with waitFor for what arrives over the
// connection, and calls settle for what passes through the screen's own queue. Waiting for the
// connection alone is not enough, since rows are built on that queue after a message has come in.
class QuilMessageTrafficTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    // The client is one shared object, so whatever an earlier test left in it is dropped before
    // the login.
    QXClient::sharedClient().resetForTesting();
    // An ASSERT inside logInToIm only returns from that function. The wrapper makes its failure
    // end SetUp too, and the test body is then not run.
    ASSERT_NO_FATAL_FAILURE(logInToIm());
    auto& client = QXClient::sharedClient();
    ASSERT_TRUE(waitFor([&] { return client.isConnected(); }));
    // The demo messages waiting for the parent are in before a test starts.
    ASSERT_TRUE(waitFor([&] { return box->imSync().queueSize(kParent) == 0; }));
  }
  // The order matters: the screen and its navigation go first, then the main queue is drained so
  // that blocks already posted run while the client still exists, and only then is the client
  // reset. With screen null, settle does nothing but that drain. The application state is shared
  // by the tests, so a case that left it in the background must not pass that on.
  void TearDown() override {
    screen.reset();
    nav.reset();
    settle();
    ui::Application::shared().setApplicationState(ui::ApplicationState::Active);
    QXClient::sharedClient().resetForTesting();
    ChatTest::TearDown();
  }

  static std::shared_ptr<QXChatManager> chat() { return QXClient::sharedClient().chatManager(); }

  // Delegate and data source are in place before view() loads the screen, so nothing that happens
  // during loading misses them. Without loadPage the list starts empty even when the store has
  // messages; turning on the refresh header is what loads a page. A test that needs another page
  // size sets it between the two steps.
  void open(const std::string& id, int32_t type, bool loadPage = false) {
    screen = QuilMessageViewController::initWithConversationChatter(id, type);
    ASSERT_TRUE(screen);
    screen->delegate = delegate;
    screen->setDataSource(source);
    nav = std::make_shared<ui::NavigationController>(screen);
    window->setRootViewController(nav);
    screen->view();
    if (loadPage) {
      screen->setShowRefreshHeader(true);
      settle();
    }
  }
  // Waits until the serial queue's work and its results are through.
  void settle() {
    if (screen) {
      // Shared with the task, which may still run after a wait that gave up.
      auto done = std::make_shared<bool>(false);
      // The marker goes through the same two queues as real work: first the serial queue, behind
      // what is already there, then the main queue, behind the results that work has posted. When
      // it fires, everything queued before it has landed. If a test is holding the serial queue,
      // it must release it before calling settle.
      screen->messageQueue()->async([done] { dispatch::onMain([done] { *done = true; }); });
      if (!dispatch::RunLoop::main().runUntil([&] { return *done; }, ovtest::kFarLimit))
        ADD_FAILURE() << "the screen's message queue did not settle within "
                      << ovtest::kFarLimit.count() << " s";
    }
    // Picks up main queue blocks that were posted by the results themselves.
    dispatch::RunLoop::main().drain();
  }
  // Rows of other kinds are skipped, so a position in this list is not a table row. Use rowOf
  // where an index path or an index into dataArray is needed.
  std::vector<Model> models() const {
    std::vector<Model> out;
    for (const auto& row : screen->dataArray)
      if (auto m = std::get_if<Model>(&row))
        out.push_back(*m);
    return out;
  }
  // The row of a message by its id now (a sent one takes the server's id).
  int64_t rowOf(const std::string& id) const {
    // Compares with the message's id and not the model's, which keeps the value from when the row
    // was built.
    for (size_t i = 0; i < screen->dataArray.size(); ++i)
      if (auto m = std::get_if<Model>(&screen->dataArray[i]); m && (*m)->message->messageId() == id)
        return static_cast<int64_t>(i);
    // The failure is recorded but the caller goes on with row 0, so errors reported after this one
    // may only be its consequence.
    ADD_FAILURE() << "no row of " << id;
    return 0;
  }
  // A message of another kind gives an empty string, so a search for a given text passes over
  // pictures and commands.
  static std::string textOf(const Message& m) {
    auto body = std::dynamic_pointer_cast<QXTextMessageBody>(m->body());
    return body ? body->text() : "";
  }
  // Sends a text through the screen and waits for its outcome: sent, and
  // the table reloaded for its row and for the answer.
  Message sendText(const std::string& text) {
    // Read before the send, because the first reload may come as soon as the row is built. With 3
    // here, the wait below needs 5: one for the row and one for the server's answer.
    const int before = screen->tableView->reloadCount();
    screen->sendTextMessage(text, ns::Value());
    // The send appends its message here at once, ahead of the row. It is the same object that
    // later receives the status and the server's id, so it can be watched directly.
    const Message sent = screen->messsagesSource.back();
    EXPECT_TRUE(waitFor([&] {
      return sent->status() == QXMessageStatusSucceeded &&
             screen->tableView->reloadCount() >= before + 2;
    }));
    settle();
    return sent;
  }
  // A stored message of the conversation, as the store has it now.
  static Message stored(const std::string& conversationId, int32_t type, const std::string& id) {
    // Callers that look up a message right after its answer poll this, since the result is null
    // until the store has the message under that id.
    return chat()->getConversation(conversationId, type, true)->loadMessageWithId(id);
  }

  // A chat meta from `from` to the parent, as the server would queue it.
  static pb::Meta meta(const std::string& from, const pb::MessageBody& body, bool group = false) {
    // The receiver is taken from the body, so body.to() must be filled in before the call. A group
    // address differs by the conference prefix on the domain.
    const std::string appKey = StartupSettings::kIMAppKeyProduction;
    pb::Meta m;
    m.set_ns(pb::Meta_NameSpace_CHAT);
    m.mutable_from()->set_app_key(appKey);
    m.mutable_from()->set_name(from);
    m.mutable_from()->set_domain(sandbox::ImModel::kChatDomain);
    m.mutable_to()->set_app_key(appKey);
    m.mutable_to()->set_name(body.to().name());
    m.mutable_to()->set_domain(group ? std::string("conference.") + sandbox::ImModel::kChatDomain
                                     : std::string(sandbox::ImModel::kChatDomain));
    m.set_payload(body.SerializeAsString());
    return m;
  }
  // A receipt (READ_ACK or DELIVER_ACK) from the teacher for a message.
  static pb::Meta receipt(pb::MessageBody::Type type, const std::string& messageId) {
    pb::MessageBody body;
    body.set_type(type);
    body.mutable_from()->set_name(kTeacher);
    body.mutable_to()->set_name(kParent);
    // Receipts name a message by number, so the id must be decimal: stoull throws on anything that
    // does not start with digits. Use it for ids given by the server, or for one set by hand in
    // that form.
    body.set_ack_message_id(std::stoull(messageId));
    return meta(kTeacher, body);
  }
  // The ids the parent's read receipts named, as the server received them.
  static std::vector<std::string> readAcksSent() { return ::readAcksSent(box->imSync(), kParent); }
  // Puts messages in the demo form into the parent's queue.
  static void deliver(const std::string& json) { ASSERT_GT(box->deliverIm(json), 0); }
  static long count(const std::vector<std::string>& list, const std::string& text) {
    return std::count(list.begin(), list.end(), text);
  }

  // The fixture keeps its own pointers to both, so a test can change the answers while a screen is
  // open and read the recorded ids after the screen has let go of its delegate.
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<AnsweringSource> source = std::make_shared<AnsweringSource>();
  std::shared_ptr<QuilMessageViewController> screen;
  std::shared_ptr<ui::NavigationController> nav;
};

// Covers the ways out of the input bar: empty text is refused, plain text and text with an ext go
// out as given, and an ext holding an emotion turns the send into that emotion.
TEST_F(QuilMessageTrafficTest, TheInputBarSendsTextsAndBigEmotions) {
  open(kTeacher, QXConversationTypeChat);
  auto emotion =
      std::make_shared<QuilEmotion>("[示例1]", "qx1001", "t", "o", "", QuilEmotionType::Png);
  // The input bar hands over a picked emotion as an object inside the ext. Its presence under this
  // key is what makes the screen drop the typed text.
  const ns::Value picked = ns::Value::dict({{"qx_emotion", ns::Value(emotion)}});

  // Empty text is refused with or without an ext, and the refusal comes before a message is
  // created: the source list is still empty afterwards.
  EXPECT_FALSE(screen->didSendText(""));
  EXPECT_FALSE(screen->didSendTextWithExt("", ns::Value::dict({{"k", "v"}})));
  EXPECT_TRUE(screen->messsagesSource.empty());

  EXPECT_TRUE(screen->didSendText("hello"));
  EXPECT_TRUE(screen->didSendTextWithExt("card", ns::Value::dict({{"k", "v"}})));
  EXPECT_TRUE(screen->didSendTextWithExt("ignored", picked));
  // The same call again, now with the data source answering, so the third and fourth messages
  // differ only in their ext.
  source->answerEmotion = true;
  EXPECT_TRUE(screen->didSendTextWithExt("ignored", picked));
  ASSERT_EQ(screen->messsagesSource.size(), 4u);
  for (const auto& m : screen->messsagesSource)
    ASSERT_TRUE(waitFor([&] { return m->status() == QXMessageStatusSucceeded; }));

  const auto& sent = screen->messsagesSource;
  EXPECT_EQ(textOf(sent[0]), "hello");
  EXPECT_EQ(textOf(sent[1]), "card");
  EXPECT_EQ(sent[1]->ext()["k"].string(), "v");
  // A big emotion goes out as its title with its id, or with the data
  // source's ext when it answers.
  EXPECT_EQ(textOf(sent[2]), "[示例1]");
  EXPECT_EQ(sent[2]->ext()["qx_expression_id"].string(), "qx1001");
  EXPECT_TRUE(sent[2]->ext()["qx_is_big_expression"].boolValue());
  EXPECT_EQ(textOf(sent[3]), "[示例1]");
  // Compared as a whole, so the default emotion keys of the third message must be absent here.
  EXPECT_EQ(sent[3]->ext(), ns::Value::dict({{"mine", "qx1001"}}));
  // Stored as sent, under the server's id (the store may follow the answer).
  Message back;
  // The id is read again on each try and the result is kept in back, so the check below works on
  // the copy that ended the wait.
  ASSERT_TRUE(
      waitFor([&] { return (back = stored(kTeacher, 0, sent[2]->messageId())) != nullptr; }));
  EXPECT_EQ(back->ext()["qx_expression_id"].string(), "qx1001");
}

TEST_F(QuilMessageTrafficTest, TheDaysFirstTextIsCountedOncePerCalendarDay) {
  open(kTeacher, QXConversationTypeChat);
  // Kept so that the wall clock can be put back at the end; it is shared with the tests that run
  // after this one.
  const auto start = dispatch::Clock::wallNow();
  // The next change of the day as the analytics rule reads it.
  ns::DateFormatter f;
  f.setDateFormat("YYYYMMdd");
  const double now = dispatch::Clock::wallSeconds();
  const std::string today = f.stringFromDate(now);
  // Bisects for midnight. lo keeps formatting as today while hi starts a day ahead, and each step
  // halves the gap: 86400 s falls below one second after 17 steps. lo then lies less than a second
  // before the change of day.
  double lo = now, hi = now + 86400;
  while (hi - lo > 1) {
    const double mid = (lo + hi) / 2;
    (f.stringFromDate(mid) == today ? lo : hi) = mid;
  }
  // Puts the clock two seconds before lo, so two to three seconds before midnight. If midnight is
  // an hour away, lo - now is about 3600 and the clock moves on by about 3598 s.
  dispatch::Clock::setWallTime(start + std::chrono::duration_cast<dispatch::Clock::Duration>(
                                           std::chrono::duration<double>(lo - now - 2)));
  screen->didSendText("late");
  screen->didSendText("later");
  // Both texts fall on the same day, so the second one adds no record.
  EXPECT_EQ(count(labels(), "class_chat_talk"), 1);
  // Four seconds are enough to cross midnight from at most three seconds before it, and the date
  // the rule reads changes.
  dispatch::Clock::advance(std::chrono::seconds(4));
  screen->didSendText("after midnight");
  screen->didSendText("again");
  // The labels add up over the test: one from before midnight and one after, with the fourth text
  // adding none.
  EXPECT_EQ(count(labels(), "class_chat_talk"), 2);
  for (const auto& m : screen->messsagesSource)
    ASSERT_TRUE(waitFor([&] { return m->status() == QXMessageStatusSucceeded; }));
  dispatch::Clock::setWallTime(start);
}

TEST_F(QuilMessageTrafficTest, TheStatusMarkResendsOnlyFailedAndPendingMessages) {
  const struct {
    int32_t status;
    bool resent;
  } cases[] = {{QXMessageStatusPending, true},
               {QXMessageStatusDelivering, false},
               {QXMessageStatusSucceeded, false},
               {QXMessageStatusFailed, true}};
  std::vector<Message> imported;
  // The messages start a minute back and lie one second apart, so the loaded page has them in the
  // order of the cases and models()[i] belongs to cases[i].
  int64_t ms = dispatch::Clock::wallMillis() - 60000;
  for (const auto& c : cases) {
    // The parent is the sender here: the status mark concerns one's own messages.
    auto m = QXMessage::initWithConversationID(
        kTeacher, kParent, kTeacher,
        QXTextMessageBody::initWithText("s" + std::to_string(c.status)), ns::Value());
    m->setStatus(c.status);
    m->setServerTime(ms);
    m->setTimestamp(ms);
    ms += 1000;
    imported.push_back(m);
  }
  ASSERT_TRUE(chat()->importMessages(imported));
  open(kTeacher, QXConversationTypeChat, true);
  ASSERT_EQ(models().size(), 4u);

  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].status);
    const Model model = models()[i];
    // The status must survive the import and the load, otherwise the tap below would test another
    // case than the one named.
    ASSERT_EQ(model->message->status(), cases[i].status);
    auto cell = std::dynamic_pointer_cast<QuilMessageCell>(screen->tableViewCellForRowAtIndexPath(
        *screen->tableView, ui::IndexPath{0, rowOf(model->messageId)}));
    ASSERT_TRUE(cell);
    // Messages to the teacher wait in this queue on the server, so its growth shows whether the
    // tap really sent something, whatever the screen displays.
    const size_t queued = box->imSync().queueSize(kTeacher);
    const int reloads = screen->tableView->reloadCount();
    screen->statusButtonSelcted(model, *cell);
    // A resend reloads the table twice, at once for the changed mark and again for the answer, and
    // puts exactly one more message into the teacher's queue.
    if (cases[i].resent) {
      EXPECT_EQ(screen->tableView->reloadCount(), reloads + 1) << "the table reloads at once";
      ASSERT_TRUE(waitFor([&] { return model->message->status() == QXMessageStatusSucceeded; }));
      ASSERT_TRUE(waitFor([&] { return screen->tableView->reloadCount() == reloads + 2; }));
      EXPECT_EQ(box->imSync().queueSize(kTeacher), queued + 1);
    } else {
      // There is no event to wait for when nothing should happen, so the queues are run dry first
      // to let an unwanted reload show itself.
      settle();
      EXPECT_EQ(screen->tableView->reloadCount(), reloads);
      EXPECT_EQ(model->message->status(), cases[i].status);
      EXPECT_EQ(box->imSync().queueSize(kTeacher), queued);
    }
  }
}

TEST_F(QuilMessageTrafficTest, StatusChangesAndDeliveryReceiptsRefreshOnlyTheirRow) {
  open(kTeacher, QXConversationTypeChat);
  const Message first = sendText("one");
  const Message second = sendText("two");
  // Taken after both sends have settled, so what is counted from here on comes from the reports
  // below.
  const int reloads = screen->tableView->reloadCount();
  const size_t updates = screen->tableView->updates().size();

  box->imSync().deliver(kParent, receipt(pb::MessageBody::DELIVER_ACK, first->messageId()));
  ASSERT_TRUE(waitFor([&] { return screen->tableView->updates().size() > updates; }));
  const auto& update = screen->tableView->updates().back();
  EXPECT_EQ(update.kind, "reloadRows");
  ASSERT_EQ(update.indexPaths.size(), 1u);
  EXPECT_EQ(update.indexPaths[0].row, rowOf(first->messageId()));
  // reloadCount also goes up for a reload of single rows. One more, together with the kind
  // reloadRows, means the table as a whole was left alone.
  EXPECT_EQ(screen->tableView->reloadCount(), reloads + 1) << "no reload of the whole table";
  // Read from dataArray again, since a refresh may put a new model into the row.
  const Model refreshed = std::get<Model>(screen->dataArray[rowOf(first->messageId())]);
  EXPECT_TRUE(refreshed->message->isDeliverAcked());

  // A status report of the second replaces its row only.
  screen->didMessageStatusChanged(stored(kTeacher, 0, second->messageId()), std::nullopt);
  // The second message's row, not the first's: the row is found by the id of the message reported.
  EXPECT_EQ(screen->tableView->updates().back().indexPaths.at(0).row, rowOf(second->messageId()));
  // Messages elsewhere, or not in the list, change nothing.
  const size_t now = screen->tableView->updates().size();
  // Two ways for a report to concern no row: the first message belongs to another conversation,
  // the second to this one but was never put in the list.
  auto elsewhere = QXMessage::initWithConversationID(
      kOtherTeacher, kParent, kOtherTeacher, QXTextMessageBody::initWithText("x"), ns::Value());
  auto unlisted = QXMessage::initWithConversationID(
      kTeacher, kParent, kTeacher, QXTextMessageBody::initWithText("y"), ns::Value());
  screen->didMessageStatusChanged(elsewhere, std::nullopt);
  // The null entry checks that the loop over a receipt list passes over an empty pointer.
  screen->didReceiveHasDeliveredAcks({unlisted, nullptr});
  EXPECT_EQ(screen->tableView->updates().size(), now);
  // The two are the delivery receipt and the status report above; the last two calls add nothing.
  EXPECT_EQ(screen->tableView->reloadCount(), reloads + 2);
}

TEST_F(QuilMessageTrafficTest, ReadReceiptsFromTheOtherSideStopAtAnUnlistedMessage) {
  // A stored message of the conversation that the list does not show.
  auto hidden = QXMessage::initWithConversationID(
      kTeacher, kParent, kTeacher, QXTextMessageBody::initWithText("old"), ns::Value());
  // Set by hand and in digits, because receipt() turns the id into a number.
  hidden->setMessageId("77000001");
  hidden->setStatus(QXMessageStatusSucceeded);
  ASSERT_TRUE(chat()->importMessages({hidden}));
  open(kTeacher, QXConversationTypeChat);
  const Message first = sendText("one");
  const Message second = sendText("two");

  // Read from the row and not from first: the delegate is given the model, whose id may be older
  // than the one the server gave the message.
  const std::string firstRow =
      std::get<Model>(screen->dataArray[rowOf(first->messageId())])->messageId;

  // The delegate hears the receipt of a listed message, and the row's
  // message carries it.
  box->imSync().deliver(kParent, receipt(pb::MessageBody::READ_ACK, first->messageId()));
  ASSERT_TRUE(waitFor([&] { return delegate->acked.size() == 1; }));
  EXPECT_EQ(delegate->acked[0], firstRow);
  EXPECT_TRUE(
      std::get<Model>(screen->dataArray[rowOf(first->messageId())])->message->isReadAcked());

  // A report led by the unlisted message is dropped whole; the report after
  // it shows it has been handled.
  box->imSync().deliver(
      kParent, std::vector<pb::Meta>{receipt(pb::MessageBody::READ_ACK, "77000001"),
                                     receipt(pb::MessageBody::READ_ACK, second->messageId())});
  // The client records the second receipt in the store even though the screen drops the report. So
  // the store shows that the receipt arrived, but not yet that the screen has finished with it.
  ASSERT_TRUE(waitFor([&] { return stored(kTeacher, 0, second->messageId())->isReadAcked(); }));
  // Works as a fence. Reports are handled in order, so once the delegate hears the first message
  // again, the report before it is done.
  box->imSync().deliver(kParent, receipt(pb::MessageBody::READ_ACK, first->messageId()));
  ASSERT_TRUE(waitFor([&] { return delegate->acked.size() == 2; }));
  // The second message's id is missing, although its receipt was in the dropped report: the
  // unlisted message ahead of it ended the handling of that list.
  EXPECT_EQ(delegate->acked, (std::vector<std::string>{firstRow, firstRow}));

  // Without a delegate's answer the table reloads.
  screen->delegate.reset();
  settle();
  // Counted after settle, so a reload still under way from the earlier receipts is not taken for
  // the one expected now.
  const int reloads = screen->tableView->reloadCount();
  box->imSync().deliver(kParent, receipt(pb::MessageBody::READ_ACK, second->messageId()));
  ASSERT_TRUE(waitFor([&] { return screen->tableView->reloadCount() > reloads; }));
  EXPECT_TRUE(
      std::get<Model>(screen->dataArray[rowOf(second->messageId())])->message->isReadAcked());
  // The fixture's delegate is still alive but no longer attached, so its list stays at two.
  EXPECT_EQ(delegate->acked.size(), 2u);
}

// Separates two outcomes of an arrival: the read mark in the store, which needs the screen to be
// on show and the app active, and the receipt to the sender, which also needs a single chat. The
// group case has the first without the second.
TEST_F(QuilMessageTrafficTest, ArrivalsAreMarkedReadOnlyWhileShownAndActive) {
  const struct {
    const char* name;
    const char* conversation;
    int32_t type;
    bool background;
    bool covered;
    bool read;
    bool receipt;
  } cases[] = {
      {"single chat, shown and active", kTeacher, 0, false, false, true, true},
      {"app in the background", kTeacher, 0, true, false, false, false},
      {"screen covered", kTeacher, 0, false, true, false, false},
      {"group: read, never a receipt", kClassGroup, 1, false, false, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.conversation, c.type);
    // An empty controller on top is enough: the screen stays in the navigation stack and still
    // receives messages, but is no longer on show.
    if (c.covered)
      nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    ui::Application::shared().setApplicationState(c.background ? ui::ApplicationState::Background
                                                               : ui::ApplicationState::Active);
    // The number makes the text unique, so the search below cannot find the arrival of an earlier
    // case that the store still holds.
    const std::string text = "arrival " + std::to_string(++n);
    const std::string target = c.type == 0 ? std::string("\"to\":\"") + kParent + "\""
                                           : std::string("\"group\":\"") + c.conversation + "\"";
    // One for another conversation first: it never shows here.
    deliver(
        std::string(R"([{"to":"ovp20001","from":"ovt60002","type":"text","text":"elsewhere"},)") +
        R"({"from":"ovt60003",)" + target + R"(,"type":"text","text":")" + text + R"("}])");
    // The row of the arrival (a group's demo messages may still come in).
    auto rowWith = [&](const std::string& t) -> Message {
      for (const auto& m : models())
        if (textOf(m->message) == t)
          return m->message;
      return nullptr;
    };
    // The message for the other conversation was delivered first, so once this one has a row the
    // other has had its chance, and its absence below means something.
    ASSERT_TRUE(waitFor([&] { return rowWith(text) != nullptr; }));
    settle();
    const Message arrived = rowWith(text);
    EXPECT_FALSE(rowWith("elsewhere"));
    // Asked of the store and not of the row, since the mark has to outlive the screen.
    EXPECT_EQ(stored(c.conversation, c.type, arrived->messageId())->isRead(), c.read);
    if (c.receipt)
      EXPECT_TRUE(waitFor([&] { return count(readAcksSent(), arrived->messageId()) == 1; }));
    else {
      // The screen's own choice, beside the server's record.
      EXPECT_FALSE(screen->_shouldSendHasReadAckForMessage(arrived, false));
      // A receipt that never comes cannot be waited for, and a late one could slip past this
      // count. That is why the rule itself is asked as well.
      EXPECT_EQ(count(readAcksSent(), arrived->messageId()), 0);
    }
    // Put back in the loop, so the next case opens its screen with the app active.
    ui::Application::shared().setApplicationState(ui::ApplicationState::Active);
  }
}

// Checks the rule by direct calls, with the state set by hand. Chat type, sender, earlier
// acknowledgement, application state and visibility can each refuse a receipt on their own. If
// none does, the kind decides: picture, voice and video also need the read flag, text and location
// do not.
TEST_F(QuilMessageTrafficTest, TheReadReceiptRuleFollowsChatTypeSenderStateAndKind) {
  open(kTeacher, QXConversationTypeChat);
  auto text = [] { return QXTextMessageBody::initWithText("t"); };
  auto image = [] { return QXImageMessageBody::initWithLocalPath("/nowhere/a.png", "a.png"); };
  auto voice = [] { return QXVoiceMessageBody::initWithLocalPath("/nowhere/a.amr", "audio"); };
  auto video = [] { return QXVideoMessageBody::initWithLocalPath("/nowhere/a.mp4", "video.mp4"); };
  auto location = [] { return QXLocationMessageBody::initWithLatitude(1, 2, "here"); };
  // Each refusing case differs from an accepted one in a single condition. Those about chat type,
  // sender and state pass read as true where it could matter, so the refusal cannot be blamed on
  // an unopened message.
  const struct {
    const char* name;
    std::shared_ptr<QXMessageBody> body;
    int32_t chatType;
    const char* from;
    bool acked, background, shown, read, expected;
  } cases[] = {
      {"text in a single chat", text(), 0, kTeacher, false, false, true, false, true},
      {"group message", text(), 1, kTeacher, false, false, true, true, false},
      {"chatroom message", text(), 2, kTeacher, false, false, true, true, false},
      {"own message", text(), 0, kParent, false, false, true, true, false},
      {"already acknowledged", text(), 0, kTeacher, true, false, true, true, false},
      {"app in the background", text(), 0, kTeacher, false, true, true, true, false},
      {"screen not on show", text(), 0, kTeacher, false, false, false, true, false},
      {"image not yet opened", image(), 0, kTeacher, false, false, true, false, false},
      {"image opened", image(), 0, kTeacher, false, false, true, true, true},
      {"voice not yet played", voice(), 0, kTeacher, false, false, true, false, false},
      {"video played", video(), 0, kTeacher, false, false, true, true, true},
      {"location needs no opening", location(), 0, kTeacher, false, false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = QXMessage::initWithConversationID(kTeacher, c.from, kParent, c.body, ns::Value());
    m->setChatType(c.chatType);
    m->setIsReadAcked(c.acked);
    ui::Application::shared().setApplicationState(c.background ? ui::ApplicationState::Background
                                                               : ui::ApplicationState::Active);
    // Forced by hand, so the cases need no controller pushed over the screen.
    screen->setIsViewDidAppear(c.shown);
    EXPECT_EQ(screen->_shouldSendHasReadAckForMessage(m, c.read), c.expected);
  }
  ui::Application::shared().setApplicationState(ui::ApplicationState::Active);

  // The data source's answer decides when it answers, asked with read NO.
  auto group =
      QXMessage::initWithConversationID(kClassGroup, kTeacher, kClassGroup, text(), ns::Value());
  group->setChatType(1);
  // A definite no, which also keeps the call below from sending a receipt; the question asked is
  // what counts here.
  source->ackAnswer = false;
  // Opening the screen may already have asked, so the record starts empty.
  source->askedRead.clear();
  screen->_sendHasReadResponseForMessages({group}, true);
  // The call passes read as true, yet the source is asked once with false.
  EXPECT_EQ(source->askedRead, std::vector<bool>{false});
  // Arrivals are marked read as the data source says, else by the rule.
  screen->setIsViewDidAppear(false);
  // The screen is not on show, so its own rule would refuse. A true result can therefore only come
  // from the data source, and without its answer the refusal returns.
  source->markAnswer = true;
  EXPECT_TRUE(screen->_shouldMarkMessageAsRead());
  source->markAnswer.reset();
  EXPECT_FALSE(screen->_shouldMarkMessageAsRead());
}

TEST_F(QuilMessageTrafficTest, ComingOnShowSendsTheReceiptsOwedForTexts) {
  deliver(R"([{"to":"ovp20001","from":"ovt60003","type":"text","text":"first"},
              {"to":"ovp20001","from":"ovt60003","type":"image","name":"p.png","width":8,"height":8}])");
  auto conversation = chat()->getConversation(kTeacher, 0, true);
  // Both messages must be in the store before the screen opens; otherwise they could reach it as
  // arrivals and not as part of a loaded page.
  ASSERT_TRUE(waitFor([&] { return conversation->loadMoreMessagesFromId("", 10, 0).size() == 2; }));
  open(kTeacher, QXConversationTypeChat);
  // A page loaded while another screen covers this one owes its receipts.
  nav->pushViewController(std::make_shared<ui::ViewController>(), false);
  // Lets the screen learn that it has been covered, which the next check depends on.
  dispatch::RunLoop::main().drain();
  ASSERT_FALSE(screen->isViewDidAppear());
  screen->setShowRefreshHeader(true);
  settle();
  ASSERT_EQ(models().size(), 2u);
  const std::string textId = models()[0]->messageId;
  const std::string imageId = models()[1]->messageId;
  // The page is loaded but the screen is covered, so the text's receipt is still owed.
  EXPECT_EQ(count(readAcksSent(), textId), 0);

  // Uncovering the screen is the only thing done here; the receipt must follow from its coming
  // back on show.
  nav->popViewControllerAnimated(false);
  dispatch::RunLoop::main().drain();
  ASSERT_TRUE(screen->isViewDidAppear());
  ASSERT_TRUE(waitFor([&] { return count(readAcksSent(), textId) == 1; }));
  EXPECT_EQ(count(readAcksSent(), imageId), 0) << "a picture waits until it is opened";
  // The read mark and the receipt are separate: the picture counts as read locally although its
  // sender has not been told.
  EXPECT_EQ(conversation->unreadMessagesCount(), 0);
}

TEST_F(QuilMessageTrafficTest, ACommandMessageOfThisConversationShowsOneHint) {
  open(kTeacher, QXConversationTypeChat);
  // Builds a chat message whose one content is a command, with the action as its only data.
  auto command = [](const std::string& from, const std::string& action) {
    pb::MessageBody body;
    body.set_type(pb::MessageBody::CHAT);
    body.mutable_from()->set_name(from);
    body.mutable_to()->set_name(kParent);
    auto* content = body.add_contents();
    content->set_type(pb::MessageBody::Content::COMMAND);
    content->set_action(action);
    return meta(from, body);
  };
  ui::testing::clearHudHistory();
  // Sent ahead of the others, so a hint wrongly shown for another conversation would be in the
  // history by the time the expected one appears.
  box->imSync().deliver(kParent, command(kOtherTeacher, "elsewhere"));
  box->imSync().deliver(
      kParent, std::vector<pb::Meta>{command(kTeacher, "refresh"), command(kTeacher, "again")});
  // Waits for the first hint only; the settle after it gives a second one time to show up before
  // the history is compared as a whole.
  ASSERT_TRUE(waitFor([&] { return count(ui::testing::toastHistory(), kCmdHint) > 0; }));
  settle();
  EXPECT_EQ(ui::testing::toastHistory(), std::vector<std::string>{kCmdHint});
  // Commands leave the list alone, even those of this conversation.
  EXPECT_TRUE(screen->dataArray.empty());
}

TEST_F(QuilMessageTrafficTest, AnAnswerAfterTheScreenIsGoneDoesNothing) {
  open(kClassGroup, QXConversationTypeGroupChat);
  // The refusal is held back until the screen is gone: a quick answer would
  // otherwise reach it while the network check still holds it.
  // Refused for the chat's message alone: the login's own uploads may reach
  // the server later.
  box->imSync().scriptUploadStatus(1, "blocked", [](const std::string&, const pb::Meta& meta) {
    return meta.ns() == pb::Meta_NameSpace_CHAT;
  });
  // The server has decided to refuse but keeps its answer until releaseHeld, so the test chooses
  // the moment at which the screen would hear of it.
  box->imSync().setFault(sandbox::ImFault::kHold, 1, sandbox::ImSyncServer::kUploadAnswer);
  ui::testing::clearHudHistory();
  // The serial queue is held, so only the screen's owners keep it.
  auto queue = screen->messageQueue();
  // Atomic because the flag is set on the test's thread while the block on the serial queue spins
  // on it.
  std::atomic<bool> release{false};
  queue->async([&] {
    while (!release.load())
      std::this_thread::yield();
  });
  screen->sendTextMessage("late", ns::Value());
  const Message sent = screen->messsagesSource.back();
  // Watches the screen without keeping it alive. The window, screen and nav are then let go in
  // turn, which leaves the screen only to whatever else still holds it.
  std::weak_ptr<QuilMessageViewController> gone = screen;
  window->setRootViewController(nullptr);
  screen.reset();
  nav.reset();
  // The base screen's delayed network check holds it for 2 s.
  dispatch::Clock::advance(dispatch::seconds(TBaseViewController::kNetworkCheckDelay));
  dispatch::RunLoop::main().drain();
  // Proves the setup before the answer is let go: with the screen still alive, the missing HUD
  // below would say nothing about a late answer.
  EXPECT_TRUE(gone.expired());
  ASSERT_TRUE(waitFor([&] { return box->imSync().heldCount() == 1; }));
  // The message is still undecided here, so the failure can only come from the answer released
  // next.
  EXPECT_NE(sent->status(), QXMessageStatusFailed);
  EXPECT_EQ(box->imSync().releaseHeld(), 1u);
  // The message belongs to the client as well and gets its outcome without the screen.
  ASSERT_TRUE(waitFor([&] { return sent->status() == QXMessageStatusFailed; }));
  dispatch::RunLoop::main().drain();
  for (const auto& e : ui::testing::hudHistory())
    EXPECT_NE(e.action, "error") << "no error HUD for a screen that is gone: " << e.text;
  // Lets the spinning block end, after which the row work queued by the send can run with its
  // screen gone.
  release = true;
  bool done = false;
  // settle would skip the serial queue now that screen is null, so the marker is sent by hand. The
  // wait also makes sure that the blocks referring to this function's locals have run before it
  // returns.
  queue->async([&] { dispatch::onMain([&] { done = true; }); });
  EXPECT_TRUE(dispatch::RunLoop::main().runUntil([&] { return done; }, ovtest::kFarLimit));
}

// A send's row is open work until it is on the table, so whoever waits for
// a command's work to settle (the runner's print) sees it however late the
// serial queue runs.
TEST_F(QuilMessageTrafficTest, ASentRowIsPendingWorkUntilItIsOnTheTable) {
  open(kClassGroup, QXConversationTypeGroupChat);
  auto queue = screen->messageQueue();
  std::atomic<bool> release{false};
  queue->async([&] {
    while (!release.load())
      std::this_thread::yield();
  });
  const size_t rows = screen->dataArray.size();
  // Taken before the send, so that pendingSince(mark) covers the work the send opens and leaves
  // out what was opened earlier.
  const uint64_t mark = dispatch::PendingWork::mark();
  screen->sendTextMessage("pending row", ns::Value());
  const Message sent = screen->messsagesSource.back();
  // The send itself ends while the row is still held back.
  ASSERT_TRUE(waitFor([&] { return sent->status() == QXMessageStatusSucceeded; }));
  dispatch::RunLoop::main().drain();
  // The answer is in and the main queue is empty, so what is still open is the row waiting behind
  // the held block. Without it being counted, a caller would take the send for finished.
  EXPECT_TRUE(dispatch::PendingWork::pendingSince(mark));
  // Rows pass through the serial queue, so the count cannot change while that is held, even if
  // group messages come in.
  EXPECT_EQ(screen->dataArray.size(), rows);
  release = true;
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil(
      [&] { return !dispatch::PendingWork::pendingSince(mark); }, std::chrono::seconds(20)));
  // Its row is there (the group's own arrivals may join the list too).
  bool shown = false;
  // Compares the objects themselves, so a group message with a similar text would not pass for the
  // row.
  for (const auto& m : models())
    shown = shown || m->message == sent;
  EXPECT_TRUE(shown);
}

TEST_F(QuilMessageTrafficTest, AMessageArrivingWhileTheAppBecomesActiveHasOneRow) {
  open(kTeacher, QXConversationTypeChat, true);
  // The serial queue is busy when the app becomes active, so the rebuild of
  // the rows waits; a message arrives before it lands.
  auto queue = screen->messageQueue();
  std::atomic<bool> release{false};
  queue->async([&] {
    while (!release.load())
      std::this_thread::yield();
  });
  // Queues the rebuild of the rows behind the held block, where it stays until release.
  ui::Application::shared().becomeActive();
  deliver(R"([{"to":"ovp20001","from":"ovt60003","type":"text","text":"while waking"}])");
  // The source list grows on arrival without waiting for the serial queue. The rebuild will then
  // find the message there while the arrival's own row is also on its way, which is how one
  // message could end up with two rows.
  ASSERT_TRUE(waitFor([&] {
    return !screen->messsagesSource.empty() &&
           textOf(screen->messsagesSource.back()) == "while waking";
  }));
  // Both now land, the rebuild and the arrival's row, and settle waits for the two.
  release = true;
  settle();
  long rows = 0;
  for (const auto& m : models())
    rows += textOf(m->message) == "while waking" ? 1 : 0;
  EXPECT_EQ(rows, 1);
  // The table's count must agree with the data behind it, otherwise the next insert would work on
  // wrong row numbers.
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0),
            static_cast<int64_t>(screen->dataArray.size()));
  // A later arrival still gets its row.
  deliver(R"([{"to":"ovp20001","from":"ovt60003","type":"text","text":"after"}])");
  ASSERT_TRUE(waitFor([&] {
    return !models().empty() && textOf(models().back()->message) == "after";
  }));
}

// Received picture, video and voice messages whose files are still to be
// fetched, stored as the core stores them.
class AttachmentFetchTest : public QuilMessageTrafficTest {
 protected:
  // A file of the IM server and where the core keeps it once fetched.
  struct Remote {
    // url and secret are what the message body carries, path is the same address as the server's
    // log has it, and local is where the fetched file will lie.
    std::string url, secret, path, local;
  };
  // Puts a picture and its thumbnail on the sandbox server under a new id, so each call gives an
  // address whose requests can be counted on their own. Cutting one character less than the base
  // address keeps its closing slash, with which the logged path starts.
  static Remote remoteFile(const std::string& extension = "") {
    // Real pictures: a fetched picture or thumbnail the decoders refuse is a
    // failed download.
    static const std::string picture = *ovtest::rampImage(6, 4)->pngData();
    static const std::string thumbnail = *ovtest::rampImage(3, 2)->pngData();
    const auto file = box->imModel().addFile(picture, "image/png");
    box->imModel().setThumbnail(file.uuid, thumbnail);
    const std::string url =
        box->imRest().appBase(StartupSettings::kIMAppKeyProduction) + "/chatfiles/" + file.uuid;
    return {url, file.secret, url.substr(box->imRest().baseUrl().size() - 1),
            chat()->getMessageAttachmentPath(kTeacher).value_or("") + "/" + file.uuid + extension};
  }
  // The teacher is the sender. Both times get the same value, so the order of the rows does not
  // depend on which of them is used for sorting.
  static Message received(std::shared_ptr<QXMessageBody> body, const ns::Value& ext, int64_t ms) {
    auto m = QXMessage::initWithConversationID(kTeacher, kTeacher, kParent, std::move(body), ext);
    m->setDirection(QXMessageDirectionReceive);
    m->setStatus(QXMessageStatusSucceeded);
    m->setServerTime(ms);
    m->setTimestamp(ms);
    return m;
  }
  // A picture or video body with its file and its thumbnail on the server,
  // the file not yet fetched.
  template <class Body>
  static void remote(Body& body, const Remote& file, const Remote& thumb, int32_t thumbnailStatus) {
    body.setLocalPath(file.local);
    body.setRemotePath(file.url);
    body.setSecretKey(file.secret);
    // The main file is pending whatever the thumbnail's status is, so a screen that fetched it too
    // early would be caught.
    body.setDownloadStatus(QXDownloadStatusPending);
    body.setThumbnailLocalPath(thumb.local);
    body.setThumbnailRemotePath(thumb.url);
    body.setThumbnailSecretKey(thumb.secret);
    body.setThumbnailDownloadStatus(thumbnailStatus);
  }
  // The IM client's fetches of a file (the ones with its share secret).
  static size_t fetches(const Remote& r) {
    size_t n = 0;
    // Requests without the share secret are left out, as they do not come from the IM client.
    for (const auto& request : box->imRest().log().forPath(r.path))
      n += request.header("share-secret").has_value() ? 1 : 0;
    return n;
  }
};

TEST_F(AttachmentFetchTest, ALoadedPageFetchesWhatItsRowsLack) {
  // A missing thumbnail is fetched when it is pending or has failed before, and left alone when it
  // is there or on its way. A share card adds a condition: its picture must be meant to be shown.
  // Voice has no thumbnail, so the rule applies to the file itself.
  const struct {
    const char* name;
    int kind;  // 2 image, 3 video, 5 voice
    const char* uiType;
    bool imageShow;
    int32_t status;  // thumbnail status; the voice file's for voice
    bool fetched;    // the thumbnail (the voice file for voice)
  } cases[] = {
      {"share card that hides its picture", 2, "type_share", false, QXDownloadStatusPending, false},
      {"share card that shows it", 2, "type_share", true, QXDownloadStatusPending, true},
      {"image whose fetch failed", 2, "", false, QXDownloadStatusFailed, true},
      {"image already fetched", 2, "", false, QXDownloadStatusSucceeded, false},
      {"image being fetched", 2, "", false, QXDownloadStatusDownloading, false},
      {"video", 3, "", false, QXDownloadStatusPending, true},
      {"voice", 5, "", false, QXDownloadStatusPending, true},
      {"voice already fetched", 5, "", false, QXDownloadStatusSucceeded, false},
  };
  std::vector<Remote> files, thumbs;
  std::vector<Message> messages;
  int64_t ms = dispatch::Clock::wallMillis() - 60000;
  for (const auto& c : cases) {
    // Each case gets files of its own, since the requests are counted per address at the end.
    files.push_back(remoteFile(c.kind == 5 ? ".mp3" : ""));
    thumbs.push_back(remoteFile());
    ns::Value ext;
    // An empty uiType leaves the ext empty, as on an ordinary picture, instead of storing the keys
    // with blank values.
    if (*c.uiType)
      ext = ns::Value::dict(
          {{"ov_message_ui_type", c.uiType}, {"ov_message_image_show", c.imageShow}});
    std::shared_ptr<QXMessageBody> body;
    if (c.kind == 2) {
      auto image = QXImageMessageBody::initWithLocalPath("", "p.png");
      remote(*image, files.back(), thumbs.back(), c.status);
      body = image;
    } else if (c.kind == 3) {
      auto video = QXVideoMessageBody::initWithLocalPath("", "v.mp4");
      remote(*video, files.back(), thumbs.back(), c.status);
      body = video;
    } else {
      auto voice = QXVoiceMessageBody::initWithLocalPath("", "audio");
      voice->setLocalPath(files.back().local);
      voice->setRemotePath(files.back().url);
      voice->setSecretKey(files.back().secret);
      voice->setDownloadStatus(c.status);
      body = voice;
    }
    messages.push_back(received(body, ext, ms += 1000));
  }
  ASSERT_TRUE(chat()->importMessages(messages));
  ui::testing::clearHudHistory();
  open(kTeacher, QXConversationTypeChat);
  // Set before the page is loaded, so that one page brings in every case.
  screen->messageCountOfPage = static_cast<int64_t>(messages.size());
  screen->setShowRefreshHeader(true);
  settle();
  ASSERT_EQ(models().size(), messages.size());

  // Each fetch ends in a refresh of its row, which then shows the file.
  auto fetchedNow = [&](size_t i) {
    const auto& body =
        std::get<Model>(screen->dataArray[rowOf(messages[i]->messageId())])->message->body();
    if (cases[i].kind == 5)
      return std::static_pointer_cast<QXVoiceMessageBody>(body)->downloadStatus() ==
             QXDownloadStatusSucceeded;
    if (cases[i].kind == 3)
      return std::static_pointer_cast<QXVideoMessageBody>(body)->thumbnailDownloadStatus() ==
             QXDownloadStatusSucceeded;
    return std::static_pointer_cast<QXImageMessageBody>(body)->thumbnailDownloadStatus() ==
           QXDownloadStatusSucceeded;
  };
  // Waits for the expected fetches first. The others have then had as much time to start wrongly
  // before they are counted.
  for (size_t i = 0; i < std::size(cases); ++i)
    if (cases[i].fetched) {
      SCOPED_TRACE(cases[i].name);
      ASSERT_TRUE(waitFor([&] { return fetchedNow(i); }));
    }
  settle();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const bool voice = cases[i].kind == 5;
    // Exactly one request: a second would mean that the refresh of the row started the same fetch
    // again.
    EXPECT_EQ(fetches(voice ? files[i] : thumbs[i]), cases[i].fetched ? 1u : 0u);
    if (!voice) {
      EXPECT_EQ(fetches(files[i]), 0u) << "the picture itself waits until it is opened";
    }
  }
  EXPECT_EQ(count(ui::testing::toastHistory(), kThumbFail), 0);
}

TEST_F(AttachmentFetchTest, AFailedFetchShowsTheThumbnailHint) {
  const Remote file = remoteFile(), thumb = remoteFile();
  auto image = QXImageMessageBody::initWithLocalPath("", "p.png");
  remote(*image, file, thumb, QXDownloadStatusPending);
  ASSERT_TRUE(
      chat()->importMessages({received(image, ns::Value(), dispatch::Clock::wallMillis())}));
  // The server refuses the thumbnail's address only, so the failure concerns that fetch and
  // nothing else on the server.
  sandbox::Fault missing;
  missing.status = 404;
  box->imRest().setFault(thumb.path, missing);
  ui::testing::clearHudHistory();
  open(kTeacher, QXConversationTypeChat, true);
  ASSERT_TRUE(waitFor([&] { return count(ui::testing::toastHistory(), kThumbFail) == 1; }));
  // One request, so the failure is not followed by another try of its own.
  EXPECT_EQ(fetches(thumb), 1u);
  box->imRest().clearFaults();
}

}  // namespace

namespace {

// Feeds reports to the screen by hand, so each combination of status and error can be tried
// without a transfer. A row is refreshed when there is no error and the part it shows has
// succeeded: the thumbnail for picture and video, the file for voice.
TEST_F(AttachmentFetchTest, AFinishedFetchRefreshesItsRowOnly) {
  const struct {
    const char* name;
    int kind;        // 2 image, 3 video, 5 voice
    int32_t status;  // the thumbnail's (the file's for voice) when reported
    bool error;
    bool refreshed;
  } cases[] = {
      {"image thumbnail done", 2, QXDownloadStatusSucceeded, false, true},
      {"image thumbnail still loading", 2, QXDownloadStatusDownloading, false, false},
      {"report with an error", 2, QXDownloadStatusSucceeded, true, false},
      {"video thumbnail done", 3, QXDownloadStatusSucceeded, false, true},
      {"voice file done", 5, QXDownloadStatusSucceeded, false, true},
      {"voice file failed", 5, QXDownloadStatusFailed, false, false},
  };
  // Stored while their fetches are under way, so the page fetches nothing.
  std::vector<Message> messages;
  int64_t ms = dispatch::Clock::wallMillis() - 60000;
  for (const auto& c : cases) {
    const Remote file = remoteFile(), thumb = remoteFile();
    std::shared_ptr<QXMessageBody> body;
    if (c.kind == 2) {
      auto image = QXImageMessageBody::initWithLocalPath("", "p.png");
      remote(*image, file, thumb, QXDownloadStatusDownloading);
      body = image;
    } else if (c.kind == 3) {
      auto video = QXVideoMessageBody::initWithLocalPath("", "v.mp4");
      remote(*video, file, thumb, QXDownloadStatusDownloading);
      body = video;
    } else {
      auto voice = QXVoiceMessageBody::initWithLocalPath("", "audio");
      // No address or secret is needed here: the file counts as being fetched, and its end is only
      // reported.
      voice->setDownloadStatus(QXDownloadStatusDownloading);
      body = voice;
    }
    messages.push_back(received(body, ns::Value(), ms += 1000));
  }
  ASSERT_TRUE(chat()->importMessages(messages));
  open(kTeacher, QXConversationTypeChat);
  screen->messageCountOfPage = static_cast<int64_t>(messages.size());
  screen->setShowRefreshHeader(true);
  settle();
  ASSERT_EQ(models().size(), messages.size());

  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto& c = cases[i];
    // Takes the message from the store and sets the status before the report, since the report
    // itself carries no status: the screen has to read it from the body.
    const Message m = stored(kTeacher, 0, messages[i]->messageId());
    if (c.kind == 5)
      std::static_pointer_cast<QXVoiceMessageBody>(m->body())->setDownloadStatus(c.status);
    else if (c.kind == 3)
      std::static_pointer_cast<QXVideoMessageBody>(m->body())->setThumbnailDownloadStatus(c.status);
    else
      std::static_pointer_cast<QXImageMessageBody>(m->body())->setThumbnailDownloadStatus(c.status);
    const size_t updates = screen->tableView->updates().size();
    // With an error the body still says succeeded, so the case shows that the error alone keeps
    // the row from being refreshed.
    screen->didMessageAttachmentsStatusChanged(
        m, c.error ? std::optional<QXError>(QXError(403, "failed")) : std::nullopt);
    settle();
    if (c.refreshed) {
      // One update more, and for this message's row: the five other messages on the page are left
      // as they are.
      ASSERT_EQ(screen->tableView->updates().size(), updates + 1);
      EXPECT_EQ(screen->tableView->updates().back().indexPaths.at(0).row, rowOf(m->messageId()));
    } else {
      EXPECT_EQ(screen->tableView->updates().size(), updates);
    }
  }
}

}  // namespace
