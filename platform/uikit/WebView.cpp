/*
 * Loads pages over HTTP or from strings, runs their scripts in a script context of their own and
 * answers questions about the result. Loads go through startLoad, which asks the delegate, cancels
 * the load in progress and fills pending_; the result comes back on the main queue to finishLoad,
 * which reports a failure or passes the body to commit. commit updates the history, has buildPage
 * set up the context, runs the page's scripts and reports the finish. Callbacks can destroy the
 * view or replace the load, so later steps check a weak reference to alive_ and the load's id.
 */
#include "platform/uikit/WebView.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string_view>
#include <unordered_set>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/HttpResponse.h"
#include "platform/foundation/HttpSession.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Utf16.h"
#include "platform/script/Context.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/internal/HtmlReader.h"
#include "platform/uikit/internal/Quote.h"

namespace ui {
namespace {

using internal::collapseBlanks;
using internal::HtmlElement;
using internal::HtmlPage;
using internal::startsWithNoCase;

// The address of the page a new view starts with, and of string pages given no base URL. Its
// about: prefix makes resolveURL ignore it as a base, so a relative link on such a page resolves
// to nothing while an absolute one still works.
constexpr const char* kBlankURL = "about:blank";

// Page timers as browsers run them: from the fifth level of nesting (a timer
// set by a timer's callback, four deep; an interval from its fifth run) a
// delay is at least 4 ms, so a timer that sets itself again with no delay
// lets time move on (a virtual clock would never pass its instant, a real
// one would spin) rather than running again at once.
constexpr int kTimerClampLevel = 5;
constexpr double kShortestNestedTimerMs = 4;
// The longest delay a page's script can ask for (2^31 - 1 ms, about 24.8
// days).
constexpr double kLongestTimerMs = 2147483647.0;

// ---------------------------------------------------------------- URLs

struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  CurlUrl() = default;
  // A copy would free the same handle a second time in its destructor.
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;
};

// One part of `u` as text. A part the URL lacks (no port, no query) is an error to libcurl and an
// empty string here, so callers test for empty.
std::string urlPart(CURLU* u, CURLUPart p) {
  char* s = nullptr;
  std::string out;
  if (curl_url_get(u, p, &s, 0) == CURLUE_OK && s)
    out = s;
  // libcurl allocates the text, so it goes back through curl_free once copied; after a failed get
  // the pointer is null, which curl_free accepts.
  curl_free(s);
  return out;
}

// `ref` resolved against `base` (an absolute `ref` stands alone); nullopt
// when the result is not a URL.
std::optional<std::string> resolveURL(const std::string& base, const std::string& ref) {
  if (startsWithNoCase(ref, "about:"))
    return ref;
  CurlUrl u;
  // With a base in the handle, libcurl resolves the next URL set against it: on a page at
  // /a/b.html, c.html becomes /a/c.html on the same host. An empty or about: base leaves the
  // handle blank, and `ref` must then be absolute to parse.
  if (!base.empty() && !startsWithNoCase(base, "about:")) {
    curl_url_set(u.h, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME);
  }
  // The flag accepts schemes libcurl cannot transfer, so a link with an app's own scheme still
  // resolves and reaches the delegate's should-start.
  if (curl_url_set(u.h, CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  return urlPart(u.h, CURLUPART_URL);
}

// The parts of `url` as the page's location object shows them.
ns::Value locationOf(const std::string& url) {
  ns::Value loc = ns::Value::dict({{"href", url}});
  CurlUrl u;
  // about: addresses and text libcurl rejects are cut at the first colon: about:blank gives
  // protocol "about:" and pathname "blank". The origin is the text "null", as browsers show an
  // opaque origin.
  if (startsWithNoCase(url, "about:") ||
      curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    size_t colon = url.find(':');
    loc.set("protocol", colon == std::string::npos ? "" : url.substr(0, colon + 1));
    loc.set("pathname", colon == std::string::npos ? url : url.substr(colon + 1));
    for (const char* k : {"host", "hostname", "port", "search", "hash"})
      loc.set(k, "");
    loc.set("origin", "null");
    return loc;
  }
  std::string scheme = urlPart(u.h, CURLUPART_SCHEME);
  std::string hostname = urlPart(u.h, CURLUPART_HOST);
  std::string port = urlPart(u.h, CURLUPART_PORT);
  std::string query = urlPart(u.h, CURLUPART_QUERY);
  std::string fragment = urlPart(u.h, CURLUPART_FRAGMENT);
  // The port is empty when the URL names none, so no stray colon appears: hostname h with port
  // 8080 gives h:8080, without a port just h. The origin below is built from the same value.
  std::string host = port.empty() ? hostname : hostname + ":" + port;
  loc.set("protocol", scheme + ":");
  loc.set("hostname", hostname);
  loc.set("port", port);
  loc.set("host", host);
  loc.set("pathname", urlPart(u.h, CURLUPART_PATH));
  // libcurl returns the query and the fragment without their marks, and location shows them with
  // it: q=1 becomes ?q=1, while an empty part stays empty instead of turning into a lone mark.
  loc.set("search", query.empty() ? "" : "?" + query);
  loc.set("hash", fragment.empty() ? "" : "#" + fragment);
  loc.set("origin", scheme + "://" + host);
  return loc;
}

// ---------------------------------------------------------------- HTML

// The page's description handed to the host object model.
// The page's text goes once; an element carries its range of it in UTF-16
// units, cut out when a script asks for the element.
std::string pageJSON(const std::string& url, const HtmlPage& parsed) {
  // The first element of each id, with the first value of each attribute;
  // the dictionaries are sorted once, however many entries a page has.
  ns::Value::Dictionary byId;
  // Holds views into the parsed elements' own strings, so `parsed` must not change while the set
  // is in use.
  std::unordered_set<std::string_view> ids;
  for (const auto& el : parsed.elements) {
    const auto idAttr = std::find_if(el.attrs.begin(), el.attrs.end(),
                                     [](const auto& a) { return a.first == "id"; });
    // insert tells whether the id is new: a second element with id "a" is skipped here, as is one
    // with an empty id.
    if (idAttr == el.attrs.end() || idAttr->second.empty() || !ids.insert(idAttr->second).second)
      continue;
    const std::string& id = idAttr->second;
    ns::Value::Dictionary attrs;
    std::unordered_set<std::string_view> names;
    for (const auto& [k, v] : el.attrs) {
      if (names.insert(k).second)
        attrs.emplace_back(k, v);
    }
    // The prelude passes these bounds to substring on the page's text. Script strings are indexed
    // in UTF-16 units, so a character outside the basic plane counts as two.
    byId.emplace_back(id, ns::Value::dict({{"tagName", el.tag},
                                           {"from", static_cast<int64_t>(el.unitBegin)},
                                           {"to", static_cast<int64_t>(el.unitEnd)},
                                           {"attributes", ns::Value::dict(std::move(attrs))}}));
  }
  ns::Value elements = ns::Value::dict(std::move(byId));
  ns::Value page = ns::Value::dict({{"title", parsed.title},
                                    {"location", locationOf(url)},
                                    {"text", parsed.text},
                                    {"elements", elements}});
  auto json = ns::JSON::write(page);
  return json ? *json : std::string("{}");
}

// Builds window, document, location, navigator, history and timers from the
// page description and the native host object, then hides both.
constexpr const char* kHostPrelude = R"JS((function (g, page, host) {
  function own(o, k) { return Object.prototype.hasOwnProperty.call(o, k); }
  function hidden(k, v) {
    Object.defineProperty(g, k, {value: v, enumerable: false, configurable: true, writable: true});
  }
  function go(v) { host.navigate(String(v)); }
  g.window = g; g.self = g; g.top = g; g.parent = g;
  var parts = page.location;
  var loc = {};
  ['protocol', 'host', 'hostname', 'port', 'pathname', 'search', 'hash', 'origin'].forEach(function (k) {
    Object.defineProperty(loc, k, {get: function () { return parts[k]; }, enumerable: true});
  });
  Object.defineProperty(loc, 'href', {get: function () { return parts.href; }, set: go, enumerable: true});
  loc.assign = go;
  loc.replace = go;
  loc.reload = function () { host.reload(); };
  loc.toString = function () { return parts.href; };
  var cache = {};
  function element(id) {
    if (own(cache, id)) return cache[id];
    if (!own(page.elements, id)) return null;
    var d = page.elements[id], attrs = d.attributes, text = page.text.substring(d.from, d.to);
    var e = {
      id: id, tagName: d.tagName.toUpperCase(), textContent: text, innerText: text,
      innerHTML: text, value: own(attrs, 'value') ? attrs.value : '',
      className: own(attrs, 'class') ? attrs['class'] : '', style: {},
      getAttribute: function (n) { n = String(n).toLowerCase(); return own(attrs, n) ? attrs[n] : null; },
      setAttribute: function (n, v) { attrs[String(n).toLowerCase()] = String(v); },
      addEventListener: function () {}, removeEventListener: function () {}
    };
    cache[id] = e;
    return e;
  }
  var listeners = [];
  function listen(type, fn) { if ((type === 'load' || type === 'DOMContentLoaded') && fn) listeners.push(fn); }
  var doc = {
    title: page.title, URL: parts.href, referrer: '', readyState: 'loading', cookie: '',
    documentElement: {style: {}}, head: {style: {}}, body: {style: {}},
    getElementById: function (id) { return element(String(id)); },
    addEventListener: listen, removeEventListener: function () {}
  };
  Object.defineProperty(doc, 'location', {get: function () { return loc; }, set: go, enumerable: true});
  g.document = doc;
  Object.defineProperty(g, 'location', {get: function () { return loc; }, set: go, enumerable: true, configurable: true});
  g.navigator = {language: 'zh-CN', onLine: true};
  Object.defineProperty(g.navigator, 'userAgent', {get: function () { return host.userAgent(); }, enumerable: true});
  g.history = {
    back: function () { host.go('-1'); }, forward: function () { host.go('1'); },
    go: function (n) { host.go(String(Number(n) || 0)); }
  };
  g.onload = null;
  g.addEventListener = listen;
  g.removeEventListener = function () {};
  var timers = {}, lastTimer = 0;
  function addTimer(fn, ms, args, repeat) {
    var id = ++lastTimer;
    // The delay as a 32-bit integer, as browsers take it (NaN, Infinity and
    // delays past 2^31 - 1 ms run at once); the host clamps nested timers.
    timers[id] = {fn: fn, ms: Math.max(Number(ms) | 0, 0), args: args, repeat: repeat};
    host.setTimer(id, timers[id].ms);
    return id;
  }
  g.setTimeout = function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), false); };
  g.setInterval = function (fn, ms) { return addTimer(fn, ms, Array.prototype.slice.call(arguments, 2), true); };
  g.clearTimeout = g.clearInterval = function (id) {
    if (own(timers, id)) { delete timers[id]; host.clearTimer(id); }
  };
  hidden('__ovFireTimer', function (id) {
    if (!own(timers, id)) return;
    var t = timers[id];
    if (t.repeat) host.setTimer(id, t.ms); else delete timers[id];
    if (typeof t.fn === 'function') t.fn.apply(g, t.args); else (0, eval)(String(t.fn));
  });
  hidden('__ovOnloadIsSet', function () { return typeof g.onload === 'function'; });
  hidden('__ovDispatchLoad', function () {
    doc.readyState = 'complete';
    var all = (typeof g.onload === 'function' ? [g.onload] : []).concat(listeners), first = null;
    all.forEach(function (fn) {
      try { fn.call(g, {type: 'load'}); } catch (e) { if (first === null) first = e; }
    });
    if (first !== null) throw first;
  });
})(this, __ovPage, __ovHost);
delete this.__ovPage;
delete this.__ovHost;
)JS";

// Inline handler text runs as a function body ("return false" is allowed).
std::string asHandler(const std::string& body) {
  // The line breaks keep a handler that ends in a // comment from swallowing the closing brace.
  // The whole expression has the handler's return value, which tapElement reads to decide whether
  // to follow the link.
  return "(function (event) {\n" + body + "\n}).call(window, {type: 'click'})";
}

// Carries no headers or user agent of its own; startLoad fills in the agent.
ns::HttpRequest plainRequest(const std::string& url) {
  return ns::HttpRequest("GET", url);
}

}  // namespace

// ---------------------------------------------------------------- state

struct WebView::Page {
  // Links and script navigations of this page resolve against it.
  std::string url;
  std::string html;
  // Read once from html and not touched by scripts, which work on a copy made by pageJSON. Tapping
  // uses this one, so it goes by the attributes and text as loaded.
  HtmlPage parsed;
  // Shared because javaScriptContext hands it out: a caller may keep it after the page is gone,
  // and its host functions then find no page and do nothing to it.
  std::shared_ptr<js::Context> context = std::make_shared<js::Context>();
  std::map<std::string, dispatch::RunLoop::TimerId> timers;  // script timer id -> run-loop task
  int firingLevel = 0;    // nesting level of the timer whose callback runs now (0: none)
  std::string lastTitle;  // the title as last read

  // The run loop holds the armed tasks, so dropping the map alone would leave them scheduled for a
  // page that no longer exists.
  ~Page() {
    for (const auto& [id, task] : timers)
      dispatch::RunLoop::main().cancel(task);
  }
};

// One load, from the delegate's consent to its result, stop or replacement. The view keeps it in
// pending_, and a null pending_ is what isLoading reads as idle.
struct WebView::Pending {
  // Tells a late result of an earlier load from one of the current load; numbers come from
  // nextLoadId_ and are not reused.
  uint64_t id = 0;
  ns::HttpRequest request;
  WebViewNavigationType type = WebViewNavigationType::Other;
  // Index of the history entry this load overwrites on commit (reload, back, forward); -1 adds a
  // new entry.
  int historyTarget = -1;
  std::optional<std::string> html;  // pages from strings
  // Null for a page from a string, which has no transfer to cancel.
  std::shared_ptr<ns::HttpTask> task;
};

// What it takes to show the page again. With html set, going back or reloading uses the stored
// text and does not fetch the base URL.
struct WebView::HistoryEntry {
  ns::HttpRequest request;
  std::optional<std::string> html;
};

WebView::WebView() : WebView(Rect()) {}

// Starts with an empty page, so page_ is not null and scripts can be evaluated before the first
// load. That page bypasses commit: it gets no history entry, no delegate call and no
// context-created handler.
WebView::WebView(const Rect& frame) : View(frame) {
  scrollView_ = std::make_shared<ScrollView>(Rect(0, 0, frame.size.width, frame.size.height));
  scrollView_->setInternal(true);
  addSubview(scrollView_);
  page_ = buildPage(kBlankURL, "");
}

WebView::~WebView() {
  // Must come first: queued tasks and completions hold weak references to alive_ and leave the
  // view alone once it has expired. The load is then cancelled without a failure reported to the
  // delegate.
  alive_.reset();
  if (pending_ && pending_->task)
    pending_->task->cancel();
}

void WebView::setFrame(const Rect& f) {
  View::setFrame(f);
  // The scroll view fills the view, so its origin is 0,0 in the view's own coordinates wherever
  // the view itself sits.
  scrollView_->setFrame(Rect(0, 0, f.size.width, f.size.height));
}

ScrollView& WebView::scrollView() {
  return *scrollView_;
}

// ---------------------------------------------------------------- loading

void WebView::loadRequest(const ns::HttpRequest& request) {
  startLoad(request, WebViewNavigationType::Other, -1, std::nullopt);
}

// The request just carries the base URL here: as html is set, startLoad sends nothing.
void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
  startLoad(plainRequest(baseURL.empty() ? kBlankURL : baseURL), WebViewNavigationType::Other, -1,
            html);
}

// Does nothing before the first commit, when the index is -1. The target is the current index, so
// the entry is overwritten in place and the entries ahead of it survive.
void WebView::reload() {
  if (historyIndex_ < 0)
    return;
  const HistoryEntry& e = history_[historyIndex_];
  startLoad(e.request, WebViewNavigationType::Reload, historyIndex_, e.html);
}

void WebView::stopLoading() {
  cancelPending();
}

bool WebView::isLoading() const {
  return pending_ != nullptr;
}

bool WebView::canGoBack() const {
  return historyIndex_ > 0;
}

bool WebView::canGoForward() const {
  // With 3 entries, index 1 can go forward (2 < 3) and index 2 cannot. The size is cast to int so
  // that both sides of the comparison are signed.
  return historyIndex_ >= 0 && historyIndex_ + 1 < static_cast<int>(history_.size());
}

// The index moves in commit, not here, so a step back that is refused or fails leaves the history
// where it was. startLoad takes the request and html by value, so it does not depend on the entry
// once called.
void WebView::goBack() {
  if (!canGoBack())
    return;
  const HistoryEntry& e = history_[historyIndex_ - 1];
  startLoad(e.request, WebViewNavigationType::BackForward, historyIndex_ - 1, e.html);
}

void WebView::goForward() {
  if (!canGoForward())
    return;
  const HistoryEntry& e = history_[historyIndex_ + 1];
  startLoad(e.request, WebViewNavigationType::BackForward, historyIndex_ + 1, e.html);
}

std::vector<ns::HttpRequest> WebView::backForwardList() const {
  std::vector<ns::HttpRequest> out;
  for (const auto& e : history_)
    out.push_back(e.request);
  return out;
}

const ns::HttpRequest& WebView::request() const {
  return request_;
}

long WebView::statusCode() const {
  return statusCode_;
}

std::string WebView::title() {
  Page& page = *page_;
  // A halted page runs no script, so its title cannot change: the last one
  // read stands (a getter that hangs is not entered again).
  if (page.context->halted())
    return page.lastTitle;
  // Asked of the script context and not of the parsed page, since a script may have assigned
  // document.title.
  page.lastTitle = page.context->valueForKeyPath("document.title").value_or("");
  return page.lastTitle;
}

const std::string& WebView::pageSource() const {
  return page_->html;
}

void WebView::startLoad(ns::HttpRequest request,
                        WebViewNavigationType type,
                        int historyTarget,
                        std::optional<std::string> html) {
  std::weak_ptr<bool> alive = alive_;
  if (auto d = delegate_.lock()) {
    // Asked before the old load is cancelled, so a refusal leaves that load running. The delegate
    // sees the request before the view's user agent is filled in.
    if (!d->webViewShouldStartLoadWithRequest(*this, request, type))
      return;
    if (alive.expired())
      return;
  }
  // Reports the old load's failure to the delegate, which may destroy the view in that callback;
  // hence the check that follows.
  cancelPending();
  if (alive.expired())
    return;
  // A user agent given on the request, as its field or as a header, wins over the view's.
  if (request.userAgent.empty() && !request.header("User-Agent"))
    request.userAgent = userAgent();

  auto load = std::make_unique<Pending>();
  load->id = nextLoadId_++;
  load->request = request;
  load->type = type;
  load->historyTarget = historyTarget;
  load->html = std::move(html);
  const uint64_t id = load->id;
  pending_ = std::move(load);

  LoadRecord rec;
  rec.request = request;
  rec.navigationType = type;
  // A page from a string sends no request, so its record keeps an empty cookie header.
  if (!pending_->html && request.handleCookies) {
    rec.cookieHeader = ns::HTTPCookieStorage::shared().cookieHeaderForURL(request.url).value_or("");
  }
  loadRecords_.push_back(std::move(rec));

  if (auto d = delegate_.lock()) {
    d->webViewDidStartLoad(*this);
    if (alive.expired())
      return;
  }
  if (!pending_ || pending_->id != id)
    return;  // stopped or replaced from the callback

  if (pending_->html) {
    // A string page also finishes in a later task, so did-finish does not arrive while the caller
    // is still inside loadHTMLString. The id check drops the task when the load was stopped or
    // replaced in between.
    dispatch::Queue::main().async([this, alive, id] {
      if (alive.expired() || !pending_ || pending_->id != id)
        return;
      std::string body = *pending_->html;
      // The URL is passed by reference out of pending_. It stays valid because finishLoad moves
      // the owning pointer, not the request, and keeps it until it returns.
      finishLoad(id, 0, pending_->request.url, body, std::nullopt);
    });
    return;
  }
  // The completion is asked for on the main queue, where pending_ and the page are used. A
  // response that comes after a stop or a replacement is dropped by the id check in finishLoad.
  pending_->task = ns::HttpSession::shared().dataTask(
      request,
      [this, alive, id](const ns::HttpResponse& r) {
        if (alive.expired())
          return;
        finishLoad(id, r.statusCode, r.url, r.body, r.error);
      },
      dispatch::Queue::main());
}

void WebView::finishLoad(uint64_t id,
                         long status,
                         const std::string& finalURL,
                         const std::string& body,
                         const std::optional<ns::Error>& error) {
  if (!pending_ || pending_->id != id)
    return;  // replaced or stopped: already reported
  // Taken out before any callback, so the delegate sees isLoading false in did-finish and did-fail
  // and can start the next load from there.
  std::unique_ptr<Pending> load = std::move(pending_);
  if (error) {
    failLoad(*error);
    return;
  }
  // The error alone decides failure: a 404 with a body is committed like a 200. An empty final URL
  // falls back to the one asked for.
  commit(*load, status, finalURL.empty() ? load->request.url : finalURL, body);
}

void WebView::failLoad(const ns::Error& error) {
  if (auto d = delegate_.lock())
    d->webViewDidFailLoadWithError(*this, error);
}

void WebView::cancelPending() {
  if (!pending_)
    return;
  // Detached before the cancel and the report, so the failure callback already finds the view idle
  // and a completion that still arrives matches no load.
  std::unique_ptr<Pending> load = std::move(pending_);
  if (load->task)
    load->task->cancel();
  failLoad(ns::Error::withDescription(ns::kURLErrorDomain, ns::kURLErrorCancelled, "cancelled"));
}

void WebView::commit(const Pending& load,
                     long status,
                     const std::string& url,
                     const std::string& body) {
  ns::HttpRequest req = load.request;
  // The entry keeps the address the response came from, so a reload or a step back asks for that
  // one and not for the address first requested.
  req.url = url;
  HistoryEntry entry{req, load.html};
  if (load.historyTarget >= 0 && load.historyTarget < static_cast<int>(history_.size())) {
    historyIndex_ = load.historyTarget;
    history_[historyIndex_] = entry;
  } else {
    // A new page drops the entries ahead of the current one: with 4 entries and index 1 the list
    // is cut to 2, grows to 3, and the index becomes 2. On the first load the index is -1, so the
    // list is cut to 0 and the index becomes 0.
    history_.resize(static_cast<size_t>(historyIndex_ + 1));
    history_.push_back(entry);
    historyIndex_ = static_cast<int>(history_.size()) - 1;
  }
  request_ = req;
  statusCode_ = status;

  std::weak_ptr<bool> alive = alive_;
  std::shared_ptr<Page> page = buildPage(url, body);
  // Set before the handler and the scripts run, so javaScriptContext and title answer for the new
  // page inside them. The local pointer keeps the page alive through the loop below even if page_
  // changes.
  page_ = page;
  if (contextCreated_) {
    contextCreated_(*this, *page->context);
    if (alive.expired())
      return;
  }
  for (const std::string& script : page->parsed.scripts) {
    run(*page, script);
    if (alive.expired())
      return;
  }
  // The body's onload attribute is the window's onload unless a script set one.
  if (page->parsed.bodyOnload) {
    // Evaluated directly and not through run, so a failure of this probe does not land in
    // scriptErrors_.
    js::Result set = page->context->evaluate("__ovOnloadIsSet()");
    if (!(set.ok && set.value == "true"))
      run(*page, asHandler(*page->parsed.bodyOnload));
  }
  // Marks the document complete, then calls window.onload and after it the listeners. One that
  // throws does not stop the rest; the first exception is thrown again at the end and so reaches
  // scriptErrors_.
  run(*page, "__ovDispatchLoad()");
  // A page that was replaced while its scripts ran gets no did-finish from here.
  if (alive.expired() || page_ != page)
    return;
  if (auto d = delegate_.lock())
    d->webViewDidFinishLoad(*this);
}

std::shared_ptr<WebView::Page> WebView::buildPage(const std::string& url, const std::string& html) {
  auto page = std::make_shared<Page>();
  page->url = url;
  page->html = html;
  page->parsed = internal::readHtml(html);
  // The page owns the context, and the context holds the host functions. A strong reference to the
  // page in them would form a cycle and keep the page and its timers alive.
  std::weak_ptr<Page> weakPage = page;
  std::weak_ptr<bool> alive = alive_;
  // Page-initiated navigation waits for the script that asked to finish.
  auto later = [this, alive, weakPage](std::function<void(Page&)> fn) {
    dispatch::Queue::main().async([this, alive, weakPage, fn = std::move(fn)] {
      // A request from a page that has since been replaced is dropped, so an old page cannot
      // navigate the new one.
      auto p = weakPage.lock();
      if (alive.expired() || !p || p != page_)
        return;
      fn(*p);
    });
  };
  using Args = js::Context::Args;
  std::map<std::string, js::Context::Method> host;
  host["navigate"] = {[later, this](const Args& a) {
                        // Copied because the task runs after this call, and its arguments, have
                        // ended.
                        std::string target = a[0];
                        later([this, target](Page& p) {
                          // A script address is run in the page and loads nothing; 11 is the
                          // length of "javascript:".
                          if (startsWithNoCase(target, "javascript:")) {
                            run(p, target.substr(11));
                            return;
                          }
                          if (auto resolved = resolveURL(p.url, target)) {
                            startLoad(plainRequest(*resolved), WebViewNavigationType::Other, -1,
                                      std::nullopt);
                          }
                        });
                        return std::nullopt;
                      },
                      1};
  // Read when asked, so building a view does not touch the settings.
  host["userAgent"] = {[this, alive](const Args&) {
                         return alive.expired() ? std::optional<std::string>()
                                                : std::optional<std::string>(userAgent());
                       },
                       0};
  host["reload"] = {[later, this](const Args&) {
                      later([this](Page&) { reload(); });
                      return std::nullopt;
                    },
                    0};
  host["go"] = {[later, this](const Args& a) {
                  int step = std::atoi(a[0].c_str());
                  later([this, step](Page&) {
                    if (step < 0)
                      goBack();
                    if (step > 0)
                      goForward();
                  });
                  return std::nullopt;
                },
                1};
  host["setTimer"] = {
      [this, alive, weakPage](const Args& a) {
        std::string id = a[0];
        // The id is pasted into script text when the timer fires, so anything but digits is
        // refused and no timer is set.
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
          return std::nullopt;
        }
        double ms = std::strtod(a[1].c_str(), nullptr);
        // Written as a negation so that NaN, which fails the comparison, becomes 0 along with
        // negative delays.
        if (!(ms >= 0))
          ms = 0;
        ms = std::min(ms, kLongestTimerMs);
        // A timer set while another fires is one level deeper (an interval's
        // next run too); a script the page runs otherwise starts at level 1.
        int level = 1;
        // firingLevel belongs to the main thread, so a call from another thread does not read it
        // and counts as level 1.
        if (dispatch::RunLoop::main().isMainThread()) {
          // An interval set by a page script is armed at level 1. Its first run sets firingLevel
          // to 1 and arms the next at level 2, so the fifth run is armed at level 5, and from
          // there an interval of 0 ms waits 4 ms. The cap stops the level of a long-running
          // interval from growing.
          if (auto p = weakPage.lock())
            level = std::min(p->firingLevel + 1, kTimerClampLevel);
        }
        if (level >= kTimerClampLevel)
          ms = std::max(ms, kShortestNestedTimerMs);
        // The instant is fixed here, before a possible hop to the main queue, so the hop does not
        // add to the delay.
        auto when = dispatch::Clock::now() + std::chrono::duration_cast<dispatch::Clock::Duration>(
                                                 std::chrono::duration<double, std::milli>(ms));
        // Timers are armed on the main thread that owns the page.
        auto arm = [this, alive, weakPage, id, when, level] {
          auto p = weakPage.lock();
          if (alive.expired() || !p)
            return;
          // Arming an id again replaces its task; without the cancel the old task would still fire
          // but no longer be in the map to clear.
          auto old = p->timers.find(id);
          if (old != p->timers.end())
            dispatch::RunLoop::main().cancel(old->second);
          p->timers[id] =
              dispatch::RunLoop::main().schedule(when, [this, alive, weakPage, id, level] {
                auto q = weakPage.lock();
                if (alive.expired() || !q)
                  return;
                // Removed before the script runs: an interval arms itself again under the same id
                // during the call, and erasing afterwards would lose that new task.
                q->timers.erase(id);
                // Saved and put back, not reset to 0, so a callback that runs inside another one
                // leaves the outer level intact. `q` keeps the page alive until then.
                const int outer = q->firingLevel;
                q->firingLevel = level;
                run(*q, "__ovFireTimer(" + id + ")");
                q->firingLevel = outer;
              });
        };
        // On the main thread the timer is armed before the script goes on, so a clearTimeout later
        // in the same script finds it.
        if (dispatch::RunLoop::main().isMainThread()) {
          arm();
        } else {
          dispatch::Queue::main().async(std::move(arm));
        }
        return std::nullopt;
      },
      2};
  host["clearTimer"] = {[alive, weakPage](const Args& a) {
                          std::string id = a[0];
                          auto disarm = [alive, weakPage, id] {
                            auto p = weakPage.lock();
                            if (alive.expired() || !p)
                              return;
                            auto it = p->timers.find(id);
                            // A timer that has already fired has no entry, and clearing it does
                            // nothing.
                            if (it == p->timers.end())
                              return;
                            dispatch::RunLoop::main().cancel(it->second);
                            p->timers.erase(it);
                          };
                          if (dispatch::RunLoop::main().isMainThread()) {
                            disarm();
                          } else {
                            dispatch::Queue::main().async(std::move(disarm));
                          }
                          return std::nullopt;
                        },
                        1};
  page->context->setName(url);
  // The host object is the view's own plumbing (timers, navigation, the user
  // agent): its calls are no requests of the page to the app, and no echo.
  page->context->setObject("__ovHost", host, false);
  // The prelude reads both globals and then deletes them, so they must be in place before it is
  // evaluated.
  page->context->setGlobal("__ovPage", pageJSON(url, page->parsed), true);
  js::Result r = page->context->evaluate(kHostPrelude);
  if (!r.ok)
    scriptErrors_.push_back(r.exception);
  return page;
}

// ---------------------------------------------------------------- scripts

WebView::EvalOutcome WebView::run(Page& page, const std::string& script) {
  js::Result r = page.context->evaluate(script);
  EvalOutcome out;
  out.ok = r.ok;
  out.nullish = r.nullish;
  // On failure this is the exception's text, so callers look at ok before they take it for a
  // result.
  out.text = r.ok ? r.value : r.exception;
  // A halted page's scripts do not run: no error of theirs.
  if (!r.ok && !r.halted)
    scriptErrors_.push_back(r.exception);
  // A page whose script ran past the time limit loses the timers it had set
  // (an interval or a chain of timeouts would stop the app again and again);
  // later scripts, calls and new timers run as before, until its scripts are
  // halted for hanging again and again.
  if (r.timedOut || r.halted) {
    // The run loop has its own hold on the tasks; clearing the map alone would let them fire.
    for (const auto& [id, task] : page.timers)
      dispatch::RunLoop::main().cancel(task);
    page.timers.clear();
  }
  return out;
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  // Held for the whole call: the script can call into the app, and page_ may point to another page
  // before the evaluation returns.
  std::shared_ptr<Page> page = page_;
  EvalOutcome r = run(*page, script);
  return r.ok && !r.nullish ? r.text : std::string();
}

// The page is looked up when the task runs, not when it is queued, so a page committed in between
// is the one evaluated. If the view is gone by then, completion is not called.
void WebView::evaluateJavaScript(const std::string& script, EvaluationCompletion completion) {
  std::weak_ptr<bool> alive = alive_;
  dispatch::Queue::main().async([this, alive, script, completion = std::move(completion)] {
    if (alive.expired())
      return;
    std::shared_ptr<Page> page = page_;
    EvalOutcome r = run(*page, script);
    if (!completion)
      return;
    if (!r.ok) {
      ns::Error e =
          ns::Error::withDescription(kWKErrorDomain, kWKErrorJavaScriptExceptionOccurred, r.text);
      completion("", e);
      return;
    }
    completion(r.nullish ? std::string() : r.text, std::nullopt);
  });
}

// The caller gets a share of the context of the page shown now; after the next commit that context
// belongs to a page no longer shown.
std::shared_ptr<js::Context> WebView::javaScriptContext() const {
  return page_->context;
}

std::shared_ptr<js::Context> WebView::contextForKeyPath(const std::string& keyPath) const {
  return keyPath == kJavaScriptContextKeyPath ? page_->context : nullptr;
}

// An empty string counts as unset at both levels: clearing the custom agent brings the
// user-defaults value back, and an empty value there gives way to the built-in one.
std::string WebView::userAgent() const {
  if (!customUserAgent_.empty())
    return customUserAgent_;
  if (auto ua = ns::UserDefaults::standard()->stringForKey(kUserAgentDefaultsKey)) {
    if (!ua->empty())
      return *ua;
  }
  return defaultUserAgent();
}

std::string WebView::defaultUserAgent() {
  return "Mozilla/5.0 (iPhone; CPU iPhone OS 9_3 like Mac OS X) AppleWebKit/601.1.46 (KHTML, like "
         "Gecko) Mobile/13E230";
}

// ---------------------------------------------------------------- driving

namespace {
// tappableElements and tapElement share this test, so the list holds just what a tap can hit.
bool isTappable(const HtmlElement& el) {
  return el.attr("onclick") || (el.tag == "a" && el.attr("href"));
}
}  // namespace

// Works from the source as loaded, so text a script set afterwards does not appear.
std::vector<std::string> WebView::visibleText() const {
  return internal::visibleLines(pageSource());
}

std::vector<WebView::TappableElement> WebView::tappableElements() const {
  std::vector<TappableElement> out;
  for (const HtmlElement& el : page_->parsed.elements) {
    if (isTappable(el))
      out.push_back({el.tag, el.attr("id").value_or(""), collapseBlanks(page_->parsed.textOf(el))});
  }
  return out;
}

bool WebView::tapElement(const std::string& text) {
  // `hit` points into this page's parsed elements and is used again after onclick has run, so the
  // page must outlive that call.
  std::shared_ptr<Page> page = page_;
  const HtmlElement* hit = nullptr;
  for (const HtmlElement& el : page->parsed.elements) {
    if (!isTappable(el))
      continue;
    // The length test leaves a lone "#" to be matched as text. Both tests are made on one element
    // before the next, so for "#ok" an earlier element whose text is "#ok" wins over a later one
    // whose id is ok.
    bool byId = text.size() > 1 && text[0] == '#' && el.attr("id") == text.substr(1);
    if (byId || collapseBlanks(page->parsed.textOf(el)) == text) {
      hit = &el;
      break;
    }
  }
  if (!hit)
    return false;
  std::weak_ptr<bool> alive = alive_;
  if (auto onclick = hit->attr("onclick")) {
    EvalOutcome r = run(*page, asHandler(*onclick));
    // A handler that returns false keeps the link from being followed, as in browsers, and the tap
    // still counts. A handler that throws does not hold the link back.
    if (alive.expired() || (r.ok && r.text == "false"))
      return true;
  }
  auto href = hit->tag == "a" ? hit->attr("href") : std::nullopt;
  // Elements that are not links end here, as do links to a fragment of the page, which start no
  // load.
  if (!href || href->empty() || (*href)[0] == '#')
    return true;
  if (startsWithNoCase(*href, "javascript:")) {
    run(*page, href->substr(11));
    return true;
  }
  // An href that does not resolve loads nothing, yet the answer is true: it tells that an element
  // was found, not that a load began.
  if (auto resolved = resolveURL(page->url, *href)) {
    startLoad(plainRequest(*resolved), WebViewNavigationType::LinkClicked, -1, std::nullopt);
  }
  return true;
}

std::string WebView::describeDetails() const {
  std::string out = View::describeDetails();
  // The URL is empty until the first commit, so a view that has shown no page leaves this part
  // out.
  if (!request_.url.empty())
    out += " url=" + internal::quote(request_.url);
  if (isLoading())
    out += " loading";
  return out;
}

}  // namespace ui
