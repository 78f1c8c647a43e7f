#pragma once
// The one object through which the app uses the instant-messaging client. It
// validates the options and builds the core client from them; registers
// accounts, logs in and out, and logs in by itself at set-up with the login
// the last success stored; reports the device and binds its push token
// (retrying with growing random delays); reads and writes the user's push
// options; uploads the core's log; keeps a 180 s ping timer while connected;
// follows the reachability and the app's background and foreground moves;
// and hands out the managers.
//
// Synchronous operations answer an error or nullopt, and block on the
// network: the app calls them off the main queue. Their asynchronous forms
// run on the global queue and call their blocks there (nothing when the
// client is gone by then).
//
// Connection events reach QXClientDelegate delegates through the connection
// adaptor; the client is its own first delegate (on the main queue) and
// keeps its ping timer and its clean-up after a login elsewhere with it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "im/client/IQXChatroomManager.h"
#include "im/client/IQXContactManager.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClientDelegate.h"
#include "im/client/QXConnectionListener.h"
#include "im/client/QXError.h"
#include "im/client/IQXGroupManager.h"
#include "im/client/QXOptions.h"
#include "im/client/QXPushOptions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Application.h"

namespace dispatch {
class Timer;
}
namespace quillon {
class QXChatClient;
class QXChatConfigs;
}  // namespace quillon
class QXChatroomManager;
class QXContactManager;
class QXGroupManager;
class QXReachability;

class QXClient : public QXClientDelegate, public std::enable_shared_from_this<QXClient> {
 public:
  using Failure = std::function<void(const QXError&)>;
  using Success = std::function<void()>;

  static constexpr const char* kSdkVersion = "3.1.3";
  // The ping while connected, and the bind retry ranges (seconds).
  static constexpr int kPingIntervalSeconds = 180;

  // The process's client, made on first use and never destroyed.
  static QXClient& sharedClient();
  // A client of its own (tests; the app uses sharedClient()).
  static std::shared_ptr<QXClient> create();
  ~QXClient() override;
  QXClient(const QXClient&) = delete;
  QXClient& operator=(const QXClient&) = delete;

  // Builds the core from valid options (an app key with exactly one "#"):
  // 100 otherwise, and nothing is kept. Then logs in by itself when a login
  // is stored and auto-login is on. Once per client.
  std::optional<QXError> initializeSDKWithOptions(const std::shared_ptr<QXOptions>& options);

  // Name and password are trimmed; checks answer 1 (not set up), 101, 102,
  // then 2 (no network), in that order.
  std::optional<QXError> registerWithUsername(const std::string& username,
                                              const std::string& password);
  // As registration; on success the login is stored (the name in user
  // defaults, the password in the keychain) and the device token bound.
  // A second login of the logged-in user answers nullopt, another user's 200.
  std::optional<QXError> loginWithUsername(const std::string& username,
                                           const std::string& password);
  // With `unbindDeviceToken`, a failed unbind is answered and nothing else
  // happens (the user stays logged in).
  std::optional<QXError> logout(bool unbindDeviceToken);

  // Copies what the previous version of the client stored for the logged-in
  // user (Library/quillonDB/<user in lower case>.db) into the current
  // database: conversations, groups, chatrooms, then the messages. Each old
  // table goes once copied; the old file goes once all are. false only when
  // not set up or not logged in.
  bool dataMigrationTo3();

  // The push token as raw bytes: stored as lower-case hex, reported with the
  // device, then bound for the logged-in user.
  std::optional<QXError> bindDeviceToken(const std::string& deviceToken);

  // The user's push options from the server; the client's pushOptions() in
  // any case, the error (201, 303 or the core's) in `error`.
  std::shared_ptr<QXPushOptions> getPushOptionsFromServerWithError(std::optional<QXError>* error);
  // Sends pushOptions() to the server; nothing before they were ever read.
  std::optional<QXError> updatePushOptionsToServer();
  // Changes the push nickname; the current one sends nothing.
  std::optional<QXError> setApnsNickname(const std::string& nickname);
  std::optional<QXError> uploadLogToServer();
  // The user's token, fetched anew when `refetch`; nullopt when none.
  std::optional<std::string> getUserToken(bool refetch);

  void applicationDidEnterBackground(ui::Application& application);
  void applicationWillEnterForeground(ui::Application& application);

  // A freed delegate is ignored; a missing queue means the main queue.
  void addDelegate(const std::weak_ptr<QXClientDelegate>& delegate,
                   std::shared_ptr<dispatch::Queue> delegateQueue);
  void removeDelegate(const QXClientDelegate* delegate);

  void asyncRegisterWithUsername(const std::string& username, const std::string& password,
                                 Success success, Failure failure);
  void asyncLoginWithUsername(const std::string& username, const std::string& password,
                              Success success, Failure failure);
  void asyncLogout(bool unbindDeviceToken, Success success, Failure failure);
  void asyncBindDeviceToken(const std::string& deviceToken, Success success, Failure failure);
  void asyncSetApnsNickname(const std::string& nickname, Success success, Failure failure);
  void asyncUploadLogToServer(Success success, Failure failure);
  void asyncGetPushOptionsFromServer(std::function<void(std::shared_ptr<QXPushOptions>)> success,
                                     Failure failure);

  std::string version() const { return kSdkVersion; }
  std::shared_ptr<QXOptions> options() const;
  // Made empty on first read; dropped when the user logs out.
  std::shared_ptr<QXPushOptions> pushOptions();
  // The user name (trimmed) of the current or pending login; "" when none.
  std::string currentUsername() const;
  // nullptr before set-up.
  std::shared_ptr<IQXGroupManager> groupManager();
  // nullptr before set-up.
  std::shared_ptr<IQXChatroomManager> roomManager();
  std::shared_ptr<IQXContactManager> contactManager();
  // nullptr before set-up; made on first use and unregistered from the core
  // at the client's teardown.
  std::shared_ptr<QXChatManager> chatManager();
  // Auto-login on with a stored login.
  bool isAutoLogin() const;
  bool isLoggedIn() const;
  bool isConnected() const;

  // The adaptor that turns the core's connection events into delegate calls.
  const std::shared_ptr<qxsdk::QXConnectionListener>& connectionListener() const {
    return connectListener_;
  }
  // Registrations with the adaptor (freed delegates included).
  uint64_t delegateCount() const;
  // The core client (nullptr before set-up).
  quillon::QXChatClient* chatClient() const;

  // The network type the core is told for a reachability status: 0 none,
  // 2 Wi-Fi, 3 anything else.
  static int32_t translateNetworkType(uint32_t status);
  // The delay before the next bind attempt after `retries` earlier ones, from
  // the random number `r`: 1-6 s, then 6-60 s, then 60-600 s.
  static int64_t rebindDelaySeconds(uint64_t retries, uint32_t r);
  // Tests: seconds until the pending bind retry, nullopt when none; whether
  // the ping timer runs; the current background task.
  std::optional<double> pendingRebindSeconds() const;
  bool isPingTimerRunning() const;
  ui::Application::BackgroundTaskIdentifier backgroundTaskId() const;

  // The app's end: the core torn down (its connection closed, its threads
  // ended), the options, push options, delegates, managers and timers
  // dropped, so no thread of the client runs on while the process's statics
  // are destroyed. Returns once the core is destroyed (a call still running on
  // another thread may hold it a moment longer), true; false when that call
  // still held it at `until`. The client can be set up again afterwards.
  bool shutdown(std::chrono::steady_clock::time_point until);
  // The same within 10 s.
  void shutdown();
  // Tests: the shared client as new (shutdown(), and the process's options
  // object forgotten).
  void resetForTesting();

  // Its own delegate calls (main queue).
  void didConnectionStateChanged(QXConnectionState aConnectionState) override;
  void didLoginFromOtherDevice() override;
  void didRemovedFromServer() override;

 private:
  struct Private {};

 public:
  explicit QXClient(Private);

 private:
  void init();
  void teardown();
  std::shared_ptr<quillon::QXChatClient> core() const;
  // The manager in `slot`, built by `make` (given the core) on first read;
  // nullptr before set-up.
  template <class Manager, class Make>
  std::shared_ptr<Manager> managerOnFirstRead(std::shared_ptr<Manager> QXClient::*slot, Make make);
  // Reachability status now (0 when unknown).
  uint32_t currentStatus() const;
  void reachabilityChanged(const ns::Notification& notification);
  std::optional<QXError> checkAccount(const std::string& username, const std::string& password,
                                      std::string* name, std::string* secret) const;
  void _autoLogin();
  void _cleanClientInfo();
  std::optional<QXError> _updateDeviceInfo(const std::string& token);
  std::optional<QXError> _bindDeviceToken();
  std::optional<QXError> _unbindDeviceToken();
  void _resetBindDeviceTokenRetryTime();
  void _rebindDeviceTokenAfterDelay(int64_t seconds);
  void _beginPingTimer();
  void _stopPingTimer();
  void _setPushOptionsWithDictionary(const ns::Value& entity);
  // Applies the last entity of a push answer and stores its ignored groups.
  void applyPushAnswer(const std::string& body);
  void notifyDelegates(const std::optional<QXError>& autoLoginError);
  // Runs `operation` on the global queue and reports to the blocks there.
  void runAsync(std::function<std::optional<QXError>(QXClient&)> operation, Success success,
                Failure failure);

  // Guards the fields up to the background task; held only to read or write
  // them, never while calling into the core or building a manager (the core
  // calls its listeners under locks of its own, and they read this client).
  mutable std::mutex mu_;
  std::shared_ptr<quillon::QXChatClient> chatClient_;
  std::shared_ptr<quillon::QXChatConfigs> chatConfigs_;
  std::shared_ptr<qxsdk::QXConnectionListener> connectListener_;
  std::shared_ptr<QXReachability> reachability_;
  std::shared_ptr<QXOptions> _options;
  std::shared_ptr<QXPushOptions> _pushOptions;
  std::shared_ptr<QXGroupManager> _groupManager;
  std::shared_ptr<QXChatroomManager> _roomManager;
  std::shared_ptr<QXContactManager> _contactManager;
  std::shared_ptr<QXChatManager> _chatManager;
  std::string _currentUsername;
  ns::NotificationCenter::Token reachabilityObserver_ = 0;
  ui::Application::BackgroundTaskIdentifier _backgroundTaskId =
      ui::Application::kInvalidBackgroundTask;

  // Held while a manager is built (taken before mu_, never under it).
  std::mutex managersMu_;

  mutable std::recursive_mutex _deviceTokenLock;
  uint64_t _bindDeviceTokenRetryTime = 0;
  std::shared_ptr<dispatch::Timer> _rebindTimer;
  bool _deviceTokenBinded = false;

  mutable std::recursive_mutex _pingTimerLock;
  std::shared_ptr<dispatch::Timer> _pingTimer;
};
