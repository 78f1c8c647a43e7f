/*
 * Drives a web screen against the sandbox's web server and a second, foreign one, and checks both
 * sides: what the server logged and what the page, the screen and the shared services hold
 * afterwards. Opening a screen starts a load, and the tests wait for a number of ended loads
 * before they look at the bridge, title, cookie or error view. Native events travel as
 * notifications through the main queue into the page's callbacks, whose calls are read back from
 * the page. Cookies, login, network kind, volume and HUD history are shared state, so loops over
 * cases reset what they depend on.
 */
#include <thread>

#include "app/Common/TErrorView.h"
#include "app/GlobalUtils.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/HttpResponse.h"
#include "platform/script/Context.h"
#include "platform/services/ShareKit.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Describe.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Testing.h"
#include "tests/web/WebScreenFixture.h"
#include "web/WBExternal.h"
#include "web/WebViewUserAgent.h"

namespace {

using Screen = std::shared_ptr<CountingWebScreen>;

// Adds helpers that read the results of a load from where they really end up: the view tree, the
// page's script context and the shared cookie store.
class WebPageScreenTest : public WebScreenTest {
 protected:
  static std::vector<std::shared_ptr<TErrorView>> errorViews(BaseWebViewController& screen) {
    std::vector<std::shared_ptr<TErrorView>> out;
    // The error view is a sibling of the web view, not a child, so the search goes through the
    // parent's subviews.
    for (const auto& v : screen.webView->superview()->subviews())
      if (auto e = std::dynamic_pointer_cast<TErrorView>(v))
        out.push_back(e);
    return out;
  }
  static std::string typeofExternal(BaseWebViewController& screen) {
    // typeof gives "undefined" for a name that does not exist instead of throwing, so asking
    // leaves no script error behind.
    return screen.webView->stringByEvaluatingJavaScriptFromString("typeof external");
  }
  static std::optional<ns::HTTPCookie> sidCookie() {
    // Takes the first sid cookie of any domain; a test that cares about the host checks the domain
    // itself.
    for (const auto& c : ns::HTTPCookieStorage::shared().allCookies())
      if (c.name == "sid")
        return c;
    return std::nullopt;
  }
  // The text the page got from qel.task.shareMethodCallBack, parsed.
  static ns::Value shareReport(BaseWebViewController& screen) {
    // Each recorded call is an array with the callback's name first and its arguments after it.
    // The result is nil when there is no share call yet or its text is not JSON, which lets a test
    // wait until it stops being nil.
    const ns::Value calls = pageCalls(screen);
    for (const auto& call : calls.items())
      if (call.at(0).stringValue() == "share")
        return ns::JSON::parse(call.at(1).stringValue()).ok()
                   ? ns::JSON::parse(call.at(1).stringValue()).value()
                   : ns::Value();
    return ns::Value();
  }
};

TEST_F(WebPageScreenTest, OpenUrlLoadsAbsoluteAndRelativeTextsAndIgnoresNonTexts) {
  const std::string base = box->web().baseUrl();
  struct Case {
    std::optional<std::string> text;
    std::string loaded;  // openUrl afterwards ("" = nothing loaded)
  } cases[] = {
      {platformPage("pages/audio.html"), base + "pages/audio.html"},
      {"https://www.orvanta.com/view/page", "https://www.orvanta.com/view/page"},
      {"pages/audio.html", base + "pages/audio.html"},
      {"pages/audio.html?name=音频", base + "pages/audio.html?name=%E9%9F%B3%E9%A2%91"},
      {"", ""},
      {"(null)", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("nil"));
    // A new screen for each text, so a text that loads nothing cannot pass or fail on the load
    // records of the case before.
    auto screen = pushScreen();
    screen->setOpenUrlStr(c.text);
    EXPECT_EQ(screen->openUrl, c.loaded);
    const auto& records = screen->webView->loadRecords();
    if (c.loaded.empty()) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    // Decoration applies to the request alone; openUrl keeps the plain address, which is why a
    // retry can decorate it afresh.
    EXPECT_EQ(records[0].request.url, PLNWebView::decoratedURL(c.loaded));
    // The address has been checked by now, so the load is ended without waiting for a reply, which
    // for the absolute address would have to come from outside the sandbox.
    screen->webView->stopLoading();
  }
}

TEST_F(WebPageScreenTest, DecorationAppendsTheClientDeviceAndEnvironmentParts) {
  const std::string imei = GlobalUtils::getDeviceIMei();
  // These three parameters are added as one block. An address that already carries the block gets
  // only the imei and env parts, and one that ends in an empty "app_version=" gets just the
  // version filled in before them.
  const std::string client =
      std::string("app_version=") + kVersion + "&client_type=mobile&client_name=OrvantaParent";
  const std::string rest = "&imei=" + imei + "&env=prod";
  struct Case {
    std::string url, decorated;
  } cases[] = {
      {"http://h/p", "http://h/p?" + client + rest},
      {"http://h/p?a=1", "http://h/p?a=1&" + client + rest},
      {"http://h/p?a=1&app_version=", std::string("http://h/p?a=1&app_version=") + kVersion + rest},
      {"http://h/p?" + client + "&a=1", "http://h/p?" + client + "&a=1" + rest},
      // After a fragment, where the page may read them.
      {"http://h/p#/tab", "http://h/p#/tab?" + client + rest},
      {"http://h/p?a=1#/tab", "http://h/p?a=1#/tab&" + client + rest},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PLNWebView::decoratedURL(c.url), c.decorated) << c.url;

  // What the platform's server receives.
  auto screen = open(platformPage("pages/audio.html?a=1"));
  auto got = box->web().log().last("/pages/audio.html");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->param("a"), "1");
  EXPECT_EQ(got->param("client_name"), "OrvantaParent");
  EXPECT_EQ(got->param("imei"), imei);
  EXPECT_EQ(got->param("env"), "prod");
}

TEST_F(WebPageScreenTest, ForeignPagesLoadUndecoratedWithoutCookieOrBridge) {
  // Signed in with a child, the state in which a platform page does get a sid cookie, so its
  // absence below is due to the host.
  signIn(true);
  // Reached directly, and through a redirect from a platform path.
  box->web().script("/pages/away.html",
                    sandbox::ScriptedReply{
                        302, "", "text/html", {{"Location", foreignPage("pages/audio.html?r=1")}}});
  for (const std::string& url :
       {foreignPage("pages/audio.html"), platformPage("pages/away.html")}) {
    SCOPED_TRACE(url);
    // Cookies and the foreign log are emptied for each address, or last() could return the request
    // of the case before.
    ns::HTTPCookieStorage::shared().deleteAllCookies();
    foreign->log().clear();
    auto screen = open(url);
    // The redirect and its target count as one finished load.
    ASSERT_EQ(screen->finished, 1);
    auto got = foreign->log().last("/pages/audio.html");
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->param("imei"));
    EXPECT_FALSE(got->param("app_version"));
    EXPECT_FALSE(got->cookie("sid"));
    EXPECT_EQ(typeofExternal(*screen), "undefined");
    EXPECT_FALSE(screen->nativeApis);
    // The page still works as a page.
    EXPECT_EQ(screen->norTitleLabel->text(), "音频页面");
  }
  // The redirected load began at a platform address, so a sid cookie for that host may be left;
  // one for localhost may not.
  EXPECT_FALSE(sidCookie() && sidCookie()->domain == "localhost");

  // Followed from a platform page.
  auto screen = open(platformPage("pages/audio.html"));
  // The bridge has to be there first, or its absence after the navigation would prove nothing.
  EXPECT_EQ(typeofExternal(*screen), "object");
  screen->webView->stringByEvaluatingJavaScriptFromString("location.href = '" +
                                                          foreignPage("pages/demo.html") + "'");
  ASSERT_TRUE(waitForLoads(*screen, 2));
  // A navigation started by the page itself leaves the foreign address undecorated too.
  EXPECT_EQ(screen->webView->request().url, foreignPage("pages/demo.html"));
  EXPECT_EQ(typeofExternal(*screen), "undefined");
  EXPECT_FALSE(screen->nativeApis);
}

TEST_F(WebPageScreenTest, BridgeComesOnlyAfterTheLoadHasFinished) {
  auto screen = pushScreen();
  // The empty page before the first load is no platform page either.
  EXPECT_EQ(typeofExternal(*screen), "undefined");
  screen->setOpenUrlStr(platformPage("pages/audio.html"));
  ASSERT_TRUE(waitForLoads(*screen, 1));
  // The page's own variable still reads "undefined" while external is an object by now, so the
  // bridge was not there when the variable was set.
  EXPECT_EQ(screen->webView->stringByEvaluatingJavaScriptFromString("externalAtParse"),
            "undefined");
  EXPECT_EQ(typeofExternal(*screen), "object");
  EXPECT_EQ(screen->webView->stringByEvaluatingJavaScriptFromString("typeof external.playAudio"),
            "function");
  // A new page gets a new bridge after its own load.
  auto first = screen->nativeApis;
  ASSERT_TRUE(screen->webView->tapElement("下一页"));
  ASSERT_TRUE(waitForLoads(*screen, 2));
  EXPECT_NE(screen->nativeApis, first);
  // The delegate is a weak reference, so it has to be locked before it can be compared; the new
  // bridge must point to the same screen.
  EXPECT_EQ(screen->nativeApis->delegate.lock(), screen);
  // The screen must follow the web view to the new page's context, or later calls would go to the
  // page that was left.
  EXPECT_EQ(screen->jsContext, screen->webView->javaScriptContext());
}

TEST_F(WebPageScreenTest, SidCookieFollowsTheLoginStatus) {
  struct Case {
    const char* name;
    int status;  // 0 signed in with child 123, 1 without child, 2 signed out
  } cases[] = {{"with child", 0}, {"without child", 1}, {"signed out", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the cookie store and the login are cleared, since a cookie of the first case would
    // outlive the sign-out and fail the other two.
    ns::HTTPCookieStorage::shared().deleteAllCookies();
    TUserModel::sharedUser()->logout();
    if (c.status < 2)
      signIn(c.status == 0);
    auto screen = open(platformPage("pages/audio.html"));
    auto cookie = sidCookie();
    auto got = box->web().log().last("/pages/audio.html");
    ASSERT_TRUE(got);
    // Without a child there is no id to send, so neither the store nor the request has the cookie,
    // even for a signed-in parent.
    if (c.status != 0) {
      EXPECT_FALSE(cookie);
      EXPECT_FALSE(got->cookie("sid"));
      continue;
    }
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->value, "123");
    EXPECT_EQ(cookie->domain, "127.0.0.1");
    EXPECT_EQ(cookie->path, "/");
    // Without an expiry date the cookie belongs to the session.
    EXPECT_TRUE(cookie->isSessionOnly());
    EXPECT_EQ(got->cookie("sid"), "123");
  }
  // A cookie of an earlier load stays when the next one sets none.
  ns::HTTPCookieStorage::shared().deleteAllCookies();
  signIn(true, 456);
  open(platformPage("pages/audio.html"));
  // The new user info has no child in it, so the load after it sets no cookie and child 456 must
  // still be the stored one.
  TUserModel::sharedUser()->setUserInfo(ns::Value::dict({{"user_id", 7}}));
  open(platformPage("pages/demo.html"));
  ASSERT_TRUE(sidCookie());
  EXPECT_EQ(sidCookie()->value, "456");
}

TEST_F(WebPageScreenTest, FailedLoadsShowTheErrorViewByNetworkKindAndRetryTheOpenedUrl) {
  // A load replaced by the next one is cancelled, not failed.
  auto screen = pushScreen();
  screen->setOpenUrlStr(platformPage("pages/demo.html"));
  // The second address is set while the first load is still running, which cancels that load.
  screen->setOpenUrlStr(platformPage("pages/audio.html"));
  // The wait counts ended loads of either kind: here one cancelled and one finished.
  ASSERT_TRUE(waitForLoads(*screen, 2));
  EXPECT_EQ(screen->failures, std::vector<int64_t>{static_cast<int64_t>(ns::kURLErrorCancelled)});
  EXPECT_TRUE(errorViews(*screen).empty());
  EXPECT_FALSE(screen->webView->isHidden());

  struct Case {
    int networkKind;
    int32_t type;
  } cases[] = {{svc::Reachability::kKindWiFi, 8}, {svc::Reachability::kKindNone, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.networkKind);
    // The kind selects the error view's type and does not cut the sandbox off: with kKindNone the
    // first page and the retry still load.
    svc::Reachability::shared().setNetworkKind(c.networkKind);
    // The fault set below has no request count, so it is removed before the next round.
    box->web().clearFaults();
    auto s = open(platformPage("pages/audio.html"));
    // The user follows a link; that page fails.
    box->web().setFault("/pages/demo.html", sandbox::Fault{.dropConnection = true});
    ASSERT_TRUE(s->webView->tapElement("下一页"));
    ASSERT_TRUE(waitForLoads(*s, 2));
    auto views = errorViews(*s);
    ASSERT_EQ(views.size(), 1u);
    // The error view takes the web view's place with the same frame, and the web view is hidden,
    // not removed, so a retry can show it again.
    EXPECT_TRUE(s->webView->isHidden());
    EXPECT_EQ(views[0]->frame(), s->webView->frame());
    // Retry loads the page that was opened, decorated again.
    box->web().log().clear();
    views[0]->reFreshAction();
    ASSERT_TRUE(waitForLoads(*s, 3));
    EXPECT_FALSE(s->webView->isHidden());
    EXPECT_TRUE(errorViews(*s).empty());
    // No request for the failed page: the retry goes back to the address the screen was opened
    // with, not to the link that broke.
    EXPECT_EQ(box->web().log().count("/pages/demo.html"), 0u);
    auto again = box->web().log().last("/pages/audio.html");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->param("env"), "prod");
    // The type shows in the texts of the view that was up.
    const std::string texts = ui::describe(views[0]);
    EXPECT_NE(texts.find(c.type == 8 ? "内容没加载出来哦~" : "当前网络不畅"), std::string::npos)
        << texts;
  }
}

TEST_F(WebPageScreenTest, BackWalksHistoryThenLeavesAndAlwaysStopsThePageAudio) {
  const std::string clip = platformPage("audio/back.mp3");
  struct Case {
    const char* name;
    // An error view outranks history: with both present, back leaves the screen instead of
    // returning to the earlier page. The two ways back must agree in all three situations.
    bool history, errorUp, viaActionBack;
    bool leaves;
  } cases[] = {
      {"history, system back", true, false, false, false},
      {"first page, system back", false, false, false, true},
      {"error view, system back", true, true, false, true},
      {"history, own back", true, false, true, false},
      {"first page, own back", false, false, true, true},
      {"error view, own back", true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = open(platformPage("pages/audio.html"));
    if (c.history) {
      ASSERT_TRUE(screen->webView->tapElement("下一页"));
      ASSERT_TRUE(waitForLoads(*screen, 2));
    }
    // The error view is raised directly, without a failing load, so the number of ended loads does
    // not change.
    if (c.errorUp)
      screen->creatErrorViewWithType(8);
    // The clip is put where the player caches this address, and it has to be playing at once,
    // before the run loop turns.
    writeFile(QDPlayer::cachePath(clip), mp3(2));
    QDPlayer::sharePlayer()->playUnit(clip);
    ASSERT_TRUE(QDPlayer::sharePlayer()->audioShort->isPlaying());

    if (c.viaActionBack)
      screen->actionBack();
    else
      ui::testing::tapBack(nav);
    // Lets queued work run before the player, the audio session and the navigation stack are
    // checked.
    dispatch::RunLoop::main().drain();
    EXPECT_FALSE(QDPlayer::sharePlayer()->audioShort->isPlaying());
    EXPECT_FALSE(av::AudioSession::shared().isActive());
    EXPECT_EQ(nav->topViewController() != screen, c.leaves);
    if (!c.leaves) {
      // Going back in history loads the first page anew, which makes it the third load after the
      // open and the followed link.
      ASSERT_TRUE(waitForLoads(*screen, 3));
      EXPECT_NE(screen->webView->request().url.find("/pages/audio.html"), std::string::npos);
    }
  }
}

TEST_F(WebPageScreenTest, TitleIsTheFixedTitleOrThePagesOwn) {
  auto own = open(platformPage("pages/audio.html"));
  EXPECT_EQ(own->norTitleLabel->text(), "音频页面");
  // The logo is a placeholder: it is there before the first load and gone once a page has loaded.
  EXPECT_FALSE(own->logo_bgView);

  auto screen = pushScreen();
  ASSERT_TRUE(screen->logo_bgView);
  // Centred across a width of 375: (375 - 120) / 2 is 127.5.
  EXPECT_EQ(screen->logo_bgView->frame(), ui::Rect(127.5, 227.5, 120, 148));
  // The fixed title is set before the load, and the page's own title must not replace it when the
  // load finishes.
  screen->atitle = "固定标题";
  screen->setOpenUrlStr(platformPage("pages/audio.html"));
  ASSERT_TRUE(waitForLoads(*screen, 1));
  EXPECT_EQ(screen->norTitleLabel->text(), "固定标题");
}

TEST_F(WebPageScreenTest, ShareResultsReachThePageAsCodeAndChannel) {
  auto& kit = svc::ShareKit::shared();
  // The button shares the page's title (as title and content) and URL.
  auto screen = open(platformPage("pages/audio.html"), /*share=*/true);
  ASSERT_TRUE(screen->btnRight);
  // 37 from the right edge with a width of 30 leaves a margin of 7.
  EXPECT_EQ(screen->btnRight->frame(), ui::Rect(375 - 37, 28, 30, 30));
  // The button lies over the screen's own top bar: a finger reaches it once
  // the navigation bar is hidden, as the pages that share hide it.
  nav->setNavigationBarHidden(true);
  ASSERT_TRUE(ui::testing::tap(screen->btnRight));
  auto sheet = kit.currentSheet();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->text, "音频页面");
  auto shared = kit.shareData().content(svc::kSharePlatformWeChatTimeline);
  EXPECT_EQ(shared.title, "音频页面");
  // What is shared is the address of the web view's current request.
  EXPECT_EQ(shared.url, screen->webView->request().url);

  // The user sends it to the timeline and it succeeds.
  ASSERT_TRUE(kit.chooseSheetPlatform(svc::kSharePlatformWeChatTimeline));
  ASSERT_TRUE(kit.finishSheet(svc::kShareResponseSuccess));
  // The result reaches the page through the main queue, so the report is read after the drain.
  dispatch::RunLoop::main().drain();
  ns::Value report = shareReport(*screen);
  EXPECT_EQ(report["code"].longLongValue(), 0);
  EXPECT_EQ(report["channel"].longLongValue(), 1);
  // The type is checked as well as the value, so a code sent as the text "0" does not pass.
  EXPECT_TRUE(report["code"].isNumber());

  // A direct share to QQ that fails.
  auto other = open(platformPage("pages/audio.html"));
  // The outcome is scripted before the share starts. Channel 3 is QQ, and a failure is reported as
  // -1 with the channel unchanged.
  kit.scriptPostResults({svc::kShareResponseFailed});
  other->shareInfo("http://x/", "c", "t", 3);
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return !shareReport(*other).isNil(); }));
  report = shareReport(*other);
  EXPECT_EQ(report["code"].longLongValue(), -1);
  EXPECT_EQ(report["channel"].longLongValue(), 3);

  // A platform outside the table falls back to 0, the same number as a WeChat session, so the page
  // cannot tell those two apart.
  struct Mapping {
    const char* platform;
    int64_t channel;
  } mappings[] = {{svc::kSharePlatformQQ, 3},
                  {svc::kSharePlatformQzone, 2},
                  {svc::kSharePlatformWeChatSession, 0},
                  {svc::kSharePlatformWeChatTimeline, 1},
                  {"sina", 0}};
  for (const auto& m : mappings)
    EXPECT_EQ(BaseWebViewController::channelOfPlatform(m.platform), m.channel) << m.platform;
}

TEST_F(WebPageScreenTest, AudioEventsReachEveryLivePageEscapedAndRounded) {
  auto first = open(platformPage("pages/audio.html"));
  auto second = open(platformPage("pages/audio.html"));
  // An apostrophe, double quotes and a backslash: unescaped, each could end or change the string
  // literal in the script that carries the address.
  const std::string url = "http://h/it's \"a\"\\clip.mp3";
  // Times are posted as text and reach the page as numbers with four decimals: "12.3456789"
  // becomes 12.3457 and "30.000000" becomes 30.
  ov::postNotification(kDoSubjectJSNotification, ns::Value::dict({{"type", "playAudioProgress"},
                                                                  {"url", url},
                                                                  {"playState", "playing"},
                                                                  {"currentTime", "12.3456789"},
                                                                  {"duration", "30.000000"}}));
  // An event posted on another thread arrives on the main queue.
  std::thread([] {
    ov::postNotification(kDoSubjectJSNotification, ns::Value::dict({{"type", "loadAudioProgress"},
                                                                    {"url", "u"},
                                                                    {"downLoadState", "loaded"},
                                                                    {"currentTime", "0.000000"},
                                                                    {"duration", "0.000000"}}));
  }).join();
  // The join shows only that the event was posted; the drain is what delivers it to the pages.
  dispatch::RunLoop::main().drain();
  // The first screen is covered by the second and still gets both events, in the order they were
  // posted.
  for (auto* s : {first.get(), second.get()}) {
    ns::Value calls = pageCalls(*s);
    ASSERT_EQ(calls.count(), 2u) << calls.description();
    EXPECT_EQ(calls.at(0).at(0).stringValue(), "play");
    EXPECT_EQ(calls.at(0).at(1).stringValue(), url);
    EXPECT_EQ(calls.at(0).at(2).stringValue(), "playing");
    EXPECT_EQ(calls.at(0).at(3).doubleValue(), 12.3457);
    EXPECT_EQ(calls.at(0).at(4).doubleValue(), 30);
    EXPECT_EQ(calls.at(1).at(0).stringValue(), "load");
    EXPECT_EQ(calls.at(1).at(2).stringValue(), "loaded");
  }
  // A type for which the page has no callback gives an empty script, so there is nothing to run.
  EXPECT_EQ(BaseWebViewController::audioCallbackScript(ns::Value::dict({{"type", "playAudio"}})),
            "");
}

TEST_F(WebPageScreenTest, PagesWithoutCallbacksKeepTheirScriptErrors) {
  box->web().addFile("/pages/plain.html",
                     "<html><head><title>无回调</title></head><body>"
                     "<button onclick=\"throw new Error('boom')\">坏</button></body></html>",
                     "text/html; charset=utf-8");
  auto screen = open(platformPage("pages/plain.html"));
  // Errors are counted from here, so any raised while the page loaded do not matter.
  const size_t before = screen->webView->scriptErrors().size();
  ov::postNotification(kDoSubjectJSNotification, ns::Value::dict({{"type", "playAudioProgress"},
                                                                  {"url", "u"},
                                                                  {"playState", "playing"},
                                                                  {"currentTime", "1"},
                                                                  {"duration", "2"}}));
  screen->shareMethodCallBackAction(0, 0);
  ASSERT_TRUE(screen->webView->tapElement("坏"));
  // Three more errors: the progress event, the share callback and the button's own throw. The
  // native calls must neither hide the page's errors nor stop its scripts, as the sum below shows.
  EXPECT_EQ(screen->webView->scriptErrors().size(), before + 3);
  EXPECT_EQ(screen->norTitleLabel->text(), "无回调");
  EXPECT_EQ(screen->webView->stringByEvaluatingJavaScriptFromString("1+1"), "2");
}

TEST_F(WebPageScreenTest, LowVolumeHintShowsOncePerScreen) {
  // The limit itself is not low: 0.3 shows no hint, 0.2 does.
  struct Case {
    double volume;
    size_t hints;
  } cases[] = {{0.2, 1}, {0.3, 0}, {0.8, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    // The history is shared by all screens, so the hint of the case before must be cleared first.
    ui::testing::clearHudHistory();
    av::AudioSession::shared().setOutputVolume(c.volume);
    auto screen = open(platformPage("pages/audio.html"));
    // Posted twice, as a single event could not show that the hint is held back the second time.
    for (int i = 0; i < 2; ++i)
      ov::postNotification(kDoSubjectJSNotification,
                           ns::Value::dict({{"type", "playAudio"}, {"url", "u"}}));
    size_t hints = 0;
    for (const auto& e : ui::testing::hudHistory())
      hints += e.action == "show" && e.text == BaseWebViewController::kLowVolumeText;
    EXPECT_EQ(hints, c.hints);
    // The screen's flag is set together with the hint and stays false where none was shown.
    EXPECT_EQ(screen->showVolume, c.hints == 1);
  }
}

TEST_F(WebPageScreenTest, PagesSendTheRegisteredUserAgent) {
  // The agent is registered before the screen opens, and the whole text is sent as it stands.
  setUseragent("OrvantaTest/9.9 (complete agent)");
  open(platformPage("pages/audio.html"));
  auto got = box->web().log().last("/pages/audio.html");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->header("user-agent"), "OrvantaTest/9.9 (complete agent)");
  // Appending keeps the registered text and adds the new part after a space.
  appendUseragent("OrvantaParent/2.6");
  open(platformPage("pages/demo.html"));
  EXPECT_EQ(box->web().log().last("/pages/demo.html")->header("user-agent"),
            "OrvantaTest/9.9 (complete agent) OrvantaParent/2.6");
}

TEST_F(WebPageScreenTest, WebPageScreensDoNotCheckTheNetwork) {
  svc::Reachability::shared().setNetworkKind(svc::Reachability::kKindNone);
  auto screen = pushScreen();
  // Time moves just past the delay after which the base screen checks the network, so a check
  // still in place would have shown its message by now.
  advance(TBaseViewController::kNetworkCheckDelay + 0.1);
  for (const auto& e : ui::testing::hudHistory())
    EXPECT_NE(e.text, TBaseViewController::kNoNetworkMessage);
}

}  // namespace
