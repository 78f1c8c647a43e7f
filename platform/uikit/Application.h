#pragma once
// The application object: delegate, windows, state, badge, status bar,
// URL opening (recorded, with scripted answers per scheme) and remote
// notification registration. One per process; tests reset() it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ui {

class Window;
class Application;

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationWillResignActive(Application&) {}
  virtual void applicationDidEnterBackground(Application&) {}
  virtual void applicationWillEnterForeground(Application&) {}
  virtual void applicationDidBecomeActive(Application&) {}
  virtual void applicationWillTerminate(Application&) {}
  virtual void applicationDidReceiveMemoryWarning(Application&) {}
};

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };
enum class StatusBarStyle { Default = 0, LightContent = 1 };
enum class StatusBarAnimation { None = 0, Fade = 1, Slide = 2 };

// Notification type bits (badge, sound, alert).
enum UserNotificationType : uint32_t {
  kUserNotificationTypeNone = 0,
  kUserNotificationTypeBadge = 1,
  kUserNotificationTypeSound = 2,
  kUserNotificationTypeAlert = 4,
};

// Names posted on the default notification centre as the state changes.
// Posted when the status bar's orientation changed (the device rotated).
inline constexpr const char* kApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

class Application {
 public:
  static Application& shared();

  std::weak_ptr<ApplicationDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }

  // --- windows ---
  std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }
  // Windows in the order they were first shown.
  std::vector<std::shared_ptr<Window>> windows() const;
  void addWindow(const std::shared_ptr<Window>& w);
  void setKeyWindow(const std::shared_ptr<Window>& w);
  void removeWindow(const Window* w);

  // --- state ---
  ApplicationState applicationState() const { return state_; }
  void setApplicationState(ApplicationState s) { state_ = s; }
  // Full transitions: delegate calls and notifications, then the new state.
  void resignActive();
  void enterBackground();
  void enterForeground();
  void becomeActive();
  // The system is short of memory: the decoded-picture cache is emptied and
  // what the process freed goes back to the system, then the delegate is
  // told and the memory-warning notification posted.
  void receiveMemoryWarning();

  int64_t applicationIconBadgeNumber() const { return badge_; }
  void setApplicationIconBadgeNumber(int64_t n) { badge_ = n; }
  StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(StatusBarStyle s, bool animated = false);
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool h) { setStatusBarHidden(h, StatusBarAnimation::None); }
  // Hides or shows the status bar with an animation, which is recorded.
  void setStatusBarHidden(bool h, StatusBarAnimation animation);
  // Every hide or show, in order: the hidden flag and its animation.
  const std::vector<std::pair<bool, StatusBarAnimation>>& statusBarHiddenHistory() const {
    return hiddenHistory_;
  }
  bool isNetworkActivityIndicatorVisible() const { return activityIndicator_; }
  void setNetworkActivityIndicatorVisible(bool v) { activityIndicator_ = v; }
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }
  // Every style set, in order.
  const std::vector<StatusBarStyle>& statusBarStyleHistory() const { return styleHistory_; }

  // --- URLs ---
  // Answer of canOpenURL for URLs of a scheme ("weixin", "http"...); default false.
  void setCanOpenScheme(const std::string& scheme, bool can);
  bool canOpenURL(const std::string& url);
  // Records the URL; answers as canOpenURL would.
  bool openURL(const std::string& url);
  const std::vector<std::string>& canOpenQueries() const { return canOpenQueries_; }
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }

  // --- remote notifications ---
  void registerUserNotificationSettings(uint32_t types);
  uint32_t currentUserNotificationSettingsTypes() const { return notificationTypes_; }
  // Tests: what the user allowed in settings.
  void setCurrentUserNotificationSettingsTypes(uint32_t t) { notificationTypes_ = t; }
  void registerForRemoteNotifications() { ++remoteRegistrations_; }
  void unregisterForRemoteNotifications() { registeredForRemote_ = false; }
  int remoteNotificationRegistrations() const { return remoteRegistrations_; }
  bool isRegisteredForRemoteNotifications() const { return registeredForRemote_; }
  void setRegisteredForRemoteNotifications(bool r) { registeredForRemote_ = r; }
  const std::vector<uint32_t>& requestedNotificationSettings() const { return requestedTypes_; }

  // --- background tasks ---
  // Identifies a background task; kInvalidBackgroundTask (0) is never one.
  using BackgroundTaskIdentifier = uint64_t;
  static constexpr BackgroundTaskIdentifier kInvalidBackgroundTask = 0;
  // Begins a task that may run on in the background; `expirationHandler`
  // runs (on the calling thread of expireBackgroundTasks()) if the system's
  // time runs out before the task is ended. Main thread only, like the rest.
  BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(
      std::function<void()> expirationHandler);
  // Ends a task; an unknown or invalid identifier is ignored.
  void endBackgroundTask(BackgroundTaskIdentifier identifier);
  // The tasks begun and not ended, in the order they were begun.
  std::vector<BackgroundTaskIdentifier> backgroundTasks() const;
  // The background time runs out, so every running task's expiration
  // handler runs (in the order they were begun). A handler is expected to
  // end its task; one that does not leaves it listed. The platform calls it
  // kBackgroundTimeAllowed seconds (on the clock) after the app entered the
  // background, unless it came back before; tests may call it at once.
  void expireBackgroundTasks();
  static constexpr double kBackgroundTimeAllowed = 180;

  // Forgets windows, delegate, answers and records.
  void reset();

 private:
  Application() = default;
  void post(const char* name);

  std::weak_ptr<ApplicationDelegate> delegate_;
  std::vector<std::shared_ptr<Window>> windows_;
  std::weak_ptr<Window> keyWindow_;
  ApplicationState state_ = ApplicationState::Active;
  int64_t badge_ = 0;
  StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
  std::vector<StatusBarStyle> styleHistory_;
  bool statusBarHidden_ = false;
  std::vector<std::pair<bool, StatusBarAnimation>> hiddenHistory_;
  bool activityIndicator_ = false;
  bool idleTimerDisabled_ = false;
  std::map<std::string, bool> schemes_;
  std::vector<std::string> canOpenQueries_;
  std::vector<std::string> openedURLs_;
  uint32_t notificationTypes_ = kUserNotificationTypeNone;
  std::vector<uint32_t> requestedTypes_;
  int remoteRegistrations_ = 0;
  bool registeredForRemote_ = false;
  BackgroundTaskIdentifier lastBackgroundTask_ = kInvalidBackgroundTask;
  std::map<BackgroundTaskIdentifier, std::function<void()>> backgroundTasks_;
};

}  // namespace ui
