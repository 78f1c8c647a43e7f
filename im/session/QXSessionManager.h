#pragma once
// The one connection of the core to the messaging server and the user's
// login state: login, auto-login, logout and registration; the connect,
// disconnect and receive tasks on a one-worker connect queue; the watchdog;
// the reaction to each disconnect reason with back-off, server and token
// renewal; redirects, pings, network changes; and the connection listeners,
// always called on the callback thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "im/protocol/ConnectionListener.h"
#include "im/protocol/LogHandler.h"
#include "im/runtime/QXError.h"
#include "im/runtime/QXSet.h"
#include "im/runtime/QXTaskQueue.h"
#include "im/session/QXDNSManager.h"
#include "im/session/QXManagerBase.h"

namespace quillon {

namespace protocol {
class ChatClient;
}

class QXConfigManager;
class QXConnectionListener;
class QXSemaphoreTracker;
class QXTimer;

class QXSessionManager : public protocol::ConnectionListener,
                         public protocol::LogHandler,
                         public QXManagerBase {
 public:
  enum LoginState : int32_t { LOGGED_OUT = 0, LOGGING_IN = 1, LOGGED_IN = 2 };
  enum ConnectState : int32_t { DISCONNECTED = 0, CONNECTING = 1, CONNECTED = 2 };

  // How long a login waits for the server's confirmation, and how long an
  // open socket may stay unconfirmed while logged in.
  static constexpr int64_t kLoginWaitMillis = 42000;
  static constexpr int kConnectTimeoutSeconds = 40;
  static constexpr int64_t kReceiveStepMicros = 1000000;

  // What a disconnect reason means to the session.
  struct ReasonAnswer {
    const char* logLine;  // empty: "disconnecte reason: " + reason
    int32_t code;
    bool renewServer;
  };
  static ReasonAnswer answerFor(int reason);
  // Back-off delay range in seconds [low, high] for an attempt counter value
  // (after its increment).
  static std::pair<int, int> delayRange(int32_t attempt);

  explicit QXSessionManager(std::shared_ptr<QXConfigManager> configManager);
  ~QXSessionManager() override;
  QXSessionManager(const QXSessionManager&) = delete;
  QXSessionManager& operator=(const QXSessionManager&) = delete;

  std::shared_ptr<QXError> login(const std::string& userName, const std::string& password,
                                 bool isAutoLogin);
  std::shared_ptr<QXError> autoLogin(const std::string& userName, const std::string& password);
  void logout();
  std::shared_ptr<QXError> createAccount(const std::string& userName, const std::string& password);
  int32_t loginState() const;
  int32_t connectState() const;
  // Counts the connections the server accepted: tells a connection given up
  // on from the one that replaced it.
  uint64_t connectionCount() const { return connections_.load(); }
  // Counts the losses reported to the listeners: a connection, or an attempt
  // at one, counts once however many times its end is reported.
  uint64_t lossCount() const { return losses_.load(); }
  void sendPing();
  void setPresence(int64_t totalMillis);
  void disconnect();

  void addConnectionListener(QXConnectionListener* listener);
  void removeConnectionListener(QXConnectionListener* listener);

  void doConnect();
  void doDisconnect();
  void startReceive(bool first);
  void stopReceive();
  void reconnectToHost(const QXDNSManager::QXHost& host);
  void reconnect();
  void scheduleReconnect(bool updateServer, bool updateToken);
  void delayReconnect(std::function<void()> task);
  void doReconnect(bool updateToken);
  int64_t getDelayedTime();
  void notifyStateChange(int32_t code);

  // protocol::ConnectionListener
  void onConnect() override;
  void onDisConnect(int reason) override;
  void onPong() override;
  void onRedirect(const std::string& host, int32_t port) override;
  // protocol::LogHandler
  void handleLog(int level, int area, const std::string& text) override;
  // The text is made on the log's write thread.
  void handleLogLater(int level, int area, const TextMaker& text) override;

  virtual void onNetworkChanged(int32_t type);
  void onLogin() override {}
  void onDestroy() override;
  // Teardown of the core client: the receive loop ends and the connect queue
  // and the callback thread take no more work. A receive step or callback
  // under way finishes first (a connect under way is cut); what is queued, and whatever is posted later
  // (by the managers' own threads), is dropped, so no queued task reaches a
  // manager destroyed after this.
  void clearTaskQueues();
  // The core's end: a login waiting for the server's answer and the
  // connection's connect under way give up now, and ones begun later at once.
  void endWaits();

  // The step run when the server or a token refresh ends the session (codes
  // 202, 204, 206, 207), after the listeners were told. The core client
  // sets its full logout here; without a hook it is logout(). A hook runs
  // the logout only while forcedLogoutPending(), under the lock its logins
  // hold.
  void setForcedLogoutHook(std::function<void()> hook);
  // Whether the server or a token refresh ended the session and its logout
  // has not ended yet: the session counts as logged out from the moment the
  // listeners are told. logout() clears the mark once the state is logged
  // out, so no reader on another thread sees the ended session as logged in
  // while its logout runs. Whoever runs the forced logout checks the mark
  // under the lock its logins hold, so it runs once: a login runs it before
  // it begins, and the forced logout's own step, queued behind the
  // listeners, then finds nothing to do and never ends a session begun
  // after them.
  bool forcedLogoutPending() const { return forcedLogoutPending_.load(); }

  protocol::ChatClient& chatClient() { return *client_; }
  std::shared_ptr<QXTaskQueueThread> callbackThread() const { return callbackThread_; }
  std::shared_ptr<QXTaskQueue> connectQueue() const { return connectQueue_; }
  int32_t networkState() const;
  bool isReceiving() const;
  int32_t reconnectAttempts() const;
  // A delayed reconnect is waiting on the reconnect timer.
  bool reconnectScheduled() const;
  // Clock milliseconds when the receive loop of the current connection
  // started (the watchdog counts from here).
  int64_t receiveStartMillis() const;
  int64_t lastConnectDuration() const;

 private:
  void setConnectState(int32_t state);
  void setLoginState(int32_t state);
  void cancelReconnectTimer();
  void forceLogout(int32_t code);
  // 0: go on; otherwise the fetch result (forced logout already begun for
  // 202/204).
  int refreshToken();
  void giveServer(const QXDNSManager::QXHost& host);

  std::unique_ptr<protocol::ChatClient> client_;
  QXSet<QXConnectionListener*> listeners_;
  std::shared_ptr<QXConfigManager> configManager_;
  mutable std::mutex timerMutex_;
  std::unique_ptr<QXTimer> reconnectTimer_;
  std::atomic<int32_t> reconnectAttempts_{-1};
  std::shared_ptr<QXSemaphoreTracker> loginTracker_;
  std::atomic<bool> receiving_{false};
  // Bumped whenever receiving starts or stops: a receive step queued by an
  // earlier connection ends there instead of running a second loop.
  std::atomic<uint64_t> receiveGeneration_{0};
  std::atomic<uint64_t> connections_{0};
  std::atomic<uint64_t> losses_{0};
  mutable std::recursive_mutex connectStateMutex_;
  int32_t connectState_ = DISCONNECTED;
  mutable std::recursive_mutex loginStateMutex_;
  int32_t loginState_ = LOGGED_OUT;
  mutable std::mutex loginKeyMutex_;
  std::string loginKey_;
  std::recursive_mutex loginMutex_;
  std::shared_ptr<QXTaskQueueThread> callbackThread_;
  std::shared_ptr<QXTaskQueue> connectQueue_;
  std::atomic<int64_t> lastConnectDuration_{0};
  std::atomic<int32_t> networkState_{1};
  std::atomic<int64_t> receiveStart_{0};  // dispatch::Clock milliseconds
  std::mutex hookMutex_;
  std::function<void()> forcedLogoutHook_;
  std::atomic<bool> forcedLogoutPending_{false};
};

}  // namespace quillon
