#include "platform/uikit/WebView.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/HttpResponse.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/script/CallEcho.h"
#include "platform/script/Context.h"
#include "tests/platform/uikit/UiFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/SandboxSuite.h"
#include "tests/support/ScriptTimeLimit.h"
#include "tests/support/TempDir.h"
#include "tests/support/Watchdog.h"

namespace {

using ui::WebView;
using ui::WebViewNavigationType;
using Events = std::vector<std::string>;

const char* typeName(WebViewNavigationType t) {
  switch (t) {
    case WebViewNavigationType::LinkClicked:
      return "link";
    case WebViewNavigationType::BackForward:
      return "backforward";
    case WebViewNavigationType::Reload:
      return "reload";
    case WebViewNavigationType::Other:
      return "other";
    default:
      return "form";
  }
}

// Records every delegate call as a short text; refuses loads the test names.
struct Recorder : ui::WebViewDelegate {
  Events events;
  std::function<bool(const ns::HttpRequest&, WebViewNavigationType)> allow;
  std::function<void(WebView&)> onFinish;
  std::string base;  // stripped from URLs in the records

  std::string shortUrl(const std::string& url) const {
    return url.rfind(base, 0) == 0 ? url.substr(base.size()) : url;
  }
  bool webViewShouldStartLoadWithRequest(WebView&,
                                         const ns::HttpRequest& r,
                                         WebViewNavigationType t) override {
    events.push_back(std::string("should ") + typeName(t) + " " + shortUrl(r.url));
    return !allow || allow(r, t);
  }
  void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(WebView& w) override {
    events.push_back("finish " + w.title());
    if (onFinish)
      onFinish(w);
  }
  void webViewDidFailLoadWithError(WebView&, const ns::Error& e) override {
    events.push_back("fail " + std::to_string(e.code));
  }
};

class WebViewTest : public ovtest::SandboxSuite<UiTest> {
 protected:
  void SetUp() override {
    SandboxSuite::SetUp();
    home_ = ovtest::makeTempDir("ov-webview");
    ASSERT_FALSE(home_.empty());
    ns::AppHome::setRoot(home_);
    ns::UserDefaults::resetStandardForTesting(false);
    ns::HTTPCookieStorage::shared().deleteAllCookies();
    web_ = std::make_shared<WebView>(ui::Rect(0, 64, 320, 504));
    rec_ = std::make_shared<Recorder>();
    rec_->base = pages();
    web_->setDelegate(rec_);
  }
  void TearDown() override {
    web_.reset();
    ns::HTTPCookieStorage::shared().deleteAllCookies();
    ns::UserDefaults::resetStandardForTesting(false);
    ns::AppHome::setRoot("");
    ovtest::removeTempDir(home_);
    SandboxSuite::TearDown();
  }

  static std::string pages() { return box->web().baseUrl() + "pages/"; }
  void load(const std::string& page) { web_->loadRequest(ns::HttpRequest("GET", pages() + page)); }
  // Runs posted work (a page's own navigation starts there), then waits for the load.
  bool settle() {
    dispatch::RunLoop::main().drain();
    return dispatch::RunLoop::main().runUntil([&] { return !web_->isLoading(); });
  }
  std::string eval(const std::string& script) {
    return web_->stringByEvaluatingJavaScriptFromString(script);
  }

  std::string home_;
  std::shared_ptr<WebView> web_;
  std::shared_ptr<Recorder> rec_;
};

// A script limit of 0.05 s (quick: nothing that uses it is timed), the
// script log kept in `logged`, and an `external.ping()` that answers "pong"
// in every page the view loads; the default limit and log come back after.
// The short limit is every script's, or, for a test of looping calls, only
// that of the calls made through `looping()`, so that a plain read a busy
// machine holds up is not stopped too. The other scripts then run with no
// limit: a limit arms the engine's timer on every entry, and with the 3 s
// default between the looping calls the engine aborted in 3 of 400 loaded
// runs (in its watchdog's timer, most likely a timer still due when a page's
// context went); with none, in 0 of 400.
struct ShortLimit {
  static constexpr double kSeconds = 0.05;
  enum class Scope { EveryScript, LoopingCallsOnly };

  explicit ShortLimit(WebView& web, Scope scope = Scope::EveryScript) {
    js::Context::setDefaultTimeLimit(scope == Scope::EveryScript ? kSeconds : 0);
    js::setScriptLog([this](const std::string& line) { logged.push_back(line); });
    web.setContextCreatedHandler([this](WebView&, js::Context& ctx) {
      page = &ctx;
      ctx.setObject("external",
                    {{"ping", {[](const js::Context::Args&) { return std::string("pong"); }, 0}}});
    });
  }
  ~ShortLimit() {
    js::setScriptLog(nullptr);
    js::Context::setDefaultTimeLimit(js::Context::kDefaultTimeLimitSeconds);
  }
  ShortLimit(const ShortLimit&) = delete;
  ShortLimit& operator=(const ShortLimit&) = delete;

  // What `call` returns, with the current page's scripts held to the short
  // limit while it runs.
  template <typename Call>
  auto looping(Call&& call) {
    return ovtest::underTimeLimit(*page, kSeconds, std::forward<Call>(call));
  }

  js::Context* page = nullptr;  // the context of the page loaded last
  std::vector<std::string> logged;
};

TEST_F(WebViewTest, LoadFetchesThePageAndRunsItsScriptsInOrder) {
  ns::UserDefaults::standard()->registerDefaults(
      ns::Value::dict({{ui::kUserAgentDefaultsKey, "Probe/1.0 OrvantaParent/2.0"}}));
  auto sid = ns::HTTPCookie::cookieWithProperties({{ns::kHTTPCookieName, "sid"},
                                                   {ns::kHTTPCookieValue, "7"},
                                                   {ns::kHTTPCookieDomain, "127.0.0.1"}});
  ASSERT_TRUE(sid);
  ns::HTTPCookieStorage::shared().setCookie(*sid);

  ns::HttpRequest req("GET", pages() + "bridge_probe.html?x=1");
  req.setHeader("X-Probe", "yes");
  web_->loadRequest(req);
  EXPECT_TRUE(web_->isLoading());
  ASSERT_TRUE(settle());

  EXPECT_EQ(rec_->events,
            (Events{"should other bridge_probe.html?x=1", "start", "finish 桥接 & 测试"}));
  EXPECT_EQ(eval("order.join('|')"), "head|third|body:准备 就绪:?x=1|onload");
  EXPECT_EQ(eval("hadExternal"), "false");
  // A throwing script is reported and the next one still runs.
  EXPECT_EQ(web_->scriptErrors(), (std::vector<std::string>{"Error: second script fails"}));
  EXPECT_EQ(web_->statusCode(), 200);
  EXPECT_EQ(web_->request().url, pages() + "bridge_probe.html?x=1");
  EXPECT_EQ(eval("navigator.userAgent"), "Probe/1.0 OrvantaParent/2.0");
  EXPECT_EQ(eval("location.origin + location.pathname"),
            box->web().baseUrl() + "pages/bridge_probe.html");

  // What the server got, and what the view recorded it sent.
  auto got = box->web().log().last();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->header("user-agent"), "Probe/1.0 OrvantaParent/2.0");
  EXPECT_EQ(got->header("x-probe"), "yes");
  EXPECT_EQ(got->cookie("sid"), "7");
  ASSERT_EQ(web_->loadRecords().size(), 1u);
  EXPECT_EQ(web_->loadRecords()[0].cookieHeader, "sid=7");
  EXPECT_EQ(web_->loadRecords()[0].request.header("X-Probe"), "yes");

  // Page timers follow the clock.
  advance(0.4);
  EXPECT_EQ(eval("order.length"), "4");
  advance(0.1);
  EXPECT_EQ(eval("order[order.length - 1]"), "timer");
}

TEST_F(WebViewTest, ExportedObjectCarriesCallsBothWays) {
  std::vector<js::Context::Args> calls;
  std::vector<bool> onMain;
  // Exported into each new context before the page's own scripts run.
  web_->setContextCreatedHandler([&](WebView&, js::Context& ctx) {
    ctx.setObject("external", {{"take",
                                {[&](const js::Context::Args& a) {
                                   calls.push_back(a);
                                   onMain.push_back(dispatch::RunLoop::main().isMainThread());
                                   return std::optional<std::string>();
                                 },
                                 3}},
                               {"getInitParams",
                                {[](const js::Context::Args&) {
                                   return std::optional<std::string>(
                                       R"({"client_name":"OrvantaParent","n":1})");
                                 },
                                 0}}});
  });
  load("bridge_probe.html");
  ASSERT_TRUE(settle());
  EXPECT_EQ(eval("hadExternal"), "true");

  ASSERT_TRUE(web_->tapElement("发送"));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (js::Context::Args{"text", "42", "1.5", "[object Object]", "null", "true"}));
  EXPECT_EQ(calls[1], (js::Context::Args{"undefined", "undefined", "undefined"}));
  EXPECT_EQ(eval("clientName()"), "OrvantaParent");

  // The page's script thread: a call from another thread arrives there.
  auto ctx = web_->contextForKeyPath(ui::kJavaScriptContextKeyPath);
  ASSERT_EQ(ctx, web_->javaScriptContext());
  EXPECT_EQ(web_->contextForKeyPath("documentView.webView"), nullptr);
  std::thread([&] { ctx->evaluate("external.take('from script thread')"); }).join();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2][0], "from script thread");
  EXPECT_EQ(onMain, (std::vector<bool>{true, true, false}));

  // The app calls back into the page and reads the effect.
  eval("qel.task.uploadPhotoCallback('{\\\"photoId\\\":\\\"p1\\\",\\\"url\\\":\\\"a.jpg\\\"}')");
  EXPECT_EQ(eval("qel.task.results[0].photoId + ' ' + qel.task.results[0].url"), "p1 a.jpg");

  // Results and exceptions of evaluations, synchronous and with completion.
  EXPECT_EQ(eval("undefined"), "");
  EXPECT_EQ(eval("null"), "");
  EXPECT_EQ(eval("qel.task.missing('x')"), "");
  EXPECT_NE(web_->scriptErrors().back().find("TypeError"), std::string::npos);
  std::vector<std::pair<std::string, std::optional<ns::Error>>> done;
  web_->evaluateJavaScript("6 * 7", [&](const std::string& r, const std::optional<ns::Error>& e) {
    done.emplace_back(r, e);
  });
  web_->evaluateJavaScript(
      "throw new TypeError('nope')",
      [&](const std::string& r, const std::optional<ns::Error>& e) { done.emplace_back(r, e); });
  EXPECT_TRUE(done.empty());  // completions come from the main queue
  dispatch::RunLoop::main().drain();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].first, "42");
  EXPECT_FALSE(done[0].second);
  ASSERT_TRUE(done[1].second);
  EXPECT_EQ(done[1].second->domain, ui::kWKErrorDomain);
  EXPECT_EQ(done[1].second->code, ui::kWKErrorJavaScriptExceptionOccurred);
  EXPECT_EQ(done[1].second->localizedDescription(), "TypeError: nope");
}

// The app's own pattern: the object is attached when the load finishes, so
// the page's load-time scripts do not see it, later calls do.
TEST_F(WebViewTest, ObjectAttachedAtFinishServesLaterCalls) {
  int attached = 0;
  rec_->onFinish = [&](WebView& w) {
    ++attached;
    w.javaScriptContext()->setObject(
        "external", {{"getInitParams",
                      {[](const js::Context::Args&) {
                         return std::optional<std::string>(R"({"client_name":"App"})");
                       },
                       0}}});
  };
  load("demo.html");
  ASSERT_TRUE(settle());
  EXPECT_EQ(attached, 1);
  EXPECT_EQ(web_->title(), "示例页面");  // onload ran before external existed
  eval("start()");
  EXPECT_EQ(web_->title(), "示例页面 App");

  // A new page gets a new context: nothing of the old page survives there.
  auto first = web_->javaScriptContext();
  load("notice.html");
  ASSERT_TRUE(settle());
  EXPECT_EQ(attached, 2);
  EXPECT_NE(web_->javaScriptContext(), first);
  EXPECT_EQ(eval("typeof start"), "undefined");
  EXPECT_EQ(first->evaluate("typeof start").value, "function");  // a kept context stays usable
}

TEST_F(WebViewTest, FailedLoadsAndHttpErrorPages) {
  load("demo.html");
  ASSERT_TRUE(settle());
  rec_->events.clear();

  sandbox::Fault drop;
  drop.dropConnection = true;
  // Twice: the HTTP client retries once by itself when a kept-alive
  // connection is closed under it.
  box->web().setFault("", drop, 2);
  load("notice.html");
  ASSERT_TRUE(settle());
  box->web().clearFaults();
  ASSERT_EQ(rec_->events.size(), 3u);
  EXPECT_EQ(rec_->events[1], "start");
  EXPECT_EQ(rec_->events[2].rfind("fail -", 0), 0u);
  EXPECT_NE(rec_->events[2], "fail -999");
  // The page shown before stays, with its history.
  EXPECT_EQ(web_->title(), "示例页面");
  EXPECT_EQ(web_->request().url, pages() + "demo.html");
  EXPECT_FALSE(web_->canGoBack());

  // An HTTP error status is still a page, as in a browser.
  rec_->events.clear();
  load("no_such_page.html");
  ASSERT_TRUE(settle());
  EXPECT_EQ(rec_->events.back().rfind("finish", 0), 0u);
  EXPECT_EQ(web_->statusCode(), 404);

  // A host that refuses connections.
  rec_->events.clear();
  web_->loadRequest(ns::HttpRequest("GET", "http://127.0.0.1:1/x.html"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(rec_->events.back(), "fail " + std::to_string(ns::kURLErrorCannotConnectToHost));
}

TEST_F(WebViewTest, ReplacedAndStoppedLoadsFailAsCancelled) {
  sandbox::ScriptedReply slow;
  slow.body = "<title>slow</title>";
  slow.contentType = "text/html";
  slow.delay = std::chrono::milliseconds(3000);
  box->web().script("pages/slow.html", slow, true);

  load("slow.html");
  load("demo.html");  // replaces the slow load
  ASSERT_TRUE(settle());
  EXPECT_EQ(rec_->events, (Events{"should other slow.html", "start", "should other demo.html",
                                  "fail -999", "start", "finish 示例页面"}));

  rec_->events.clear();
  load("slow.html");
  web_->stopLoading();
  EXPECT_FALSE(web_->isLoading());
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(rec_->events, (Events{"should other slow.html", "start", "fail -999"}));
  EXPECT_EQ(web_->title(), "示例页面");
  web_->stopLoading();  // nothing in flight: no further report
  EXPECT_EQ(rec_->events.size(), 3u);
}

TEST_F(WebViewTest, HistoryLinksAndRefusedNavigation) {
  load("bridge_probe.html");
  ASSERT_TRUE(settle());
  ASSERT_TRUE(web_->tapElement("示例"));  // <a href="demo.html?from=probe">
  ASSERT_TRUE(settle());
  EXPECT_EQ(web_->request().url, pages() + "demo.html?from=probe");
  ASSERT_TRUE(web_->canGoBack());
  EXPECT_FALSE(web_->canGoForward());

  web_->goBack();
  ASSERT_TRUE(settle());
  EXPECT_EQ(web_->title(), "桥接 & 测试");
  EXPECT_TRUE(web_->canGoForward());
  web_->goForward();
  ASSERT_TRUE(settle());
  EXPECT_EQ(web_->title(), "示例页面");
  EXPECT_EQ(rec_->events,
            (Events{"should other bridge_probe.html", "start", "finish 桥接 & 测试",
                    "should link demo.html?from=probe", "start", "finish 示例页面",
                    "should backforward bridge_probe.html", "start", "finish 桥接 & 测试",
                    "should backforward demo.html?from=probe", "start", "finish 示例页面"}));

  // A refused navigation sends nothing and leaves the page as it was.
  web_->goBack();
  ASSERT_TRUE(settle());
  rec_->events.clear();
  size_t sent = box->web().log().size();
  rec_->allow = [](const ns::HttpRequest&, WebViewNavigationType t) {
    return t != WebViewNavigationType::Other;
  };
  ASSERT_TRUE(web_->tapElement("通知"));  // script assigns location.href
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(rec_->events, (Events{"should other notice.html"}));
  EXPECT_FALSE(web_->isLoading());
  EXPECT_EQ(box->web().log().size(), sent);
  EXPECT_EQ(web_->title(), "桥接 & 测试");

  // A new page after going back drops the forward entries.
  rec_->allow = nullptr;
  ASSERT_TRUE(web_->tapElement("通知"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(web_->title(), "通知详情");
  EXPECT_EQ(web_->backForwardList().size(), 2u);
  EXPECT_FALSE(web_->canGoForward());
  EXPECT_FALSE(web_->tapElement("没有这个按钮"));
}

// Markup the scanner must read right, or at least survive.
TEST_F(WebViewTest, PagesFromStringsAndAwkwardMarkup) {
  struct Case {
    const char* html;
    const char* title;
    const char* ran;  // value of `ran` after the load
  } cases[] = {
      {"<TITLE> A  &lt;b&gt; &#x4E2D;&#25991; </TITLE><SCRIPT>var ran = 'upper'</SCRIPT>",
       "A <b> 中文", "upper"},
      {"<!-- <script>var ran = 'comment'</script> --><script>var ran = 'after comment'</script>",
       "", "after comment"},
      {"<script type='text/template'>var ran = 'template'</script><script>var ran = typeof "
       "ran</script>",
       "", "undefined"},
      {"<script src='x.js'></script><script>var ran = 's' + '</' + 'b>'</script>", "", "s</b>"},
      {"<title>unterminated", "unterminated", ""},
      {"<script>var ran = 'open'", "", "open"},
      {"<p id=x a='unclosed>text", "", ""},
      {"<body onload='ran = document.getElementById(\"m\").textContent'><p id=m>&amp;&bogus; "
       "&#xZZ;</p>",
       "", "&&bogus; &#xZZ;"},
      // Element texts are cut from the page's text by UTF-16 ranges.
      {"<body onload='ran = document.getElementById(\"m\").textContent + \"|\" + "
       "document.getElementById(\"n\").innerText'><p id=m>\xF0\x9F\x98\x80" "a<b id=n>\xC3\xA9\xFF"
       "b</b>c</p>",
       "", "\xF0\x9F\x98\x80" "a\xC3\xA9\xEF\xBF\xBD" "bc|\xC3\xA9\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) {
    web_->loadHTMLString(c.html, box->web().baseUrl());
    ASSERT_TRUE(settle()) << c.html;
    EXPECT_EQ(web_->title(), c.title) << c.html;
    EXPECT_EQ(eval("typeof ran === 'undefined' ? '' : ran"), c.ran) << c.html;
    EXPECT_EQ(web_->statusCode(), 0);
  }
  // Bytes that are not UTF-8 neither crash the view nor stop later scripts.
  web_->loadHTMLString(
      "<title>a\xff</title><script>var x = '\xfe\xff';</script><script>var ran = 1</script>", "");
  ASSERT_TRUE(settle());
  EXPECT_EQ(web_->title(), "a\xEF\xBF\xBD");
  EXPECT_EQ(eval("ran"), "1");
  EXPECT_EQ(web_->request().url, "about:blank");
  EXPECT_EQ(eval("location.href + ' ' + location.origin"), "about:blank null");

  // A page from a string resolves relative links against its base URL.
  web_->loadHTMLString("<a href='pages/demo.html'>go</a>", box->web().baseUrl());
  ASSERT_TRUE(settle());
  ASSERT_TRUE(web_->tapElement("go"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(web_->title(), "示例页面");
}

// Markup whose bytes break UTF-8 reads as a browser decodes it: one U+FFFD
// for each maximal broken part, in the title, the text a reader sees and an
// element's text alike.
TEST_F(WebViewTest, BrokenUtf8ReadsOneReplacementPerBrokenPart) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string bytes;
    std::string read;
  } cases[] = {
      {"A\xE4\xB8xB", "A" + r + "xB"},                              // a character cut short
      {std::string("C\xF0\x9F\x98") + "D", "C" + r + "D"},          // four bytes cut short
      {std::string("E\xE1\xF3\x98\xB8") + "F", "E" + r + r + "F"},  // cut, then cut again
      {"G\xED\xB0\x80H", "G" + r + r + r + "H"},                    // an encoded surrogate
      {"I\xC0\xAFJ", "I" + r + r + "J"},                            // an overlong form
      {"K\xF4\x90\x80\x80L", "K" + r + r + r + r + "L"},            // past U+10FFFF
      {"中\xFF\xFE文\xE4\xB8", "中" + r + r + "文" + r},            // stray bytes, cut at the end
      {"M\xE4&amp;\xB8", "M" + r + "&" + r},                        // a reference between the parts
  };
  for (const auto& c : cases) {
    web_->loadHTMLString("<title>" + c.bytes + "</title><p id=p>" + c.bytes + "</p>", "");
    ASSERT_TRUE(settle()) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(web_->title(), c.read) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(web_->visibleText(), std::vector<std::string>{c.read})
        << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(eval("document.getElementById('p').textContent"), c.read)
        << ::testing::PrintToString(c.bytes);
  }
}

// What a reader sees of a page: one line per block, without the head,
// scripts, styles or hidden elements; markup that never closes loses nothing
// before it.
TEST_F(WebViewTest, VisibleTextIsThePagesTextOneLinePerBlock) {
  struct Case {
    const char* html;
    std::vector<std::string> lines;
  } cases[] = {
      {"<html><head><title>T</title><style>p{}</style></head><body><h1>Notice</h1>"
       "<p>Meet  at <b>three</b>&amp; bring\n a pen.</p><ul><li>one</li><li>two</li></ul>"
       "a<br>b<script>document.write('x')</script></body></html>",
       {"Notice", "Meet at three& bring a pen.", "one", "two", "a", "b"}},
      {"<div>shown<div hidden><div>inner</div>gone</div><span style='display: none'>no</span>"
       "after</div>",
       {"shown", "after"}},
      {"<!doctype html><p>1 < 2 <!-- note --> and <i>on", {"1 < 2 and on"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    web_->loadHTMLString(c.html, box->web().baseUrl());
    ASSERT_TRUE(settle()) << c.html;
    EXPECT_EQ(web_->visibleText(), c.lines) << c.html;
  }
}

// Pages whose scripts never end, in a script, the body's onload, a load
// listener or timers: each such script is stopped past the time limit, the
// page loads and shows, its other scripts run, the page loses the timers it
// had set, and the page's native objects answer later calls.
TEST_F(WebViewTest, ScriptsThatNeverEndAreStoppedAndThePageGoesOn) {
  ShortLimit limit(*web_);
  auto& logged = limit.logged;
  struct Case {
    const char* name;
    const char* html;
    const char* ticks;  // runs of the page's timers
  } cases[] = {
      {"script", "<title>T</title><script>while (true) {}</script><script>var ticks = 0</script>",
       "0"},
      {"onload", "<title>T</title><body onload='while (true) {}'><script>var ticks = 0</script>",
       "0"},
      {"listener",
       "<title>T</title><script>var ticks = 0; addEventListener('load', function () { for (;;) "
       "{} })</script>",
       "0"},
      {"interval",
       "<title>T</title><script>var ticks = 0; setInterval(function () { ++ticks; while (1) {} "
       "}, 10)</script>",
       "1"},
      {"timeout chain",
       "<title>T</title><script>var ticks = 0; function f() { ++ticks; setTimeout(f, 10); for "
       "(;;) {} } setTimeout(f, 10); setTimeout(function () { ticks += 100 }, 500)</script>",
       "1"},
  };
  const std::string url = pages() + "endless.html";
  for (const auto& c : cases) {
    rec_->events.clear();
    logged.clear();
    const size_t errors = web_->scriptErrors().size();
    web_->loadHTMLString(std::string(c.html) + "<p>shown", url);
    ASSERT_TRUE(settle()) << c.name;
    advance(1);
    advance(1);
    EXPECT_EQ(rec_->events.back(), "finish T") << c.name;
    EXPECT_EQ(web_->scriptErrors().size(), errors + 1) << c.name;
    EXPECT_EQ(logged, std::vector<std::string>{"script stopped: it ran past the time limit of "
                                               "0.05 s (" +
                                               url + ")"})
        << c.name;
    EXPECT_EQ(eval("ticks"), c.ticks) << c.name;
    EXPECT_EQ(eval("external.ping()"), "pong") << c.name;
    EXPECT_EQ(web_->visibleText(), std::vector<std::string>{"shown"}) << c.name;
  }
}

// A page's looping function is stopped on every call, also once the engine
// has compiled it: a button's handler tapped again and again and a title
// getter the app reads again and again, on the virtual clock and the real
// one. The page's bridge and its other scripts answer after each stop.
TEST_F(WebViewTest, ALoopingFunctionIsStoppedOnEveryTapAndEveryTitleRead) {
  ovtest::Watchdog watchdog(std::chrono::seconds(240), "a page's looping function called again");
  struct Restore {
    ~Restore() { dispatch::Clock::useVirtual(); }
  } restore;
  // Only the looping calls run under the short limit, not the load, the
  // title read at its end or the test's own evaluations.
  ShortLimit limit(*web_, ShortLimit::Scope::LoopingCallsOnly);
  auto& logged = limit.logged;
  const std::string url = pages() + "spin.html";
  const std::string stopped = "script stopped: it ran past the time limit of 0.05 s (" + url + ")";
  // Calls `call` under the short limit until the page's `counter` reads
  // `want`; every call must be stopped, and the page answer after it. The
  // engine counts the limit from its entry, so on a loaded machine a call
  // can be stopped before the function's first line (a collection took the
  // time): that call is made again, within a bound far above any machine's.
  auto stoppedUntil = [&](auto call, const char* counter, int want, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + ovtest::kFarLimit;
    do {
      logged.clear();
      limit.looping(call);
      EXPECT_EQ(logged, std::vector<std::string>{stopped}) << what;
      EXPECT_EQ(eval("external.ping()"), "pong") << what << "\n"
                                                 << ::testing::PrintToString(logged);
    } while (eval(counter) == std::to_string(want - 1) && std::chrono::steady_clock::now() < end);
    EXPECT_EQ(eval(counter), std::to_string(want)) << what;
  };
  for (const bool virtualClock : {true, false}) {
    const char* clock = virtualClock ? "virtual clock" : "real clock";
    if (virtualClock)
      dispatch::Clock::useVirtual();
    else
      dispatch::Clock::useReal();
    web_->loadHTMLString(
        "<title>T</title><script>var taps = 0; function spin() { ++taps; while (true) {} }"
        "</script><button onclick='spin()'>spin</button>"
        "<button onclick='external.ping()'>ping</button>",
        url);
    ASSERT_TRUE(settle()) << clock;
    ASSERT_EQ(rec_->events.back(), "finish T") << clock;
    for (int i = 1; i <= 10; ++i) {
      stoppedUntil([&] { EXPECT_TRUE(web_->tapElement("spin")) << clock; }, "taps", i,
                   std::string(clock) + " tap " + std::to_string(i));
    }
    EXPECT_TRUE(web_->tapElement("ping")) << clock;

    // A title that never comes: each read is stopped and reads as none.
    eval(
        "var reads = 0; Object.defineProperty(document, 'title', {get: function () { ++reads; "
        "for (;;) {} }})");
    for (int i = 1; i <= 10; ++i) {
      stoppedUntil([&] { EXPECT_EQ(web_->title(), "") << clock; }, "reads", i,
                   std::string(clock) + " read " + std::to_string(i));
    }
  }
}

// The page's calls to the app are echoed, the view's own workings are not:
// timers set, run and cleared, the user agent read, the history walked, a
// navigation and a reload asked for by the page print nothing.
TEST_F(WebViewTest, OnlyThePagesCallsToTheAppAreEchoed) {
  std::mutex mu;
  std::vector<std::string> echoed;
  js::setCallEcho([&](const std::string& line) {
    std::lock_guard<std::mutex> lk(mu);
    echoed.push_back(line);
  });
  struct Restore {
    ~Restore() { js::setCallEcho(nullptr); }
  } restore;
  web_->setContextCreatedHandler([](WebView&, js::Context& ctx) {
    ctx.setObject("external",
                  {{"ping", {[](const js::Context::Args&) { return std::string("pong"); }, 1}}});
  });
  const std::string page =
      "<title>T</title><script>"
      "var t = setInterval(function () {}, 5); setTimeout(function () { clearInterval(t);"
      " external.ping(navigator.userAgent.length > 0) }, 20);"
      "</script><a href='#' onclick='location.reload()'>again</a>"
      "<a href='#' onclick='history.back(); history.forward(); location.href = \"notice.html\"'>"
      "walk</a>";
  web_->loadHTMLString(page, pages() + "timers.html");
  ASSERT_TRUE(settle());
  advance(0.1);
  ASSERT_TRUE(web_->tapElement("again"));
  ASSERT_TRUE(settle());
  advance(0.1);
  ASSERT_TRUE(web_->tapElement("walk"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(web_->request().url, pages() + "notice.html");
  std::lock_guard<std::mutex> lk(mu);
  EXPECT_EQ(echoed, std::vector<std::string>(2, "external.ping(\"true\")"));
}

// A text of the page's with a lone UTF-16 surrogate reaches the app whole,
// the surrogate as U+FFFD: its title, a result, an error, a bridge call.
TEST_F(WebViewTest, APagesTextsKeepWhatFollowsALoneSurrogate) {
  std::vector<std::string> taken;
  web_->setContextCreatedHandler([&](WebView&, js::Context& ctx) {
    ctx.setObject("external", {{"share",
                                {[&](const js::Context::Args& a) {
                                   taken.push_back(a[0]);
                                   return std::optional<std::string>();
                                 },
                                 1}}});
  });
  web_->loadHTMLString(
      "<title>T</title><script>document.title = '标题\\ud800尾'</script>"
      "<button onclick='external.share(\"{\\\"title\\\":\\\"分享\\udc00\\\",\\\"channel\\\":1}\")'>"
      "share</button>",
      pages() + "texts.html");
  ASSERT_TRUE(settle());
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  EXPECT_EQ(rec_->events.back(), "finish 标题" + r + "尾");
  EXPECT_EQ(web_->title(), "标题" + r + "尾");
  const std::string pair = "\xF0\x9F\x98\x80";  // U+1F600
  EXPECT_EQ(eval("'a\\ud83d\\ude00b\\ude00c'"), "a" + pair + "b" + r + "c");
  eval("throw new Error('x\\udbffy')");
  EXPECT_EQ(web_->scriptErrors().back(), "Error: x" + r + "y");
  ASSERT_TRUE(web_->tapElement("share"));
  EXPECT_EQ(taken, std::vector<std::string>{"{\"title\":\"分享" + r + "\",\"channel\":1}"});
}

// A page that keeps hanging (a progress callback the app calls on every
// tick, a button's handler) is stopped three times in a row, then its scripts
// are halted with one log line: the app's later calls, its handlers and its
// timers do not run, its title stays the last one read, a link still leads
// on. A reload, or going back to it, gives it a fresh start; an evaluation
// that ends between stops breaks the row.
TEST_F(WebViewTest, APageThatKeepsHangingIsHaltedUntilItIsLoadedAgain) {
  ovtest::Watchdog watchdog(std::chrono::seconds(120), "a page that keeps hanging");
  ShortLimit limit(*web_);
  auto& logged = limit.logged;
  const std::string url = pages() + "hang.html";
  const std::string stopped = "script stopped: it ran past the time limit of 0.05 s (" + url + ")";
  const std::string halted =
      "scripts halted: stopped at the time limit 3 times in a row, none runs until the page is "
      "loaded again (" +
      url + ")";
  const std::string tick = "qel.task.playAudioProgress('a.mp3','playing',0.5,1)";
  web_->loadHTMLString(
      "<title>T</title><script>var ticks = 0, beats = 0;"
      "var qel = {task: {playAudioProgress: function () { ++ticks; for (;;) {} }}};"
      "function beat() { ++beats; setTimeout(beat, 10) } beat();"
      "</script><button onclick='for (;;) {}'>hang</button>"
      "<button onclick='external.ping()'>ping</button><a href='notice.html'>other</a>",
      url);
  ASSERT_TRUE(settle());
  ASSERT_EQ(web_->title(), "T");
  // Two stops, then a call that ends: no halt.
  eval(tick);
  ASSERT_TRUE(web_->tapElement("hang"));
  EXPECT_EQ(eval("external.ping()"), "pong");
  EXPECT_EQ(eval("ticks"), "1");
  EXPECT_EQ(logged, std::vector<std::string>(2, stopped));
  logged.clear();
  // Three in a row (a title read between them neither counts nor breaks it).
  eval(tick);
  ASSERT_TRUE(web_->tapElement("hang"));
  EXPECT_EQ(web_->title(), "T");
  eval(tick);
  EXPECT_EQ(logged, (std::vector<std::string>{stopped, stopped, stopped, halted}));
  logged.clear();
  // Nothing of the page runs any more, and no more is said.
  const size_t errors = web_->scriptErrors().size();
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(eval(tick), "");
  EXPECT_EQ(eval("ticks"), "");
  ASSERT_TRUE(web_->tapElement("hang"));
  ASSERT_TRUE(web_->tapElement("ping"));
  std::optional<ns::Error> refused;
  web_->evaluateJavaScript(
      "1 + 1", [&](const std::string&, const std::optional<ns::Error>& e) { refused = e; });
  dispatch::RunLoop::main().drain();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->domain, ui::kWKErrorDomain);
  EXPECT_EQ(web_->title(), "T");
  EXPECT_TRUE(logged.empty());
  EXPECT_EQ(web_->scriptErrors().size(), errors);
  EXPECT_TRUE(web_->javaScriptContext()->halted());

  // Loaded again by a reload, then by going back to it: scripts run, timers beat.
  for (int round = 0; round < 2; ++round) {
    if (round == 0) {
      web_->reload();
      ASSERT_TRUE(settle());
    } else {
      for (int i = 0; i < 3; ++i)
        eval(tick);
      ASSERT_TRUE(web_->javaScriptContext()->halted());
      // A link still leads on.
      ASSERT_TRUE(web_->tapElement("other"));
      ASSERT_TRUE(settle());
      ASSERT_EQ(web_->request().url, pages() + "notice.html");
      web_->goBack();
      ASSERT_TRUE(settle());
    }
    EXPECT_EQ(web_->request().url, url) << round;
    EXPECT_FALSE(web_->javaScriptContext()->halted()) << round;
    advance(0.1);
    EXPECT_EQ(eval("ticks"), "0") << round;
    EXPECT_GE(std::atoi(eval("beats").c_str()), 5) << round;
    EXPECT_EQ(eval("external.ping()"), "pong") << round;
    EXPECT_EQ(web_->title(), "T") << round;
  }
}

// A timer that sets itself again with no delay, and an interval of no delay,
// run at once for their first four levels of nesting and every 4 ms from the
// fifth, as in a browser: time moves on and the page keeps its pace. Timers
// that are not nested (many set by one script) run at once, and longer
// delays stay as they are.
TEST_F(WebViewTest, TimersThatSetThemselvesWithNoDelayLetTimeMoveOn) {
  ovtest::Watchdog watchdog(std::chrono::seconds(120), "a page's zero-delay timers");
  const char* page =
      "<title>T</title><script>"
      "var chain = 0, ticks = 0, flat = 0, slow = 0;"
      "setTimeout(function f() { ++chain; setTimeout(f, 0); }, 0);"
      "setInterval(function () { ++ticks; }, -5);"
      "for (var i = 0; i < 100; ++i) setTimeout(function () { ++flat; });"
      "setTimeout(function g() { ++slow; setTimeout(g, 10); }, 10);"
      "</script>";
  web_->loadHTMLString(page, pages() + "timers.html");
  ASSERT_TRUE(settle());
  auto counts = [&] { return eval("[chain, ticks, flat, slow].join(' ')"); };
  advance(0);
  EXPECT_EQ(counts(), "4 4 100 0");
  advance(0.004);
  EXPECT_EQ(counts(), "5 5 100 0");
  advance(0.006);
  EXPECT_EQ(counts(), "6 6 100 1");
  advance(0.990);  // one second in all
  EXPECT_EQ(counts(), "254 254 100 100");
  // A delay too long for a browser's 32 bits runs at once, as there.
  eval(
      "var late = 0; setTimeout(function () { late = 1 }, Infinity);"
      "setTimeout(function () { late += 2 }, Math.pow(2, 31))");
  advance(0);
  EXPECT_EQ(eval("late"), "3");

  // On the real clock the page runs them at the same pace.
  dispatch::Clock::useReal();
  struct Restore {
    ~Restore() { dispatch::Clock::useVirtual(); }
  } restore;
  const auto start = std::chrono::steady_clock::now();
  web_->loadHTMLString(page, pages() + "timers.html");
  ASSERT_TRUE(settle());
  dispatch::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(300));
  const std::string seen = counts();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  long chain = 0, ticks = 0;
  ASSERT_EQ(std::sscanf(seen.c_str(), "%ld %ld", &chain, &ticks), 2) << seen;
  // At most once every 4 ms after the first four runs, however busy the machine.
  EXPECT_GE(chain, 5) << seen;
  EXPECT_LE(chain, 5 + static_cast<long>(ms / 4)) << seen << " in " << ms << " ms";
  EXPECT_GE(ticks, 5) << seen;
  EXPECT_LE(ticks, 5 + static_cast<long>(ms / 4)) << seen << " in " << ms << " ms";
}

// A page with many elements that carry ids (and ids and attributes given
// twice) loads with the elements described once: the first of each id, with
// the first value of each attribute.
TEST_F(WebViewTest, ManyIdsAreDescribedOnceEach) {
  std::string html = "<title>T</title><p id=dup class=first class=second>one</p>";
  for (int i = 0; i < 3000; ++i)
    html += "<p id=i" + std::to_string(i * 7919 % 3000) + " hidden>" + std::to_string(i) + "</p>";
  html += "<p id=dup>two</p>";
  web_->loadHTMLString(html, pages() + "ids.html");
  ASSERT_TRUE(settle());
  EXPECT_EQ(eval("document.getElementById('dup').textContent"), "one");
  EXPECT_EQ(eval("document.getElementById('dup').className"), "first");
  EXPECT_EQ(eval("document.getElementById('i1919').textContent"), "1");
  EXPECT_EQ(eval("document.getElementById('i0').textContent"), "0");
  EXPECT_EQ(eval("document.getElementById('i3000')"), "");
}

}  // namespace
