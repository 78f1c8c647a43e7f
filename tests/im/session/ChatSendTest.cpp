// Sending, resending, read receipts and the log upload of the chat manager,
// against the sandbox's IM servers on a virtual clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "im/protocol/ChatClient.h"
#include "im/protocol/ConnectionBase.h"
#include "im/protocol/Message.h"
#include "im/protocol/MessageBody.h"
#include "im/runtime/QXSemaphoreTracker.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXChatManagerListener.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXCallback.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "tests/im/session/ChatSendFixture.h"
#include "tests/support/Eventually.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using ovtest::eventually;

TEST_F(ChatSendTest, TextsSentWhileConnectedEndWithTheServersIdsWithoutTheClockMoving) {
  login();
  // Loopback answers often arrive before the loop waits; none may be lost
  // (a lost one would need the clock to move to end its wait).
  std::vector<std::shared_ptr<QXMessage>> sent;
  std::vector<std::shared_ptr<Outcome>> outcomes;
  std::vector<std::string> firstIds;
  for (int i = 0; i < 10; ++i) {
    auto m = text(QXMessage::generateMsgId());
    firstIds.push_back(m->msgId());
    outcomes.push_back(attach(m));
    chat->sendMessage(m);
    sent.push_back(m);
  }
  for (size_t i = 0; i < sent.size(); ++i) {
    ASSERT_TRUE(outcomes[i]->waitDone()) << i;
    EXPECT_EQ(outcomes[i]->successes(), 1);
    EXPECT_TRUE(outcomes[i]->failures().empty());
    EXPECT_EQ(sent[i]->status(), QXMessage::SUCCESS);
    EXPECT_NE(sent[i]->msgId(), firstIds[i]);
    auto stored = database->loadMessage(sent[i]->msgId());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->status(), QXMessage::SUCCESS);
    EXPECT_EQ(database->loadMessage(firstIds[i]), nullptr);
  }
  ASSERT_TRUE(eventually([&] { return chat->sendingCacheSize() == 0; }));
  EXPECT_EQ(box->imSync().queueSize("bob"), 10u);
}

TEST_F(ChatSendTest, AnAnsweredSendWhoseOutcomeIsStillQueuedAtLogoutIsStoredByTheLogout) {
  login();
  // The outcome queue is held, as a busy one would be, while the answer lands.
  std::promise<void> release;
  auto held = release.get_future().share();
  chat->outcomeQueue()->addTask([held] { held.wait(); });
  auto m = text(QXMessage::generateMsgId());
  const std::string sentId = m->msgId();
  auto outcome = attach(m);
  chat->sendMessage(m);
  ASSERT_TRUE(eventually([&] { return m->status() == QXMessage::SUCCESS; }));
  ASSERT_NE(m->msgId(), sentId);
  chat->onDestroy();
  auto stored = database->loadMessage(m->msgId());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->status(), QXMessage::SUCCESS);
  EXPECT_EQ(database->loadMessage(sentId), nullptr);
  // The queued outcome then stores nothing more and is announced once.
  release.set_value();
  ASSERT_TRUE(outcome->waitDone());
  settleQueue(chat->outcomeQueue());
  EXPECT_EQ(outcome->successes(), 1);
  EXPECT_EQ(database->loadMessage(m->msgId())->status(), QXMessage::SUCCESS);
}

TEST_F(ChatSendTest, ALogoutWhileTheSenderTakesItsAnswerEndsTheSendAsTheAnswerSays) {
  // The answer is in and its sender has woken, but has not acted on it yet
  // when the logout sweeps the sending cache: the answer still decides the
  // object, the row and the callback, and the callback comes once.
  struct Row {
    const char* name;
    bool refused;  // the server answers "group not found"
    QXMessage::MessageStatus status;
    std::vector<int> failures;
  } rows[] = {
      {"accepted", false, QXMessage::SUCCESS, {}},
      {"refused", true, QXMessage::FAIL, {605}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    login();
    // The login's connection news is through: the first wait that ends is
    // the one for the answer.
    settleCallbacks();
    auto m = text(QXMessage::generateMsgId(), row.refused ? QXMessage::GROUPCHAT : QXMessage::CHAT);
    const std::string sentId = m->msgId();
    if (row.refused) box->imSync().scriptUploadAnswer(std::stoull(sentId), {1, "group not found"});
    std::promise<void> woke;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> first{true};
    chat->setAnswerWaitEndedHook([&] {
      if (!first.exchange(false)) return;
      woke.set_value();
      released.wait();
    });
    auto outcome = attach(m);
    chat->sendMessage(m);
    ASSERT_EQ(woke.get_future().wait_for(ovtest::kFarLimit), std::future_status::ready);
    session->logout();
    chat->onDestroy();
    release.set_value();
    ASSERT_TRUE(outcome->waitDone());
    settleQueue(chat->sendQueue());
    settleQueue(chat->outcomeQueue());
    settleCallbacks();
    chat->setAnswerWaitEndedHook(nullptr);
    EXPECT_EQ(outcome->successes(), row.failures.empty() ? 1 : 0);
    EXPECT_EQ(outcome->failures(), row.failures);
    EXPECT_EQ(m->status(), row.status);
    EXPECT_EQ(storedStatus(m->msgId()), row.status);
    if (!row.refused) {
      EXPECT_EQ(storedStatus(sentId), -1);
    }
    EXPECT_EQ(chat->sendingCacheSize(), 0u);
  }
}

TEST_F(ChatSendTest, ALogoutBeforeAnyAnswerFailsTheSendEverywhereWithoutACallback) {
  login();
  auto m = unansweredText();
  auto outcome = attach(m);
  chat->sendMessage(m);
  ASSERT_TRUE(eventually([&] { return uploadsOf(m->msgId()) == 1; }));
  session->logout();
  chat->onDestroy();
  settleQueue(chat->sendQueue());
  settleQueue(chat->outcomeQueue());
  settleCallbacks();
  EXPECT_FALSE(outcome->done());
  EXPECT_EQ(m->status(), QXMessage::FAIL);
  EXPECT_EQ(storedStatus(m->msgId()), QXMessage::FAIL);
}

TEST_F(ChatSendTest, TheServersAnswerDecidesTheCode) {
  login();
  struct Row {
    int code;
    const char* reason;
    QXMessage::ChatType chatType;
    int32_t expected;
  } rows[] = {
      {1, "group not found", QXMessage::GROUPCHAT, 605},
      {1, "blocked", QXMessage::GROUPCHAT, 603},
      {1, "blocked", QXMessage::CHATROOM, 703},
      {1, "blocked", QXMessage::CHAT, 210},
      {1, "spam", QXMessage::CHAT, 303},
      {7, "", QXMessage::CHAT, 303},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.reason) + " " + std::to_string(row.chatType));
    auto m = text(QXMessage::generateMsgId(), row.chatType);
    const std::string id = m->msgId();
    box->imSync().scriptUploadAnswer(std::stoull(id), {row.code, row.reason});
    auto outcome = attach(m);
    chat->sendMessage(m);
    ASSERT_TRUE(outcome->waitDone());
    EXPECT_EQ(outcome->failures(), std::vector<int>{row.expected});
    EXPECT_EQ(m->status(), QXMessage::FAIL);
    EXPECT_EQ(m->msgId(), id);
    ASSERT_TRUE(eventually([&] {
      auto stored = database->loadMessage(id);
      return stored && stored->status() == QXMessage::FAIL;
    }));
  }
}

TEST_F(ChatSendTest, ASilentServerGetsThreeUploadsWithReconnectsThenTheSendFailsWith300) {
  login();
  LogLines log;
  auto m = unansweredText();
  auto outcome = attach(m);
  chat->sendMessage(m);
  ASSERT_TRUE(driveUntil([&] { return outcome->done(); }));
  EXPECT_EQ(outcome->failures(), std::vector<int>{300});
  EXPECT_EQ(m->status(), QXMessage::FAIL);
  EXPECT_EQ(log.count("asyncSendMessage wait server ack timeout"), 3);
  // Every unanswered upload made the session reconnect.
  EXPECT_EQ(log.count("QXSessionManager::reconnect()"), 3);
}

}  // namespace

// The callback thread, busy, hands the login's connection news to the send
// loop only once the loop has sent on that very connection: while it waits
// for the answer, or (after the answer's time ran out and the loop gave the
// connection up) while it waits for the next connection. Either way the news
// is old: the send still gets three uploads, each unanswered and followed by
// a reconnect, and fails with 300.
void ChatSendTest::lateConnectionNews(LateDuring late) {
  LogLines log;
  Hold callbacks(*chat->callbackThread());
  login();
  auto m = unansweredText();
  const std::string id = m->msgId();
  const std::string connectKey = "ReconnectIdentifer_" + id;
  auto outcome = attach(m);
  chat->sendMessage(m);
  auto awaitingAnswer = [&] {
    return chat->semaphoreTracker()->waiterCount() == 1 &&
           chat->semaphoreTracker()->hasKey(id) && !chat->semaphoreTracker()->hasKey(connectKey);
  };
  ASSERT_TRUE(eventually(awaitingAnswer));
  if (late == LateDuring::kAnswerWait) {
    callbacks.release();
    settleCallbacks();
  } else {
    // The reconnect the timeout asks for waits behind the held connect
    // queue, so the given-up connection is still the session's.
    Hold connecting(*session->connectQueue());
    dispatch::Clock::advance(30001ms);
    ASSERT_TRUE(eventually([&] {
      return chat->semaphoreTracker()->waiterCount() == 1 &&
             chat->semaphoreTracker()->hasKey(connectKey);
    }));
    callbacks.release();
    settleCallbacks();
    connecting.release();
  }
  // The clock moves only past answer waits: connections come in real time.
  ASSERT_TRUE(eventually(
      [&] {
        if (outcome->done()) return true;
        if (awaitingAnswer() && session->connectState() == QXSessionManager::CONNECTED)
          dispatch::Clock::advance(30001ms);
        return false;
      },
      30s));
  EXPECT_EQ(outcome->failures(), std::vector<int>{300});
  EXPECT_EQ(log.count("asyncSendMessage wait server ack timeout"), 3);
  EXPECT_EQ(log.count("QXSessionManager::reconnect()"), 3);
  EXPECT_EQ(log.count("try again"), 3);
  // The outcome does not wait for the server: its thread may not have read
  // the last upload yet.
  EXPECT_TRUE(box->imSync().waitFor([&] { return uploadsOf(id) >= 3; }));
  EXPECT_EQ(uploadsOf(id), 3u);
}

namespace {

TEST_F(ChatSendTest, ConnectionNewsThatComesLateDuringTheAnswerWaitCostsASilentSendNoUpload) {
  lateConnectionNews(LateDuring::kAnswerWait);
}

TEST_F(ChatSendTest, ConnectionNewsThatComesLateDuringTheNextConnectionWaitCostsNoUpload) {
  lateConnectionNews(LateDuring::kConnectionWait);
}

// One lost connection is reported more than once: by the receive step that
// meets the closed stream and by each send that meets the dead socket. The
// send whose answer it cut off pays one attempt for it, however many reports
// are made while it waits for the next connection (the session passes on the
// first alone), and goes out again once the session has reconnected.
TEST_F(ChatSendTest, ALossReportedThreeTimesCostsTheSendOneAttempt) {
  login();
  LogLines log;
  auto m = text(QXMessage::generateMsgId());
  const std::string id = m->msgId();
  const std::string connectKey = "ReconnectIdentifer_" + id;
  box->imSync().setFault(sandbox::ImFault::kDropAnswer, 1, sandbox::ImSyncServer::kUploadAnswer);
  auto outcome = attach(m);
  chat->sendMessage(m);
  ASSERT_TRUE(eventually([&] {
    return uploadsOf(id) == 1 && chat->semaphoreTracker()->waiterCount() == 1 &&
           chat->semaphoreTracker()->hasKey(id);
  }));
  session->chatClient().disconnect(protocol::ConnectionBase::kIoError);
  ASSERT_TRUE(eventually([&] {
    return chat->semaphoreTracker()->waiterCount() == 1 &&
           chat->semaphoreTracker()->hasKey(connectKey);
  }));
  for (int i = 0; i < 2; ++i) session->chatClient().disconnect(protocol::ConnectionBase::kIoError);
  settleCallbacks();
  // The reconnect is due after a few seconds of the clock.
  ASSERT_TRUE(driveUntil([&] { return outcome->done(); }, 1000ms));
  EXPECT_EQ(outcome->successes(), 1);
  EXPECT_EQ(m->status(), QXMessage::SUCCESS);
  EXPECT_EQ(uploadsOf(id), 2u);
  EXPECT_EQ(log.count("asyncSendMessage wait connect timeout or disconnected"), 0);
  EXPECT_EQ(log.count("QXSessionManager::delayReconnect()"), 1);
}

// The callback thread, busy, hands over the login's connection news only
// once the connection is lost, and the news of the loss after that: the
// first news ends the answer wait, and that attempt pays for the loss; the
// news of the loss, reaching the loop in its wait for the next connection,
// costs nothing more. A silent server then gets all three uploads.
TEST_F(ChatSendTest, NewsOfALossTheSendPaidForAlreadyCostsItNoSecondAttempt) {
  LogLines log;
  Hold connectNews(*chat->callbackThread());
  login();
  // The held task and the connection news behind it.
  ASSERT_TRUE(eventually([&] { return chat->callbackThread()->pendingCount() >= 2; }));
  Hold lossNews(*chat->callbackThread());
  auto m = unansweredText();
  const std::string id = m->msgId();
  const std::string connectKey = "ReconnectIdentifer_" + id;
  auto outcome = attach(m);
  chat->sendMessage(m);
  auto waitingFor = [&](const std::string& key) {
    return chat->semaphoreTracker()->waiterCount() == 1 && chat->semaphoreTracker()->hasKey(key);
  };
  ASSERT_TRUE(eventually([&] { return uploadsOf(id) == 1 && waitingFor(id); }));
  session->chatClient().disconnect(protocol::ConnectionBase::kIoError);
  ASSERT_EQ(session->connectState(), QXSessionManager::DISCONNECTED);
  connectNews.release();
  ASSERT_TRUE(eventually([&] { return waitingFor(connectKey); }));
  lossNews.release();
  settleCallbacks();
  // The reconnect is due after a few seconds of the clock; the answer waits
  // then take 30 s each.
  ASSERT_TRUE(driveUntil([&] { return uploadsOf(id) == 2 || outcome->done(); }, 1000ms));
  ASSERT_TRUE(driveUntil([&] { return outcome->done(); }));
  EXPECT_EQ(outcome->failures(), std::vector<int>{300});
  EXPECT_EQ(log.count("asyncSendMessage connect or disconnect, try again"), 1);
  EXPECT_EQ(log.count("asyncSendMessage wait connect timeout or disconnected"), 0);
  EXPECT_EQ(log.count("asyncSendMessage wait server ack timeout"), 2);
  EXPECT_TRUE(box->imSync().waitFor([&] { return uploadsOf(id) >= 3; }));
  EXPECT_EQ(uploadsOf(id), 3u);
}

TEST_F(ChatSendTest, NotConnectedTheLoopWaitsForAConnection) {
  login();
  session->disconnect();
  ASSERT_TRUE(eventually([&] { return session->connectState() == QXSessionManager::DISCONNECTED; }));
  LogLines log;
  {
    // Three waits of 20 s, then 300.
    auto m = text(QXMessage::generateMsgId());
    auto outcome = attach(m);
    chat->sendMessage(m);
    ASSERT_TRUE(driveUntil([&] { return outcome->done(); }, 20001ms));
    EXPECT_EQ(outcome->failures(), std::vector<int>{300});
    EXPECT_EQ(log.count("asyncSendMessage wait connect timeout or disconnected, try again"), 3);
  }
  {
    // A connection within the wait sends at once.
    auto m = text(QXMessage::generateMsgId());
    auto outcome = attach(m);
    chat->sendMessage(m);
    ASSERT_TRUE(eventually([&] { return chat->semaphoreTracker()->waiterCount() == 1; }));
    session->reconnect();
    ASSERT_TRUE(outcome->waitDone());
    EXPECT_EQ(outcome->successes(), 1);
    EXPECT_EQ(m->status(), QXMessage::SUCCESS);
  }
}

TEST_F(ChatSendTest, RefusedSendsStoreNothingAndKeepTheStatus) {
  struct Row {
    const char* name;
    std::string id;
    bool withBody;
    bool loggedIn;
    int expected;
  } rows[] = {
      {"logged out", "1234", true, false, 201},
      {"empty id", "", true, true, 500},
      {"no body", "1235", false, true, 500},
      {"not decimal", "12a5", true, true, 500},
      {"sign", "-1236", true, true, 500},
      {"zero", "0", true, true, 500},
      {"above 64 bits", "18446744073709551616", true, true, 500},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.loggedIn && session->loginState() != QXSessionManager::LOGGED_IN) login();
    auto m = row.withBody ? text(row.id) : QXMessage::createSendMessage(kUser, "bob", nullptr,
                                                                        QXMessage::CHAT);
    m->setMsgId(row.id);
    m->setStatus(QXMessage::NEW);
    auto outcome = attach(m);
    chat->sendMessage(m);
    ASSERT_TRUE(outcome->waitDone());
    EXPECT_EQ(outcome->failures(), std::vector<int>{row.expected});
    EXPECT_EQ(m->status(), QXMessage::NEW);
    if (!row.id.empty()) {
      EXPECT_EQ(database->loadMessage(row.id), nullptr);
    }
    EXPECT_EQ(chat->sendingCacheSize(), 0u);
  }
}

TEST_F(ChatSendTest, ACommandMessageIsSentButNeverStored) {
  login();
  auto m = QXMessage::createSendMessage(kUser, "bob", std::make_shared<QXCmdMessageBody>("ping"),
                                        QXMessage::CHAT);
  const std::string id = m->msgId();
  auto outcome = attach(m);
  chat->sendMessage(m);
  ASSERT_TRUE(outcome->waitDone());
  EXPECT_EQ(outcome->successes(), 1);
  ASSERT_TRUE(eventually([&] { return chat->sendingCacheSize() == 0; }));
  EXPECT_EQ(database->loadMessage(id), nullptr);
  EXPECT_EQ(database->loadMessage(m->msgId()), nullptr);
}

TEST_F(ChatSendTest, AResendOfAFailedMessageTellsTheListenersItIsDeliveringFirst) {
  login();
  Statuses heard;
  Listening listening(*chat, heard);
  auto m = text(QXMessage::generateMsgId());
  m->setStatus(QXMessage::FAIL);
  database->insertMessage(m);
  // The answer waits until the first event was heard: the listener reads
  // the message's status when it runs, which a quick answer would change.
  box->imSync().setSilent(true);
  chat->resendMessage(m);
  ASSERT_TRUE(eventually([&] { return heard.events().size() == 1; }));
  box->imSync().setSilent(false);
  // No callback: the outcome reaches the listeners too, after the status.
  ASSERT_TRUE(eventually([&] { return heard.events().size() == 2; }));
  EXPECT_EQ(heard.events(), (std::vector<std::string>{"1:0", "2:0"}));
}

TEST_F(ChatSendTest, ReadReceiptsGoOnlyForUnackedReceivedSingleChatsWhileConnected) {
  login();
  struct Row {
    const char* name;
    QXMessage::ChatType chatType;
    QXMessage::Direction direction;
    bool acked;
    bool connected;
    bool sent;
  } rows[] = {
      {"received single chat", QXMessage::CHAT, QXMessage::RECEIVE, false, true, true},
      {"already read-acked", QXMessage::CHAT, QXMessage::RECEIVE, true, true, false},
      {"group message", QXMessage::GROUPCHAT, QXMessage::RECEIVE, false, true, false},
      {"sent by this user", QXMessage::CHAT, QXMessage::SEND, false, true, false},
      {"disconnected", QXMessage::CHAT, QXMessage::RECEIVE, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.connected) {
      session->disconnect();
      ASSERT_TRUE(eventually(
          [&] { return session->connectState() == QXSessionManager::DISCONNECTED; }));
    }
    auto m = QXMessage::createReceiveMessage("bob", kUser, std::make_shared<QXTextMessageBody>("x"),
                                             row.chatType, QXMessage::generateMsgId());
    m->setMsgDirection(row.direction);
    m->setIsReadAcked(row.acked);
    database->insertMessage(m);
    const size_t before = box->imSync().queueSize("bob");
    chat->sendReadAckForMessage(m);
    chat->sendReadAckForMessage(m);  // at most once
    settleQueue(chat->attachmentSendQueue());
    if (row.sent) {
      ASSERT_TRUE(box->imSync().waitFor([&] { return box->imSync().queueSize("bob") == before + 1; }));
    }
    EXPECT_EQ(box->imSync().queueSize("bob"), before + (row.sent ? 1 : 0));
    EXPECT_EQ(m->isReadAcked(), row.acked || row.sent);
    EXPECT_EQ(database->loadMessage(m->msgId())->isReadAcked(), row.acked || row.sent);
  }
}

TEST_F(ChatSendTest, TheLogUploadPostsTheArchiveThenTheDeviceRecordAndDeletesTheArchive) {
  login();
  const std::string previousPath = QXLog::getInstance().getLogPath();
  QXLog::getInstance().setLogPath(paths->logPath());
  QXLog::getInstance().getLogStream() << "a line for the archive";
  QXLog::getInstance().flush();
  chat->uploadLog();
  auto archive = server->log().last("/quillon/logger/chatfiles");
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(archive->header("authorization").value_or("").rfind("Bearer ", 0), 0u);
  ASSERT_EQ(server->model().logArchives().size(), 1u);
  const std::string gz = server->model().logArchives()[0];
  ASSERT_GE(gz.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
  ASSERT_EQ(server->model().deviceLogs().size(), 1u);
  rapidjson::Document doc;
  doc.Parse(server->model().deviceLogs()[0].c_str());
  ASSERT_TRUE(doc.IsObject());
  for (const char* key : {"model", "logfile_uuid", "sdk_version", "os_version", "login_username",
                          "appkey", "uploadDate"})
    EXPECT_TRUE(doc.HasMember(key)) << key;
  EXPECT_EQ(doc.MemberCount(), 7u);
  EXPECT_TRUE(doc["model"].IsInt());
  EXPECT_STREQ(doc["login_username"].GetString(), kUser);
  // No archive is left behind.
  for (const auto& e : std::filesystem::directory_iterator(paths->logPath()))
    EXPECT_NE(e.path().extension(), ".gz") << e.path();
  QXLog::getInstance().setLogPath(previousPath);
}

}  // namespace
}  // namespace quillon::testing
