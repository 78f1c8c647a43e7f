/*
 * Keeps the application's state in one process-wide object and announces its changes, first to the
 * delegate and then through the default notification centre. Moves into and out of the background
 * also drive a timer on the main run loop that expires unfinished background tasks. URL requests
 * are recorded and answered from a table of schemes. A separate echo function, guarded by its own
 * mutex, receives a line for each opened URL.
 */
#include "platform/uikit/Application.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/SystemEcho.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/internal/Quote.h"

namespace ui {

Application& Application::shared() {
  // The initializer runs once, on the first call, so the layout hook is in place before a caller
  // gets the object.
  static Application& app = []() -> Application& {
    auto* a = new Application();  // process-wide: never destroyed
    // Marked views are laid out at the end of every turn of the main loop.
    dispatch::RunLoop::main().setTurnEndHook(&layoutPass);
    return *a;
  }();
  return app;
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  return windows_;
}

void Application::addWindow(const std::shared_ptr<Window>& w) {
  // A null window or one already listed is ignored, so showing a window again keeps its first
  // place in the order.
  if (w && std::find(windows_.begin(), windows_.end(), w) == windows_.end())
    windows_.push_back(w);
}

void Application::setKeyWindow(const std::shared_ptr<Window>& w) {
  keyWindow_ = w;
}

void Application::removeWindow(const Window* w) {
  windows_.erase(
      std::remove_if(windows_.begin(), windows_.end(), [&](const auto& p) { return p.get() == w; }),
      windows_.end());
  // The key window is held weakly and may live on elsewhere, so it has to be cleared here as well.
  if (keyWindow_.lock().get() == w)
    keyWindow_.reset();
}

void Application::setStatusBarStyle(StatusBarStyle s, bool) {
  statusBarStyle_ = s;
  styleHistory_.push_back(s);
}

void Application::setStatusBarHidden(bool h, StatusBarAnimation animation) {
  statusBarHidden_ = h;
  hiddenHistory_.emplace_back(h, animation);
}

static std::string schemeOf(const std::string& url) {
  auto p = url.find(':');
  if (p == std::string::npos)
    return {};
  std::string s = url.substr(0, p);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

void Application::setCanOpenScheme(const std::string& scheme, bool can) {
  std::string s = scheme;
  // Stored in lower case because schemeOf() gives lower case; otherwise a scheme set as "WeiXin"
  // would not be found.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  schemes_[s] = can;
}

bool Application::canOpenURL(const std::string& url) {
  canOpenQueries_.push_back(url);
  auto it = schemes_.find(schemeOf(url));
  // A scheme that was never set answers false, and the lookup adds no entry for it.
  return it != schemes_.end() && it->second;
}

namespace {

std::mutex gEchoMu;
// Callers hold gEchoMu while they use the returned reference.
std::function<void(const std::string&)>& systemEcho() {
  static auto* echo = new std::function<void(const std::string&)>();  // never destroyed
  return *echo;
}

}  // namespace

void setSystemEcho(std::function<void(const std::string& line)> echo) {
  std::lock_guard<std::mutex> lk(gEchoMu);
  systemEcho() = std::move(echo);
}

void echoSystemRequest(const std::string& line) {
  // The function is copied under the lock and called outside it, so an echo may itself call
  // setSystemEcho() without deadlocking.
  std::function<void(const std::string&)> echo;
  {
    std::lock_guard<std::mutex> lk(gEchoMu);
    echo = systemEcho();
  }
  if (echo)
    echo(line);
}

bool Application::openURL(const std::string& url) {
  // Recorded and echoed whatever the answer is, so openedURLs() also lists URLs that returned
  // false.
  openedURLs_.push_back(url);
  auto it = schemes_.find(schemeOf(url));
  const bool opened = it != schemes_.end() && it->second;
  echoSystemRequest("open " + internal::quote(url));
  return opened;
}

void Application::registerUserNotificationSettings(uint32_t types) {
  requestedTypes_.push_back(types);
}

void Application::resignActive() {
  if (auto d = delegate_.lock())
    d->applicationWillResignActive(*this);
  post(kApplicationWillResignActiveNotification);
  // Set last, so the delegate and observers still read the old state here; the other transitions
  // set theirs before telling anyone.
  state_ = ApplicationState::Inactive;
}

namespace {
// Counts the app's moves into and out of the background, so that a stay's
// expiry does not reach a later stay.
std::atomic<uint64_t> gBackgroundStays{0};
}  // namespace

void Application::enterBackground() {
  // An active app passes through the inactive step first, so observers hear of resigning before
  // they hear of the background.
  if (state_ == ApplicationState::Active)
    resignActive();
  state_ = ApplicationState::Background;
  // The system gives the tasks begun by now (and during the stay) a while
  // to finish, then runs the expiration handlers of those still running.
  const uint64_t stay = ++gBackgroundStays;
  dispatch::RunLoop::main().schedule(
      dispatch::Clock::now() + dispatch::seconds(kBackgroundTimeAllowed), [stay] {
        auto& app = Application::shared();
        if (gBackgroundStays == stay && app.state_ == ApplicationState::Background)
          app.expireBackgroundTasks();
      });
  if (auto d = delegate_.lock())
    d->applicationDidEnterBackground(*this);
  post(kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
  // Makes the pending timer's number out of date, so it cannot expire tasks during a later stay.
  ++gBackgroundStays;
  // Only inactive for now; becomeActive() completes the return.
  state_ = ApplicationState::Inactive;
  if (auto d = delegate_.lock())
    d->applicationWillEnterForeground(*this);
  post(kApplicationWillEnterForegroundNotification);
}

void Application::becomeActive() {
  state_ = ApplicationState::Active;
  if (auto d = delegate_.lock())
    d->applicationDidBecomeActive(*this);
  post(kApplicationDidBecomeActiveNotification);
}

Application::BackgroundTaskIdentifier Application::beginBackgroundTaskWithExpirationHandler(
    std::function<void()> expirationHandler) {
  // Incremented before use, so the first identifier is 1 and 0 stays free as the invalid one.
  // Identifiers rise, so the map's key order is the order of beginning.
  const BackgroundTaskIdentifier id = ++lastBackgroundTask_;
  backgroundTasks_.emplace(id, std::move(expirationHandler));
  return id;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier identifier) {
  backgroundTasks_.erase(identifier);
}

std::vector<Application::BackgroundTaskIdentifier> Application::backgroundTasks() const {
  std::vector<BackgroundTaskIdentifier> ids;
  for (const auto& [id, handler] : backgroundTasks_)
    ids.push_back(id);
  return ids;
}

void Application::receiveMemoryWarning() {
  // Done before the trim, so that memory freed by the purge can be handed back too.
  Image::purgeDecodedPixels();
  // What the process freed goes back to the system, from every thread's heap.
  malloc_trim(0);
  if (auto d = delegate_.lock())
    d->applicationDidReceiveMemoryWarning(*this);
  post(kApplicationDidReceiveMemoryWarningNotification);
}

void Application::expireBackgroundTasks() {
  // The handlers end their tasks, so they run from a copy of the list.
  std::vector<std::pair<BackgroundTaskIdentifier, std::function<void()>>> due(
      backgroundTasks_.begin(), backgroundTasks_.end());
  // Each identifier is looked up again before its handler runs, so a task ended by an earlier
  // handler is skipped.
  for (auto& [id, handler] : due)
    if (handler && backgroundTasks_.count(id))
      handler();
}

// Assigns a fresh object in place, so references from shared() stay valid and task identifiers
// start at 1 again. The echo function, the stay counter and the layout hook are not members and
// keep their values.
void Application::reset() {
  *this = Application();
}

void Application::post(const char* name) {
  ns::NotificationCenter::defaultCenter().post(name);
}

}  // namespace ui
