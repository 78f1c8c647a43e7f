/*
 * Keeps one user's session with the messaging server alive: login and logout, the connect and
 * receive loop, and delayed reconnects that can change the host or the token. login() queues a
 * connect task on connectQueue_ and sleeps in loginTracker_ until onConnect or onDisConnect,
 * raised by the protocol client, wakes it under the user name held in loginKey_. Connecting and
 * receiving run as tasks of connectQueue_, while listeners are told on callbackThread_.
 * loginState_ and connectState_, each behind its own mutex, decide what a late event or task may
 * still do: a reported loss leads to a reconnect only while the state is LOGGED_IN.
 */
#include "im/runtime/QXJsonReader.h"
#include "im/session/QXSessionManager.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>

#include "im/protocol/ChatClient.h"
#include "im/protocol/JID.h"
#include "im/protocol/Statistics.h"
#include "im/protocol/StatisticsBody.h"
#include "im/runtime/QXHttpRequest.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXSemaphoreTracker.h"
#include "im/runtime/QXTimer.h"
#include "im/runtime/QXTimingCollector.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXConfigManager.h"
#include "im/session/QXConnectionListener.h"
#include "im/runtime/QXConstants.h"
#include "platform/dispatch/Clock.h"

namespace quillon {
namespace {


int64_t clockMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             dispatch::Clock::now().time_since_epoch())
      .count();
}

// The IP wins over the domain, so a redirect target, which has just an IP set, works like a listed
// host.
std::string addressOf(const QXDNSManager::QXHost& host) {
  return host.ip.empty() ? host.domain : host.ip;
}

// Token-fetch results that end the session instead of being retried. refreshToken() starts the
// forced logout for them, and its callers must then schedule nothing more.
bool isForcedLogoutCode(int code) {
  return code == QXError::USER_AUTHENTICATION_FAILED || code == QXError::USER_NOT_FOUND;
}

}  // namespace

// Turns the client's reason number into a log line, an error code and a flag for moving to another
// host. The code steers onDisConnect: USER_REMOVED and USER_LOGIN_ANOTHER_DEVICE end the session,
// USER_AUTHENTICATION_FAILED asks for a new token, and the others simply reconnect. An empty log
// line makes the caller log the bare number.
QXSessionManager::ReasonAnswer QXSessionManager::answerFor(int reason) {
  switch (reason) {
    case 1:
      return {"network issue, just reconnect after random time", QXError::SERVER_UNKNOWN_ERROR,
              false};
    case 2:
    case 3:
      return {"ConnStreamClosed, just reconnect after random time",
              QXError::SERVER_UNKNOWN_ERROR, false};
    case 4:
    case 5:
    case 6:
      return {"dns error, reconnect using different IP", QXError::SERVER_NOT_REACHABLE, true};
    case 8:
    case 11:
      return {"ConnAuthenticationFailed", QXError::USER_AUTHENTICATION_FAILED, false};
    case 12:
      return {"ConnUserRemoved", QXError::USER_REMOVED, false};
    case 13:
      return {"ConnUserLoginAnotherDevice", QXError::USER_LOGIN_ANOTHER_DEVICE, false};
    default:
      return {"", QXError::SERVER_NOT_REACHABLE, false};
  }
}

// Bounds in seconds, both inclusive. The counter is reset to -1 and raised before use, so the
// first retry is attempt 0: attempts 0 to 3 wait 5 to 9 seconds, 4 to 8 wait 5 to 14, and from 9
// on 15 to 29.
std::pair<int, int> QXSessionManager::delayRange(int32_t attempt) {
  if (attempt <= 3) return {5, 9};
  if (attempt <= 8) return {5, 14};
  return {15, 29};
}

QXSessionManager::QXSessionManager(std::shared_ptr<QXConfigManager> configManager)
    : configManager_(std::move(configManager)) {
  connectQueue_ = std::make_shared<QXTaskQueue>(1);
  callbackThread_ = std::make_shared<QXTaskQueueThread>();
  client_ = std::make_unique<protocol::ChatClient>();
  const auto configs = configManager_->getChatConfigs();
  client_->setDeviceId(configs ? configs->deviceId : 0);
  client_->provision().setOsType(configs ? configs->osType : 2);
  client_->provision().setVersion(configManager_->sdkVersion());
  loginTracker_ = std::make_shared<QXSemaphoreTracker>();
  // The session registers itself last, because the callbacks use the queues and the login tracker
  // created above.
  client_->logSink().registerLogHandler(0, 0xffffff, this);
  client_->registerConnectionListener(this);
}

QXSessionManager::~QXSessionManager() {
  receiving_ = false;
  // No protocol callback reaches the session (or posts to its queues) from
  // here on.
  client_->removeConnectionListener(this);
  client_->logSink().removeLogHandler(this);
  loginTracker_->cancelAll();
  {
    // The timer is moved out under the lock but destroyed after it is released: a reconnect run in
    // progress may itself need timerMutex_, in delayReconnect() or cancelReconnectTimer().
    std::unique_ptr<QXTimer> timer;
    {
      std::lock_guard<std::mutex> lk(timerMutex_);
      timer = std::move(reconnectTimer_);
    }
    timer.reset();
  }
  // The connect under way ends at once: the clear below waits for it.
  client_->endConnects();
  connectQueue_->clear();
  callbackThread_->clear();
  connectQueue_.reset();
  callbackThread_.reset();
  // The queued tasks use client_, so it is closed and freed after both queues are gone.
  client_->disconnect(protocol::ChatClient::kReasonQuiet);
  client_.reset();
}

// ---- states ----

int32_t QXSessionManager::loginState() const {
  std::lock_guard<std::recursive_mutex> lk(loginStateMutex_);
  return loginState_;
}

int32_t QXSessionManager::connectState() const {
  std::lock_guard<std::recursive_mutex> lk(connectStateMutex_);
  return connectState_;
}

void QXSessionManager::setConnectState(int32_t state) {
  std::lock_guard<std::recursive_mutex> lk(connectStateMutex_);
  connectState_ = state;
}

void QXSessionManager::setLoginState(int32_t state) {
  std::lock_guard<std::recursive_mutex> lk(loginStateMutex_);
  loginState_ = state;
}

int32_t QXSessionManager::networkState() const { return networkState_.load(); }
bool QXSessionManager::isReceiving() const { return receiving_.load(); }
int32_t QXSessionManager::reconnectAttempts() const { return reconnectAttempts_.load(); }
int64_t QXSessionManager::lastConnectDuration() const { return lastConnectDuration_.load(); }
int64_t QXSessionManager::receiveStartMillis() const { return receiveStart_.load(); }

void QXSessionManager::clearTaskQueues() {
  receiving_ = false;  // the running receive step queues no next one
  // The connect under way ends at once: the queues' stop waits for it.
  client_->endConnects();
  // A run that came due now would add a connect task to a queue that is about to stop.
  cancelReconnectTimer();
  // The connect queue first: its receive step posts to the callback thread.
  connectQueue_->stop();
  callbackThread_->stop();
}

// Takes no loginMutex_, since the login() it is meant to wake holds that mutex for its whole wait.
void QXSessionManager::endWaits() {
  loginTracker_->close(QXError::USER_NOT_LOGIN);
  client_->endConnects();
}

// With a hook set, forceLogout() calls it in place of logout(), so the hook has to bring about the
// logout itself; forcedLogoutPending_ stays set until logout() runs.
void QXSessionManager::setForcedLogoutHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lk(hookMutex_);
  forcedLogoutHook_ = std::move(hook);
}

// ---- login and logout ----

std::shared_ptr<QXError> QXSessionManager::autoLogin(const std::string& userName,
                                                     const std::string& password) {
  infoLog() << "autoLogin";
  return login(userName, password, true);
}

// Checks the input, fetches the server list and token for a manual login, then queues the connect
// and waits for its outcome. An automatic login skips both fetches, and its result stays
// QX_NO_ERROR even when the connection fails, because reconnecting goes on in the background.
std::shared_ptr<QXError> QXSessionManager::login(const std::string& userName,
                                                 const std::string& password, bool isAutoLogin) {
  infoLog() << "QXSessionManager::login(): " << userName;
  auto result = std::make_shared<QXError>(QXError::QX_NO_ERROR);
  const std::string appKey = configManager_->appKey();
  if (!isValidAppKey(appKey)) {
    result->setErrorCode(QXError::INVALID_APP_KEY);
    return result;
  }
  if (userName.empty() || !isValidUsername(userName)) {
    result->setErrorCode(QXError::INVALID_USER_NAME);
    return result;
  }
  if (password.empty()) {
    result->setErrorCode(QXError::INVALID_PASSWORD);
    return result;
  }

  // Held until login() returns, including the wait of up to kLoginWaitMillis, so a logout or
  // reconnect from another thread queues up behind it. The mutex is recursive because logout()
  // below takes it again.
  std::lock_guard<std::recursive_mutex> login(loginMutex_);
  // A session the server ended is logged out before the next login begins.
  if (forcedLogoutPending())
    logout();
  if (loginState() != LOGGED_OUT) {
    std::string key;
    {
      std::lock_guard<std::mutex> lk(loginKeyMutex_);
      key = loginKey_;
    }
    // Logging in again as the same user returns QX_NO_ERROR without touching the connection;
    // another user has to wait for a logout.
    if (userName != key) {
      infoLog() << configManager_->loginUserName() << " another user has already login";
      result->setErrorCode(QXError::USER_ALREADY_LOGIN);
    } else {
      infoLog() << configManager_->loginUserName() << " same user has already login";
    }
    return result;
  }

  const auto dns = configManager_->dnsManager();
  if (!isAutoLogin) {
    const auto configs = configManager_->getChatConfigs();
    if (configs && configs->privateConfigs && configs->privateConfigs->enableDnsConfig) {
      auto error = dns->getDnsListFromServer();
      if (error && error->code != QXError::QX_NO_ERROR) {
        infoLog() << "getDnsListFromServer failed";
        return error;
      }
    }
    const int code = configManager_->fetchToken(userName, password);
    if (code != QXError::QX_NO_ERROR) {
      result->setErrorCode(code);
      return result;
    }
  }

  {
    // Set before the connect is queued: onConnect and onDisConnect look the waiting login up by
    // this name.
    std::lock_guard<std::mutex> lk(loginKeyMutex_);
    loginKey_ = userName;
  }
  configManager_->setLoginUser(userName, password);
  reconnectAttempts_ = -1;

  const protocol::JID jid(userName, appKey, configManager_->chatDomain(),
                          configManager_->resource());
  const std::string token = configManager_->getToken(false);
  client_->setLoginInfo(jid, "$t$" + token);

  QXDNSManager::QXHost host;
  dns->getCurrentHost(QXDNSManager::MSYNC_IM, host);
  giveServer(host);

  const int64_t start = currentTimeMicros();
  const int64_t startClock = clockMillis();
  debugLog() << "Calling connect...";
  // An automatic login counts as LOGGED_IN before it connects, so a failed first connect passes
  // the state check in onDisConnect and is retried. In LOGGING_IN the same failure just ends the
  // wait.
  setLoginState(isAutoLogin ? LOGGED_IN : LOGGING_IN);
  // Registered before the connect task exists, so neither a confirmation
  // nor a refusal that comes at once can slip past the wait.
  loginTracker_->prepare(userName);
  doConnect();
  int32_t waitCode = 0;
  const int32_t outcome = loginTracker_->wait(userName, waitCode, kLoginWaitMillis);
  if (!isAutoLogin) {
    // Outcome 0 is the confirmation from onConnect and 1 a timeout. Otherwise waitCode holds the
    // code the wait was ended with: a disconnect for reason 8 makes login() return
    // USER_AUTHENTICATION_FAILED.
    if (outcome == 0) {
      setLoginState(LOGGED_IN);
    } else {
      if (outcome == 1) {
        infoLog() << "login timeout";
        result->setErrorCode(QXError::SERVER_TIMEOUT);
      } else {
        infoLog() << "login failed: " << waitCode;
        result->setErrorCode(waitCode);
      }
      // Logged out before the disconnect is queued, so a connection that comes up late is dropped
      // by doConnect() or onConnect instead of reviving the session.
      setLoginState(LOGGED_OUT);
      // No socket or receive loop outlives a failed login.
      doDisconnect();
    }
  }
  // Covers the whole wait, also of a login that failed; setPresence() sends it as the IM time.
  lastConnectDuration_ = clockMillis() - startClock;
  logImLoginTime(start, currentTimeMicros());
  infoLog() << "login return: " << result->code;
  return result;
}

void QXSessionManager::logout() {
  std::lock_guard<std::recursive_mutex> login(loginMutex_);
  if (loginState() == LOGGED_OUT) {
    // Cleared even with nothing to end. A flag left standing would let the late task of
    // forceLogout() end the next session.
    forcedLogoutPending_ = false;
    infoLog() << "logout, user not login";
    return;
  }
  infoLog() << "begin logout ..";
  std::string key;
  {
    std::lock_guard<std::mutex> lk(loginKeyMutex_);
    key = loginKey_;
  }
  loginTracker_->cancel(key, QXError::USER_NOT_LOGIN);
  cancelReconnectTimer();
  // The closing itself is a task on the connect queue and may still be ahead when this method
  // returns.
  disconnect();
  configManager_->clearLoginInfo();
  configManager_->dnsManager()->clearDnsConfig();
  {
    std::lock_guard<std::mutex> lk(loginKeyMutex_);
    loginKey_.clear();
  }
  reconnectAttempts_ = -1;
  setLoginState(LOGGED_OUT);
  // This logout is the forced one's too: its late step finds nothing to do.
  // Cleared only now, so the ended session never reads as logged in.
  forcedLogoutPending_ = false;
  infoLog() << "logout complete";
}

void QXSessionManager::forceLogout(int32_t code) {
  // Pending before anyone hears of it: whoever reacts to the code sees the
  // session logged out, and a login it starts at once ends this session
  // first instead of being ended by it afterwards.
  forcedLogoutPending_ = true;
  notifyStateChange(code);
  // Behind the notification on the callback thread: the listeners have heard
  // the code before the session ends.
  callbackThread_->addTask([this] {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lk(hookMutex_);
      hook = forcedLogoutHook_;
    }
    if (hook) {
      hook();
      return;
    }
    // The flag is read under loginMutex_: a login that got the mutex first has already ended the
    // old session and cleared the flag, and its new session must survive this task.
    std::lock_guard<std::recursive_mutex> login(loginMutex_);
    if (forcedLogoutPending())
      logout();
  });
}

// Registers a user over REST and needs no login. The name is lowercased and trimmed before it is
// checked, so " Anna1 " is registered as "anna1", while the password is sent as given. Any 2xx
// status is success.
std::shared_ptr<QXError> QXSessionManager::createAccount(const std::string& userName,
                                                         const std::string& password) {
  debugLog() << "QXSessionManager::createAccount()";
  std::string name = userName;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  name = trimString(name);
  auto result = std::make_shared<QXError>(QXError::QX_NO_ERROR);
  if (name.empty() || !isValidUsername(name)) {
    result->setErrorCode(QXError::INVALID_USER_NAME);
    return result;
  }
  const std::string url = configManager_->restBaseUrl(true, false) + "/users";
  QXHttpRequest::Parameters body;
  body.set("username", QXHttpRequest::jsonQuote(name));
  body.set("password", QXHttpRequest::jsonQuote(password));
  QXHttpRequest request(url, {}, body, 40);
  request.setScope(configManager_->transferScope());
  std::string response;
  const int status = request.performWithMethod(response, "POST");
  if (status >= 200 && status <= 299) {
    debugLog() << "http response: " << response;
    return result;
  }
  infoLog() << "QXSessionManager::createAccount()" << " code: " << status
            << " http response: " << response;
  // Stays the result when the reply is not a JSON object, has no error string, or names an error
  // not listed below.
  int code = QXError::USER_REG_FAILED;
  rapidjson::Document doc;
  // RapidJSON asserts on reading a missing member or one of the wrong type, so the object, the
  // member and its string type are checked in this order before GetString().
  if (QXJsonReader::parse(doc, response) && doc.IsObject() && doc.HasMember(kKeyError) &&
      doc[kKeyError].IsString()) {
    const std::string error = doc[kKeyError].GetString();
    if (error == "illegal_argument")
      code = QXError::USER_ILLEGAL_ARGUMENT;
    else if (error == "duplicate_unique_property_exists")
      code = QXError::USER_ALREADY_EXIST;
  }
  result->setErrorCode(code);
  return result;
}

void QXSessionManager::setPresence(int64_t totalMillis) {
  debugLog() << "setPresence";
  auto body = std::make_unique<protocol::StatisticsBody>();
  body->setOperation(0);
  // Clamped before the cast to unsigned: a duration of -1 would otherwise be sent as 4294967295.
  body->setImTime(static_cast<uint32_t>(std::max<int64_t>(0, lastConnectDuration_.load())));
  body->setChatTime(static_cast<uint32_t>(std::max<int64_t>(0, totalMillis)));
  protocol::Statistics meta(std::move(body));
  client_->send(meta, nullptr, -1, true);
}

void QXSessionManager::sendPing() {
  // Skipped unless the server has confirmed the connection; the answer arrives through onPong().
  if (connectState() == CONNECTED) client_->sendPing();
}

void QXSessionManager::disconnect() {
  infoLog() << "QXSessionManager::disconnect()";
  if (connectState() != DISCONNECTED) doDisconnect();
}

// ---- listeners ----

void QXSessionManager::addConnectionListener(QXConnectionListener* listener) {
  debugLog() << "addConnectionListener";
  listeners_.insert(listener);
}

void QXSessionManager::removeConnectionListener(QXConnectionListener* listener) {
  debugLog() << "removeConnectionListener";
  listeners_.erase(listener);
}

// Code 0 reports a connection, any other value a loss with that error code. The caller never runs
// the listeners itself, so it may hold locks while posting.
void QXSessionManager::notifyStateChange(int32_t code) {
  callbackThread_->addTask([this, code] {
    debugLog() << "notify state change to connection listener";
    // Held while the listeners run. It is recursive, so a listener can take it again from its
    // callback, and the loop walks a snapshot instead of the live set.
    std::lock_guard<std::recursive_mutex> lk(listeners_.mutex());
    if (code == 0) {
      // Checked at delivery, not at posting: a logout in between makes the news of the connection
      // stale.
      if (loginState() == LOGGED_OUT) return;
      for (auto* l : listeners_.snapshot()) l->onConnect();
    } else {
      for (auto* l : listeners_.snapshot()) l->onDisconnect(std::make_shared<QXError>(code));
    }
  });
}

void QXSessionManager::onPong() {
  callbackThread_->addTask([this] {
    std::lock_guard<std::recursive_mutex> lk(listeners_.mutex());
    for (auto* l : listeners_.snapshot()) l->onPong();
  });
}

// ---- connection tasks ----

void QXSessionManager::doConnect() {
  // Runs on the connect queue because connect() can block up to kConnectTimeoutSeconds, and so
  // that it takes its turn with receive steps and disconnects.
  connectQueue_->addTask([this] {
    infoLog() << "doConnect()";
    infoLog() << "current connectState: " << connectState();
    // This connect takes the place of an armed retry, which would otherwise tear the new
    // connection down when it came due.
    cancelReconnectTimer();
    if (connectState() != DISCONNECTED) stopReceive();
    setConnectState(CONNECTING);
    // True does not yet mean CONNECTED: that state is set by onConnect, when the server has
    // accepted the login.
    const bool connected = client_->connect(false, kConnectTimeoutSeconds);
    infoLog() << "Calling connect result: " << (connected ? 1 : 0);
    if (!connected) return;  // the failure came through onDisConnect
    if (loginState() == LOGGED_OUT) {
      // A logout came in between.
      client_->disconnect(protocol::ChatClient::kReasonQuiet);
      setConnectState(DISCONNECTED);
      return;
    }
    infoLog() << "start startReceive()";
    // Must be set before startReceive(), which returns at once without it.
    receiving_ = true;
    startReceive(true);
  });
}

// Closes on the session's own account. With the state at DISCONNECTED, a later report of this
// connection's end counts as a repeat in onDisConnect and starts no reconnect.
void QXSessionManager::doDisconnect() {
  connectQueue_->addTask([this] {
    stopReceive();
    setConnectState(DISCONNECTED);
  });
}

// The flag alone could not stop a receive step already queued, since a following connect sets it
// again. With the generation raised too, a step queued under 4 finds 5 after the stop and 6 after
// the new start, and does nothing.
void QXSessionManager::stopReceive() {
  debugLog() << "stopReceive()";
  receiving_ = false;
  ++receiveGeneration_;
  client_->disconnect(protocol::ChatClient::kReasonQuiet);
}

// Does one receive step and queues the next one instead of looping, so connect and disconnect
// tasks get their turn in between.
void QXSessionManager::startReceive(bool first) {
  if (!receiving_) return;
  if (first) ++receiveGeneration_;
  // Read before receive(), which may report a loss and so raise the generation; the step queued
  // below is then recognised as outdated.
  const uint64_t generation = receiveGeneration_.load();
  client_->receive(kReceiveStepMicros);
  if (first) {
    receiveStart_ = clockMillis();
  } else if (loginState() == LOGGED_IN && connectState() != CONNECTED &&
             clockMillis() - receiveStart_.load() > kLoginWaitMillis) {
    // Reached when the session is LOGGED_IN but the server has not confirmed the connection within
    // kLoginWaitMillis, as an automatic login or a reconnect can meet. A manual login is still
    // LOGGING_IN and has its own timeout. Returning here queues no further step.
    infoLog() << "socket connect to server, but has no response more than 40s";
    scheduleReconnect(false, false);
    return;
  }
  if (receiving_)
    connectQueue_->addTask([this, generation] {
      if (generation == receiveGeneration_.load()) startReceive(false);
    });
}

// ---- connection events ----

void QXSessionManager::onConnect() {
  infoLog() << "QXSessionManager::onConnect()";
  // The next loss starts again with the shortest delays.
  reconnectAttempts_ = -1;
  // A login waiting for this connection is logged in from here on, before
  // its caller wakes: the first sync's messages follow the confirmation at
  // once, and the group checks of their storing need the logged-in state.
  // A login that gave up meanwhile has logged out; the connection goes.
  {
    // The check and the change share one lock, so a login that times out at this moment cannot
    // have its LOGGED_OUT overwritten.
    std::lock_guard<std::recursive_mutex> lk(loginStateMutex_);
    if (loginState_ == LOGGING_IN)
      loginState_ = LOGGED_IN;
  }
  if (loginState() == LOGGED_OUT) {
    disconnect();
    return;
  }
  std::string key;
  {
    std::lock_guard<std::mutex> lk(loginKeyMutex_);
    key = loginKey_;
  }
  // Connected before the login wakes, so its caller never sees state 1.
  ++connections_;
  setConnectState(CONNECTED);
  // The server accepted the login: signed in from here on, before the login
  // call wakes, since the listeners start the first sync at once and its
  // group messages look their group up with signed-in operations.
  {
    std::lock_guard<std::recursive_mutex> lk(loginStateMutex_);
    if (loginState_ == LOGGING_IN)
      loginState_ = LOGGED_IN;
  }
  loginTracker_->notify(key);
  notifyStateChange(0);
}

// Closes the connection, wakes a waiting login with the mapped code and, for a session that is
// LOGGED_IN, either forces a logout or tells the listeners and schedules a reconnect.
void QXSessionManager::onDisConnect(int reason) {
  infoLog() << "QXSessionManager::onDisConnect(): " << reason;
  // One lost connection can be reported more than once (the receive step
  // meets the closed stream while a send meets the dead socket), and a
  // connection given up on can report its end after the fact: only the
  // first report of a connection or attempt is news for the listeners and
  // the reconnect.
  bool repeat = false;
  {
    // Read and set under one lock: of two simultaneous reports, just one sees the earlier state
    // and counts as the loss.
    std::lock_guard<std::recursive_mutex> lk(connectStateMutex_);
    repeat = connectState_ == DISCONNECTED;
    connectState_ = DISCONNECTED;
    if (!repeat) ++losses_;
  }
  stopReceive();
  const ReasonAnswer answer = answerFor(reason);
  if (answer.logLine[0] != '\0')
    infoLog() << answer.logLine;
  else
    infoLog() << "disconnecte reason: " << reason;
  std::string key;
  {
    std::lock_guard<std::mutex> lk(loginKeyMutex_);
    key = loginKey_;
  }
  loginTracker_->cancel(key, answer.code);
  // While a manual login is waiting, its return value carries the error; neither listeners nor the
  // reconnect timer are involved.
  if (loginState() != LOGGED_IN) return;
  // Comes before the repeat check, so a removal or a login on another device ends the session even
  // when it is the second report, for example reason 13 after reason 2.
  if (answer.code == QXError::USER_LOGIN_ANOTHER_DEVICE || answer.code == QXError::USER_REMOVED) {
    forceLogout(answer.code);
    return;
  }
  if (repeat) {
    infoLog() << "the connection's loss was reported already";
    return;
  }
  notifyStateChange(answer.code);
  // Reason 5 moves on to another host, reason 8 fetches a token first, and reason 2 just waits and
  // connects again.
  scheduleReconnect(answer.renewServer, answer.code == QXError::USER_AUTHENTICATION_FAILED);
}

void QXSessionManager::onRedirect(const std::string& host, int32_t port) {
  infoLog() << "QXSessionManager::onRedirect to host: " << host << " port: " << port;
  if (host.empty()) return;
  QXDNSManager::QXHost target;
  // Put in the IP field whether it is a name or a number, because addressOf() looks there first.
  target.ip = host;
  target.port = port;
  reconnectToHost(target);
}

// ---- reconnecting ----

void QXSessionManager::giveServer(const QXDNSManager::QXHost& host) {
  infoLog() << "setServer: " << addressOf(host);
  // Reconnects that do not change the host give none again; they rely on the one set here.
  client_->setServer(addressOf(host), host.port);
}

bool QXSessionManager::reconnectScheduled() const {
  std::lock_guard<std::mutex> lk(timerMutex_);
  return reconnectTimer_ && reconnectTimer_->isArmed();
}

void QXSessionManager::cancelReconnectTimer() {
  std::lock_guard<std::mutex> lk(timerMutex_);
  if (reconnectTimer_) reconnectTimer_->cancel();
}

// Like reconnect(), but the new server is set before the connect is queued. Without a logged-in
// session the redirect is dropped.
void QXSessionManager::reconnectToHost(const QXDNSManager::QXHost& host) {
  infoLog() << "QXSessionManager::reconnect(const QXDNSManager::QXHost&)";
  std::lock_guard<std::recursive_mutex> login(loginMutex_);
  if (loginState() != LOGGED_IN) return;
  giveServer(host);
  cancelReconnectTimer();
  if (connectState() != DISCONNECTED) doDisconnect();
  doConnect();
}

void QXSessionManager::reconnect() {
  infoLog() << "QXSessionManager::reconnect()";
  std::lock_guard<std::recursive_mutex> login(loginMutex_);
  if (loginState() != LOGGED_IN) return;
  cancelReconnectTimer();
  // The two tasks run in the order they are queued: the old connection is closed and marked
  // DISCONNECTED, then the new one is opened.
  if (connectState() != DISCONNECTED) doDisconnect();
  doConnect();
}

// Fetches a token with the stored name and password and hands it to the client for the next
// connect. The token is read from the configuration again afterwards, since info was taken before
// the fetch. The code is returned so that the caller can tell a forced logout from a failure worth
// retrying.
int QXSessionManager::refreshToken() {
  const auto info = configManager_->loginInfo();
  const int code = configManager_->fetchToken(info.userName(), info.password());
  if (code == QXError::QX_NO_ERROR) {
    debugLog() << "Fetch token successed";
    client_->setLoginInfo(client_->ownJid(), "$t$" + configManager_->loginInfo().token());
  } else if (isForcedLogoutCode(code)) {
    infoLog() << "Fetch token failed, force logout: " << code;
    forceLogout(code);
  } else {
    infoLog() << "Fetch token failed, will retry later: " << code;
  }
  return code;
}

// Prepares the next attempt and arms its delay. A change of host goes first; a token asked for at
// the same time is left to doReconnect().
void QXSessionManager::scheduleReconnect(bool updateServer, bool updateToken) {
  infoLog() << "QXSessionManager::scheduleReconnect() updateServer: " << (updateServer ? 1 : 0)
            << " updateToken: " << (updateToken ? 1 : 0);
  if (loginState() == LOGGED_OUT) {
    infoLog() << "QXSessionManager::scheduleReconnect() already logout, break";
    return;
  }
  if (updateServer) {
    QXDNSManager::QXHost host;
    auto error = configManager_->dnsManager()->getNextAvailableHost(QXDNSManager::MSYNC_IM, host);
    if (error && error->code != QXError::QX_NO_ERROR) {
      infoLog() << "getNextAvailableHost get empty host, try later";
      // Without a host there is nothing to connect to, so the delayed run repeats this method and
      // asks for a host again.
      delayReconnect([this, updateToken] { scheduleReconnect(true, updateToken); });
      return;
    }
    giveServer(host);
  } else if (updateToken) {
    const int code = refreshToken();
    if (isForcedLogoutCode(code)) return;
    // After any other failure updateToken stays true, and doReconnect() fetches again once the
    // delay is over.
    if (code == QXError::QX_NO_ERROR) updateToken = false;
  }
  delayReconnect([this, updateToken] { doReconnect(updateToken); });
}

void QXSessionManager::delayReconnect(std::function<void()> task) {
  infoLog() << "QXSessionManager::delayReconnect()";
  if (connectState() != DISCONNECTED) doDisconnect();
  auto callback = [task = std::move(task)](QXTimer::Result r) {
    // The callback also receives results other than TIMEOUT; the task must run for an elapsed
    // delay alone.
    if (r == QXTimer::TIMEOUT) task();
  };
  // The attempt is counted and its run armed under one lock, so a reader of
  // both (reconnectScheduled) never sees a counted attempt without its run.
  std::lock_guard<std::mutex> lk(timerMutex_);
  const auto delay = static_cast<int32_t>(getDelayedTime());
  if (reconnectTimer_)
    reconnectTimer_->start(delay, std::move(callback));
  else
    reconnectTimer_ = std::make_unique<QXTimer>(delay, std::move(callback));
}

// Counts the attempt as well as choosing its delay, so it is called once per armed run. Attempt 4
// has the range 5 to 14 and yields (5 + randomInt(10)) * 1000 milliseconds.
int64_t QXSessionManager::getDelayedTime() {
  const int32_t attempt = ++reconnectAttempts_;
  const auto [low, high] = delayRange(attempt);
  const int seconds = low + randomInt(high - low + 1);
  debugLog() << "getDelayedTime(): " << seconds;
  return static_cast<int64_t>(seconds) * 1000;
}

void QXSessionManager::doReconnect(bool updateToken) {
  infoLog() << "QXSessionManager::doReconnect()";
  // A loss reported just before the network went off may have armed this
  // run; without a network the network's return reconnects instead.
  if (networkState_.load() == 0) {
    infoLog() << "QXSessionManager::doReconnect() no network, wait for it";
    return;
  }
  if (updateToken) {
    const int code = refreshToken();
    if (isForcedLogoutCode(code)) return;
    if (code != QXError::QX_NO_ERROR) {
      // Goes back through scheduleReconnect(), which tries the token once more at once and then
      // waits with a higher attempt count.
      scheduleReconnect(false, true);
      return;
    }
  }
  doConnect();
}

// ---- network, log, lifecycle ----

void QXSessionManager::onNetworkChanged(int32_t type) {
  infoLog() << "onNetworkChanged(): " << type;
  std::lock_guard<std::recursive_mutex> login(loginMutex_);
  // Without a logged-in session the type is just remembered.
  if (loginState() != LOGGED_IN) {
    networkState_ = type;
    return;
  }
  reconnectAttempts_ = -1;
  // Reconnects when the network returns from 0 or the session is not connected. A change from type
  // 1 to 2 over a working connection leaves it alone.
  if (type >= 1 && (networkState_.load() == 0 || connectState() != CONNECTED)) {
    infoLog() << "network comes back, retry to connect";
    reconnect();
  }
  networkState_ = type;
  if (type == 0) {
    infoLog() << "notify network broken";
    disconnect();
    notifyStateChange(QXError::NETWORK_NOT_AVAILABLE);
    // networkState_ is already 0 here, so a run that fires before this cancel stops in
    // doReconnect().
    cancelReconnectTimer();
  }
}

// Level 0 goes to the debug log, levels 1 and 2 to the info log, and other levels are dropped.
void QXSessionManager::handleLog(int level, int area, const std::string& text) {
  if (level == 0)
    debugLog() << "log: level: " << level << ", area: " << area << ", " << text;
  else if (level == 1 || level == 2)
    infoLog() << "log: level: " << level << ", area: " << area << ", " << text;
}

void QXSessionManager::handleLogLater(int level, int area, const TextMaker& text) {
  QXLog& log = QXLog::getInstance();
  // The same choice as in handleLog(), made before the text exists: level 0 passes when the log's
  // own level is 0, any other level when it is 1 or 2. The text maker is handed on uncalled.
  if (level == 0 ? log.getLogLevel() != 0 : level != 1 && level != 2)
    return;
  log.addLaterLine("log: level: " + std::to_string(level) + ", area: " + std::to_string(area) +
                       ", ",
                   text);
}

// Ends the receive loop and any pending retry but leaves the connection and the queues as they
// are.
void QXSessionManager::onDestroy() {
  receiving_ = false;
  cancelReconnectTimer();
}

}  // namespace quillon
