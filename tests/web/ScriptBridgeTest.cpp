/*
 * Drives the native object that a web page's scripts call as external, and checks what such calls
 * do on the native side. Scripts run on a thread of their own through onScriptThread. Page events
 * are posted at once on that thread and carry the screen that owns the page; forwarded requests
 * wait in the main queue until it is drained; asked requests answer the script directly.
 * EventScreen records the first two kinds on the screen's side, while Recorder listens at the
 * notification center. Later tests also call the screen's answers directly and look at the
 * navigation stack, analytics, share kit or window.
 */
#include <thread>

#include "account/AddChildViewController.h"
#include "account/InnerLoginViewController.h"
#include "account/LoginViewController.h"
#include "app/AppConfig.h"
#include "app/AppDelegate.h"
#include "app/FrameLinks.h"
#include "app/LocalGlobalUtils.h"
#include "app/SuperTabBarController.h"
#include "app/TVorClick.h"
#include "chat/ChatHelper.h"
#include "feed/CommentView.h"
#include "feed/HomeworkDynamicViewController.h"
#include "kit/Additions/DeviceAdditions.h"
#include "listening/BookListenViewController.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/script/Context.h"
#include "platform/services/Analytics.h"
#include "platform/services/ShareKit.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/Window.h"
#include "tests/web/WebScreenFixture.h"
#include "web/NotiWebviewController.h"
#include "web/WBExternal.h"

namespace {

// The nine notifications that belong to one page rather than to the whole app. The doSubjectJS
// recording event is not among them and is added by hand where it is needed. EventScreen
// subscribes from this list, so a name added here is recorded by it too.
const std::vector<std::string> kPageEvents = {kPayOrderNotification,
                                              kBackNumberNotification,
                                              kPhotoBrowserNotification,
                                              kTakePhotoNotification,
                                              kShowVoicePanelNotification,
                                              kShareHomeworkNotification,
                                              kCustomServiceParameterNotification,
                                              kIsCanShowDialogNotification,
                                              kChatHintMessageNotification};

// A web page screen that acts on its page's events by recording them, and
// records the forwarded requests that reach it with the thread they ran on.
class EventScreen : public CountingWebScreen {
 public:
  // Subscribes after the base class has loaded, and passes over payOrder because a second
  // subscription could record each payment twice and upset the counts of pageEvents.
  void viewDidLoad() override {
    CountingWebScreen::viewDidLoad();
    for (const auto& name : kPageEvents)
      if (name != kPayOrderNotification)  // the base screen observes it already
        observeNotification(name);
  }
  // The subscriptions end in the destructor body, before the vectors they write to are destroyed.
  ~EventScreen() override { unobserveAllNotifications(); }
  // Records the name and does not call the base version, so no base handling of the event runs in
  // these tests.
  void handlePageEvent(const ns::Notification& n) override { pageEvents.push_back(n.name); }

  // These three overrides hide the base class's answers to the forwarded requests; the sharing
  // test reaches those with a qualified call.
  void commonJs(const std::string& json) override { forwarded("commonJs", json); }
  void shareMethod(const std::string& json) override { forwarded("shareMethod", json); }
  void alertDialog(const std::string& json) override { forwarded("alertDialog", json); }

  // Writes one entry such as commonJs(1). The argument arrives already converted to text, so a
  // call without one reads commonJs(undefined).
  void forwarded(const std::string& name, const std::string& arg) {
    calls.push_back(name + "(" + arg + ")");
    // Sticky: one call off the main thread leaves this false for the rest of the screen's life.
    onMain = onMain && dispatch::RunLoop::main().isMainThread();
  }

  std::vector<std::string> pageEvents;
  std::vector<std::string> calls;
  bool onMain = true;
};

// Every notification of the given names, with the thread it came on.
class Recorder {
 public:
  // Keeps one token per name for the removal later. The callback captures this, so the object must
  // not move; its mutex already rules out copying and moving.
  explicit Recorder(const std::vector<std::string>& names) {
    for (const auto& name : names)
      tokens_.push_back(ns::NotificationCenter::defaultCenter().addObserver(
          name, [this](const ns::Notification& n) {
            // A post is delivered on the thread that made it, here the script thread, so the list
            // is guarded.
            std::lock_guard<std::mutex> lock(mu_);
            seen.push_back(n);
          }));
  }
  // Without this a later post would call into a destroyed object.
  ~Recorder() {
    for (const auto& t : tokens_)
      ns::NotificationCenter::defaultCenter().removeObserver(t);
  }
  // Hands over what has arrived and leaves the list empty under the same lock, so each script in a
  // loop is judged by its own notifications.
  std::vector<ns::Notification> take() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::exchange(seen, {});
  }
  // Guarded by mu_; the tests read it through take().
  std::vector<ns::Notification> seen;

 private:
  std::mutex mu_;
  std::vector<ns::NotificationCenter::Token> tokens_;
};

// Adds an optional app delegate to the web screen fixture, and helpers that keep script thread
// work and main queue work apart. The usual order is openBridge, then onScriptThread, then
// drainMain when the effect belongs to the main thread.
class ScriptBridgeTest : public WebScreenTest {
 protected:
  // Takes down the app and the shared state before the base fixture goes. The check is needed
  // because app is null unless startApp ran. FrameLinks is reset because the innerJump test
  // installs a link there.
  void TearDown() override {
    if (app)
      app->myTabBarController.reset();
    app.reset();
    ui::Application::shared().reset();
    FrameLinks::reset();
    WebScreenTest::TearDown();
  }

  // Puts the screen above a plain root, so the stack is two deep, and returns after waiting for
  // the page to load. nav is replaced at every call: a test that needs an earlier stack must keep
  // its own pointer. EXPECT is used because ASSERT cannot leave a function that returns a value.
  std::shared_ptr<EventScreen> openBridge() {
    auto root = std::make_shared<ui::ViewController>();
    nav = showInNavigation(root);
    auto screen = std::make_shared<EventScreen>();
    nav->pushViewController(screen, false);
    // Loads the view, so that viewDidLoad has made its subscriptions before the page gets its
    // address.
    screen->view();
    screen->setOpenUrlStr("bridge.html");
    EXPECT_TRUE(waitForLoads(*screen, 1));
    EXPECT_TRUE(screen->nativeApis);
    return screen;
  }

  // Runs a script in the page's context on a thread of its own, as the
  // page's script thread would, and answers its result.
  static std::string onScriptThread(const std::shared_ptr<js::Context>& context,
                                    const std::string& script) {
    // Written by the other thread and read after join, which is what lets the lambda capture it by
    // reference. When join returns, the script's posts have been delivered, while its main queue
    // work is still waiting.
    std::string out;
    std::thread([&] { out = context->evaluate(script).value; }).join();
    return out;
  }
  // Runs what scripts have queued for the main thread; checks placed before this call see the
  // state without that work.
  static void drainMain() { dispatch::RunLoop::main().drain(); }
  // Lets a left screen go: the base screen's delayed network check holds it.
  static void letGo() {
    // Time is moved instead of slept through: 2.1 seconds make the delayed check due, and the
    // drain then runs it and ends its hold. Callers must have dropped their own pointers first if
    // the screen is to go.
    dispatch::Clock::advance(dispatch::seconds(2.1));
    drainMain();
  }

  // An app delegate with a window and a tab bar of `tabs` plain screens.
  void startApp(size_t tabs) {
    // A second call replaces the whole app, as the jumpMainTab test does for three and then four
    // tabs.
    app = std::make_shared<AppDelegate>();
    ui::Application::shared().setDelegate(app);
    app->window = std::make_shared<ui::Window>();
    app->myTabBarController = std::make_shared<SuperTabBarController>();
    std::vector<std::shared_ptr<ui::ViewController>> vcs;
    for (size_t i = 0; i < tabs; ++i)
      vcs.push_back(std::make_shared<ui::ViewController>());
    app->myTabBarController->setViewControllers(vcs);
    app->window->setRootViewController(app->myTabBarController);
  }

  // As text, one comparison covers keys, values and types, and tells the number 2 from the string
  // "2".
  static std::string json(const ns::Value& v) { return ns::JSON::write(v).value(); }
  static std::string top(const ui::NavigationController& n) {
    auto vc = n.topViewController();
    return vc ? vc->className() : "";
  }
  static std::vector<std::string> labels() {
    // Each event becomes its id, a slash and its label, for example payment/pay_click_success; one
    // without a label ends in the slash.
    std::vector<std::string> out;
    for (auto& e : svc::Analytics::shared().events())
      out.push_back(e.eventId + "/" + e.label.value_or(""));
    return out;
  }

  std::shared_ptr<AppDelegate> app;
};

// ---------------------------------------------------------------- posted

TEST_F(ScriptBridgeTest, PostedRequestsCarryTheirPayloadAndTheirOwnScreen) {
  auto screen = openBridge();
  // The page events plus the recording event, so the table can cover both the owned and the
  // app-wide kind.
  std::vector<std::string> names = kPageEvents;
  names.push_back(kDoSubjectJSNotification);
  Recorder recorder(names);

  // The payload is compared as written JSON, whose keys are expected in alphabetical order: a hint
  // sent with type before content comes back with content before type. owned tells whether the
  // notification must name the posting screen.
  struct Case {
    const char* script;
    const char* name;
    const char* payload;  // JSON text of the object; "" for none
    bool owned = true;
  };
  // Arguments are converted as a script would do it: an object becomes [object Object], null
  // becomes the word null and a missing string becomes undefined. goHome takes a whole number, so
  // '2.7' gives 2, and 'abc' or nothing gives 0. A missing playback flag gives false. A hint that
  // is not JSON is still posted, but with a nil object.
  const Case cases[] = {
      {"external.goHome(0)", "backNumber", R"({"backNumber":0})"},
      {"external.goHome('2')", "backNumber", R"({"backNumber":2})"},
      {"external.goHome('abc')", "backNumber", R"({"backNumber":0})"},
      {"external.goHome('2.7')", "backNumber", R"({"backNumber":2})"},
      {"external.goHome()", "backNumber", R"({"backNumber":0})"},
      {"external.payOrder('o1')", "payOrder", R"({"orderId":"o1","orderType":"undefined"})"},
      {"external.payOrder(12, null)", "payOrder", R"({"orderId":"12","orderType":"null"})"},
      {"external.getParameterFromCustomService('a', 2)", "getParameterFromCustomService",
       R"(["a","2","undefined"])"},
      {"external.isCanShowDialog([1])", "isCanShowDialog", ""},
      {"external.shareHomework({a: 1})", "shareHomework", R"({"strParams":"[object Object]"})"},
      {"external.sendHintMessage('{\"type\":\"PRAISE\",\"content\":\"赞\"}')", "chatHintMessage",
       R"({"content":"赞","type":"PRAISE"})"},
      {"external.sendHintMessage('not json')", "chatHintMessage", ""},
      {"external.showPhotoBrowser('p')", "photoBrowser", R"({"strParams":"p"})"},
      {"external.showVoicePanel(null)", "showVoicePanel", R"({"strParams":"null"})"},
      {"external.showTakePhoto(3)", "takePhoto", R"({"strParams":"3"})"},
      // The recording events stay app-wide.
      {"external.startRecord('a1', 'text', true)", "doSubjectJS",
       R"({"audioID":"a1","audioStr":"text","playback":true,"type":"startRecord"})", false},
      {"external.startRecord('a1')", "doSubjectJS",
       R"({"audioID":"a1","audioStr":"undefined","playback":false,"type":"startRecord"})", false},
      {"external.stopRecord('r.mp3')", "doSubjectJS", R"({"type":"stopRecord","url":"r.mp3"})",
       false},
      {"external.playRecord('a1')", "doSubjectJS", R"({"audioID":"a1","type":"playRecord"})",
       false},
  };
  for (const auto& c : cases) {
    // There is no drain in this loop: the notification has to be there as soon as the script has
    // returned.
    onScriptThread(screen->jsContext, c.script);
    auto seen = recorder.take();
    // Fatal, because the lines below read the first element.
    ASSERT_EQ(seen.size(), 1u) << c.script;
    EXPECT_EQ(seen[0].name, c.name) << c.script;
    if (*c.payload) {
      EXPECT_EQ(json(seen[0].object), c.payload) << c.script;
    } else {
      EXPECT_TRUE(seen[0].object.isNil()) << c.script;
    }
    // Checked both ways: the four recording scripts must not be taken for page events, as no
    // single screen owns them.
    EXPECT_EQ(WBExternal::isPageEvent(seen[0]), c.owned) << c.script;
    if (c.owned) {
      EXPECT_EQ(WBExternal::pageOwner(seen[0]), screen) << c.script;
    }
  }
  // The screen acted on its page's events on the main queue (the two
  // payments have had their prepay answer: without a session, a toast each).
  ui::testing::clearHudHistory();
  // The hud history is empty at this point, so the toasts awaited below are not left over from
  // loading the page.
  drainMain();
  EXPECT_TRUE(
      dispatch::RunLoop::main().runUntil([] { return ui::testing::toastHistory().size() >= 2; }));
  // Nineteen scripts less the four recording ones: five goHome, two payOrder, two sendHintMessage
  // and one each of the other six.
  EXPECT_EQ(screen->pageEvents.size(), 15u);
  // The two payOrder scripts leave one event each, and the other seventeen add none.
  EXPECT_EQ(labels(),
            (std::vector<std::string>{"payment/pay_click_success", "payment/pay_click_success"}));
}

// Both screens are alive and subscribe to the same names, so events have to be sorted by their
// owner and not by name alone.
TEST_F(ScriptBridgeTest, APageEventReachesOnlyTheScreenOfItsPage) {
  auto first = openBridge();
  // openBridge is about to overwrite nav, so the first stack is kept here; releasing it later is
  // part of letting the first screen go.
  auto firstNav = nav;
  auto second = openBridge();
  onScriptThread(first->jsContext, "external.payOrder('o1', 'VIP'); external.goHome(1)");
  onScriptThread(second->jsContext, "external.showPhotoBrowser('x')");
  onScriptThread(first->jsContext, "external.shareMethod('{\"type\":\"SHOW_NATIVE_BUTTON\"}')");
  drainMain();
  EXPECT_TRUE(waitForStatusClosed("加载中...", 1));
  // The order is that of the two calls inside the one script.
  EXPECT_EQ(first->pageEvents, (std::vector<std::string>{"payOrder", "backNumber"}));
  EXPECT_EQ(second->pageEvents, (std::vector<std::string>{"photoBrowser"}));
  EXPECT_EQ(first->calls.size(), 1u);
  EXPECT_TRUE(second->calls.empty());

  // Once the first screen is gone its page's events reach no one.
  auto context = first->jsContext;
  // The weak pointer tells when the screen is really gone, while the context held above lets the
  // page's script go on running.
  std::weak_ptr<EventScreen> gone = first;
  firstNav.reset();
  first.reset();
  letGo();
  ASSERT_TRUE(gone.expired());
  Recorder recorder({kPayOrderNotification});
  onScriptThread(context, "external.payOrder('o2')");
  auto seen = recorder.take();
  ASSERT_EQ(seen.size(), 1u);
  // The event is still posted and still marked as a page event, but its owner is null. The mark is
  // what tells it from an app-wide notification, so the second screen must not react to it.
  EXPECT_TRUE(WBExternal::isPageEvent(seen[0]));
  EXPECT_EQ(WBExternal::pageOwner(seen[0]), nullptr);
  drainMain();
  EXPECT_EQ(second->pageEvents, (std::vector<std::string>{"photoBrowser"}));
}

// ---------------------------------------------------------------- forwarded, asked

TEST_F(ScriptBridgeTest, ForwardedRequestsRunOnTheMainQueueInThePagesOrderWhileTheScreenLives) {
  auto screen = openBridge();
  // Four calls in one script, given text, an object, null and nothing, cover both the order and
  // the conversion of arguments.
  onScriptThread(screen->jsContext,
                 "external.commonJs('1'); external.shareMethod({}); external.alertDialog(null);"
                 "external.commonJs()");
  EXPECT_TRUE(screen->calls.empty());  // not on the script thread
  drainMain();
  EXPECT_EQ(screen->calls, (std::vector<std::string>{"commonJs(1)", "shareMethod([object Object])",
                                                     "alertDialog(null)", "commonJs(undefined)"}));
  EXPECT_TRUE(screen->onMain);

  // A page whose screen is gone: forwarded requests do nothing, asked ones
  // answer "" (the context outlives the screen here).
  signIn(true);
  auto context = screen->jsContext;
  // Answered while the screen lives, so the empty answer further down comes from the missing
  // screen and not from the sign-in state.
  EXPECT_NE(onScriptThread(context, "external.getAppIsLogin()"), "");
  // This call is still in the main queue when the screen is popped; the drain in letGo is what
  // reaches it.
  onScriptThread(context, "external.commonJs('late')");
  std::weak_ptr<EventScreen> gone = screen;
  // The stack and the local pointer both hold the screen, so both let go before the delayed check
  // is run out.
  nav->popViewControllerAnimated(false);
  screen.reset();
  letGo();
  ASSERT_TRUE(gone.expired());
  EXPECT_EQ(onScriptThread(context, "external.getAppIsLogin()"), "");
  EXPECT_EQ(onScriptThread(context, "external.getInitParams()"), "");
  // Unlike the two requests above, this one still gives a number without a screen.
  EXPECT_EQ(onScriptThread(context, "typeof external.checkNetWork()"), "number");
}

TEST_F(ScriptBridgeTest, GetAppIsLoginAnswersTheSignInStatus) {
  auto screen = openBridge();
  // setUp puts the shared user into one state. The same screen is asked in all three, so the
  // answer has to be worked out at each call.
  struct Case {
    std::function<void()> setUp;
    const char* answer;
  };
  const Case cases[] = {
      {[] { signIn(true); }, R"({"type":"type_login_and_has_child"})"},
      {[] { signIn(false); }, R"({"type":"type_login_and_no_child"})"},
      {[] { TUserModel::sharedUser()->setUserInfo(ns::Value()); }, R"({"type":"type_no_login"})"},
  };
  for (const auto& c : cases) {
    c.setUp();
    // Asked once through the page and once on the screen itself; both ways must give the same
    // text.
    EXPECT_EQ(onScriptThread(screen->jsContext, "external.getAppIsLogin()"), c.answer);
    EXPECT_EQ(screen->getAppIsLogin(), c.answer);
  }
}

TEST_F(ScriptBridgeTest, GetInitParamsDescribesTheClientWithTheUserWhenThereIsOne) {
  auto screen = openBridge();
  // A fixed version makes the text search below possible. The override is not tied to the screen,
  // so the test's last line takes it back.
  ov::device::setSystemVersionText("10.3");
  signIn(true);
  const std::string text = onScriptThread(screen->jsContext, "external.getInitParams()");
  auto params = ns::JSON::parse(text).value();
  EXPECT_EQ(params["user_id"].description(), "7");
  EXPECT_EQ(params["client_type"].description(), "mobile");
  EXPECT_EQ(params["system_type"].description(), "ios");
  EXPECT_EQ(params["client_name"].description(), "OrvantaParent");
  EXPECT_EQ(params["server_type"].description(), "prod");
  EXPECT_EQ(params["uuid"].description(), ov::device::getDeviceIMei());
  // Without this line two empty identifiers would pass the comparison above.
  EXPECT_NE(params["uuid"].description(), "");
  EXPECT_TRUE(params["native_version"].isString());
  // Searched in the raw text because the version must be written as a bare number with the digits
  // 10.3, not as a quoted string.
  EXPECT_NE(text.find("\"system_version\":10.3,"), std::string::npos) << text;

  TUserModel::sharedUser()->setUserInfo(ns::Value());
  params = ns::JSON::parse(screen->getInitParams()).value();
  // Without a user this field is nil, while the client fields are still filled in.
  EXPECT_TRUE(params["user_id"].isNil());
  EXPECT_EQ(params["client_name"].description(), "OrvantaParent");
  ov::device::setSystemVersionText(std::nullopt);
}

// ---------------------------------------------------------------- the screen's answers

TEST_F(ScriptBridgeTest, JumpMainTabSelectsTheSecondTabWhateverItShows) {
  // The index follows from the type and not from the number of tabs: news_tab gives 1 and chat_tab
  // gives 0, with three tabs or with four.
  for (size_t tabs : {3, 4}) {
    startApp(tabs);
    auto screen = openBridge();
    screen->jumpMainTab(R"({"type":"news_tab"})");
    EXPECT_EQ(app->myTabBarController->selectedIndex(), 1) << tabs;
    // Sent while tab 1 is selected, so that a fall back to the first tab would show.
    screen->jumpMainTab(R"({"type":"other"})");
    screen->jumpMainTab("not json");
    EXPECT_EQ(app->myTabBarController->selectedIndex(), 1) << tabs;
    screen->jumpMainTab(R"({"type":"chat_tab"})");
    EXPECT_EQ(app->myTabBarController->selectedIndex(), 0) << tabs;
  }
}

TEST_F(ScriptBridgeTest, InnerJumpOpensItsScreenWithItsAnalytics) {
  InnerLoginViewController::installFrameLink();
  struct Case {
    const char* json;
    const char* screen;  // class of the pushed screen; "" for none
    const char* event;   // "module/op" recorded; "" for none
    const char* s0;
  };
  // func_model_detail_type becomes s0 of the logged record: news for add_child, and empty text for
  // go_login, whose request has none. An unknown or missing name opens nothing and logs nothing.
  const Case cases[] = {
      {R"({"name":"book_listen"})", "BookListenViewController", "", ""},
      {R"({"name":"add_child","func_model_detail_type":"news"})", "AddChildViewController",
       "m_7Ku7HISV/o_3F9FfQ1L", "news"},
      {R"({"name":"go_login","func_model":"baby_show"})", "InnerLoginViewController",
       "m_7Ku7HISV/o_qjW9z9QR", ""},
      {R"({"name":"other"})", "", "", ""},
      {R"({"func_model":"baby_show"})", "", "", ""},
  };
  for (const auto& c : cases) {
    // The checks below compare the whole event list and read record 0, so both stores are emptied
    // for each case.
    svc::Analytics::shared().reset();
    ns::UserDefaults::standard()->removeObjectForKey(TVorClick::kNorLogKey);
    auto screen = openBridge();
    screen->innerJump(c.json);
    if (*c.screen) {
      EXPECT_EQ(top(*nav), c.screen) << c.json;
    } else {
      EXPECT_EQ(nav->topViewController(), screen) << c.json;
    }
    if (*c.screen) {
      EXPECT_TRUE(nav->topViewController()->hidesBottomBarWhenPushed()) << c.json;
    }
    EXPECT_EQ(labels(), *c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{})
        << c.json;
    if (*c.event) {
      auto record = TVorClick::norLogs().at(0);
      EXPECT_EQ(record["etc"].description(), json(ns::Value::dict({{"s0", c.s0}}))) << c.json;
    }
  }
  // The baby-show login names why; any other module has no subtitle.
  auto screen = openBridge();
  screen->innerJump(R"({"name":"go_login","func_model":"baby_show"})");
  auto login = std::dynamic_pointer_cast<InnerLoginViewController>(nav->topViewController());
  ASSERT_TRUE(login);
  EXPECT_EQ(login->subTitle, BaseWebViewController::kLoginForBabyShowText);
  // Starts a fresh stack, since the login screen now lies on top of the previous one.
  screen = openBridge();
  screen->innerJump(R"({"name":"go_login","func_model":"news"})");
  login = std::dynamic_pointer_cast<InnerLoginViewController>(nav->topViewController());
  ASSERT_TRUE(login);
  EXPECT_EQ(login->subTitle, "");
}

TEST_F(ScriptBridgeTest, OpenSecondWebviewOpensTheFeedOrTheNoticePage) {
  auto screen = openBridge();
  // The type decides here: the feed opens although the request carries a url as well.
  screen->openSecondWebview(R"({"type":"openHomework","url":"notice.html"})");
  ASSERT_TRUE(std::dynamic_pointer_cast<HomeworkDynamicViewController>(nav->topViewController()));
  EXPECT_TRUE(nav->topViewController()->hidesBottomBarWhenPushed());

  screen = openBridge();
  // Built from a value because the page address comes from a call, and the JSON writer then takes
  // care of quoting it.
  screen->openSecondWebview(json(ns::Value::dict(
      {{"type", "page"}, {"url", platformPage("notice.html")}, {"shareType", "SHARE_VIEW"}})));
  auto notice = std::dynamic_pointer_cast<NotiWebviewController>(nav->topViewController());
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->linkUrl, platformPage("notice.html"));
  EXPECT_TRUE(notice->isShare);

  // No legal url, or no JSON object: nothing opens.
  screen = openBridge();
  screen->openSecondWebview(R"({"type":"page"})");
  screen->openSecondWebview("[1]");
  EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(ScriptBridgeTest, SharingRequestsKeepTheShareDataAndShareByChannel) {
  auto& kit = svc::ShareKit::shared();
  auto screen = openBridge();
  // A qualified call turns off virtual dispatch; a plain shareMethod call would land in
  // EventScreen's override and just be recorded.
  BaseWebViewController& web = *screen;  // the screen's own answers, not the recorders
  // A direct share to the WeChat session.
  web.BaseWebViewController::shareMethod(
      R"({"url":"http://x/a","content":"内容","title":"标题","channel":0,"type":"SHARE"})");
  EXPECT_EQ(screen->shareUrl, "http://x/a");
  EXPECT_EQ(screen->shareContent, "内容");
  EXPECT_EQ(screen->shareTitle, "标题");
  EXPECT_FALSE(screen->btnRight);
  ASSERT_EQ(kit.posts().size(), 1u);
  // Channel 0 with type SHARE posts straight away to this one platform, without a button.
  EXPECT_EQ(kit.posts()[0].platforms, std::vector<std::string>{svc::kSharePlatformWeChatSession});

  // The native button only keeps the data for its own tap.
  web.BaseWebViewController::shareMethod(
      R"({"url":"http://x/b","title":"按钮","type":"SHOW_NATIVE_BUTTON"})");
  EXPECT_TRUE(screen->btnRight);
  // Still the one post from above: showing the button adds none.
  EXPECT_EQ(kit.posts().size(), 1u);
  EXPECT_FALSE(kit.currentSheet());

  // alertDialog keeps the title and opens the sheet.
  web.BaseWebViewController::alertDialog(R"({"url":"http://x/c","content":"c","title":"弹窗"})");
  EXPECT_EQ(screen->shareTitle, "弹窗");
  auto sheet = kit.currentSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(kit.shareData().content(svc::kSharePlatformWeChatTimeline).url, "http://x/c");
}

TEST_F(ScriptBridgeTest, ChatGroupMethodChecksTheChatUserOnlyForAGroupJoin) {
  auto screen = openBridge();
  // Drops huds left from opening the page, so the next checks see those of chatGroupMethod.
  ui::testing::clearHudHistory();
  screen->chatGroupMethod(R"({"type":"GROUP_QUIT","groupId":"g1"})");
  screen->chatGroupMethod("nonsense");
  EXPECT_TRUE(ui::testing::hudHistory().empty());
  screen->chatGroupMethod(R"({"type":"GROUP_ADD","groupId":"g1","groupName":"一班"})");
  auto huds = ui::testing::hudHistory();
  // No chat user is set up in this test, so the join ends with this one message and pushes no
  // screen.
  ASSERT_EQ(huds.size(), 1u);
  EXPECT_EQ(huds[0].detail, ChatHelper::kNoChatUserText);
  EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(ScriptBridgeTest, CommentMethodLaysTheCommentBoxOverTheBottom) {
  auto screen = openBridge();
  screen->commentMethod(R"({"newsId":"n1"})");
  std::shared_ptr<CommentView> box;
  // The box is a direct subview of the screen's view, so looking one level deep is enough.
  for (const auto& v : screen->view()->subviews())
    if (auto c = std::dynamic_pointer_cast<CommentView>(v))
      box = c;
  ASSERT_TRUE(box);
  EXPECT_EQ(box->newsId(), "n1");
  const ui::Rect bounds = screen->view()->frame();
  // Full width and 170 high, with its lower edge on that of the view: in a view 568 high it would
  // start at 398.
  EXPECT_EQ(box->frame(), ui::Rect(0, bounds.height() - 170, bounds.width(), 170));
}

TEST_F(ScriptBridgeTest, MainRequestsLeaveForTheLoginScreenAndTheBrowser) {
  // redirectLogin changes the root of the app's window, so a delegate with a window and a tab bar
  // has to exist first.
  startApp(3);
  auto screen = openBridge();
  signIn(true);
  ui::Application::shared().setCanOpenScheme("http", true);
  onScriptThread(screen->jsContext, "external.openBrowser('help/index.html?a=1')");
  EXPECT_TRUE(ui::Application::shared().openedURLs().empty());  // on the main queue
  drainMain();
  // The relative address is put behind the API base, and its query is kept.
  EXPECT_EQ(ui::Application::shared().openedURLs(),
            std::vector<std::string>{AppConfig::apiBase() + "help/index.html?a=1"});

  onScriptThread(screen->jsContext, "external.redirectLogin()");
  drainMain();
  // The delegate gives up the tab bar; it is not merely covered by the login screen.
  EXPECT_FALSE(app->myTabBarController);
  auto root =
      std::dynamic_pointer_cast<ui::NavigationController>(app->window->rootViewController());
  ASSERT_TRUE(root);
  EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(root->viewControllers().at(0)));
  EXPECT_EQ(LocalGlobalUtils::checkLoginStatus(), 2u);
}

TEST_F(ScriptBridgeTest, LogBRecordsOnlyANonEmptyObject) {
  auto screen = openBridge();
  // The records are kept in the user defaults, so they are removed first to make the counts start
  // at 0.
  ns::UserDefaults::standard()->removeObjectForKey(TVorClick::kNorLogKey);
  // An array, an empty object, a missing argument and plain text: none of them is a non-empty JSON
  // object, so the count stays 0.
  onScriptThread(screen->jsContext,
                 "external.log_b('', '[1]'); external.log_b('', '{}'); external.log_b('x');"
                 "external.log_b('', 'oops')");
  EXPECT_EQ(TVorClick::norLogs().count(), 0u);
  // The record comes from the second argument, and the first may be null.
  onScriptThread(
      screen->jsContext,
      "external.log_b(null, JSON.stringify({module: 'page', op: 'open', etc: {s0: 1}}))");
  ASSERT_EQ(TVorClick::norLogs().count(), 1u);
  auto record = TVorClick::norLogs().at(0);
  EXPECT_EQ(record["module"].description(), "page");
  EXPECT_EQ(record["op"].description(), "open");
  EXPECT_EQ(record["etc"].description(), R"({"s0":1})");
}

TEST_F(ScriptBridgeTest, BackRequestsPopTheScreenOrTheWholeStack) {
  auto screen = openBridge();
  // The stack is the root and this screen, so one pop leaves 1.
  screen->disMissView();
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  screen = openBridge();
  auto second = std::make_shared<EventScreen>();
  nav->pushViewController(second, false);
  // The stack is three deep here. A single pop would leave 2, so a size of 1 shows that it went
  // back to the root.
  second->backToHome();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace
