// The client entry object against the sandbox's IM servers, on the virtual
// clock: set-up, the account checks, login, auto-login, logout, the device
// token and its retries, the ping timer, background and foreground, and a
// login elsewhere.

#include "im/client/QXClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "im/chatclient/QXChatClient.h"
#include "im/runtime/QXError.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManagerInterface.h"
#include "im/session/QXChatManagerListener.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Reachability.h"
#include "platform/uikit/Application.h"
#include "tests/im/client/ClientSandboxFixture.h"
#include "tests/support/Eventually.h"

namespace qxtest {
namespace {

using namespace std::chrono_literals;

using ClientTest = ClientSandboxTest;

// The refused keys hold no '#' or two of them, and each refusal leaves the client as if set-up had
// not been tried: no options, no core client.
TEST_F(ClientTest, SetUpRefusesMalformedKeysAndKeepsNothing) {
  for (const char* key : {"", "a", "a#b#c"}) {
    EXPECT_EQ(code(client->initializeSDKWithOptions(makeOptions(key))), 100) << key;
    EXPECT_EQ(client->options(), nullptr);
    EXPECT_EQ(client->chatClient(), nullptr);
  }
  // Null options give the same code as a malformed key, so a caller has one error to handle for
  // both.
  EXPECT_EQ(code(client->initializeSDKWithOptions(nullptr)), 100);
  // Without a set-up the account calls answer 1 and the accessors answer empty. The request log at
  // the end shows that none of these calls got as far as the server.
  EXPECT_EQ(code(client->loginWithUsername(kUser, kPassword)), 1);
  EXPECT_EQ(code(client->registerWithUsername(kUser, kPassword)), 1);
  EXPECT_EQ(code(client->logout(false)), 1);
  EXPECT_EQ(client->groupManager(), nullptr);
  EXPECT_FALSE(client->getUserToken(false));
  EXPECT_EQ(box->imRest().log().size(), 0u);
}

TEST_F(ClientTest, SetUpCopiesTheOptionsIntoTheCore) {
  auto options = makeOptions();
  options->setIsAutoAcceptFriendInvitation(true);
  options->setEnableDnsConfig(false);
  options->setChatServer("chat.example");
  options->setChatPort(5222);
  ASSERT_FALSE(client->initializeSDKWithOptions(options));
  auto configs = client->chatClient()->getChatConfigs();
  // The options and the core share one configuration object. That is why the setters called
  // further down show through configs without another set-up.
  EXPECT_EQ(options->clientConfigs(), configs);
  EXPECT_EQ(configs->appKey, kAppKey);
  EXPECT_EQ(configs->workPath, home + "/work");
  EXPECT_EQ(configs->sdkVersion, "3.1.3");
  EXPECT_EQ(configs->osType, 0);
  EXPECT_TRUE(configs->isAutoAcceptFriendInvitation);
  // This is the starting value for the live change below; without it, the later check for true
  // would not prove that the setter did anything.
  EXPECT_TRUE(configs->sortMessageByServerTime == false);
  // The boolean option arrives in the private configuration as an integer, so false is compared
  // with 0.
  EXPECT_EQ(configs->privateConfigs->enableDnsConfig, 0);
  EXPECT_EQ(configs->privateConfigs->chatServer, "chat.example");
  EXPECT_EQ(configs->privateConfigs->chatPort, 5222);
  EXPECT_EQ(configs->privateConfigs->serverListUrl, box->imRest().serverListUrl());
  // Live flags reach the running core from now on.
  options->setSortMessageByServerTime(true);
  options->setIsDeleteMessagesWhenExitGroup(false);
  EXPECT_TRUE(configs->sortMessageByServerTime);
  EXPECT_FALSE(configs->isDeleteMessagesWhenExitGroup);
}

// The order is name (101), password (102), network (2), and the first failure wins. The second row
// breaks the three rules at once and still expects 101, which fixes the name check as the first.
TEST_F(ClientTest, AccountChecksRunInOrderAndNoNetworkNeverReachesTheCore) {
  setUp();
  struct Case {
    const char* name;
    const char* password;
    bool network;
    int32_t code;
  };
  // Names and passwords made only of spaces, tabs or newlines count as blank, so " \n" is refused
  // just like "".
  const Case cases[] = {
      {" \n", kPassword, true, 101},
      {"", "", false, 101},
      {kUser, " \t", true, 102},
      {kUser, " ", false, 102},  // a blank password is refused before the network check
      {kUser, kPassword, false, 2},
  };
  for (const auto& c : cases) {
    // Reachability is shared by the whole process, so each row sets it explicitly and does not
    // inherit the state of the row before.
    svc::Reachability::shared().setStatus(c.network ? svc::ReachabilityStatus::ViaWiFi
                                                    : svc::ReachabilityStatus::NotReachable);
    EXPECT_EQ(code(client->loginWithUsername(c.name, c.password)), c.code) << c.name;
    EXPECT_EQ(code(client->registerWithUsername(c.name, c.password)), c.code) << c.name;
  }
  EXPECT_EQ(box->imRest().log().size(), 0u);
  EXPECT_EQ(client->currentUsername(), "");
}

TEST_F(ClientTest, LoginTrimsTheNameAndKeepsThePasswordInTheKeychain) {
  setUp();
  // The spaces around the name are dropped before it is used, so both the current user and the
  // stored default read "alice".
  ASSERT_FALSE(client->loginWithUsername(" alice ", kPassword));
  EXPECT_TRUE(client->isLoggedIn());
  EXPECT_EQ(client->currentUsername(), "alice");
  EXPECT_EQ(defaultsText(kQXUsernameKey), "alice");
  EXPECT_TRUE(ns::UserDefaults::standard()->objectForKey(kQXPasswordKey).isNil());
  EXPECT_EQ(QXOptions::storedPassword(), kPassword);
  // The defaults are written out first, because the test reads the file on disk and not the values
  // in memory.
  ns::UserDefaults::standard()->synchronize();
  std::ifstream file(ns::AppHome::root() + "/Library/Preferences/standard.defaults",
                     std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  // Finding the name proves that the file was really read and holds this login. Without it, the
  // search for the password below would also succeed on a missing or empty file.
  EXPECT_NE(bytes.str().find("alice"), std::string::npos);
  EXPECT_EQ(bytes.str().find(kPassword), std::string::npos);
  EXPECT_TRUE(client->getUserToken(false).has_value());

  // The same user again is no error; another user is the core's 200 and
  // changes nothing.
  EXPECT_FALSE(client->loginWithUsername(kUser, kPassword));
  // The password check is not what stops bob: a login is already active, so the call ends with 200
  // and alice's session and stored name remain.
  EXPECT_EQ(code(client->loginWithUsername("bob", "b0bpass")), 200);
  EXPECT_EQ(client->currentUsername(), "alice");
  EXPECT_EQ(defaultsText(kQXUsernameKey), "alice");
}

TEST_F(ClientTest, SetUpLogsInWithTheStoredLogin) {
  // The login has to be stored, and the delegate added, before set-up, since set-up itself starts
  // the automatic login and reports its result.
  QXOptions::storeLogin(kUser, kPassword);
  auto early = std::make_shared<Recorder>();
  client->addDelegate(early, nullptr);
  setUp();
  EXPECT_EQ(client->currentUsername(), kUser);
  EXPECT_TRUE(client->isAutoLogin());
  // The outcome arrives through the main queue, so the test keeps running that queue until some
  // call starts with "autoLogin", whatever code follows it.
  ASSERT_TRUE(mainUntil([&] {
    for (const auto& c : early->calls())
      if (c.rfind("autoLogin", 0) == 0) return true;
    return false;
  }));
  // Told once that it succeeded (the connection's state 0 may come either side).
  const auto calls = early->calls();
  // The wait above accepts any result code, while this count demands the exact text "autoLogin 0"
  // once, so a failure or a repeated notice is caught here.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "autoLogin 0"), 1)
      << ::testing::PrintToString(calls);
  EXPECT_TRUE(client->isLoggedIn());
}

TEST_F(ClientTest, AStoredNameWithoutPasswordTurnsAutoLoginOff) {
  // The name and the flag are written straight into the defaults, without storeLogin, which leaves
  // a stored user with no password.
  ns::UserDefaults::standard()->setString(kUser, kQXUsernameKey);
  ns::UserDefaults::standard()->setBool(true, kQXAutoLoginKey);
  auto early = std::make_shared<Recorder>();
  client->addDelegate(early, nullptr);
  setUp();
  pumpMain();
  // The delegate hears 205 and nothing else. The stored name is then gone and the flag is off in
  // both the defaults and the live options, so the next set-up does not try again.
  EXPECT_EQ(early->calls(), std::vector<std::string>{"autoLogin 205"});
  EXPECT_TRUE(ns::UserDefaults::standard()->objectForKey(kQXUsernameKey).isNil());
  EXPECT_FALSE(ns::UserDefaults::standard()->boolForKey(kQXAutoLoginKey));
  EXPECT_FALSE(client->options()->isAutoLogin());
  EXPECT_EQ(client->currentUsername(), "");
  EXPECT_EQ(box->imRest().log().size(), 0u);
}

TEST_F(ClientTest, LogoutWithARefusedUnbindStaysLoggedIn) {
  loggedIn();
  // The fault makes requests to the user's path fail with 500, which is the path the unbinding
  // logout depends on.
  box->imRest().setFault(kUserPath, sandbox::Fault{.status = 500});
  auto refused = client->logout(true);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->code, 0);
  // A failed unbind ends the logout before any local state is cleared: the user, the session and
  // the stored password are all still there for another try.
  EXPECT_TRUE(client->isLoggedIn());
  EXPECT_EQ(client->currentUsername(), kUser);
  EXPECT_EQ(QXOptions::storedPassword(), kPassword);

  // The fault is still in place, so this success shows that a logout without unbinding does not
  // depend on that request.
  EXPECT_FALSE(client->logout(false));
  EXPECT_FALSE(client->isLoggedIn());
  EXPECT_EQ(client->currentUsername(), "");
  EXPECT_FALSE(client->isAutoLogin());
  EXPECT_EQ(QXOptions::storedPassword(), "");
  EXPECT_TRUE(ns::UserDefaults::standard()->objectForKey(kQXUsernameKey).isNil());
}

TEST_F(ClientTest, ATokenHandedOverBeforeLoginIsBoundByTheLogin) {
  setUp();
  // The 201 only says that nobody is logged in. The token is kept all the same, as lowercase hex
  // with two digits for each byte: 0a, bc, ff gives "0abcff".
  EXPECT_EQ(code(client->bindDeviceToken(std::string("\x0a\xbc\xff", 3))), 201);
  EXPECT_EQ(defaultsText(kQXDeviceTokenKey), "0abcff");
  EXPECT_EQ(defaultsText(kQXRegistedDeviceTokenKey), "0abcff");
  EXPECT_EQ(requests(kDevicesPath), 1u);
  // Being logged out is not treated as a failed binding, so no retry is scheduled; the login does
  // the binding later.
  EXPECT_FALSE(client->pendingRebindSeconds());
  // The same token again reports nothing.
  EXPECT_EQ(code(client->bindDeviceToken(std::string("\x0a\xbc\xff", 3))), 201);
  EXPECT_EQ(requests(kDevicesPath), 1u);

  ASSERT_FALSE(client->loginWithUsername(kUser, kPassword));
  // The login sends the token kept earlier, together with the certificate name, in its request to
  // the user's path.
  const auto put = box->imRest().log().last(kUserPath);
  ASSERT_TRUE(put);
  EXPECT_NE(put->body.find(R"("device_token":"0abcff")"), std::string::npos);
  EXPECT_NE(put->body.find(R"("notifier_name":"cert")"), std::string::npos);
  // Bound: a second hand-over sends nothing more.
  const size_t before = box->imRest().log().size();
  // The whole log is compared here, not just one path, so a repeated token must cause no request
  // of any kind.
  EXPECT_FALSE(client->bindDeviceToken(std::string("\x0a\xbc\xff", 3)));
  EXPECT_EQ(box->imRest().log().size(), before);
}

TEST_F(ClientTest, RebindDelaysGrowAndASuccessResetsThem) {
  struct Case {
    uint64_t retries;
    uint32_t r;
    int64_t seconds;
  };
  // The rows fix the ranges and their wrap. With no retries the delay is 1 + r % 6, so 5 gives 6
  // and 6 gives 1 again. With one it is 6 + r % 55, and from two on 60 + r % 541. The largest r
  // leaves 214, so that delay is 274 seconds.
  for (const auto& c : {Case{0, 0, 1}, Case{0, 5, 6}, Case{0, 6, 1}, Case{1, 0, 6},
                        Case{1, 54, 60}, Case{1, 55, 6}, Case{2, 540, 600}, Case{9, 541, 60},
                        Case{3, 0xffffffffu, 60 + 0xffffffffu % 541}})
    EXPECT_EQ(QXClient::rebindDelaySeconds(c.retries, c.r), c.seconds) << c.retries << " " << c.r;

  loggedIn();
  box->imRest().setFault(kUserPath, sandbox::Fault{.status = 500});
  EXPECT_TRUE(client->bindDeviceToken("tok"));
  const std::pair<double, double> ranges[] = {{1, 6}, {6, 60}, {60, 600}, {60, 600}};
  // Counted after the first failed binding, so each round below looks for exactly one further PUT.
  size_t puts = requests(kUserPath, "PUT");
  for (const auto& [low, high] : ranges) {
    const auto wait = client->pendingRebindSeconds();
    ASSERT_TRUE(wait);
    EXPECT_GE(*wait, low);
    EXPECT_LE(*wait, high);
    // Moving the virtual clock by the pending delay makes the retry due at once, whichever random
    // delay was chosen.
    dispatch::Clock::advance(std::chrono::duration_cast<dispatch::Clock::Duration>(
        std::chrono::duration<double>(*wait)));
    ASSERT_TRUE(eventually([&] { return requests(kUserPath, "PUT") == puts + 1; }));
    ++puts;
    // The server counts the PUT before the client has dealt with the answer. Waiting for the next
    // delay to appear keeps the following round from reading an empty value.
    ASSERT_TRUE(eventually([&] { return client->pendingRebindSeconds().has_value(); }));
  }
  // With the fault gone the next retry succeeds, and a success leaves no further retry pending.
  box->imRest().clearFaults();
  const auto wait = client->pendingRebindSeconds();
  dispatch::Clock::advance(std::chrono::duration_cast<dispatch::Clock::Duration>(
      std::chrono::duration<double>(*wait)));
  ASSERT_TRUE(eventually([&] { return requests(kUserPath, "PUT") == puts + 1; }));
  ASSERT_TRUE(eventually([&] { return !client->pendingRebindSeconds(); }));
  // "746f6b" is "tok" in hex (74, 6f, 6b), so the server's record holds the token itself and not
  // just a successful request.
  EXPECT_NE(box->imRest().model().entityJson(kUser).find("746f6b"), std::string::npos);
}

TEST_F(ClientTest, PingEvery180SecondsWhileConnected) {
  loggedIn();
  ASSERT_TRUE(mainUntil([&] { return client->isPingTimerRunning(); }));
  // The connection sends a ping of its own once it is set up, which can reach
  // the server after the timer has started: it is counted before the timer's.
  ASSERT_TRUE(box->imSync().waitFor([&] { return pings() == 1; }));
  // Nothing may be sent at 179 seconds and one ping must follow at 180. The second round shows
  // that the timer repeats.
  for (int round = 0; round < 2; ++round) {
    const size_t before = pings();
    dispatch::Clock::advance(179s);
    EXPECT_EQ(pings(), before);
    dispatch::Clock::advance(1s);
    EXPECT_TRUE(box->imSync().waitFor([&] { return pings() == before + 1; }));
  }
  // A disconnection stops it; so does the end of the background time.
  client->connectionListener()->onDisconnect(std::make_shared<quillon::QXError>(2));
  ASSERT_TRUE(mainUntil([&] { return !client->isPingTimerRunning(); }));
  client->connectionListener()->onConnect();
  ASSERT_TRUE(mainUntil([&] { return client->isPingTimerRunning(); }));
  auto& application = ui::Application::shared();
  // The application object is shared, so it is reset to keep earlier background tasks out of the
  // checks below.
  application.reset();
  client->applicationDidEnterBackground(application);
  EXPECT_NE(client->backgroundTaskId(), ui::Application::kInvalidBackgroundTask);
  // When the background time runs out, the client must stop the timer, end its task and forget the
  // task's id.
  application.expireBackgroundTasks();
  EXPECT_FALSE(client->isPingTimerRunning());
  EXPECT_EQ(client->backgroundTaskId(), ui::Application::kInvalidBackgroundTask);
  EXPECT_TRUE(application.backgroundTasks().empty());
}

TEST_F(ClientTest, ForegroundReconnectsOnlyWithoutABackgroundTask) {
  loggedIn();
  auto& application = ui::Application::shared();
  application.reset();
  const int accepted = box->imSync().acceptedCount();
  // A background task still running: it is ended and nothing reconnects.
  client->applicationDidEnterBackground(application);
  EXPECT_EQ(application.backgroundTasks().size(), 1u);
  client->applicationWillEnterForeground(application);
  EXPECT_TRUE(application.backgroundTasks().empty());
  // Two seconds is past the one-second reconnect delay tested below, so a reconnect wrongly
  // scheduled here would have shown up.
  dispatch::Clock::advance(2s);
  EXPECT_EQ(box->imSync().acceptedCount(), accepted);

  // The task was ended by the previous call, so this one takes the other path: it reconnects after
  // one second, not at 999 ms and then at 1000 ms.
  client->applicationWillEnterForeground(application);
  dispatch::Clock::advance(999ms);
  EXPECT_EQ(box->imSync().acceptedCount(), accepted);
  dispatch::Clock::advance(1ms);
  EXPECT_TRUE(box->imSync().waitFor([&] { return box->imSync().acceptedCount() == accepted + 1; }));
  EXPECT_TRUE(eventually([&] { return client->isConnected(); }));
}

TEST_F(ClientTest, LoginElsewhereCleansUpWithoutAStateChange) {
  auto heard = std::make_shared<Recorder>();
  client->addDelegate(heard, nullptr);
  loggedIn();
  ASSERT_TRUE(mainUntil([&] { return client->isPingTimerRunning(); }));
  box->imSync().deliverStatistic(kUser, 2);
  // The emptiness test must come first, because back() on an empty vector is undefined.
  ASSERT_TRUE(mainUntil([&] { return !heard->calls().empty() && heard->calls().back() == "otherDevice"; }));
  // The session's logout runs on the core's callback thread behind the
  // notice, but the delegates hearing it already find the client logged out.
  EXPECT_FALSE(client->isLoggedIn());
  // Callbacks still waiting on the main queue are run before the exact comparison, so a late state
  // change would make it fail.
  pumpMain();
  // Nothing was stored at set-up (205), then connected, then only the account event.
  EXPECT_EQ(heard->calls(), (std::vector<std::string>{"autoLogin 205", "state 0", "otherDevice"}));
  EXPECT_EQ(client->currentUsername(), "");
  EXPECT_FALSE(client->isPingTimerRunning());
  // The stored password and the automatic login flag are cleared too, so a later set-up does not
  // log this user in again.
  EXPECT_EQ(QXOptions::storedPassword(), "");
  EXPECT_FALSE(ns::UserDefaults::standard()->boolForKey(kQXAutoLoginKey));
}

TEST_F(ClientTest, AsyncFormsReportOnTheGlobalQueue) {
  setUp();
  std::mutex mu;
  std::vector<std::string> heard;
  // The callbacks run on other threads, hence the lock. The suffix is added only on the main
  // queue, so the plain texts expected at the end also prove that none ran there.
  auto note = [&](std::string what) {
    std::lock_guard lk(mu);
    heard.push_back(std::move(what) + (dispatch::Queue::current() == &dispatch::Queue::main()
                                           ? " on main" : ""));
  };
  auto count = [&] {
    std::lock_guard lk(mu);
    return heard.size();
  };
  client->asyncLoginWithUsername(" ", kPassword, [&] { note("ok"); },
                                 [&](const QXError& e) { note(std::to_string(e.code)); });
  // Each call is awaited before the next one starts; otherwise the order of the recorded texts
  // would be left to chance.
  ASSERT_TRUE(eventually([&] { return count() == 1; }));
  client->asyncLoginWithUsername(kUser, kPassword, [&] { note("ok"); }, nullptr);
  ASSERT_TRUE(eventually([&] { return count() == 2; }));
  client->asyncGetPushOptionsFromServer(
      [&](std::shared_ptr<QXPushOptions> options) { note(options ? "options" : "none"); },
      nullptr);
  ASSERT_TRUE(eventually([&] { return count() == 3; }));
  client->asyncUploadLogToServer([&] { note("ok"); }, nullptr);
  ASSERT_TRUE(eventually([&] { return count() == 4; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"101", "ok", "options", "ok"}));
}

TEST_F(ClientTest, NetworkChangesReachTheCore) {
  loggedIn();
  EXPECT_EQ(QXClient::translateNetworkType(0), 0);
  EXPECT_EQ(QXClient::translateNetworkType(1), 3);
  EXPECT_EQ(QXClient::translateNetworkType(2), 2);
  svc::Reachability::shared().setStatus(svc::ReachabilityStatus::NotReachable);
  pumpMain();
  ASSERT_TRUE(eventually([&] { return !client->isConnected(); }));
  // Losing the network closes the connection but not the session, which is why the client can come
  // back below without a new login.
  EXPECT_TRUE(client->isLoggedIn());
  svc::Reachability::shared().setStatus(svc::ReachabilityStatus::ViaWiFi);
  pumpMain();
  // The reconnect waits on the virtual clock, so each poll also moves that clock by 100 ms;
  // polling alone would never make it due.
  ASSERT_TRUE(eventually([&] {
    dispatch::Clock::advance(100ms);
    return client->isConnected();
  }));
}

// The core calls its chat listeners under its listener lock, and a listener
// reads the client (its options, for the work path). A first read of the
// chat manager registers the manager's adaptor under that same lock, so it
// must not hold the client's lock while it waits there: the listener holds
// the core's lock here until the client has answered or given up.
TEST_F(ClientTest, AManagerBuiltWhileTheCoreCallsItsListenersLeavesTheClientFree) {
  setUp();
  auto* core = client->chatClient()->getChatManager();
  ASSERT_TRUE(core);
  struct Listener : quillon::QXChatManagerListener {
    std::function<void()> during;
    void onUpdateConversationList(const ConversationList&) override {
      // Taking the function out before calling it makes it run once. A second run would set the
      // same promises again, which throws.
      if (auto call = std::exchange(during, nullptr))
        call();
    }
  } listener;
  std::promise<void> inside;
  std::promise<void> readStarted;
  std::atomic<bool> clientAnswered = false;
  auto answer = std::make_shared<std::promise<void>>();
  auto answered = answer->get_future();
  listener.during = [&] {
    inside.set_value();
    readStarted.get_future().wait();
    // Time for the first read to reach the core's listener lock (it waits
    // there until this call returns).
    std::this_thread::sleep_for(200ms);
    // The options are read on a thread of their own so that a blocked client cannot block the
    // listener. The thread is detached and holds its own copies of client and answer, since it may
    // outlast this call.
    std::thread([client = client, answer] {
      (void)client->options();
      answer->set_value();
    }).detach();
    // The wait is limited so that a deadlock shows as a false flag: the listener then returns, the
    // core's lock is released and the test fails instead of hanging.
    clientAnswered = answered.wait_for(ovtest::kFarLimit) == std::future_status::ready;
  };
  core->addListener(&listener);
  // Creating and removing a conversation changes the list and brings about the listener's call.
  // That call must come on another thread, because it waits for readStarted, which this thread
  // sets only further down.
  core->conversationWithType("c1", 0, true);
  core->removeConversation("c1", false);
  ASSERT_EQ(inside.get_future().wait_for(ovtest::kFarLimit), std::future_status::ready);
  std::shared_ptr<QXChatManager> chat;
  // This is the first read of the chat manager, the one that builds it. It runs on its own thread
  // because it is expected to wait until the listener returns.
  std::thread reader([&] { chat = client->chatManager(); });
  readStarted.set_value();
  reader.join();
  // Even after a timeout, the detached thread must be finished with the client before the test
  // ends and tears it down.
  answered.wait();
  // The listener is a local object, so the core has to drop its pointer before the object goes out
  // of scope.
  core->removeListener(&listener);
  EXPECT_TRUE(clientAnswered);
  EXPECT_TRUE(chat);
  EXPECT_EQ(client->chatManager(), chat);
}

}  // namespace
}  // namespace qxtest
