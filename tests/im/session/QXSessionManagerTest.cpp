#include "im/session/QXSessionManager.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "im/protocol/ChatClient.h"
#include "im/runtime/QXPathUtil.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXConfigManager.h"
#include "im/session/QXConnectionListener.h"
#include "im/storage/QXDatabase.h"
#include "platform/dispatch/Clock.h"
#include "tests/im/runtime/TempDir.h"
#include "tests/im/session/SessionFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/SandboxSuite.h"
#include "tools/sandbox/ImRestServer.h"
#include "tools/sandbox/ImSyncServer.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kKey = "orvanta#parenttest1";
constexpr const char* kUser = "ovp20001";
constexpr const char* kPassword = "ov20001im";
constexpr int kProvision = 3;
constexpr const char* kTokenPath = "/orvanta/parenttest1/token";
constexpr const char* kListPath = "/quillon/server.json";
constexpr const char* kWatchdogLine = "socket connect to server, but has no response more than 40s";

int64_t clockMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             dispatch::Clock::now().time_since_epoch())
      .count();
}

using ovtest::eventually;

int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Records the connection events with the thread they came on.
class Events : public QXConnectionListener {
 public:
  void onConnect() override { add(0); }
  void onDisconnect(std::shared_ptr<QXError> error) override { add(error->code); }
  void onPong() override { add(-1); }
  std::vector<int> codes() {
    std::lock_guard<std::mutex> lk(mu);
    return list;
  }
  // Connect (0) and disconnect codes in the order heard, pongs left out.
  std::vector<int> states() {
    std::vector<int> out;
    for (int c : codes())
      if (c != -1) out.push_back(c);
    return out;
  }
  bool has(int code) {
    return eventually([&] {
      auto c = codes();
      return std::find(c.begin(), c.end(), code) != c.end();
    });
  }
  std::mutex mu;
  std::vector<int> list;
  std::vector<std::thread::id> threads;

 private:
  void add(int code) {
    std::lock_guard<std::mutex> lk(mu);
    list.push_back(code);
    threads.push_back(std::this_thread::get_id());
  }
};

class QXSessionManagerTest : public ovtest::SandboxSuite<::testing::Test> {
 protected:
  void SetUp() override {
    SandboxSuite::SetUp();
    dispatch::Clock::useVirtual();
  }
  void TearDown() override {
    session.reset();
    manager.reset();
    database.reset();
    dispatch::Clock::useReal();
  }

  // A session over a fresh work folder. With `fixedSyncPort` the server list
  // is off and the messaging host is 127.0.0.1 on that port.
  void makeSession(const std::string& appKey = kKey, int fixedSyncPort = 0) {
    paths = std::make_shared<QXPathUtil>(work.path());
    database = std::make_shared<QXDatabase>(paths);
    database->open(kUser);
    configs = std::make_shared<QXChatConfigs>(resources.path(), work.path(), appKey, 0);
    configs->privateConfigs->serverListUrl = box->imRest().serverListUrl();
    if (fixedSyncPort != 0) {
      configs->privateConfigs->enableDnsConfig = 0;
      configs->privateConfigs->chatServer = "127.0.0.1";
      configs->privateConfigs->chatPort = fixedSyncPort;
      configs->privateConfigs->restServer =
          "127.0.0.1:" + std::to_string(box->imRest().port());
    }
    manager = std::make_shared<QXConfigManager>(database, paths);
    manager->init(configs);
    session = std::make_unique<QXSessionManager>(manager);
    session->addConnectionListener(&events);
  }

  std::shared_ptr<QXError> loginNow(const std::string& user = kUser,
                                    const std::string& password = kPassword) {
    return session->login(user, password, false);
  }

  void loggedIn() {
    makeSession();
    ASSERT_EQ(loginNow()->code, 0);
    ASSERT_TRUE(events.has(0));
  }

  size_t restRequests() const { return box->imRest().log().size(); }
  size_t tokenRequests() const { return box->imRest().log().count(kTokenPath); }

  // Waits until the back-off drew delay number `attempt` (0: the first after
  // a connect) and armed its run, so advancing the clock reaches it.
  void awaitDelay(int attempt) {
    ASSERT_TRUE(eventually([&] {
      return session->reconnectAttempts() == attempt && session->reconnectScheduled();
    })) << "attempts " << session->reconnectAttempts();
  }

  // The thread of the connect queue (waits behind a running receive step).
  std::thread::id connectThread() {
    std::promise<std::thread::id> id;
    session->connectQueue()->addTask([&] { id.set_value(std::this_thread::get_id()); });
    return id.get_future().get();
  }

  // The server breaks off its answer to a ping and closes the connection.
  void dropConnection() {
    box->imSync().setFault(sandbox::ImFault::kCloseMidFrame);
    session->sendPing();
    ASSERT_TRUE(events.has(303)) << ::testing::PrintToString(events.codes());
  }

  // The connection drops while the token the session holds has expired; the
  // back-off's first reconnect is then refused at its Provision (reason 11).
  void reconnectWithAnExpiredToken() {
    box->imRest().model().expireTokens();
    dropConnection();
    awaitDelay(0);
    dispatch::Clock::advance(9s);
    ASSERT_TRUE(events.has(202)) << ::testing::PrintToString(events.codes());
  }

  TempDir work;
  TempDir resources;
  std::shared_ptr<QXPathUtil> paths;
  std::shared_ptr<QXDatabase> database;
  std::shared_ptr<QXChatConfigs> configs;
  std::shared_ptr<QXConfigManager> manager;
  Events events;
  std::unique_ptr<QXSessionManager> session;
};

// The listeners hear a connection the server accepted as signed in, also
// while the login call has not woken yet: what they start at once (the first
// sync, whose group messages look their group up) may use every signed-in
// operation.
TEST_F(QXSessionManagerTest, ListenersHearTheAcceptedConnectionAsSignedIn) {
  makeSession();
  struct StateAtConnect : QXConnectionListener {
    explicit StateAtConnect(QXSessionManager& s) : session(s) {}
    void onConnect() override {
      int expected = -1;
      state.compare_exchange_strong(expected, session.loginState());
    }
    void onDisconnect(std::shared_ptr<QXError>) override {}
    void onPong() override {}
    QXSessionManager& session;
    std::atomic<int> state{-1};
  } heard(*session);
  ConnectionListening listening(*session, heard);
  ASSERT_EQ(loginNow()->code, 0);
  ASSERT_TRUE(eventually([&] { return heard.state.load() != -1; }));
  EXPECT_EQ(heard.state.load(), QXSessionManager::LOGGED_IN);
}

TEST_F(QXSessionManagerTest, LoginConnectsWithTheTokenAndRepeatsAreAnsweredAtOnce) {
  makeSession();
  ASSERT_EQ(loginNow()->code, 0);
  EXPECT_EQ(session->loginState(), 2);
  EXPECT_EQ(session->connectState(), 2);
  ASSERT_TRUE(events.has(0));

  const auto frames = box->imSync().received(kProvision);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().jid, std::string(kKey) + "_" + kUser + "@im.orvanta.test/mobile");
  EXPECT_EQ(frames.back().auth, "$t$" + manager->loginInfo().token());
  EXPECT_FALSE(manager->loginInfo().token().empty());
  EXPECT_EQ(frames.back().deviceId, 0u);

  // The same user again: 0 with no request and no new connection; another
  // user: 200.
  const size_t requests = restRequests();
  const int accepted = box->imSync().acceptedCount();
  EXPECT_EQ(loginNow()->code, 0);
  EXPECT_EQ(loginNow("someoneelse")->code, 200);
  EXPECT_EQ(restRequests(), requests);
  EXPECT_EQ(box->imSync().acceptedCount(), accepted);

  // Login statistics reach the server.
  session->setPresence(1234);
  ASSERT_TRUE(eventually([&] { return !box->imSync().statistics().empty(); }));
  const auto stat = box->imSync().statistics().back();
  EXPECT_EQ(stat.user, kUser);
  EXPECT_EQ(stat.operation, 0);
  EXPECT_EQ(stat.chatTime, 1234u);

  // Listeners run on the callback thread, never on the caller's.
  {
    std::lock_guard<std::mutex> lk(events.mu);
    for (auto id : events.threads) EXPECT_NE(id, std::this_thread::get_id());
  }

  session->logout();
  EXPECT_EQ(session->loginState(), 0);
  EXPECT_TRUE(eventually([&] { return !box->imSync().isConnected(kUser); }));
}

// The login state a listener finds when the connection is reported.
class StateAtConnect : public QXConnectionListener {
 public:
  explicit StateAtConnect(const QXSessionManager& session) : session_(session) {}
  void onConnect() override { seen = session_.loginState(); }
  void onDisconnect(std::shared_ptr<QXError>) override {}
  void onPong() override {}
  std::atomic<int> seen{-1};

 private:
  const QXSessionManager& session_;
};

// A login counts as logged in once the server confirms the connection, not
// only when the login call returns: the first sync's messages come right
// behind the confirmation, and storing a group's messages asks the group
// manager, which answers only a logged-in session.
TEST_F(QXSessionManagerTest, ALoginIsLoggedInByTheTimeItsConnectionIsReported) {
  makeSession();
  StateAtConnect state(*session);
  ConnectionListening listening(*session, state);
  ASSERT_EQ(loginNow()->code, 0);
  ASSERT_TRUE(eventually([&] { return state.seen.load() != -1; }));
  EXPECT_EQ(state.seen.load(), 2);
}

TEST_F(QXSessionManagerTest, PreChecksFailBeforeAnythingIsSent) {
  struct Case {
    const char* appKey;
    const char* user;
    const char* password;
    int code;
  } cases[] = {
      {"#app", kUser, kPassword, 100},
      {"noHash", kUser, kPassword, 100},
      {"#org#app", kUser, "", 102},  // a "#" after the first character passes
      {kKey, "a b", kPassword, 101},
      {kKey, "", kPassword, 101},
      {kKey, kUser, "", 102},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    makeSession(c.appKey);
    const size_t requests = restRequests();
    const int accepted = box->imSync().acceptedCount();
    EXPECT_EQ(session->login(c.user, c.password, false)->code, c.code);
    EXPECT_EQ(session->loginState(), 0);
    EXPECT_EQ(restRequests(), requests);
    EXPECT_EQ(box->imSync().acceptedCount(), accepted);
  }
}

TEST_F(QXSessionManagerTest, RefusedHostFailsLoginAt300ButAutoLoginStaysLoggedIn) {
  makeSession(kKey, closedPort());
  EXPECT_EQ(loginNow()->code, 300);
  EXPECT_EQ(session->loginState(), 0);

  // Auto-login keeps state 2 and the reconnect machinery takes over.
  EXPECT_EQ(session->autoLogin(kUser, kPassword)->code, 0);
  EXPECT_EQ(session->loginState(), 2);
  ASSERT_TRUE(events.has(300));
}

TEST_F(QXSessionManagerTest, SilentServerTimesOutAt42SecondsAndLeavesNoSocket) {
  makeSession();
  box->imSync().setSilent(true);
  auto result = std::async(std::launch::async, [&] { return loginNow()->code; });
  ASSERT_TRUE(eventually([&] { return box->imSync().connectionCount() == 1; }));
  ASSERT_TRUE(eventually([&] { return session->isReceiving(); }));
  dispatch::Clock::advance(41999ms);
  EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout);
  dispatch::Clock::advance(1ms);
  EXPECT_EQ(result.get(), 301);
  EXPECT_EQ(session->loginState(), 0);
  EXPECT_TRUE(eventually([&] { return session->connectState() == 0 && !session->isReceiving(); }));
  // Once the server reads again it sees the closed socket.
  box->imSync().setSilent(false);
  EXPECT_TRUE(eventually([&] { return box->imSync().connectionCount() == 0; }));
}

TEST_F(QXSessionManagerTest, RefusedProvisionGives202) {
  makeSession();
  box->imSync().setProvisionReply({2, "bad token", {}, 0});
  EXPECT_EQ(loginNow()->code, 202);
  EXPECT_EQ(session->loginState(), 0);
}

TEST_F(QXSessionManagerTest, DroppedConnectionIsReportedAndRetriedAfterTheBackOff) {
  loggedIn();
  const int accepted = box->imSync().acceptedCount();
  dropConnection();
  EXPECT_TRUE(eventually([&] { return session->connectState() == 0; }));
  awaitDelay(0);
  dispatch::Clock::advance(4999ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(box->imSync().acceptedCount(), accepted);
  dispatch::Clock::advance(4001ms);
  EXPECT_TRUE(eventually([&] { return box->imSync().acceptedCount() == accepted + 1; }));
  EXPECT_TRUE(eventually([&] { return session->connectState() == 2; }));
  EXPECT_EQ(session->reconnectAttempts(), -1);  // a connect resets the back-off
}

TEST_F(QXSessionManagerTest, EveryDisconnectReasonHasItsAnswerAndItsSequel) {
  const std::string streamClosed = "ConnStreamClosed, just reconnect after random time";
  const std::string dnsError = "dns error, reconnect using different IP";
  const struct Row {
    int reason;
    std::string line;  // "" : "disconnecte reason: " + the reason
    int code;
    bool renewServer;
  } rows[] = {
      {1, "network issue, just reconnect after random time", 303, false},
      {2, streamClosed, 303, false},
      {3, streamClosed, 303, false},
      {4, dnsError, 300, true},
      {5, dnsError, 300, true},
      {6, dnsError, 300, true},
      {7, "", 300, false},
      {8, "ConnAuthenticationFailed", 202, false},
      {9, "", 300, false},
      {10, "", 300, false},
      {11, "ConnAuthenticationFailed", 202, false},
      {12, "ConnUserRemoved", 207, false},
      {13, "ConnUserLoginAnotherDevice", 206, false},
      {42, "", 300, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    const auto answer = QXSessionManager::answerFor(r.reason);
    EXPECT_EQ(std::string(answer.logLine), r.line);
    EXPECT_EQ(answer.code, r.code);
    EXPECT_EQ(answer.renewServer, r.renewServer);
  }

  // What a logged-in session does on each: the listeners hear the code; 12
  // and 13 log out for good, the others reconnect after the back-off (with
  // the next messaging host, or with a new token for 202).
  loggedIn();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    {
      std::lock_guard<std::mutex> lk(events.mu);
      events.list.clear();
      events.threads.clear();
    }
    LogLines lines;
    const size_t tokens = tokenRequests();
    const int accepted = box->imSync().acceptedCount();
    session->connectQueue()->addTask([this, reason = r.reason] { session->onDisConnect(reason); });
    ASSERT_TRUE(events.has(r.code)) << ::testing::PrintToString(events.codes());
    EXPECT_EQ(events.states().front(), r.code);
    EXPECT_EQ(lines.count(r.line.empty() ? "disconnecte reason: " + std::to_string(r.reason)
                                         : r.line),
              1);
    if (r.code == 206 || r.code == 207) {
      ASSERT_TRUE(eventually([&] { return session->loginState() == 0; }));
      EXPECT_FALSE(session->reconnectScheduled());
      dispatch::Clock::advance(60s);
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(box->imSync().acceptedCount(), accepted);
      ASSERT_EQ(loginNow()->code, 0);
      ASSERT_TRUE(events.has(0));  // heard before the next row listens
      continue;
    }
    awaitDelay(0);
    EXPECT_EQ(session->loginState(), 2);
    EXPECT_EQ(tokenRequests() - tokens, r.code == 202 ? 1u : 0u);
    EXPECT_EQ(lines.count("setServer: ") > 0, r.renewServer);
    dispatch::Clock::advance(10s);
    ASSERT_TRUE(eventually([&] { return session->connectState() == 2; }));
    EXPECT_EQ(box->imSync().acceptedCount(), accepted + 1);
    ASSERT_TRUE(events.has(0));  // the reconnect is heard before the next row listens
  }
}

TEST_F(QXSessionManagerTest, LoginElsewhereNotifiesThenRunsTheForcedLogout) {
  loggedIn();
  std::vector<int> heardBeforeHook;
  std::atomic<bool> hooked{false};
  session->setForcedLogoutHook([&] {
    heardBeforeHook = events.codes();
    session->logout();
    hooked = true;
  });
  const int accepted = box->imSync().acceptedCount();
  box->imSync().deliverStatistic(kUser, 2);
  ASSERT_TRUE(eventually([&] { return hooked.load(); }));
  ASSERT_FALSE(heardBeforeHook.empty());
  EXPECT_EQ(heardBeforeHook.back(), 206);
  EXPECT_EQ(session->loginState(), 0);
  dispatch::Clock::advance(60s);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(box->imSync().acceptedCount(), accepted);
}

TEST_F(QXSessionManagerTest, RejectedTokenIsRenewedBeforeTheReconnect) {
  loggedIn();
  const std::string oldToken = manager->loginInfo().token();
  const size_t fetched = tokenRequests();
  reconnectWithAnExpiredToken();

  // The new token is fetched before the next delay is drawn, and the
  // protocol client already carries it.
  awaitDelay(1);
  EXPECT_EQ(tokenRequests(), fetched + 1);
  const std::string newToken = manager->loginInfo().token();
  EXPECT_NE(newToken, oldToken);
  const size_t provisions = box->imSync().received(kProvision).size();
  dispatch::Clock::advance(9s);
  ASSERT_TRUE(eventually([&] { return session->connectState() == 2; }));
  const auto frames = box->imSync().received(kProvision);
  ASSERT_EQ(frames.size(), provisions + 1);
  EXPECT_EQ(frames.back().auth, "$t$" + newToken);
  EXPECT_EQ(session->loginState(), 2);

  // Every code in posting order, all on the one callback thread.
  ASSERT_TRUE(eventually([&] { return events.states().size() == 4; }));
  EXPECT_EQ(events.states(), (std::vector<int>{0, 303, 202, 0}));
  const auto queueThread = connectThread();
  std::lock_guard<std::mutex> lk(events.mu);
  for (auto id : events.threads) {
    EXPECT_EQ(id, events.threads.front());
    EXPECT_NE(id, queueThread);
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST_F(QXSessionManagerTest, RefusedTokenRefreshNotifiesAndLogsOut) {
  loggedIn();
  box->imRest().script(
      kTokenPath, sandbox::ScriptedReply::json(R"({"error":"invalid_grant"})", 400), true);
  LogLines lines;
  const int accepted = box->imSync().acceptedCount();
  reconnectWithAnExpiredToken();
  // Without a hook the forced logout is the session's own logout.
  ASSERT_TRUE(eventually([&] { return session->loginState() == 0; }));
  EXPECT_EQ(lines.count("Fetch token failed, force logout: 202"), 1);
  ASSERT_TRUE(eventually([&] { return events.states().size() == 4; }));
  EXPECT_EQ(events.states(), (std::vector<int>{0, 303, 202, 202}));
  EXPECT_FALSE(session->reconnectScheduled());
  dispatch::Clock::advance(60s);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(box->imSync().acceptedCount(), accepted + 1);  // only the refused reconnect
}

TEST_F(QXSessionManagerTest, UnknownHostMovesToTheNextHostThenDownloadsTheListAgain) {
  makeSession();
  // Two messaging hosts whose port no resolver takes (host not found), in
  // whatever order the list is shuffled; the list downloaded after the last
  // one names the sandbox's sync server.
  const std::string rest =
      R"({"protocol":"http","ip":"127.0.0.1:)" + std::to_string(box->imRest().port()) + R"("})";
  const std::string validBefore = std::to_string(dispatch::Clock::wallMillis() / 1000 + 86400);
  box->imRest().script(
      kListPath,
      sandbox::ScriptedReply::json(
          R"({"deploy_name":"sandbox","file_version":"1","valid_before":")" + validBefore +
          R"(","resolver":{"hosts":[)" + rest + R"(]},"rest":{"hosts":[)" + rest +
          R"(]},"msync-im":{"hosts":[{"protocol":"tcp","ip":"127.0.0.2","port":"-2"},)"
          R"({"protocol":"tcp","ip":"127.0.0.3","port":"-2"}]}})"));
  LogLines lines;

  EXPECT_EQ(session->autoLogin(kUser, kPassword)->code, 0);
  EXPECT_EQ(session->loginState(), 2);
  ASSERT_TRUE(events.has(300));
  EXPECT_EQ(lines.count("dns error, reconnect using different IP"), 1);
  awaitDelay(0);
  // The first reconnect goes to the other host of the list.
  EXPECT_EQ(lines.count("setServer: 127.0.0.2"), 1);
  EXPECT_EQ(lines.count("setServer: 127.0.0.3"), 1);
  EXPECT_EQ(box->imRest().log().count(kListPath), 1u);

  dispatch::Clock::advance(9s);
  awaitDelay(1);
  EXPECT_EQ(box->imRest().log().count(kListPath), 2u);
  EXPECT_EQ(lines.count("setServer: 127.0.0.1"), 1);
  dispatch::Clock::advance(9s);
  ASSERT_TRUE(eventually([&] { return session->connectState() == 2; }));
  EXPECT_TRUE(box->imSync().isConnected(kUser));
  ASSERT_TRUE(eventually([&] { return events.states().size() == 3; }));
  EXPECT_EQ(events.states(), (std::vector<int>{300, 300, 0}));
  EXPECT_EQ(session->reconnectAttempts(), -1);
}

TEST_F(QXSessionManagerTest, RedirectKeepsTheListAndTheWatchdogReconnectsAnUnansweredSocket) {
  loggedIn();
  sandbox::ImSyncServer second;
  ASSERT_TRUE(second.start());
  second.setSilent(true);
  QXDNSManager::QXHost listed;
  ASSERT_EQ(manager->dnsManager()->getHost(QXDNSManager::MSYNC_IM, listed)->code, 0);
  const size_t lists = box->imRest().log().count(kListPath);
  const int accepted = box->imSync().acceptedCount();
  LogLines lines;
  // The login's loop records its start once its first receive step ends,
  // which can be after the login returned: it must not read the clock moved
  // below and pass for the new connection's loop.
  ASSERT_TRUE(eventually([&] { return session->receiveStartMillis() == clockMillis(); }));

  // The server answers a ping with a redirect to the second server, which
  // accepts the socket and never answers.
  dispatch::Clock::advance(1ms);  // the new connection's loop starts at a new time
  const int64_t redirectedAt = clockMillis();
  box->imSync().scriptUnreadStatus(5, {{"127.0.0.1", second.port()}});
  session->sendPing();
  ASSERT_TRUE(eventually([&] { return second.acceptedCount() == 1; }));
  ASSERT_TRUE(eventually([&] { return session->receiveStartMillis() == redirectedAt; }));
  EXPECT_EQ(session->connectState(), 1);
  EXPECT_EQ(session->loginState(), 2);

  // The watchdog: still waiting at 42,000 ms (one real-time receive step is
  // let pass), reconnecting after 42,001.
  dispatch::Clock::advance(42000ms);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(lines.count(kWatchdogLine), 0);
  EXPECT_FALSE(session->reconnectScheduled());
  dispatch::Clock::advance(1ms);
  awaitDelay(0);
  EXPECT_EQ(lines.count(kWatchdogLine), 1);

  // The reconnect goes to the redirected host again; the list is as it was.
  dispatch::Clock::advance(9s);
  EXPECT_TRUE(eventually([&] { return second.acceptedCount() == 2; }));
  EXPECT_EQ(box->imSync().acceptedCount(), accepted);
  QXDNSManager::QXHost after;
  ASSERT_EQ(manager->dnsManager()->getHost(QXDNSManager::MSYNC_IM, after)->code, 0);
  EXPECT_EQ(after.ip, listed.ip);
  EXPECT_EQ(after.port, listed.port);
  EXPECT_EQ(box->imRest().log().count(kListPath), lists);
  session->logout();
}

TEST_F(QXSessionManagerTest, RedirectAtTheProvisionOfAReconnectIsFollowed) {
  loggedIn();
  sandbox::ImSyncServer second;
  ASSERT_TRUE(second.start());
  box->imSync().setProvisionReply({5, "moved", {{"127.0.0.1", second.port()}}, 0});
  dropConnection();
  awaitDelay(0);
  dispatch::Clock::advance(9s);
  ASSERT_TRUE(eventually([&] { return second.isConnected(kUser); }));
  ASSERT_TRUE(eventually([&] { return session->connectState() == 2; }));
  ASSERT_TRUE(eventually([&] { return events.states().size() == 3; }));
  EXPECT_EQ(events.states(), (std::vector<int>{0, 303, 0}));
}

TEST_F(QXSessionManagerTest, ConnectFinishingAfterALogoutClosesAgain) {
  loggedIn();
  const int accepted = box->imSync().acceptedCount();
  LogLines lines;
  // Hold the connect queue while a reconnect is posted and the user logs out.
  std::promise<void> entered, release;
  session->connectQueue()->addTask([&] {
    entered.set_value();
    release.get_future().wait();
  });
  entered.get_future().wait();
  session->reconnect();
  session->logout();
  EXPECT_EQ(session->loginState(), 0);
  release.set_value();

  ASSERT_TRUE(eventually([&] { return lines.count("Calling connect result: 1") == 1; }));
  EXPECT_TRUE(eventually([&] { return box->imSync().acceptedCount() == accepted + 1; }));
  EXPECT_TRUE(eventually([&] { return box->imSync().connectionCount() == 0; }));
  connectThread();  // every posted task has run
  EXPECT_EQ(lines.count("start startReceive()"), 0);
  EXPECT_FALSE(session->isReceiving());
  EXPECT_EQ(session->connectState(), 0);
}

TEST_F(QXSessionManagerTest, LogoutDuringTheLoginWaitReturnsAfterTheLogin) {
  makeSession();
  box->imSync().setSilent(true);
  LogLines lines;
  auto login = std::async(std::launch::async, [&] { return loginNow()->code; });
  ASSERT_TRUE(eventually([&] { return session->isReceiving(); }));
  auto logout = std::async(std::launch::async, [&] { session->logout(); });
  // The logout holds until the login's wait ends; it then finds no user
  // logged in. (The login thread's own code after its return may run after
  // the logout returns, so only the session's order is checked.)
  EXPECT_EQ(logout.wait_for(100ms), std::future_status::timeout);
  dispatch::Clock::advance(42000ms);
  EXPECT_EQ(login.get(), 301);  // not cancelled by the logout
  logout.get();
  EXPECT_EQ(lines.count("logout, user not login"), 1);
  box->imSync().setSilent(false);
}

TEST_F(QXSessionManagerTest, BackOffDelaysGrowWithTheAttempts) {
  makeSession();
  struct Range {
    int first, last, low, high;
  } table[] = {{1, 4, 5, 9}, {5, 9, 5, 14}, {10, 12, 15, 29}};
  for (const auto& r : table) {
    for (int attempt = r.first; attempt <= r.last; ++attempt) {
      const int64_t ms = session->getDelayedTime();
      EXPECT_GE(ms, r.low * 1000) << attempt;
      EXPECT_LE(ms, r.high * 1000) << attempt;
      EXPECT_EQ(ms % 1000, 0);
    }
  }
}

TEST_F(QXSessionManagerTest, NetworkLossNotifiesAndItsReturnReconnectsAtOnce) {
  loggedIn();
  const int accepted = box->imSync().acceptedCount();
  session->onNetworkChanged(3);  // another network while connected: nothing
  session->onNetworkChanged(0);
  ASSERT_TRUE(events.has(2));
  EXPECT_TRUE(eventually([&] { return box->imSync().connectionCount() == 0; }));
  EXPECT_EQ(box->imSync().acceptedCount(), accepted);
  session->onNetworkChanged(2);
  EXPECT_TRUE(eventually([&] { return box->imSync().acceptedCount() == accepted + 1; }));
  EXPECT_TRUE(eventually([&] { return session->connectState() == 2; }));
}

TEST_F(QXSessionManagerTest, ALossHeardAfterTheNetworkWentOffDoesNotReconnectUntilItReturns) {
  loggedIn();
  session->onNetworkChanged(0);
  ASSERT_TRUE(eventually([&] { return box->imSync().connectionCount() == 0; }));
  const int accepted = box->imSync().acceptedCount();
  // The receive loop reports the server's loss after the network went off:
  // old news of a connection gone already, which arms no reconnect.
  LogLines lines;
  session->connectQueue()->addTask([this] { session->onDisConnect(1); });
  ASSERT_TRUE(eventually([&] { return lines.count("reported already") == 1; }));
  EXPECT_FALSE(session->reconnectScheduled());
  dispatch::Clock::advance(60s);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(box->imSync().acceptedCount(), accepted);
  EXPECT_EQ(session->connectState(), 0);
  session->onNetworkChanged(1);
  EXPECT_TRUE(eventually([&] { return session->connectState() == 2; }));
  EXPECT_EQ(box->imSync().acceptedCount(), accepted + 1);
}

TEST_F(QXSessionManagerTest, LogoutAndReconnectWhileLoggedOutDoNothing) {
  makeSession();
  const int accepted = box->imSync().acceptedCount();
  LogLines lines;
  session->logout();
  session->reconnect();
  EXPECT_EQ(lines.count("logout, user not login"), 1);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(box->imSync().acceptedCount(), accepted);
}

TEST_F(QXSessionManagerTest, RegistrationResults) {
  makeSession(kKey, box->imSync().port());
  struct Case {
    const char* user;
    const char* password;
    int code;
  } cases[] = {
      {"NewParent ", "pw", 0},  // normalised to "newparent"
      {"newparent", "pw", 203},
      {"other", "", 205},
      {"a b", "pw", 101},
  };
  for (const auto& c : cases)
    EXPECT_EQ(session->createAccount(c.user, c.password)->code, c.code) << c.user;
  // An app the server does not know answers with an error the table lacks.
  makeSession("org#unknown", box->imSync().port());
  EXPECT_EQ(session->createAccount("someone", "pw")->code, 208);
}

}  // namespace
}  // namespace quillon::testing
