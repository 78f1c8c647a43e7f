#include "im/chatclient/QXChatClient.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "im/chatclient/QXChatClientImpl.h"
#include "im/groups/QXGroupManager.h"
#include "im/groups/data/QXChatroom.h"
#include "im/protocol/ChatClient.h"
#include "im/protocol/ConnectionTCPClient.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXChatManagerListener.h"
#include "im/session/QXConnectionListener.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXAttributeValue.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "tests/im/protocol/UnansweredPort.h"
#include "tests/im/session/SessionFixture.h"
#include "tests/support/Eventually.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUserPath = "/org/app/users/alice";

using ovtest::eventually;

// The disconnect codes heard, with whether the database was still open then.
class Disconnects : public QXConnectionListener {
 public:
  explicit Disconnects(QXDatabase& database) : database_(database) {}
  void onConnect() override {}
  void onDisconnect(std::shared_ptr<QXError> error) override {
    std::lock_guard<std::mutex> lk(mu_);
    codes_.push_back(error->code);
    openWhenHeard_.push_back(database_.isOpen());
  }
  void onPong() override {}
  std::vector<int> codes() {
    std::lock_guard<std::mutex> lk(mu_);
    return codes_;
  }
  std::vector<bool> openWhenHeard() {
    std::lock_guard<std::mutex> lk(mu_);
    return openWhenHeard_;
  }

 private:
  QXDatabase& database_;
  std::mutex mu_;
  std::vector<int> codes_;
  std::vector<bool> openWhenHeard_;
};

class ChatClientTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    server->model().addUser("bob", "b0bpass");
    configs = std::make_shared<QXChatConfigs>(resources.path(), work.path(), kAppKey, 0);
    configs->privateConfigs->serverListUrl = server->serverListUrl();
    client = QXChatClient::create(configs);
  }
  void TearDown() override {
    client.reset();
    SessionFixture::TearDown();
  }

  QXChatClientImpl& impl() { return client->impl(); }
  QXChatManager& chat() { return *impl().chatManager(); }
  QXDatabase& db() { return *client->getDatabase(); }
  std::string configFile() const { return work.path() + "/config.json"; }
  size_t statistics(const std::string& user) const {
    size_t n = 0;
    for (const auto& s : box->imSync().statistics()) n += s.user == user;
    return n;
  }
  void loggedIn() {
    ASSERT_EQ(client->login(kUser, kPassword)->code, 0);
    ASSERT_TRUE(eventually([&] { return statistics(kUser) == 1; }));
  }

  std::unique_ptr<QXChatClient> client;
};

TEST_F(ChatClientTest, CreationWiresTheCoreAndSendsNothing) {
  EXPECT_EQ(server->log().size(), 0u);
  EXPECT_EQ(box->imSync().connectionCount(), 0u);
  EXPECT_EQ(client->getChatConfigs(), configs);
  EXPECT_NE(client->getChatManager(), nullptr);
  EXPECT_NE(client->getGroupManager(), nullptr);
  EXPECT_NE(client->getChatroomManager(), nullptr);
  EXPECT_NE(client->getContactManager(), nullptr);
  EXPECT_EQ(chat().groupManager(), impl().groupManager());
  EXPECT_FALSE(db().isOpen());
  EXPECT_FALSE(client->isLoggedIn());
  EXPECT_FALSE(client->isConnected());
  // Logged out there is no token: the caller's text is emptied.
  std::string token = "left over";
  EXPECT_EQ(client->getUserToken(token, false)->code, 201);
  EXPECT_EQ(token, "");

  // The group manager's list updates reach the chat manager (callback thread).
  impl().groupManager()->addMyGroup(std::make_shared<QXGroup>("g1"));
  ASSERT_TRUE(eventually([&] { return chat().joinedGroups().count("g1") == 1; }));
  EXPECT_EQ(server->log().size(), 0u);
}

TEST_F(ChatClientTest, TheClientsEndWritesItsLogAndEndsIt) {
  // The log is in the client's folder, which its owner removes once the
  // client has gone: no line logged later may make the file anew there.
  const std::string logFile = impl().pathUtil()->logPath() + "/quillon.log";
  ASSERT_EQ(QXLog::getInstance().getLogPath(), impl().pathUtil()->logPath());
  client.reset();
  std::ifstream in(logFile);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("QXChatClientImpl destructor"), std::string::npos);
  EXPECT_EQ(QXLog::getInstance().getLogPath(), "");
  ASSERT_TRUE(removePath(logFile));
  infoLog() << "after the client";
  QXLog::getInstance().flush();
  EXPECT_FALSE(fileExists(logFile));
}

TEST_F(ChatClientTest, LoginNormalisesTheNameAndSendsStatistics) {
  ASSERT_EQ(client->login(" Alice\t", kPassword)->code, 0);
  EXPECT_TRUE(client->isLoggedIn());
  EXPECT_EQ(db().openUser(), "alice");
  EXPECT_TRUE(fileExists(impl().pathUtil()->databaseFile("alice")));
  EXPECT_EQ(client->loginInfo().userName(), "alice");
  EXPECT_TRUE(chat().isLoggedInAs("alice"));
  ASSERT_TRUE(eventually([&] { return statistics(kUser) == 1; }));
  std::string token;
  EXPECT_EQ(client->getUserToken(token, false)->code, 0);
  EXPECT_FALSE(token.empty());
}

// The core ends while its connection's connect waits on a host that answers
// nothing (for up to 40 s): the end cuts the connect, wherever in the wait it
// comes, so the core goes at once. Either the end's cut (what the app's end
// calls) comes first, answering the waiting login, or the login has given up
// (its own limit) and only the destruction cuts. The cut is no failure the
// listeners hear.
TEST_F(ChatClientTest, TheEndCutsAConnectToAHostThatAnswersNothing) {
  using Clock = std::chrono::steady_clock;
  // An end that waited out the connect would take its 40 s; a machine at
  // load 84 took 2 s to cut it and end the core. 10 s stays four times
  // below the one and five times above the other.
  constexpr auto kEndBound = std::chrono::seconds(10);
  ovtest::UnansweredPort silent;
  ASSERT_TRUE(silent.stalls());
  struct Case {
    int delayMs;
    bool endTransfersFirst;
  };
  const Case cases[] = {{0, true},   {2, true},    {10, true},  {35, true},  {120, true},
                        {400, true}, {0, false},   {20, false}, {150, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.delayMs << " ms, end first " << c.endTransfersFirst);
    configs->privateConfigs->enableDnsConfig = 0;
    configs->privateConfigs->chatServer = "127.0.0.1";
    configs->privateConfigs->chatPort = silent.port();
    configs->privateConfigs->restServer = "127.0.0.1:" + std::to_string(server->port());
    client = QXChatClient::create(configs);
    Disconnects heard(db());
    client->addConnectionListener(&heard);
    auto login = std::async(std::launch::async, [&] { return client->login(kUser, kPassword)->code; });
    EndsOnScopeExit<int> loginEnds(login, std::chrono::milliseconds(QXSessionManager::kLoginWaitMillis));
    // Within 20 s, half the connect's limit, so that the connect still waits
    // when the end comes.
    ASSERT_TRUE(eventually([&] {
      const auto* connection = impl().sessionManager()->chatClient().connection();
      return connection != nullptr && connection->state() == protocol::ConnectionBase::kConnecting;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
    Clock::time_point endAt;
    if (c.endTransfersFirst) {
      endAt = Clock::now();
      client->endTransfers();
      ASSERT_EQ(login.wait_for(ovtest::kFarLimit), std::future_status::ready);
      EXPECT_EQ(login.get(), QXError::USER_NOT_LOGIN);
    } else {
      dispatch::Clock::advance(std::chrono::milliseconds(QXSessionManager::kLoginWaitMillis));
      ASSERT_EQ(login.wait_for(ovtest::kFarLimit), std::future_status::ready);
      EXPECT_EQ(login.get(), QXError::SERVER_TIMEOUT);
      // The connect still waits: the login's limit does not cut it.
      EXPECT_EQ(impl().sessionManager()->chatClient().connection()->state(),
                protocol::ConnectionBase::kConnecting);
      endAt = Clock::now();
    }
    client->removeConnectionListener(&heard);
    client.reset();
    EXPECT_LT(Clock::now() - endAt, kEndBound);
    EXPECT_EQ(heard.codes(), std::vector<int>{});
  }
}

TEST_F(ChatClientTest, FailedLoginClosesTheDatabaseAndLogoutStillRunsEveryHook) {
  // A database the caller opened (an import) stays open; the login's own goes.
  db().open(kUser);
  EXPECT_EQ(client->login(kUser, "wrong")->code, 202);
  EXPECT_TRUE(db().isOpen());
  db().close();
  EXPECT_EQ(client->login(kUser, "wrong")->code, 202);
  EXPECT_FALSE(db().isOpen());
  EXPECT_FALSE(client->isLoggedIn());
  EXPECT_EQ(statistics(kUser), 0u);

  removePath(configFile());
  chat().onUpdateMyGroupList({std::make_shared<QXGroup>("g1")});
  chat().onUpdateJoinedChatrooms({std::make_shared<QXChatroom>("c1")});
  client->logout();
  EXPECT_TRUE(fileExists(configFile()));
  EXPECT_TRUE(chat().joinedGroups().empty());
  EXPECT_TRUE(chat().joinedChatrooms().empty());
  EXPECT_FALSE(db().isOpen());
}

TEST_F(ChatClientTest, ARepeatedLoginLeavesTheLoggedInUserAsItIs) {
  loggedIn();
  ASSERT_TRUE(chat().importMessages({textMessage("2001", QXMessage::SUCCESS)}));
  struct Row {
    const char* user;
    const char* password;
    int code;
  } rows[] = {
      {"alice", kPassword, 0}, {" ALICE ", "other", 0}, {"bob", "b0bpass", 200},
      {"a b", "b0bpass", 101}, {"", "x", 101},          {"bob", "", 102},
      {"../alice", "x", 101},
  };
  const size_t restBefore = server->log().size();
  const int acceptedBefore = box->imSync().acceptedCount();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.user);
    EXPECT_EQ(client->login(row.user, row.password)->code, row.code);
    EXPECT_TRUE(client->isLoggedIn());
    EXPECT_EQ(db().openUser(), "alice");
    EXPECT_EQ(client->loginInfo().userName(), "alice");
  }
  // Nothing was fetched, connected or counted again, and alice's database
  // is still the live one.
  EXPECT_EQ(server->log().size(), restBefore);
  EXPECT_EQ(box->imSync().acceptedCount(), acceptedBefore);
  EXPECT_EQ(statistics(kUser), 1u);
  EXPECT_EQ(statistics("bob"), 0u);
  EXPECT_NE(chat().getMessage("2001"), nullptr);
  ASSERT_TRUE(chat().importMessages({textMessage("2002", QXMessage::SUCCESS)}));
  EXPECT_NE(chat().getMessage("2002"), nullptr);
  EXPECT_FALSE(fileExists(impl().pathUtil()->databaseFile("bob")));
}

TEST_F(ChatClientTest, ABadAppKeyIsRefusedBeforeAnythingOpens) {
  // The client and the session apply one rule: a "#" after the first character.
  const struct {
    const char* key;
    bool valid;
  } rows[] = {{"noapp", false}, {"", false}, {"#", false}, {"#app", false},
              {"o#", true},     {"org#app", true}, {"#org#app", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(isValidAppKey(row.key), row.valid);
    client.reset();
    configs = std::make_shared<QXChatConfigs>(resources.path(), work.path(), row.key, 0);
    configs->privateConfigs->serverListUrl = server->serverListUrl();
    client = QXChatClient::create(configs);
    auto session = impl().sessionManager();
    if (!row.valid) {
      EXPECT_EQ(client->login(kUser, kPassword)->code, 100);
      EXPECT_EQ(session->login(kUser, kPassword, false)->code, 100);
      EXPECT_FALSE(db().isOpen());
      EXPECT_FALSE(fileExists(impl().pathUtil()->databaseFile(kUser)));
    } else if (std::string(row.key) == "#org#app") {
      // Past the key check; the sandbox knows no such app, so the login
      // fails further on, and not for its key.
      const int code = client->login(kUser, kPassword)->code;
      EXPECT_NE(code, 100);
      EXPECT_NE(code, 0);
    }
  }
}

TEST_F(ChatClientTest, UserCallsNeedALogin) {
  QXError error;
  EXPECT_EQ(client->getPushConfigsFromServer(error), "");
  EXPECT_EQ(error.code, 201);
  QXChatClient::PushConfigs configs;
  configs.set("notification_display_style", QXAttributeValue(int32_t{1}));
  client->updatePushConfigsToServer(error, configs);
  EXPECT_EQ(error.code, 201);
  client->bindDeviceToken("tok", "cert", error);
  EXPECT_EQ(error.code, 201);
  EXPECT_EQ(server->log().size(), 0u);
}

TEST_F(ChatClientTest, CallsRefusedAtOnceFetchOneNewToken) {
  loggedIn();
  const size_t before = server->log().count(kTokenPath);
  server->model().expireTokens();
  // The grant answers slowly, so the second refusal arrives while the first
  // call's fetch is still running.
  sandbox::Fault slow;
  slow.delay = std::chrono::milliseconds(400);
  server->setFault(kTokenPath, slow);
  std::atomic<int> succeeded{0};
  std::vector<std::thread> calls;
  for (int i = 0; i < 3; ++i) {
    calls.emplace_back([&] {
      QXError error;
      client->getPushConfigsFromServer(error);
      if (error.code == 0) ++succeeded;
    });
  }
  for (auto& t : calls) t.join();
  server->clearFaults();
  EXPECT_EQ(succeeded.load(), 3);
  EXPECT_EQ(server->log().count(kTokenPath), before + 1);
}

// Two calls sent with the same token and refused fetch one new token, even
// when the second refusal arrives only after the first call's fetch ended.
TEST_F(ChatClientTest, CallRefusedAfterAnotherFetchedUsesItsToken) {
  loggedIn();
  const size_t tokensBefore = requests(kTokenPath);
  const size_t callsBefore = requests(kUserPath);
  server->model().expireTokens();
  // B goes out with the expired token and is held at the server...
  server->holdRequests(kUserPath);
  std::atomic<int> codeB{-1};
  std::jthread b([&] {
    QXError error(QXError::GENERAL_ERROR);
    client->getPushConfigsFromServer(error);
    codeB = error.code;
  });
  struct Release {
    sandbox::ImRestServer& server;
    ~Release() { server.releaseHeld(); }
  } release{*server};  // before b joins, whatever fails
  ASSERT_TRUE(eventually([&] { return server->heldCount() == 1; }));
  // ...while A, sent with the same token, is refused, fetches and succeeds.
  QXError errorA(QXError::GENERAL_ERROR);
  client->getPushConfigsFromServer(errorA);
  EXPECT_EQ(errorA.code, 0);
  EXPECT_EQ(requests(kTokenPath), tokensBefore + 1);
  const auto retryA = server->log().last(kUserPath);
  ASSERT_TRUE(retryA);
  const std::string fresh = retryA->header("authorization").value_or("");
  // B's refusal arrives now: it retries with A's token and fetches none.
  server->releaseHeld();
  b.join();
  EXPECT_EQ(codeB.load(), 0);
  EXPECT_EQ(requests(kTokenPath), tokensBefore + 1);
  EXPECT_EQ(requests(kUserPath), callsBefore + 4);
  const auto retryB = server->log().last(kUserPath);
  ASSERT_TRUE(retryB);
  EXPECT_EQ(retryB->header("authorization").value_or(""), fresh);
}

TEST_F(ChatClientTest, UserCallsMapTheServersAnswers) {
  LogLines lines;
  loggedIn();
  using sandbox::ScriptedReply;
  const auto html = [](int status) {
    ScriptedReply r = ScriptedReply::json("<html>busy</html>", status);
    r.contentType = "text/html";
    return r;
  };
  enum Call { kGetPush, kPutPush, kEmptyPush, kBind, kUnbind, kDevice, kNoDevice };
  struct Row {
    const char* name;
    Call call;
    std::vector<std::pair<std::string, ScriptedReply>> replies;  // path, reply
    int code;
    size_t requests;  // to the path of the first reply (or the user path)
    size_t tokenFetches;
  } rows[] = {
      {"push read", kGetPush, {}, 0, 1, 0},
      {"push write", kPutPush, {}, 0, 1, 0},
      {"empty push map", kEmptyPush, {}, 0, 0, 0},
      {"unbind, not JSON", kUnbind, {{kUserPath, html(200)}}, 209, 1, 0},
      {"unbind, one entity", kUnbind, {{kUserPath, ScriptedReply::json(R"({"entities":[{}]})")}}, 0, 1, 0},
      {"bind, no entities", kBind, {{kUserPath, ScriptedReply::json(R"({"action":"put"})")}}, 209, 1, 0},
      {"bind, entity without token", kBind, {{kUserPath, ScriptedReply::json(R"({"entities":[{"a":1}]})")}}, 209, 1, 0},
      {"bind", kBind, {}, 0, 1, 0},
      {"bind refused", kBind, {{kUserPath, ScriptedReply::json("{}", 500)}}, 209, 1, 0},
      {"device, nothing to say", kNoDevice, {}, 0, 0, 0},
      {"device", kDevice, {}, 0, 1, 0},
      {"device known", kDevice, {{"/org/app/devices", ScriptedReply::json(R"({"error":"duplicate_unique_property_exists"})", 400)}}, 0, 1, 0},
      {"device, 400 not JSON", kDevice, {{"/org/app/devices", html(400)}}, 209, 1, 0},
      {"device, 504", kDevice, {{"/org/app/devices", html(504)}}, 300, 1, 0},
      {"token refused once", kGetPush, {{kUserPath, ScriptedReply::json("{}", 401)}}, 0, 2, 1},
      {"token refused twice", kGetPush, {{kUserPath, ScriptedReply::json("{}", 401)}, {kUserPath, ScriptedReply::json("{}", 401)}}, 202, 2, 1},
      {"no user", kGetPush, {{kUserPath, ScriptedReply::json("{}", 404)}}, 204, 1, 0},
      {"gateway", kPutPush, {{kUserPath, html(504)}}, 300, 1, 0},
      {"other", kGetPush, {{kUserPath, html(503)}}, 209, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server->clearScripts();
    for (const auto& [path, reply] : row.replies) server->script(path, reply);
    const std::string path = row.call == kDevice || row.call == kNoDevice ? "/org/app/devices"
                                                                          : kUserPath;
    const size_t before = requests(path);
    const size_t tokensBefore = requests(kTokenPath);
    QXError error(QXError::GENERAL_ERROR);
    QXChatClient::PushConfigs push;
    if (row.call == kPutPush) push.set("notification_display_style", QXAttributeValue(int32_t{1}));
    switch (row.call) {
      case kGetPush:
        client->getPushConfigsFromServer(error);
        break;
      case kPutPush:
      case kEmptyPush:
        client->updatePushConfigsToServer(error, push);
        break;
      case kBind:
        client->bindDeviceToken("tok-1", "cert", error);
        break;
      case kUnbind:
        client->bindDeviceToken("", "cert", error);
        break;
      case kDevice:
        client->updateDeviceInfo("16.1", "phone", "3.1.1", "uuid-1", "tok-1", error);
        break;
      case kNoDevice:
        client->updateDeviceInfo("", "", "", "", "", error);
        break;
    }
    EXPECT_EQ(error.code, row.code);
    EXPECT_EQ(requests(path) - before, row.requests);
    EXPECT_EQ(requests(kTokenPath) - tokensBefore, row.tokenFetches);
  }
  // The request shapes: header lines and bodies.
  const auto put = server->log().last(kUserPath);
  ASSERT_TRUE(put);
  EXPECT_EQ(put->header("content-type").value_or(""), "application/json");
  EXPECT_EQ(put->header("accept").value_or(""), "application/json");
  EXPECT_EQ(put->header("authorization").value_or("").rfind("Bearer ", 0), 0u);
  const auto device = server->log().last("/org/app/devices");
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->header("authorization"));
  EXPECT_NE(device->body.find(R"("name":"tok-1")"), std::string::npos);
  EXPECT_EQ(lines.count("Bearer"), 0);
}

TEST_F(ChatClientTest, ForcedLogoutIsTheWholeLogoutAndTheNextLoginStartsClean) {
  Disconnects heard(db());
  ConnectionListening listening(*client, heard);
  loggedIn();
  const auto sending = textMessage("3001", QXMessage::DELIVERING);
  ASSERT_TRUE(chat().importMessages({sending}));
  chat().cacheSendingMessage(sending);
  chat().onUpdateMyGroupList({std::make_shared<QXGroup>("g1")});
  chat().onUpdateJoinedChatrooms({std::make_shared<QXChatroom>("c1")});
  removePath(configFile());

  box->imSync().deliverStatistic(kUser, 2);
  ASSERT_TRUE(eventually([&] { return !db().isOpen() && fileExists(configFile()); }));
  ASSERT_FALSE(heard.codes().empty());
  EXPECT_EQ(heard.codes().back(), 206);
  EXPECT_TRUE(heard.openWhenHeard().back());
  EXPECT_FALSE(client->isLoggedIn());
  EXPECT_EQ(chat().sendingCacheSize(), 0u);
  EXPECT_TRUE(chat().joinedGroups().empty());
  EXPECT_TRUE(chat().joinedChatrooms().empty());

  ASSERT_EQ(client->login("bob", "b0bpass")->code, 0);
  EXPECT_EQ(db().openUser(), "bob");
  EXPECT_EQ(chat().getMessage("3001"), nullptr);
  client->logout();
  db().open(kUser);
  ASSERT_NE(chat().getMessage("3001"), nullptr);
  EXPECT_EQ(chat().getMessage("3001")->status(), QXMessage::FAIL);
  db().close();
}

// Logs the same user in again as soon as it hears that the account signed in
// elsewhere: on the callback thread, where the forced logout's own step is
// queued behind the notice and cannot have run yet.
class LogsInAgainAtOnce : public QXConnectionListener {
 public:
  LogsInAgainAtOnce(QXChatClient& client, std::string user, std::string password)
      : client_(client), user_(std::move(user)), password_(std::move(password)) {}
  void onConnect() override {}
  void onDisconnect(std::shared_ptr<QXError> error) override {
    if (error->code != QXError::USER_LOGIN_ANOTHER_DEVICE || done)
      return;
    loggedInWhenHeard = client_.isLoggedIn();
    code = client_.login(user_, password_)->code;
    done = true;
  }
  void onPong() override {}

  std::atomic<bool> done{false};
  std::atomic<bool> loggedInWhenHeard{true};
  std::atomic<int> code{-1};

 private:
  QXChatClient& client_;
  const std::string user_, password_;
};

TEST_F(ChatClientTest, ALoginRightAfterTheNoticeOfALoginElsewhereStays) {
  LogsInAgainAtOnce again(*client, kUser, kPassword);
  ConnectionListening listening(*client, again);
  loggedIn();
  const uint64_t connections = impl().sessionManager()->connectionCount();

  box->imSync().deliverStatistic(kUser, 2);
  ASSERT_TRUE(eventually([&] { return again.done.load(); }, ovtest::kFarLimit));
  EXPECT_FALSE(again.loggedInWhenHeard);
  EXPECT_EQ(again.code, 0);
  // Whatever the forced logout queued behind the notice has run by now.
  std::atomic<bool> drained{false};
  impl().sessionManager()->callbackThread()->addTask([&] { drained = true; });
  ASSERT_TRUE(eventually([&] { return drained.load(); }, ovtest::kFarLimit));
  EXPECT_TRUE(client->isLoggedIn());
  EXPECT_TRUE(client->isConnected());
  EXPECT_TRUE(db().isOpen());
  EXPECT_EQ(impl().sessionManager()->connectionCount(), connections + 1);
  EXPECT_TRUE(box->imSync().waitFor([&] { return box->imSync().isConnected(kUser); }));
}

// The notice of a login elsewhere comes while the app logs in on a thread of
// its own, again and again (as at each return to the screen), and a screen
// reads the login state on another: the receive thread marks the forced
// logout and the login runs it, with no lock of theirs ordering the two,
// which the thread build checks. From the notice on, the ended session never
// reads as logged in (it did while its logout ran, and an app that believed
// it stayed logged out); whoever runs the forced logout, the login after it
// stays, and each round ends logged in on one new connection.
// Counts the notices of a login elsewhere, for threads that read it often.
class LoginsElsewhere : public QXConnectionListener {
 public:
  void onConnect() override {}
  void onDisconnect(std::shared_ptr<QXError> error) override {
    if (error->code == QXError::USER_LOGIN_ANOTHER_DEVICE)
      ++count;
  }
  void onPong() override {}
  std::atomic<size_t> count{0};
};

TEST_F(ChatClientTest, ANoticeOfALoginElsewhereAndALoginAtOnceLeaveTheUserLoggedIn) {
  using Clock = std::chrono::steady_clock;
  LoginsElsewhere heard;
  ConnectionListening listening(*client, heard);
  loggedIn();
  for (size_t round = 1; round <= 5; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const uint64_t connections = impl().sessionManager()->connectionCount();
    const auto noticed = [&] { return heard.count.load() >= round; };
    // After the notice a screen may read "logged out" and then, once the
    // new session is up, "logged in"; never "logged in" and then "logged
    // out", which is the ended session read as logged in. Several screens
    // read, so that one runs in the short time the fault shows.
    std::atomic<bool> roundOver{false}, loggedInThenOut{false};
    std::vector<std::thread> screens;
    for (int i = 0; i < 3; ++i) {
      screens.emplace_back([&] {
        bool sawLoggedIn = false;
        while (!roundOver) {
          if (!noticed())
            continue;
          const bool in = client->isLoggedIn();
          if (sawLoggedIn && !in)
            loggedInThenOut = true;
          sawLoggedIn = sawLoggedIn || in;
        }
      });
    }
    std::vector<int> codes;
    std::thread app([&] {
      const auto until = Clock::now() + ovtest::kFarLimit;
      while (Clock::now() < until && !(noticed() && client->isLoggedIn()))
        codes.push_back(client->login(kUser, kPassword)->code);
    });
    box->imSync().deliverStatistic(kUser, 2);
    app.join();
    ASSERT_TRUE(noticed());
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), static_cast<long>(codes.size()));
    // Whatever the forced logout queued behind the notice has run by now.
    std::atomic<bool> drained{false};
    impl().sessionManager()->callbackThread()->addTask([&] { drained = true; });
    EXPECT_TRUE(eventually([&] { return drained.load(); }, ovtest::kFarLimit));
    roundOver = true;
    for (auto& screen : screens)
      screen.join();
    EXPECT_FALSE(loggedInThenOut);
    EXPECT_TRUE(client->isLoggedIn());
    EXPECT_TRUE(client->isConnected());
    EXPECT_TRUE(db().isOpen());
    EXPECT_EQ(impl().sessionManager()->connectionCount(), connections + 1);
    EXPECT_TRUE(box->imSync().waitFor([&] { return box->imSync().isConnected(kUser); }));
  }
}

TEST_F(ChatClientTest, ALoginMakesAWorkFolderThatDoesNotExistYet) {
  client.reset();
  const std::string fresh = work.file("not/yet");
  configs = std::make_shared<QXChatConfigs>(resources.path(), fresh, kAppKey, 0);
  configs->privateConfigs->serverListUrl = server->serverListUrl();
  client = QXChatClient::create(configs);
  ASSERT_FALSE(fileExists(fresh));

  loggedIn();
  EXPECT_TRUE(db().isOpen());
  EXPECT_TRUE(fileExists(fresh + "/quillonDB/alice.db"));
  for (const std::string& dir : {work.file("not"), fresh, fresh + "/quillonDB"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
  ASSERT_TRUE(chat().importMessages({textMessage("4001", QXMessage::SUCCESS)}));
  ASSERT_NE(chat().getMessage("4001"), nullptr);
  // Received files have their folder under the new work folder too.
  EXPECT_TRUE(isDirectory(impl().pathUtil()->makeSubPath(kUser, "bob")));
}

// Counts the messages reported, from the callback thread.
class Arrivals : public QXChatManagerListener {
 public:
  void onReceiveMessages(const MessageList& messages) override { count += messages.size(); }
  std::atomic<size_t> count{0};
};

TEST_F(ChatClientTest, DestroyingAClientWhileMessagesArriveRunsNothingOnItsManagers) {
  // Bob, a second core client with a work folder of its own, keeps sending to
  // alice; alice's client goes while pages are still being received, stored
  // and reported (and comes back to a queue of offline messages).
  TempDir bobWork;
  auto bobConfigs = std::make_shared<QXChatConfigs>(resources.path(), bobWork.path(), kAppKey, 0);
  bobConfigs->privateConfigs->serverListUrl = server->serverListUrl();
  auto bob = QXChatClient::create(bobConfigs);
  ASSERT_EQ(bob->login("bob", "b0bpass")->code, 0);
  ASSERT_TRUE(eventually([&] { return bob->isConnected(); }));
  QXChatManager& bobChat = *bob->impl().chatManager();

  constexpr int kRounds = 12;
  constexpr int kPerRound = 30;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    if (!client) client = QXChatClient::create(configs);
    ASSERT_EQ(client->login(kUser, kPassword)->code, 0);
    Arrivals arrivals;
    chat().addListener(&arrivals);
    for (int i = 0; i < kPerRound; ++i)
      bobChat.sendMessage(QXMessage::createSendMessage(
          "bob", kUser, std::make_shared<QXTextMessageBody>("m" + std::to_string(i)),
          QXMessage::CHAT));
    EXPECT_TRUE(eventually([&] { return arrivals.count > 0; }));
    client.reset();  // the listener stays registered: teardown drops it
  }
  bob.reset();
}

}  // namespace
}  // namespace quillon::testing
