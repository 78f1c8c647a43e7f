#pragma once
// A headless web view. Pages are fetched for real over HttpSession (the
// shared cookie store sends and keeps cookies); every committed page gets a
// fresh script context on JavaScriptCore in which its inline <script>
// elements run in document order, then the body's onload attribute,
// window.onload and "load" listeners. The page sees a small host object
// model and nothing more: window, document (title from <title>, location,
// documentElement.style, body.style, getElementById over elements that carry
// an id, with their text), location (href, parts; assigning href navigates),
// navigator.userAgent, history.back/forward, setTimeout/setInterval and their
// clears on the main run loop's clock (as in a browser, a nested timer from
// the fifth level and an interval from its fifth run wait at least 4 ms).
// There is no layout and no rendering.
//
// The delegate hears, for each load: should-start (may refuse), did-start,
// then did-finish or did-fail. A load that is replaced by another or stopped
// fails with kURLErrorCancelled (-999). Any HTTP status is a page, as in a
// browser; only transport failures fail the load. Loads, script timers and
// evaluateJavaScript completions all happen on the main run loop.
//
// Page scripts run on the main thread, each evaluation (a script, a handler,
// a timer, an evaluation asked for) at most for the script context's time
// limit (js::Context): a script stopped there is a script error, and the page
// loses the timers it had set; the page and its context go on. A page stopped
// there js::Context::kStopsBeforeHalt times in a row is halted until it is
// loaded again (a reload, a navigation): its timers, handlers and the app's
// evaluations no longer run (an evaluation answers "", evaluateJavaScript an
// error), links still navigate, and its title stays the last one read. The
// view's own host object (timers, navigation) tells no call echo. A native
// object exported into the context may also be called from another thread
// (a test acting as the page's script thread evaluates there); the engine
// serialises the calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/HttpRequest.h"
#include "platform/uikit/View.h"

namespace js {
class Context;
}

namespace ui {

class ScrollView;
class WebView;

enum class WebViewNavigationType {
  LinkClicked,
  FormSubmitted,
  BackForward,
  Reload,
  FormResubmitted,
  Other
};

// Errors of script evaluation handed to evaluateJavaScript's completion.
inline constexpr const char* kWKErrorDomain = "WKErrorDomain";
inline constexpr int64_t kWKErrorJavaScriptExceptionOccurred = 4;
// The key path under which the page's script context is found.
inline constexpr const char* kJavaScriptContextKeyPath =
    "documentView.webView.mainFrame.javaScriptContext";
// User-defaults key (usually in the registration domain) of the user agent
// every web view sends and shows as navigator.userAgent.
inline constexpr const char* kUserAgentDefaultsKey = "UserAgent";

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual bool webViewShouldStartLoadWithRequest(WebView&,
                                                 const ns::HttpRequest&,
                                                 WebViewNavigationType) {
    return true;
  }
  virtual void webViewDidStartLoad(WebView&) {}
  virtual void webViewDidFinishLoad(WebView&) {}
  virtual void webViewDidFailLoadWithError(WebView&, const ns::Error&) {}
};

class WebView : public View {
 public:
  // One request the view sent: what the server was given.
  struct LoadRecord {
    ns::HttpRequest request;   // URL, method, headers, user agent
    std::string cookieHeader;  // from the shared cookie store at send time ("" for none)
    WebViewNavigationType navigationType = WebViewNavigationType::Other;
  };
  using ContextHandler = std::function<void(WebView&, js::Context&)>;
  using EvaluationCompletion =
      std::function<void(const std::string& result, const std::optional<ns::Error>& error)>;

  WebView();
  explicit WebView(const Rect& frame);
  ~WebView() override;

  std::weak_ptr<WebViewDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<WebViewDelegate> d) { delegate_ = std::move(d); }

  // --- loading ---
  // Starts loading `request` (navigation type Other). Subclasses that
  // decorate requests override this and call the base with the result.
  virtual void loadRequest(const ns::HttpRequest& request);
  // Shows `html` as a page at `baseURL` (relative links resolve against it).
  void loadHTMLString(const std::string& html, const std::string& baseURL);
  void reload();
  // Cancels the load in progress (the delegate hears -999); the page shown stays.
  void stopLoading();
  bool isLoading() const;

  // --- history (back/forward list of committed pages) ---
  bool canGoBack() const;
  bool canGoForward() const;
  void goBack();
  void goForward();
  // Back/forward list entries (the request of each page) and the current index (-1: none).
  std::vector<ns::HttpRequest> backForwardList() const;
  int currentHistoryIndex() const { return historyIndex_; }

  // The current page's request (the final URL after redirects; empty URL
  // before the first page), its HTTP status (0 for pages from strings) and
  // its document.title.
  const ns::HttpRequest& request() const;
  long statusCode() const;
  std::string title();

  // --- scripts ---
  // Evaluates `script` in the current page; the result as text, "" for
  // undefined, null or an exception.
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
  // Evaluates `script` later on the main queue and reports the result text
  // or an error (kWKErrorDomain, kWKErrorJavaScriptExceptionOccurred, the
  // exception text as description).
  void evaluateJavaScript(const std::string& script, EvaluationCompletion completion = nullptr);
  // The current page's context (an empty page's before the first load).
  std::shared_ptr<js::Context> javaScriptContext() const;
  // The context for kJavaScriptContextKeyPath, null for any other path.
  std::shared_ptr<js::Context> contextForKeyPath(const std::string& keyPath) const;
  // Called for every new page context after the host objects exist and
  // before any page script runs (native objects exported here are visible
  // to the page's own scripts).
  void setContextCreatedHandler(ContextHandler handler) { contextCreated_ = std::move(handler); }
  // Exceptions thrown by script the view ran (page scripts, handlers,
  // timers, evaluations), oldest first.
  const std::vector<std::string>& scriptErrors() const { return scriptErrors_; }

  // --- user agent ---
  // customUserAgent when set, else the user-defaults value "UserAgent",
  // else defaultUserAgent().
  std::string userAgent() const;
  void setCustomUserAgent(std::string ua) { customUserAgent_ = std::move(ua); }
  static std::string defaultUserAgent();

  // --- test inspection and driving ---
  const std::vector<LoadRecord>& loadRecords() const { return loadRecords_; }
  // Taps the first element of the page whose text (blanks collapsed) is
  // `text`, or whose id is `text` without its leading "#": runs its onclick
  // handler, then follows an <a href> (navigation type LinkClicked; a
  // "javascript:" link is evaluated). False when no such element exists.
  bool tapElement(const std::string& text);
  // The elements of the current page that tapElement can tap (an onclick
  // handler, or a link with an href), in document order.
  struct TappableElement {
    std::string tag;
    std::string id;    // "" when it has none
    std::string text;  // blanks collapsed
  };
  std::vector<TappableElement> tappableElements() const;
  // What the current page shows a reader: its text outside scripts, styles,
  // the head and hidden elements, one line per block, blanks collapsed.
  std::vector<std::string> visibleText() const;
  // Page source of the current page.
  const std::string& pageSource() const;

  // --- appearance (kept, not rendered) ---
  ScrollView& scrollView();
  bool scalesPageToFit = false;
  bool allowsInlineMediaPlayback = false;
  bool mediaPlaybackRequiresUserAction = true;

  void setFrame(const Rect& f) override;
  std::string describeDetails() const override;

 private:
  struct Page;
  struct Pending;
  struct HistoryEntry;

  void startLoad(ns::HttpRequest request,
                 WebViewNavigationType type,
                 int historyTarget,
                 std::optional<std::string> html);
  void finishLoad(uint64_t id,
                  long status,
                  const std::string& finalURL,
                  const std::string& body,
                  const std::optional<ns::Error>& error);
  void failLoad(const ns::Error& error);
  void cancelPending();
  void commit(const Pending& load, long status, const std::string& url, const std::string& body);
  // Runs `script` in `page`'s context, keeping an exception in scriptErrors_.
  struct EvalOutcome {
    bool ok = false;
    bool nullish = false;
    std::string text;
  };
  EvalOutcome run(Page& page, const std::string& script);
  std::shared_ptr<Page> buildPage(const std::string& url, const std::string& html);

  std::weak_ptr<WebViewDelegate> delegate_;
  std::shared_ptr<ScrollView> scrollView_;
  std::shared_ptr<Page> page_;
  std::unique_ptr<Pending> pending_;
  uint64_t nextLoadId_ = 1;
  std::vector<HistoryEntry> history_;
  int historyIndex_ = -1;
  ns::HttpRequest request_;
  long statusCode_ = 0;
  ContextHandler contextCreated_;
  std::vector<std::string> scriptErrors_;
  std::vector<LoadRecord> loadRecords_;
  std::string customUserAgent_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
