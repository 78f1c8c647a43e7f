// Start-up, root switches, lifecycle, push and open-URL routing of the app
// delegate, against the sandbox and the service stand-ins; and what the app
// fixture's end waits for.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "account/LoginViewController.h"
#include "app/AppDelegate.h"
#include "app/LocalGlobalUtils.h"
#include "app/MediaHttpClient.h"
#include "app/OVSplashView.h"
#include "app/StartupSettings.h"
#include "app/StringCategory.h"
#include "app/SuperTabBarController.h"
#include "app/TUserModel.h"
#include "chat/ChatLoginManage.h"
#include "chat/OfficialAccountViewController.h"
#include "feed/HomeworkDynamicViewController.h"
#include "im/client/QXClient.h"
#include "im/client/QXGroup.h"
#include "kit/OVHttpClient.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/HttpSession.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/CallLog.h"
#include "platform/services/ImageCache.h"
#include "platform/services/ImageDownloader.h"
#include "platform/services/PushClient.h"
#include "platform/services/ShareKit.h"
#include "platform/services/StandIns.h"
#include "platform/services/WeChatApi.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarItem.h"
#include "platform/uikit/Window.h"
#include "tests/app/SandboxFrameFixture.h"
#include "tests/im/client/CoreClient.h"
#include "tests/support/Eventually.h"
#include "tests/support/PngChunks.h"
#include "tests/support/SandboxSuite.h"
#include "tests/support/StripedPng.h"
#include "tools/sandbox/AppApiServer.h"
#include "tools/sandbox/WebServer.h"
#include "web/MyOrderWebController.h"
#include "web/NotiWebviewController.h"

namespace {

class StartupTest : public SandboxFrameTest {
 protected:
  void SetUp() override {
    SandboxFrameTest::SetUp();
    svc::resetStandInsForTesting();
    QXClient::sharedClient().resetForTesting();
    StartupSettings::reset();
    ASSERT_TRUE(StartupSettings::setWebBase(box->web().baseUrl()));
    ASSERT_TRUE(StartupSettings::setIMServerListUrl(box->imRest().serverListUrl()));
    ui::Application::shared().reset();
  }
  void TearDown() override {
    endUnseenTraffic();
    app.reset();
    ui::Application::shared().reset();
    StartupSettings::reset();
    SandboxFrameTest::TearDown();
  }

  // Every launch asks for the next start's advert and may fetch its
  // picture, traffic no screen shows: it ends with the test, as with the app,
  // or a late answer stores its advert in the next test's home.
  void endUnseenTraffic() {
    ns::HttpSession::cancelUnseenTransfers();
    // The cancelled transfers end before one sent after them: once its answer
    // has come through the same client to the main queue, theirs have too.
    auto answered = std::make_shared<bool>(false);
    MediaHttpClient::httpPostNetWorkRequset(
        AppConfig::apiBase() + OVSplashView::kLoadPath, ns::Value::dict(), ns::Value(),
        [answered](const ns::Value&) { *answered = true; },
        [answered](int64_t, const ns::Error&, const std::string&) { *answered = true; });
    EXPECT_TRUE(waitFar([&] { return *answered; }));
    EXPECT_TRUE(dispatch::waitForGlobalWork(ovtest::kFarLimit));
    dispatch::RunLoop::main().drain();
    ns::HttpSession::allowUnseenTransfers();
  }

  void launch(const ns::Value& options = {}) {
    app = std::make_shared<AppDelegate>();
    ui::Application::shared().setDelegate(app);
    app->window = std::make_shared<ui::Window>();
    ASSERT_TRUE(app->didFinishLaunchingWithOptions(options));
  }

  // Signs in with a session the sandbox accepts: an unknown key gets "900",
  // which sends the app back to the login screen.
  void signIn(const ns::Value& students = ns::Value::array()) {
    TUserModel::sharedUser()->setUserInfo(ns::Value::dict(
        {{"user_id", 20001},
         {"session_key", sandbox::AppApiServer::sessionKeyFor("13800000000")},
         {"students", students}}));
    TUserModel::sharedUser()->saveHttpCookies();
  }

  // Signs the IM client in as the demo parent, as a test does after launch().
  // A launch onto the login screen has queued the end of any earlier IM
  // login on the app's account steps: that step runs first, or, late on a
  // loaded machine, it would log this login out.
  std::optional<QXError> imLoginAfterLaunch() {
    ChatLoginManage::shareInstance()->waitForAccountSteps();
    return QXClient::sharedClient().loginWithUsername("ovp20001", "ov20001im");
  }

  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (auto& e : svc::Analytics::shared().events()) out.push_back(e.label.value_or(""));
    return out;
  }
  bool sent(const std::string& label) {
    auto l = labels();
    return std::find(l.begin(), l.end(), label) != l.end();
  }

  std::vector<int64_t> tabTags() {
    std::vector<int64_t> tags;
    if (!app->myTabBarController) return tags;
    for (auto& vc : app->myTabBarController->viewControllers()) tags.push_back(vc->tabBarItem()->tag);
    return tags;
  }

  // Pumps the main queue until `pred` holds, for what the test cannot go on
  // without (a download, a picture's check).
  template <class Pred>
  static bool waitFar(Pred pred) {
    return dispatch::RunLoop::main().runUntil([&] { return pred(); }, ovtest::kFarLimit);
  }

  // An advert the sandbox answers from now on, its picture served as
  // images/NAME. Sticky: the previous test's advert request, cancelled by the
  // app but perhaps still on its way to the server, must not take it.
  struct Advert {
    std::string url;          // of its picture
    std::string picturePath;  // the picture's path on the web server
    std::string kept;         // where the app keeps the picture
    std::string download;     // where its download waits for its check
  };
  // With `heldFor`, only the next request gets it, its answer held that long
  // at the server.
  Advert answerAdvert(int64_t id, const std::string& name, const std::string& picture,
                      std::chrono::milliseconds heldFor = {}) {
    const std::string web = box->web().baseUrl();
    const ns::Value advert = ns::Value::dict(
        {{"id", id}, {"imgUrl", web + "images/" + name}, {"gifUrl", web + "images/" + name},
         {"startTime", int64_t{1577836800000}}, {"endTime", int64_t{4102444800000}},
         {"showSeconds", 3}});
    box->web().addFile("images/" + name, picture, "image/png");
    auto reply = ns::JSON::write(ns::Value::dict({{"result", "success"}, {"imgInfo", advert}}));
    EXPECT_TRUE(reply);
    auto scripted = sandbox::ScriptedReply::json(reply ? *reply : std::string());
    scripted.delay = heldFor;
    box->appApi().script(std::string("/") + OVSplashView::kLoadPath, std::move(scripted),
                         heldFor.count() == 0);
    const std::string url = OVSplashView::imageUrlOf(advert);
    return {url, "/images/" + name, OVSplashView::imagePathFor(url),
            OVSplashView::downloadPathFor(url)};
  }

  // Waits, from before the start that sends it, until the app has handled
  // the answer 200 to its request for `url` and the work that handed to the
  // global queues has ended: a picture's check, which leaves nothing on disk
  // to wait for when it refuses the picture, or an advert answer's sweep.
  class Answered {
   public:
    // Waits for `times` such answers.
    explicit Answered(const std::string& url, int times = 1) : times_(times) {
      ns::HttpSession::setTransferObserver(
          [answered = answered_, url](const ns::HttpRequest& request,
                                      const ns::HttpResponse& response, double) {
            if (request.url == url && response.statusCode == 200) ++*answered;
          });
    }
    ~Answered() { ns::HttpSession::setTransferObserver(nullptr); }
    bool waitDone() {
      if (!waitFar([&] { return answered_->load() >= times_; }))
        return false;
      // The transfers end on the session's one worker, which hands their
      // answers on in the order it ends them. A download's goes straight to
      // the main queue; an API answer's first to the kit client's serial
      // queue, which reads it and only then hands it to the main queue. A
      // later request through that client takes the longer way after it:
      // once its answer has run on the main queue, this one's has too,
      // whichever way it came.
      auto probed = std::make_shared<bool>(false);
      OVHttpClient::httpGet(
          box->web().baseUrl() + "pages/demo.html", ns::Value(),
          [probed](const ns::Value&) { *probed = true; },
          [probed](int64_t, const ns::Error&) { *probed = true; });
      if (!waitFar([&] { return *probed; }) || !dispatch::waitForGlobalWork(ovtest::kFarLimit))
        return false;
      dispatch::RunLoop::main().drain();
      return true;
    }

   private:
    int times_;
    std::shared_ptr<std::atomic<int>> answered_ = std::make_shared<std::atomic<int>>(0);
  };

  // Once the check of `advert`'s picture has kept it, its download has gone
  // and the next start shows it at width x height pixels.
  void keptThenShown(const Advert& advert, int width, int height) {
    ASSERT_TRUE(waitFar([&] { return std::filesystem::exists(advert.kept); }));
    ASSERT_TRUE(dispatch::waitForGlobalWork(ovtest::kFarLimit));
    EXPECT_FALSE(std::filesystem::exists(advert.download));
    launch();
    auto image = advertShown();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), width);
    EXPECT_EQ(image->pixelHeight(), height);
  }

  // The picture the advert on screen shows, null when none is on screen.
  std::shared_ptr<ui::Image> advertShown() {
    auto splash = app->window->viewWithTag(OVSplashView::kSplashTag);
    if (!splash || splash->subviews().empty()) return nullptr;
    auto view = std::dynamic_pointer_cast<ui::ImageView>(splash->subviews().front());
    EXPECT_TRUE(view && view->image()) << "an advert without its picture";
    return view ? view->image() : nullptr;
  }

  std::shared_ptr<AppDelegate> app;
};

TEST_F(StartupTest, FirstLaunchSignedOutShowsLoginAndCallsServicesInOrder) {
  // The order the app starts its requests in: the sandbox logs them as they
  // arrive, and two requests sent at once may arrive either way round.
  struct Started {
    double at;
    std::string url;
  };
  auto started = std::make_shared<std::vector<Started>>();
  auto startedMu = std::make_shared<std::mutex>();
  ns::HttpSession::setTransferObserver(
      [started, startedMu](const ns::HttpRequest& request, const ns::HttpResponse&, double at) {
        std::lock_guard lk(*startedMu);
        started->push_back({at, request.url});
      });
  struct StopObserving {
    ~StopObserving() { ns::HttpSession::setTransferObserver(nullptr); }
  } stopObserving;
  // The audit info reaches the sandbox late, as under load: the order checked
  // is the one the app started its requests in, not the one they arrived in.
  box->appApi().setFault("/client/rapidauditinfo.api", Fault{.delay = std::chrono::milliseconds(300)}, 1);
  launch();
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(app->window->rootViewController());
  ASSERT_TRUE(nav);
  EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(nav->topViewController()));
  EXPECT_FALSE(app->myTabBarController);
  EXPECT_TRUE(sent("Load_nologin"));
  EXPECT_TRUE(sent("o_qjW9z9QR"));
  EXPECT_TRUE(sent("Load_install"));
  EXPECT_FALSE(sent("Load_update"));
  auto defaults = ns::UserDefaults::standard();
  EXPECT_EQ(defaults->stringForKey("version"), kVersion);
  EXPECT_TRUE(defaults->boolForKey(kIsSecComeKey));
  EXPECT_EQ(defaults->stringForKey("enterbackground"), "");
  // IM client set up with the app delegate as delegate of the client and
  // of its group manager.
  auto& client = QXClient::sharedClient();
  ASSERT_TRUE(client.options());
  EXPECT_NE(client.chatClient(), nullptr);
  EXPECT_EQ(client.options()->appkey(), StartupSettings::kIMAppKeyProduction);
  EXPECT_EQ(client.options()->apnsCertName(), "orvantaAppStore");
  EXPECT_TRUE(client.options()->sortMessageByServerTime());
  EXPECT_EQ(client.options()->serverListUrl(), box->imRest().serverListUrl());
  EXPECT_EQ(client.connectionListener()->delegates()->countOfClass<AppDelegate>(), 1u);
  ASSERT_TRUE(client.groupManager());
  EXPECT_EQ(client.groupManager()->delegates()->countOfClass<AppDelegate>(), 1u);
  EXPECT_TRUE(svc::Analytics::shared().isStarted());
  EXPECT_TRUE(svc::PushClient::shared().isSetUp());
  EXPECT_EQ(svc::PushClient::shared().registeredTypes(), 7u);
  EXPECT_EQ(svc::PushClient::shared().channel(), "Publish channel");
  EXPECT_EQ(svc::WeChatApi::shared().appDescription(), "Pellucina");
  // Audit info first, then the update check on the web host.
  ASSERT_TRUE(waitFor([] {
    return box->appApi().log().size() >= 1 && box->web().log().count("/client/app3/upgrade.api") >= 1;
  }));
  // The launch's two app API requests (the audit info and the advert) have
  // finished here, and so has every other one the sandbox has seen: the
  // sandbox's log alone may hold the advert before the audit info arrives.
  ASSERT_TRUE(waitFor([&] {
    const std::string api = box->appApi().baseUrl();
    std::lock_guard lk(*startedMu);
    auto count = [&](const std::string& prefix) {
      return static_cast<size_t>(std::count_if(started->begin(), started->end(), [&](auto& s) {
        return s.url.rfind(prefix, 0) == 0;
      }));
    };
    return count(api + "client/rapidauditinfo.api") >= 1 &&
           count(api + OVSplashView::kLoadPath) >= 1 && count(api) >= box->appApi().log().size();
  }));
  {
    const std::string api = box->appApi().baseUrl();
    std::lock_guard lk(*startedMu);
    std::vector<Started> apiRequests;
    for (const auto& s : *started)
      if (s.url.rfind(api, 0) == 0)
        apiRequests.push_back(s);
    ASSERT_FALSE(apiRequests.empty());
    const auto first = std::min_element(apiRequests.begin(), apiRequests.end(),
                                        [](auto& a, auto& b) { return a.at < b.at; });
    EXPECT_EQ(first->url, api + "client/rapidauditinfo.api");
  }
  // The advert's picture may reach the web host before it.
  auto upgrade = box->web().log().last("/client/app3/upgrade.api");
  ASSERT_TRUE(upgrade);
  EXPECT_EQ(upgrade->param("userType"), "2");
  EXPECT_EQ(upgrade->param("user"), "");
  // The splash removed itself: no advert is stored.
  EXPECT_FALSE(app->window->viewWithTag(OVSplashView::kSplashTag));
}

TEST_F(StartupTest, SignedInLaunchShowsTabsThenDropsNewsTabOnce) {
  signIn(ns::Value::array({ns::Value::dict({{"student_id", 7}})}));
  launch();
  ASSERT_TRUE(app->myTabBarController);
  EXPECT_EQ(app->window->rootViewController(), app->myTabBarController);
  EXPECT_EQ(tabTags(), (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(app->myTabBarController->viewControllers()[0]->tabBarItem()->title, "消息");
  EXPECT_TRUE(sent("Load_login"));
  ASSERT_TRUE(waitFor([&] { return sent("account_success") || sent("account_error"); }));
  EXPECT_TRUE(sent("account_success"));
  // The sandbox's user info has a true "show_qsv_news": the news tab stays.
  EXPECT_EQ(tabTags(), (std::vector<int64_t>{0, 1, 2, 3}));
  // Hiding drops the news tab by its tag, and a second call drops nothing else.
  app->hideQsvNewsTabbar();
  EXPECT_EQ(tabTags(), (std::vector<int64_t>{0, 2, 3}));
  app->hideQsvNewsTabbar();
  EXPECT_EQ(tabTags(), (std::vector<int64_t>{0, 2, 3}));
}

TEST_F(StartupTest, ShowTabControllerSignedOutSendsNoUserInfoRequest) {
  launch();
  ASSERT_TRUE(waitFor([] { return box->appApi().log().size() >= 1; }));
  app->showTabController();
  EXPECT_EQ(tabTags().size(), 4u);
  dispatch::RunLoop::main().drain();
  for (auto& r : box->appApi().log().all()) EXPECT_NE(r.path, "/v1/parent/getUserInfo.vpage");
}

TEST_F(StartupTest, UpgradeEventOnlyAfterVersionChange) {
  launch();
  EXPECT_FALSE(sent("Load_update"));
  svc::Analytics::shared().reset();
  ns::Bundle::main().setInfoValue("CFBundleVersion", std::string("2.7.0.1"));
  app->upgradeEvent();
  EXPECT_TRUE(sent("Load_update"));
  svc::Analytics::shared().reset();
  app->upgradeEvent();
  EXPECT_FALSE(sent("Load_update"));
}

TEST_F(StartupTest, ServiceSecretsComeFromSettingsAndStayOutOfTheEcho) {
  StartupSettings::setWeChatAppSecret("wechat-secret-from-settings");
  StartupSettings::setQQAppKey("qq-key-from-settings");
  std::vector<std::string> echoed;
  svc::CallLog::setEchoSink([&](const std::string& line) { echoed.push_back(line); });
  svc::CallLog::setEcho(true);
  launch();
  svc::CallLog::setEcho(false);
  svc::CallLog::setEchoSink(nullptr);
  ASSERT_FALSE(echoed.empty());
  auto weChat = svc::ShareKit::shared().weChatHandler();
  auto qq = svc::ShareKit::shared().qqHandler();
  ASSERT_TRUE(weChat && qq);
  EXPECT_EQ(weChat->secret, "wechat-secret-from-settings");
  EXPECT_EQ(qq->secret, "qq-key-from-settings");
  for (const auto& line : echoed) {
    EXPECT_EQ(line.find("wechat-secret-from-settings"), std::string::npos) << line;
    EXPECT_EQ(line.find("qq-key-from-settings"), std::string::npos) << line;
  }
  StartupSettings::reset();
  EXPECT_EQ(StartupSettings::weChatAppSecret(), StartupSettings::kDefaultWeChatAppSecret);
}

TEST_F(StartupTest, InstallEventOnlyOnTheFirstLaunch) {
  launch();
  EXPECT_TRUE(sent("Load_install"));
  app.reset();
  relaunch();
  svc::Analytics::shared().reset();
  launch();
  EXPECT_TRUE(app->isShowGuidPage());
  EXPECT_FALSE(sent("Load_install"));
}

TEST_F(StartupTest, SessionIdRenewsOnlyAfterMoreThanTenMinutes) {
  dispatch::Clock::useVirtual();
  launch();
  auto defaults = ns::UserDefaults::standard();
  auto& application = ui::Application::shared();
  // No background move yet: "enterbackground" is empty, nothing changes.
  auto first = defaults->stringForKey("session_id");
  dispatch::Clock::advance(std::chrono::minutes(20));
  app->applicationWillEnterForeground(application);
  EXPECT_EQ(defaults->stringForKey("session_id"), first);

  app->applicationDidEnterBackground(application);
  dispatch::Clock::advance(std::chrono::milliseconds(600000));
  app->applicationWillEnterForeground(application);
  EXPECT_EQ(defaults->stringForKey("session_id"), first);

  app->applicationDidEnterBackground(application);
  dispatch::Clock::advance(std::chrono::milliseconds(600001));
  app->applicationWillEnterForeground(application);
  EXPECT_EQ(defaults->stringForKey("session_id"), std::to_string(dispatch::Clock::wallMillis()));
  // Logged in to IM, the client keeps a background task while the app is in
  // the background and ends it on the way back.
  EXPECT_TRUE(application.backgroundTasks().empty());
  ASSERT_FALSE(imLoginAfterLaunch());
  app->applicationDidEnterBackground(application);
  EXPECT_EQ(application.backgroundTasks().size(), 1u);
  app->applicationWillEnterForeground(application);
  EXPECT_TRUE(application.backgroundTasks().empty());
}

TEST_F(StartupTest, RemovalFromAGroupPostsItsIdFiveSecondsLater) {
  dispatch::Clock::useVirtual();
  launch();
  ASSERT_FALSE(imLoginAfterLaunch());
  auto groups = QXClient::sharedClient().groupManager();
  std::optional<QXError> error;
  ASSERT_TRUE(groups->getMyGroupsFromServerWithError(&error));
  ASSERT_FALSE(error);
  // A delegate registered after the app delegate on the same queue hears
  // each event after it.
  struct Leaves : QXGroupManagerDelegate {
    std::atomic<int> heard{0};
    void didReceiveLeavedGroup(const Group&, int32_t) override { ++heard; }
  };
  auto leaves = std::make_shared<Leaves>();
  groups->addDelegate(leaves, nullptr);
  std::vector<ns::Value> posted;
  auto token = ns::NotificationCenter::defaultCenter().addObserver(
      kRemovedFromGroupNotification, [&](const ns::Notification& n) { posted.push_back(n.object); });

  // The class teacher removes the parent from the class group.
  ASSERT_TRUE(ns::FileManager::createDirectory((dir_ / "teacher").string(), true));
  qxtest::CoreClient teacher(StartupSettings::kIMAppKeyProduction, (dir_ / "teacher").string(),
                             box->imRest().serverListUrl());
  ASSERT_TRUE(teacher.login("ovt60001", "ov60001im"));
  EXPECT_EQ(teacher.run([](auto& g, auto& e) { g.removeOccupants("1200040301", {"ovp20001"}, e); }),
            0);
  ASSERT_TRUE(waitFor([&] { return leaves->heard == 1; }));
  dispatch::Clock::advance(std::chrono::milliseconds(4999));
  dispatch::RunLoop::main().drain();
  EXPECT_TRUE(posted.empty());
  dispatch::Clock::advance(std::chrono::milliseconds(1));
  dispatch::RunLoop::main().drain();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].string(), "1200040301");
  ns::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(StartupTest, TappedPushRoutedByTagAfterOneSecond) {
  dispatch::Clock::useVirtual();
  signIn(ns::Value::array({ns::Value::dict({{"student_id", 7}})}));
  launch();
  auto& application = ui::Application::shared();
  application.setApplicationState(ui::ApplicationState::Inactive);
  struct Case {
    ns::Value payload;
    std::function<bool(const std::shared_ptr<ui::ViewController>&)> expect;
  };
  auto is = [](auto probe) { return probe; };
  std::vector<Case> cases{
      {ns::Value::dict({{"tag", "新作业"}, {"studentId", "42"}}),
       is([](const std::shared_ptr<ui::ViewController>& vc) {
         auto f = std::dynamic_pointer_cast<HomeworkDynamicViewController>(vc);
         return f && f->student_id == 42;
       })},
      {ns::Value::dict({{"tag", "订单"}}),
       is([](const std::shared_ptr<ui::ViewController>& vc) {
         return !!std::dynamic_pointer_cast<MyOrderWebController>(vc);
       })},
      {ns::Value::dict({{"tag", "公众号"}, {"officialAccountID", "9"}, {"officialAccountName", "N"}}),
       is([](const std::shared_ptr<ui::ViewController>& vc) {
         auto a = std::dynamic_pointer_cast<OfficialAccountViewController>(vc);
         return a && a->extDicInfo["ext_tab_oaid"].string() == "9";
       })},
      {ns::Value::dict({{"tag", "活动"}, {"url", "pages/notice.html"}}),
       is([](const std::shared_ptr<ui::ViewController>& vc) {
         auto w = std::dynamic_pointer_cast<NotiWebviewController>(vc);
         return w && w->linkUrl == "pages/notice.html" && !w->isShare;
       })},
      {ns::Value::dict({{"url", "pages/notice.html"}}),
       is([](const std::shared_ptr<ui::ViewController>& vc) {
         return !!std::dynamic_pointer_cast<NotiWebviewController>(vc);
       })},
  };
  for (auto& c : cases) {
    auto nav = app->selectedTabNavigation();
    ASSERT_TRUE(nav);
    nav->popToRootViewControllerAnimated(false);
    app->didReceiveRemoteNotificationFetchCompletionHandler(c.payload);
    dispatch::Clock::advance(std::chrono::milliseconds(999));
    EXPECT_EQ(nav->viewControllers().size(), 1u) << c.payload.description();
    dispatch::Clock::advance(std::chrono::milliseconds(1));
    dispatch::RunLoop::main().drain();
    EXPECT_TRUE(c.expect(nav->topViewController())) << c.payload.description();
  }
  // Nothing opens: a homework tag without a child, a tagless payload with "m",
  // and a link outside the platform (which leaves through the system instead).
  auto nav = app->selectedTabNavigation();
  ASSERT_TRUE(nav);
  nav->popToRootViewControllerAnimated(false);
  for (auto payload : {ns::Value::dict({{"tag", "新作业"}}),
                       ns::Value::dict({{"url", "pages/notice.html"}, {"m", "x"}}),
                       ns::Value::dict({{"tag", "x"}, {"url", "https://evil.example/p"}})}) {
    app->didReceiveRemoteNotificationFetchCompletionHandler(payload);
    dispatch::Clock::advance(std::chrono::seconds(1));
    dispatch::RunLoop::main().drain();
    EXPECT_EQ(nav->viewControllers().size(), 1u) << payload.description();
  }
  EXPECT_TRUE(sent("nobar_student_id_null"));
  EXPECT_EQ(application.openedURLs().back(), "https://evil.example/p");
  // Active: counted only.
  application.setApplicationState(ui::ApplicationState::Active);
  app->didReceiveRemoteNotificationFetchCompletionHandler(ns::Value::dict({{"tag", "订单"}}));
  dispatch::Clock::advance(std::chrono::seconds(2));
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(StartupTest, OpenUrlPayHostGoesToWeChatWithEachAnswer) {
  launch();
  std::vector<ns::Value> posted;
  auto token = ns::NotificationCenter::defaultCenter().addObserver(
      kOrderPayNotification, [&](const ns::Notification& n) { posted.push_back(n.object); });
  const std::string id = StartupSettings::kWeChatAppId;
  EXPECT_TRUE(app->handleOpenURL(svc::WeChatApi::payResponseURL(id, 0)));
  EXPECT_TRUE(app->handleOpenURL(svc::WeChatApi::payResponseURL(id, -1, std::string("bad"))));
  app->handleOpenURL(svc::WeChatApi::payResponseURL(id, -2));
  ns::NotificationCenter::defaultCenter().removeObserver(token);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["result"].string(), "success");
  EXPECT_FALSE(posted[0].contains("error"));
  EXPECT_EQ(posted[1]["result"].string(), "fail");
  EXPECT_EQ(posted[1]["error"].string(), "bad");
  EXPECT_TRUE(sent("pay_wechat_cancel"));
  // Host compared exactly: "PAY" goes to the sharing kit.
  auto before = svc::WeChatApi::shared().log().calls().size();
  app->openURL(id + "://PAY/?ret=0", "", {});
  EXPECT_EQ(svc::WeChatApi::shared().log().calls().size(), before);
}

TEST_F(StartupTest, CurrentChildSelection) {
  auto kids = ns::Value::array({ns::Value::dict({{"student_id", 1}, {"real_name", ns::Value::null()}}),
                                ns::Value::dict({{"student_id", 2}}),
                                ns::Value::dict({{"student_id", 3}})});
  EXPECT_EQ(LocalGlobalUtils::checkLoginStatus(), 2u);
  signIn(kids);
  EXPECT_EQ(LocalGlobalUtils::checkLoginStatus(), 0u);
  auto first = LocalGlobalUtils::getCurrentChildren();
  EXPECT_EQ(first["student_id"].longLongValue(), 1);
  EXPECT_EQ(first["real_name"].string(), "");
  LocalGlobalUtils::selectChildrenInfo(kids, 3);
  EXPECT_EQ(LocalGlobalUtils::getCurrentChildrenId(), 3);
  LocalGlobalUtils::selectChildrenInfo(kids, 99);
  EXPECT_EQ(LocalGlobalUtils::getCurrentChildrenId(), 3);
  signIn(ns::Value::array());
  EXPECT_EQ(LocalGlobalUtils::checkLoginStatus(), 1u);
}

TEST_F(StartupTest, SplashWithinAndOutsideItsWindow) {
  dispatch::Clock::useVirtual();
  int64_t now = dispatch::Clock::wallMillis();
  std::string url = box->web().baseUrl() + "images/ad.png";
  std::string path = OVSplashView::imagePathFor(url);
  ASSERT_FALSE(path.empty());
  auto png = ui::Image::withColor(ui::Color::rgb(1, 0, 0), {4, 4})->pngData();
  ASSERT_TRUE(png);
  { std::ofstream(path, std::ios::binary) << *png; }
  auto store = [&](int64_t start, int64_t end, const ns::Value& seconds) {
    ns::UserDefaults::standard()->setObject(
        ns::Value::dict({{"imgUrl", url}, {"startTime", std::to_string(start)},
                         {"endTime", std::to_string(end)}, {"showSeconds", seconds}}),
        OVSplashView::currentAdvertKey());
  };
  // Inside: shows for 5 s; a skip ends it once, the timed dismiss is cancelled.
  store(now - 1000, now + 100000, 5);
  box->appApi().script("/client/loadwelcomeimg.api", {});
  launch();
  ASSERT_TRUE(app->window->viewWithTag(OVSplashView::kSplashTag));
  EXPECT_TRUE(ui::testing::tapButton(app->window, "跳过 "));
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(app->window->viewWithTag(OVSplashView::kSplashTag));
  // Outside: no advert.
  store(now + 1000, now + 100000, 5);
  launch();
  EXPECT_FALSE(app->window->viewWithTag(OVSplashView::kSplashTag));
  for (auto [v, want] : std::vector<std::pair<ns::Value, double>>{
           {0, 3}, {-1, 3}, {12, 3}, {ns::Value(), 3}, {10, 10}, {0.5, 0.5}}) {
    EXPECT_DOUBLE_EQ(OVSplashView::displaySeconds(v), want) << v.description();
  }
}

// A picture download answered 200 with a page (a portal's, an error page)
// never becomes a full-screen advert without its picture: what does not
// decode is dropped and fetched again, and a later start shows the picture.
// The same for such a file an earlier start kept, as the picture or as the
// download beside it; a kept download that is a picture is used without the
// network.
TEST_F(StartupTest, SplashKeepsOnlyAPictureThatDecodes) {
  namespace fs = std::filesystem;
  dispatch::Clock::useVirtual();
  const std::string page = "<html><body>Sign in to the hotel Wi-Fi</body></html>";
  auto png = ui::Image::withColor(ui::Color::rgb(0, 0, 1), {6, 4})->pngData();
  ASSERT_TRUE(png);
  // An advert of this test's own: its picture is one no other test fetches.
  const std::string web = box->web().baseUrl();
  const ns::Value advert = ns::Value::dict(
      {{"id", 7002}, {"imgUrl", web + "images/splash_decodes.png"},
       {"gifUrl", web + "images/splash_decodes_small.png"}, {"startTime", int64_t{1577836800000}},
       {"endTime", int64_t{4102444800000}}, {"showSeconds", 3}});
  auto reply = ns::JSON::write(ns::Value::dict({{"result", "success"}, {"imgInfo", advert}}));
  ASSERT_TRUE(reply);
  const std::string url = OVSplashView::imageUrlOf(advert);
  const std::string picturePath = url.substr(web.size() - 1);
  const std::string dest = OVSplashView::imagePathFor(url);
  const std::string tmp = OVSplashView::downloadPathFor(url);
  ASSERT_FALSE(dest.empty());
  auto write = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  };
    // A picture whose header claims 10000 x 10000 pixels, twice the decoder's
  // cap: decoding it would take 400 MB.
  std::string overCap = *png;
  for (int i = 0; i < 4; ++i) overCap[16 + i] = overCap[20 + i] = "\0\0\x27\x10"[i];

  struct Case {
    const char* name;
    bool answeredWithAPage;                   // the first start's download gets the page
    std::optional<std::string> keptPicture;   // left by an earlier start
    std::optional<std::string> keptDownload;  // likewise
    bool fetchesThePicture;
  };
  const std::string picture = *png;
  const std::vector<Case> cases = {
      {"a page answered for the picture", true, std::nullopt, std::nullopt, true},
      {"a page kept as the picture and its download", false, page, page, true},
      {"a page kept as the picture, its download a picture", false, page, picture, false},
      {"a picture over the cap kept as the picture and its download", false, overCap, overCap,
       true},
  };
  // Past the first start, the advert's reply is a failure, which changes
  // nothing: a late one cannot start a download in the next case.
  const std::string loadPath = std::string("/") + OVSplashView::kLoadPath;
  auto check = [&](const Case& c) {
    std::error_code ec;
    fs::remove(dest, ec);
    fs::remove(tmp, ec);
    ns::UserDefaults::standard()->removeObjectForKey(OVSplashView::currentAdvertKey());
    box->web().reset();
    box->appApi().clearScripts();
    if (c.answeredWithAPage) {
      // Sticky: the previous test's advert request, cancelled by the app but
      // perhaps still on its way to the server, must not take it.
      box->appApi().script(loadPath, sandbox::ScriptedReply::json(*reply), true);
      box->web().setFault(picturePath, sandbox::Fault{.nonJsonBody = true}, 1);
      Answered checked(url);
      launch();
      EXPECT_FALSE(app->window->viewWithTag(OVSplashView::kSplashTag));
      ASSERT_TRUE(checked.waitDone())
          << box->appApi().log().count(loadPath) << " advert request(s), "
          << box->web().log().count(picturePath) << " picture request(s) reached the sandbox";
      EXPECT_EQ(box->web().log().count(picturePath), 1u);
      box->appApi().script(loadPath, {}, true);
    } else {
      box->appApi().script(loadPath, {}, true);
      ns::UserDefaults::standard()->setObject(advert, OVSplashView::currentAdvertKey());
      if (c.keptPicture) write(dest, *c.keptPicture);
      if (c.keptDownload) write(tmp, *c.keptDownload);
    }
    // The next start shows no advert and gets the picture again. Neither it
    // nor the check decodes a picture its header shows to be over the cap.
    const uint64_t decodedBefore = ui::Image::decoderAllocatedBytes();
    launch();
    EXPECT_FALSE(advertShown());
    ASSERT_TRUE(waitFar([&] { return fs::exists(dest); }));
    ASSERT_TRUE(dispatch::waitForGlobalWork(ovtest::kFarLimit));
    EXPECT_LT(ui::Image::decoderAllocatedBytes() - decodedBefore, uint64_t{64} << 20);
    // The start after it shows the picture.
    launch();
    auto image = advertShown();
    ASSERT_TRUE(image);
    EXPECT_GT(image->pixelWidth(), 0);
    EXPECT_EQ(box->web().log().count(picturePath) > 0, c.fetchesThePicture);
    if (!c.fetchesThePicture) {
      EXPECT_EQ(image->pixelWidth(), 6);  // the kept download's, not the sandbox's
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

// A picture far larger than the screen (7000 x 7000, under the decoder's
// cap) is kept at the screen's size, so later starts decode no more than a
// screen's worth, and they show it.
TEST_F(StartupTest, SplashKeepsAVeryLargePictureAtTheScreensSize) {
  namespace fs = std::filesystem;
  dispatch::Clock::useVirtual();
  const Advert advert = answerAdvert(7003, "splash_large.png", ovtest::stripedPng(7000, 7000));
  launch();
  EXPECT_FALSE(advertShown());
  ASSERT_TRUE(waitFar([&] { return fs::exists(advert.kept); }));
  ASSERT_TRUE(dispatch::waitForGlobalWork(ovtest::kFarLimit));
  // Kept within the screen's 750 x 1334 pixels, aspect kept; its download
  // has gone.
  EXPECT_FALSE(fs::exists(advert.download));
  auto kept = ui::Image::infoOfFile(advert.kept);
  ASSERT_TRUE(kept.ok()) << kept.error().localizedDescription();
  EXPECT_EQ(kept.value().width, 750);
  EXPECT_EQ(kept.value().height, 750);

  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    launch();
    auto image = advertShown();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelWidth(), 750);
    ASSERT_EQ(image->pixelHeight(), 750);
    // The picture's stripes: red rising from the left edge to the right.
    auto sample = [&](int x, int y, int c) {
      return static_cast<int>((*image->wholePixels())[(static_cast<size_t>(y) * 750 + x) * 4 + c]);
    };
    EXPECT_NEAR(sample(2, 10, 0), 0, 8);
    EXPECT_NEAR(sample(375, 400, 0), 128, 8);
    EXPECT_NEAR(sample(747, 740, 0), 255, 8);
    EXPECT_NEAR(sample(375, 400, 1), 64, 8);
    EXPECT_NEAR(sample(375, 400, 2), 128, 8);
  }
  EXPECT_EQ(box->web().log().count(advert.picturePath), 1u);
}

// A picture that already fits the screen is not kept as it came either: what
// is kept is the check's own decode, re-encoded (JPEG when opaque, PNG when
// anything shows through), so no metadata, extra chunk or trailing byte of
// the download reaches a start, and the kept file shows the same picture.
TEST_F(StartupTest, SplashKeepsItsOwnEncodingOfAPictureThatFitsTheScreen) {
  dispatch::Clock::useVirtual();
  // Pixels of 40 x 30: red rising to the right, green down; the last
  // argument the alpha of the lower half.
  auto pixels = [](uint8_t lowerAlpha) {
    std::vector<uint8_t> px(40 * 30 * 4);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        uint8_t* p = &px[(static_cast<size_t>(y) * 40 + x) * 4];
        p[0] = static_cast<uint8_t>(x * 6);
        p[1] = static_cast<uint8_t>(y * 8);
        p[2] = 90;
        p[3] = y < 15 ? 255 : lowerAlpha;
      }
    return px;
  };
  const std::string opaquePng = *ui::Image::withPixels(40, 30, pixels(255))->pngData();
  const std::string clearPng = *ui::Image::withPixels(40, 30, pixels(100))->pngData();
  const std::string jpeg = *ui::Image::withPixels(40, 30, pixels(255))->jpegData(0.95);
  // A PNG's ancillary chunk goes right after its header (8 + 25 bytes); a
  // JPEG's segment right after its start marker.
  auto withPngChunk = [](const std::string& png, const std::string& chunk) {
    return png.substr(0, 33) + chunk + png.substr(33);
  };
  auto jpegSegment = [](char marker, const std::string& body) {
    const size_t length = body.size() + 2;
    return std::string{'\xff', marker, static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xff)} +
           body;
  };
  const std::string text =
      ovtest::pngChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(30000, 'c'));
  struct Case {
    const char* name;
    std::string served;
    bool keptAsPng;
    int tolerance;  // of each kept sample against the served picture's
  };
  const std::vector<Case> cases = {
      {"an opaque PNG with a text chunk and bytes after its end",
       withPngChunk(opaquePng, text) + std::string(4096, '\x5a'), false, 12},
      {"a PNG with transparency and a text chunk", withPngChunk(clearPng, text), true, 0},
      {"a JPEG with an Exif segment and a comment",
       jpeg.substr(0, 2) +
           jpegSegment('\xe1', "Exif" + std::string(2, '\0') + std::string(20000, 'e')) +
           jpegSegment('\xfe', std::string(30000, 'k')) + jpeg.substr(2),
       false, 12},
  };
  int id = 7020;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto served = ui::Image::withData(c.served);
    ASSERT_TRUE(served) << "the served picture does not decode";
    ASSERT_EQ(served->pixelWidth(), 40);
    const Advert advert = answerAdvert(id, "splash_fits" + std::to_string(id) + ".pic", c.served);
    ++id;
    launch();
    keptThenShown(advert, 40, 30);
    const auto kept = ns::FileManager::read(advert.kept);
    ASSERT_TRUE(kept);
    const std::string keptBytes(kept->begin(), kept->end());
    EXPECT_TRUE(keptBytes != c.served) << "the download was kept as it came";
    EXPECT_LT(keptBytes.size(), c.served.size());
    EXPECT_EQ(
        keptBytes.rfind(c.keptAsPng ? ovtest::pngSignature() : std::string("\xff\xd8\xff"), 0), 0u)
        << "kept in the wrong format";
    const auto shown = ui::Image::withData(keptBytes);
    ASSERT_TRUE(shown);
    const auto shownPixels = shown->wholePixels();
    const auto servedPixels = served->wholePixels();
    ASSERT_TRUE(shownPixels && servedPixels);
    ASSERT_EQ(shownPixels->size(), servedPixels->size());
    int worst = 0;
    for (size_t i = 0; i < shownPixels->size(); ++i)
      worst = std::max(worst, std::abs(int{(*shownPixels)[i]} - int{(*servedPixels)[i]}));
    EXPECT_LE(worst, c.tolerance);
  }
}

// An advert answer that comes after the app that asked has ended belongs to
// no running app: the one the next app was answered stays, with its picture.
TEST_F(StartupTest, SplashAnswerThatComesAfterItsAppEndedIsDropped) {
  const std::string picture =
      *ui::Image::withPixels(40, 30, std::vector<uint8_t>(40 * 30 * 4, 200))->pngData();
  Answered bothAnswered(AppConfig::apiBase() + OVSplashView::kLoadPath, 2);
  // The first app's answer is held at the server until the next app has
  // started and kept its own advert's picture.
  const Advert late = answerAdvert(7040, "splash_late7040.pic", picture, ovtest::kFarLimit);
  launch();
  ASSERT_TRUE(waitFar([&] { return box->appApi().pausedAnswers() == 1; }));
  const Advert current = answerAdvert(7041, "splash_current7041.pic", picture);
  launch();
  ASSERT_TRUE(waitFar([&] { return std::filesystem::exists(current.kept); }));
  box->appApi().releasePausedAnswers();
  ASSERT_TRUE(bothAnswered.waitDone());
  EXPECT_TRUE(std::filesystem::exists(current.kept)) << "the late answer's sweep took the picture";
  EXPECT_FALSE(std::filesystem::exists(late.kept));
  EXPECT_FALSE(std::filesystem::exists(late.download));
  launch();
  EXPECT_TRUE(advertShown());
}

// The app's end while a picture's check decodes: the end does not wait for
// the decode (it ends while the decode is held in the middle of the picture),
// the check keeps nothing (no picture, no part of one), its download stays,
// and the next start checks it again without the network.
TEST_F(StartupTest, SplashCheckCutByTheAppsEndKeepsNothingAndTheNextStartKeepsThePicture) {
  namespace fs = std::filesystem;
  dispatch::Clock::useVirtual();
  const Advert advert = answerAdvert(7004, "splash_cut.png", ovtest::stripedPng(7000, 7000));
  ui::Image::holdDecodes(true);
  struct LetGo {
    ~LetGo() { ui::Image::holdDecodes(false); }
  } letGo;
  const uint64_t rowsBefore = ui::Image::decoderRowsRead();
  launch();
  ASSERT_TRUE(waitFar([&] { return ui::Image::decoderRowsRead() > rowsBefore; }));
  // The end, the decode still held: an end that waited for it would not come.
  app.reset();
  EXPECT_TRUE(dispatch::waitForGlobalWork(ovtest::kFarLimit))
      << "the app's end waits for the picture's check";
  EXPECT_GE(ui::Image::decodesUnderWay(), 1);
  ui::Image::holdDecodes(false);
  ASSERT_TRUE(dispatch::waitForGlobalWork(ovtest::kFarLimit));
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(fs::exists(advert.kept));
  const fs::path keptFolder = fs::path(advert.kept).parent_path();
  if (fs::exists(keptFolder)) {
    for (const auto& entry : fs::directory_iterator(keptFolder))
      ADD_FAILURE() << "left in the kept pictures' folder: " << entry.path();
  }
  EXPECT_TRUE(fs::exists(advert.download));

  launch();
  EXPECT_FALSE(advertShown());
  keptThenShown(advert, 750, 750);
  EXPECT_EQ(box->web().log().count(advert.picturePath), 1u);
}

// A kept picture larger than the screen (kept by an earlier version, or
// replaced on the disk) is never decoded by a start: the start reads its
// header, shows no advert and hands the file to the check, which keeps it at
// the screen's size without the network; the start after shows that.
TEST_F(StartupTest, SplashKeptPictureLargerThanTheScreenGoesBackToItsCheck) {
  namespace fs = std::filesystem;
  dispatch::Clock::useVirtual();
  const Advert advert = answerAdvert(7005, "splash_tall.png", "unused");
  // The advert as an earlier start stored it, its picture 1500 x 4002.
  ns::UserDefaults::standard()->setObject(
      ns::Value::dict({{"id", 7005}, {"imgUrl", advert.url}, {"gifUrl", advert.url},
                       {"startTime", int64_t{1577836800000}},
                       {"endTime", int64_t{4102444800000}}, {"showSeconds", 3}}),
      OVSplashView::currentAdvertKey());
  { std::ofstream(advert.kept, std::ios::binary) << ovtest::stripedPng(1500, 4002); }
  launch();
  EXPECT_FALSE(advertShown());
  EXPECT_FALSE(fs::exists(advert.kept));
  keptThenShown(advert, 500, 1334);
  EXPECT_EQ(box->web().log().count(advert.picturePath), 0u);
}

// A PNG whose header says 1 x 1 but whose data inflates far past the five
// bytes that needs is no picture: answered as the advert, it is refused and
// nothing of it is kept, and the next start decodes none of it.
TEST_F(StartupTest, SplashRefusesAPictureWhoseDataInflatesPastItsHeader) {
  namespace fs = std::filesystem;
  dispatch::Clock::useVirtual();
  // 1 x 1 RGBA: its row is five bytes, its filter's and one pixel's; 1 GiB
  // more hides behind them, about 1 MB on the wire.
  const std::string inflating =
      ovtest::pngFile(ovtest::pngHeaderChunk(1, 1, 8, 6),
                      ovtest::zlibWithHiddenZeros(std::string(5, '\0'), uint64_t{1} << 30));
  const Advert advert = answerAdvert(7006, "splash_inflating.png", inflating);
  {
    Answered checked(advert.url);
    launch();
    ASSERT_TRUE(checked.waitDone());
  }
  EXPECT_FALSE(fs::exists(advert.kept));
  EXPECT_FALSE(fs::exists(advert.download));
  const uint64_t decodedBefore = ui::Image::decoderAllocatedBytes();
  launch();
  EXPECT_LT(ui::Image::decoderAllocatedBytes() - decodedBefore, uint64_t{1} << 20);
  EXPECT_FALSE(advertShown());
  // Kept as it came, as an earlier version did: the start's decode refuses
  // it without inflating the rest, and it goes.
  endUnseenTraffic();
  ASSERT_TRUE(ns::FileManager::writeAtomically(advert.kept, inflating));
  const uint64_t rowsBefore = ui::Image::decoderRowsRead();
  const uint64_t allocatedBefore = ui::Image::decoderAllocatedBytes();
  launch();
  EXPECT_FALSE(advertShown());
  EXPECT_FALSE(fs::exists(advert.kept));
  EXPECT_LE(ui::Image::decoderRowsRead() - rowsBefore, 1u);
  EXPECT_LT(ui::Image::decoderAllocatedBytes() - allocatedBefore, uint64_t{1} << 20);
}

// An advert answer removes the advert's files it no longer names, and only
// those: against servers whose address changes every start (each start's
// answer names a new picture URL), one kept picture is left after each start
// and no download; a failed answer removes nothing, and an answer with no
// advert removes them all. Other files in the same home stay.
TEST_F(StartupTest, SplashAnswerRemovesThePicturesItNoLongerNames) {
  namespace fs = std::filesystem;
  dispatch::Clock::useVirtual();
  auto names = [](const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::string keptFolder = ns::AppHome::documents() + "/" + OVSplashView::welcomeDocument();
  const std::string tmp = ns::AppHome::tmp();
  // Another's files beside the advert's: in tmp/, under Documents, and a
  // folder in the advert's own.
  ASSERT_TRUE(ns::FileManager::createDirectory(keptFolder + "/inner", true));
  ASSERT_TRUE(ns::FileManager::createDirectory(tmp, true));
  for (const std::string& path : {tmp + "/" + app::str::md5("another"), tmp + "/picked.mov",
                                  ns::AppHome::documents() + "/notes.txt"})
    std::ofstream(path) << "not the advert's";
  std::string keptName;
  std::string legacyDownload;
  for (int start = 0; start < 4; ++start) {
    SCOPED_TRACE(start);
    const Advert advert = answerAdvert(7010 + start, "splash_port" + std::to_string(start) + ".png",
                                       ovtest::stripedPng(40, 30));
    // An earlier version's download of the stored advert, left in tmp/.
    if (start == 1) {
      legacyDownload = tmp + "/" + app::str::md5(advert.url);
      std::ofstream(legacyDownload) << "old";
    }
    launch();
    ASSERT_TRUE(waitFar([&] { return fs::exists(advert.kept); }));
    ASSERT_TRUE(dispatch::waitForGlobalWork(ovtest::kFarLimit));
    keptName = fs::path(advert.kept).filename().string();
    EXPECT_EQ(names(keptFolder), (std::vector<std::string>{keptName, "inner"}));
    EXPECT_EQ(names(OVSplashView::downloadFolder()), std::vector<std::string>{});
  }
  EXPECT_FALSE(fs::exists(legacyDownload));
  EXPECT_TRUE(fs::exists(tmp + "/" + app::str::md5("another")));
  EXPECT_TRUE(fs::exists(tmp + "/picked.mov"));
  // A failed answer changes nothing; one with no advert removes its files.
  const std::string loadPath = std::string("/") + OVSplashView::kLoadPath;
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> left;
  };
  for (const Case& c : {Case{"failed", R"({"result":"fail"})", {keptName, "inner"}},
                        Case{"no advert", R"({"result":"success","imgInfo":{}})", {"inner"}}}) {
    SCOPED_TRACE(c.name);
    box->appApi().script(loadPath, sandbox::ScriptedReply::json(c.reply), true);
    Answered answered(AppConfig::apiBase() + OVSplashView::kLoadPath);
    launch();
    ASSERT_TRUE(answered.waitDone());
    EXPECT_EQ(names(keptFolder), c.left);
  }
  EXPECT_TRUE(fs::exists(ns::AppHome::documents() + "/notes.txt"));
}

TEST_F(StartupTest, TabBarSecondTapsAskForRefresh) {
  signIn();
  launch();
  std::vector<std::string> names;
  auto& center = ns::NotificationCenter::defaultCenter();
  std::vector<ns::NotificationCenter::Token> tokens;
  for (auto n : {kReFreshHomeNotification, kHaveNewMessageListClickNotification,
                 kReFreshNewsListNotification, kRefreshIndexNotification})
    tokens.push_back(center.addObserver(n, [&](const ns::Notification& x) { names.push_back(x.name); }));
  auto tabs = std::static_pointer_cast<ui::TabBarController>(app->myTabBarController);
  ui::testing::tapTabWithTag(tabs, 0);
  EXPECT_EQ(names, (std::vector<std::string>{"reFreshHome", "haveNewMessageListClick"}));
  names.clear();
  ui::testing::tapTabWithTag(tabs, 2);
  ui::testing::tapTabWithTag(tabs, 2);
  ui::testing::tapTabWithTag(tabs, 0);
  EXPECT_EQ(names, (std::vector<std::string>{"refreshIndex", "haveNewMessageListClick"}));
  for (auto t : tokens) center.removeObserver(t);
}

// The app fixture (AppFrameTest) run by hand inside a test, so the test sees
// what its end leaves behind: work that lands after its folder went would
// make the removed home anew, or write into the next test's.
class FrameUnderTest : public AppFrameTest {
 public:
  void TestBody() override {}
  void begin() { SetUp(); }
  void end() { TearDown(); }
  const std::filesystem::path& folder() const { return dir_; }
};

class AppFrameFixtureTest : public ovtest::SandboxSuite<::testing::Test> {};

// A picture download under way when the fixture ends (its answer held back by
// the server) ends before the folder goes: once the end has returned, the
// download is over, its folder is gone and stays gone, though the answer was
// a picture the image cache writes to disk.
TEST_F(AppFrameFixtureTest, TheEndWaitsForAPictureDownloadBeforeItsFolderGoes) {
  const std::string name = "images/fixture_end.png";
  box->web().addFile(name, ovtest::stripedPng(40, 30), "image/png");
  box->web().setFault("/" + name, sandbox::Fault{.delay = std::chrono::milliseconds(600)}, 1);
  const std::string url = box->web().baseUrl() + name;
  const std::string key = svc::ImageCache::keyForURL(url);

  FrameUnderTest frame;
  frame.begin();
  ASSERT_FALSE(HasFatalFailure());
  const std::filesystem::path folder = frame.folder();
  const std::string stored = svc::ImageCache::shared().cachePathForKey(key);
  ASSERT_EQ(stored.rfind(folder.string(), 0), 0u) << stored;
  svc::ImageDownloader::shared().loadImage(url, nullptr);
  // The request has reached the server, which holds its answer back.
  ASSERT_TRUE(ovtest::eventually([&] { return box->web().pausedAnswers() == 1; }));
  frame.end();
  EXPECT_EQ(svc::ImageDownloader::shared().activeDownloadCount(), 0u)
      << "the fixture ended with a picture download under way";
  // Anything still on its way lands now; the folder stays gone.
  EXPECT_TRUE(ovtest::eventually(
      [] { return svc::ImageDownloader::shared().activeDownloadCount() == 0; }, ovtest::kFarLimit));
  EXPECT_EQ(box->web().log().count("/" + name), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder)) << "written after the fixture's end: " << stored;
  // Its completion, queued for the main queue, changes nothing on disk.
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(std::filesystem::exists(folder));
  ovtest::removeTempDir(folder);
  svc::ImageCache::shared().resetForTesting();
}

}  // namespace
