// The app's IM login against the sandbox's app API and IM servers through
// the real IM client: the account request, the login and its outcomes, the
// push options of a fresh login, and the IM logout on every road back to the
// login screen.

#include "chat/ChatLoginManage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "account/LoginViewController.h"
#include "account/SelectIdentityViewController.h"
#include "app/AppDelegate.h"
#include "app/Common/TMyPopAskView.h"
#include "app/StartupSettings.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "im/client/QXClient.h"
#include "im/client/QXOptions.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/StandIns.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/StatusHUD.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/Window.h"
#include "tests/chat/DemoAccounts.h"
#include "tests/app/SandboxFrameFixture.h"
#include "tools/sandbox/AppApiChat.h"
#include "tools/sandbox/AppApiServer.h"
#include "web/WBExternal.h"

namespace {

using sandbox::ScriptedReply;
using sandbox::chat::encipherImPassword;

constexpr const char* kAccountPath = "/v1/user/qsv/user_quillon.vpage";
constexpr const char* kParentUserPath = "/orvanta/orvantaparent/users/ovp20001";

class Recorder : public ChatLoginManageDelegate {
 public:
  void loginQuillonSuccess() override { calls.push_back("success"); }
  void loginQuillonFailed() override { calls.push_back("failed"); }
  std::vector<std::string> calls;
};

class ChatLoginTest : public SandboxFrameTest {
 protected:
  void SetUp() override {
    SandboxFrameTest::SetUp();
    dispatch::Clock::useVirtual();
    svc::resetStandInsForTesting();
    QXClient::sharedClient().resetForTesting();
    StartupSettings::reset();
    ASSERT_TRUE(StartupSettings::setWebBase(box->web().baseUrl()));
    ASSERT_TRUE(StartupSettings::setIMServerListUrl(box->imRest().serverListUrl()));
    ui::Application::shared().reset();
    ui::StatusHUD::reset();
    // The messages tab's list starts a run of its own when the tab bar
    // shows: it ends without an account, and the tests' runs report to
    // the recorder.
    reply(R"({"result":"success"})");
    signIn();
    launch();
    ASSERT_TRUE(waitFor([&] { return sent("im_account_success") && noRunUnderWay(); }));
    settle();
    manager->setDelegate(recorder);
  }
  void TearDown() override {
    // A run the messages tab started late in a case may still wait for its
    // account reply: left alone, it would log in and report to the next case.
    EXPECT_TRUE(waitFor([&] { return noRunUnderWay(); }));
    manager->waitForAccountSteps();
    manager->setDelegate({});
    dispatch::RunLoop::main().drain();
    QXClient::sharedClient().resetForTesting();
    app.reset();
    ui::Application::shared().reset();
    StartupSettings::reset();
    SandboxFrameTest::TearDown();
  }

  void launch() {
    app = std::make_shared<AppDelegate>();
    ui::Application::shared().setDelegate(app);
    app->window = std::make_shared<ui::Window>();
    ASSERT_TRUE(app->didFinishLaunchingWithOptions({}));
  }
  static void signIn() {
    TUserModel::sharedUser()->setUserInfo(
        ns::Value::dict({{"user_id", 20001},
                         {"real_name", "林晓"},
                         {"session_key", sandbox::AppApiServer::sessionKeyFor("13800000000")},
                         {"students", ns::Value::array()}}));
    TUserModel::sharedUser()->saveHttpCookies();
  }

  // One run to its end (its completion, on the main queue), then the push
  // options it started.
  void run() {
    bool done = false;
    manager->startChatLoginManage([&] {
      EXPECT_TRUE(dispatch::Queue::main().isCurrent());
      done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    settle();
  }
  bool noRunUnderWay() const { return manager->runsUnderWay() == 0; }
  void settle() {
    manager->waitForAccountSteps();
    dispatch::RunLoop::main().drain();
  }
  static void reply(const std::string& body) {
    box->appApi().script(kAccountPath, ScriptedReply::json(body));
  }

  static std::vector<std::string> errorHuds() {
    std::vector<std::string> out;
    for (const auto& e : ui::testing::hudHistory())
      if (e.hud == "status" && e.action == "error")
        out.push_back(e.text);
    return out;
  }
  static std::vector<std::string> toasts() {
    std::vector<std::string> out;
    for (const auto& e : ui::testing::hudHistory())
      if (e.action == "show" && e.mode == "text")
        out.push_back(e.detail);
    return out;
  }
  // Every push option the IM server was sent, merged in order.
  static ns::Value pushOptionsSent() {
    ns::Value merged = ns::Value::dict();
    for (const auto& r : box->imRest().log().all()) {
      if (r.method != "PUT" || r.path.find("/users/") == std::string::npos)
        continue;
      auto body = ns::JSON::parse(r.body);
      if (!body.ok() || !body.value().isDictionary())
        continue;
      for (const auto& [key, value] : body.value().entries())
        if (key == "nickname" || key.rfind("notification_", 0) == 0)
          merged.set(key, value);
    }
    return merged;
  }
  bool sent(const std::string& label) const {
    for (const auto& e : svc::Analytics::shared().events())
      if (e.label.value_or("") == label)
        return true;
    return false;
  }
  bool atLoginScreen() const {
    auto nav =
        std::dynamic_pointer_cast<ui::NavigationController>(app->window->rootViewController());
    return nav && std::dynamic_pointer_cast<LoginViewController>(nav->topViewController());
  }

  std::shared_ptr<ChatLoginManage> manager = ChatLoginManage::shareInstance();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<AppDelegate> app;
};

TEST_F(ChatLoginTest, AFreshLoginSetsThePushOptionsAndSucceedsAgainForTheSameUser) {
  // A name the IM server does not hold yet (after the launch's user info).
  ASSERT_TRUE(waitFor([&] { return sent("account_success"); }));
  TUserModel::sharedUser()->addUserOtherInfo(ns::Value::dict({{"real_name", "林晓妈妈"}}));
  run();
  auto& client = QXClient::sharedClient();
  EXPECT_EQ(recorder->calls, std::vector<std::string>{"success"});
  EXPECT_TRUE(client.isLoggedIn());
  EXPECT_EQ(client.currentUsername(), kParent);
  EXPECT_TRUE(sent("im_account_success"));
  EXPECT_TRUE(errorHuds().empty());
  const auto request = box->appApi().log().last(kAccountPath);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "POST");
  // Quiet all day, display style 1, the parent's name as nickname.
  EXPECT_EQ(pushOptionsSent(), ns::Value::dict({{"nickname", "林晓妈妈"},
                                                {"notification_display_style", 1},
                                                {"notification_no_disturbing", 1},
                                                {"notification_no_disturbing_end", 24},
                                                {"notification_no_disturbing_start", 0}}))
      << pushOptionsSent().description();

  // The same user again logs in again and sets the push options again.
  box->imRest().log().clear();
  run();
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"success", "success"}));
  EXPECT_EQ(pushOptionsSent()["notification_display_style"], ns::Value(1));
}

TEST_F(ChatLoginTest, AnotherUsersLoginIsNoSuccessAndASignOutMakesWayForTheNextLogin) {
  auto& client = QXClient::sharedClient();
  ASSERT_FALSE(client.loginWithUsername("ovt60001", "ov60001im"));
  run();
  EXPECT_EQ(recorder->calls, std::vector<std::string>{"failed"});
  EXPECT_EQ(errorHuds(), std::vector<std::string>{"请退出登录后重试"});
  EXPECT_EQ(client.currentUsername(), "ovt60001");
  EXPECT_EQ(pushOptionsSent(), ns::Value::dict());

  // The sign-out's logout runs before a login started right after it.
  manager->endChatLogin();
  bool done = false;
  manager->loginQuillon(kParent, encipherImPassword(kParentPassword), [&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done; }));
  settle();
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"failed", "success"}));
  EXPECT_EQ(client.currentUsername(), kParent);
}

TEST_F(ChatLoginTest, AccountRepliesAndLoginErrors) {
  ASSERT_TRUE(box->imRest().model().addUser("12345", "pw12345"));
  struct Case {
    std::string reply;
    std::vector<std::string> calls, errors, toasts;
    std::string user;  // logged in afterwards
  };
  const std::string parentPassword = encipherImPassword(kParentPassword);
  const std::vector<Case> cases{
      // A password without a user name: the client refuses the empty name.
      {R"({"result":"success","quil_lon_user_pwd":")" + parentPassword + "\"}",
       {"failed"},
       {"用户名无效"},
       {},
       ""},
      // A password that does not decipher goes in empty.
      {R"({"result":"success","quil_lon_user_id":"ovp20001","quil_lon_user_pwd":"bm90IGEgY2lwaGVy"})",
       {"failed"},
       {"密码无效"},
       {},
       ""},
      // A refused password: a code without a text, an empty error HUD.
      {R"({"result":"success","quil_lon_user_id":"ovp20001","quil_lon_user_pwd":")" +
           encipherImPassword("wrong") + "\"}",
       {"failed"},
       {""},
       {},
       ""},
      // A numeric user id is the user name's text.
      {R"({"result":"success","quil_lon_user_id":12345,"quil_lon_user_pwd":")" +
           encipherImPassword("pw12345") + "\"}",
       {"success"},
       {},
       {},
       "12345"},
      // Neither field: the run ends silently.
      {R"({"result":"success"})", {}, {}, {}, ""},
      {R"x({"result":"success","quil_lon_user_id":null,"quil_lon_user_pwd":"(null)"})x",
       {},
       {},
       {},
       ""},
      // A failed request: its toast, no delegate call.
      {R"({"result":"error","message":"聊天账号不可用"})", {}, {}, {"聊天账号不可用"}, ""},
  };
  auto& client = QXClient::sharedClient();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    recorder->calls.clear();
    ui::testing::clearHudHistory();
    svc::Analytics::shared().reset();
    reply(c.reply);
    run();
    EXPECT_EQ(recorder->calls, c.calls);
    EXPECT_EQ(errorHuds(), c.errors);
    EXPECT_EQ(toasts(), c.toasts);
    EXPECT_EQ(sent("im_account_error"), !c.toasts.empty());
    EXPECT_EQ(sent("im_account_success"), c.toasts.empty());
    EXPECT_EQ(client.currentUsername(), c.user);
    manager->endChatLogin();
    settle();
  }
}

TEST_F(ChatLoginTest, EverySignOutRoadEndsTheImLoginForGood) {
  struct Road {
    const char* name;
    std::function<void()> signOut;
  };
  const std::vector<Road> roads{
      {"a 900 reply",
       [&] {
         box->appApi().expireSessions();
         bool done = false;
         manager->startChatLoginManage([&] { done = true; });
         ASSERT_TRUE(waitFor([&] { return done; }));
         box->appApi().expireSessions(false);
       }},
      {"the page's redirectLogin",
       [] {
         std::make_shared<WBExternal>()->redirectLogin("");
         dispatch::RunLoop::main().drain();
       }},
      {"the identity screen's sign-out",
       [&] {
         auto screen = std::make_shared<SelectIdentityViewController>();
         screen->logOutAction();
         auto ask = ui::testing::first<TMyPopAskView>(app->window);
         ASSERT_TRUE(ask);
         ASSERT_TRUE(ui::testing::tap(ask->btns()[1]));
       }},
  };
  auto& client = QXClient::sharedClient();
  for (const auto& road : roads) {
    for (bool refuseUnbinding : {false, true}) {
      SCOPED_TRACE(std::string(road.name) + (refuseUnbinding ? ", unbinding refused" : ""));
      signIn();
      app->showTabController();
      recorder->calls.clear();
      run();
      ASSERT_TRUE(client.isLoggedIn());
      ASSERT_EQ(QXOptions::storedUsername(), kParent);
      if (refuseUnbinding)
        box->imRest().setFault(kParentUserPath, sandbox::Fault{.status = 500});
      road.signOut();
      settle();
      box->imRest().clearFaults();
      EXPECT_TRUE(atLoginScreen());
      EXPECT_FALSE(client.isLoggedIn());
      EXPECT_EQ(client.currentUsername(), "");
      EXPECT_EQ(QXOptions::storedUsername(), "");
      EXPECT_EQ(QXOptions::storedPassword(), "");

      // Quitting and starting again over the same home logs nobody in.
      ns::UserDefaults::standard()->synchronize();
      relaunch();
      QXClient::sharedClient().resetForTesting();
      launch();
      dispatch::RunLoop::main().drain();
      EXPECT_EQ(client.currentUsername(), "");
      EXPECT_FALSE(client.isLoggedIn());
      EXPECT_TRUE(atLoginScreen());
    }
  }
}

TEST_F(ChatLoginTest, ARunUnderWayAtSignOutLogsNobodyInAfterIt) {
  // The account reply comes after the sign-out: the run ends with no login,
  // no outcome and no push options.
  auto& client = QXClient::sharedClient();
  box->appApi().setFault(kAccountPath, sandbox::Fault{.delay = std::chrono::milliseconds(300)}, 1);
  reply(R"({"result":"success","quil_lon_user_id":"ovp20001","quil_lon_user_pwd":")" +
        encipherImPassword(kParentPassword) + "\"}");
  bool done = false;
  manager->startChatLoginManage([&] { done = true; });
  app->showLogController();
  ASSERT_TRUE(waitFor([&] { return done; }));
  settle();
  EXPECT_FALSE(client.isLoggedIn());
  EXPECT_EQ(client.currentUsername(), "");
  EXPECT_EQ(QXOptions::storedUsername(), "");
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_TRUE(errorHuds().empty());

  // The next sign-in's run logs in as before.
  box->appApi().clearFaults();
  signIn();
  app->showTabController();
  run();
  EXPECT_TRUE(client.isLoggedIn());
  EXPECT_EQ(client.currentUsername(), kParent);
}

TEST_F(ChatLoginTest, ThePasswordReachesNoFileAndNoRecord) {
  run();
  ASSERT_EQ(recorder->calls, std::vector<std::string>{"success"});
  app->showLogController();
  settle();
  ASSERT_FALSE(QXClient::sharedClient().isLoggedIn());
  QXClient::sharedClient().resetForTesting();  // the client's log written out
  ns::UserDefaults::standard()->synchronize();
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
    if (!entry.is_regular_file())
      continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(kParentPassword), std::string::npos) << entry.path();
  }
  EXPECT_GT(files, 0u);
  for (const auto& e : svc::Analytics::shared().events())
    EXPECT_EQ(e.label.value_or("").find(kParentPassword), std::string::npos);
  EXPECT_EQ(TVorClick::norLogs().description().find(kParentPassword), std::string::npos);
  for (const auto& e : ui::testing::hudHistory())
    EXPECT_EQ((e.text + e.detail).find(kParentPassword), std::string::npos);
}

}  // namespace
