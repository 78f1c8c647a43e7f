/*
 * Sets up one core chat client and ties it to the account, network, push, device token and app
 * lifecycle around it. initializeSDKWithOptions creates the core and other methods fetch it
 * through core(), which is null before set-up and after teardown. Session state sits under mu_,
 * token binding under _deviceTokenLock and the ping timer under _pingTimerLock. Connection events
 * come back through connectListener_ and start or stop the ping or clear the session. The
 * asynchronous forms run the blocking ones on the global queue.
 */
#include "im/client/QXClient.h"

#include <chrono>
#include <random>
#include <thread>

#include "im/chatclient/QXChatClient.h"
#include "im/client/QXChatroomManager.h"
#include "im/client/QXContactManager.h"
#include "im/client/QXGroupManager.h"
#include "im/client/QXReachability.h"
#include "im/client/QXStringUtil.h"
#include "im/runtime/QXError.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManagerInterface.h"
#include "im/storage/QXAttributeValue.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Device.h"

namespace {

QXError notInitialized() { return QXError(QXError::kGeneral, "SDK has not initialize."); }
QXError clientNotLogin() { return QXError(QXError::kNotLogin, "Not login"); }
QXError serverUnknown() { return QXError(QXError::kServerUnknownError, "Server unknown error"); }

}  // namespace

// ---- creation and set-up ----

QXClient& QXClient::sharedClient() {
  // Never destroyed: screens and timers may reach it while the process ends.
  static auto* client = new std::shared_ptr<QXClient>(create());
  // C++ initialises a function-local static exactly once even when threads race here, so all
  // callers share one client.
  return **client;
}

// Creation takes two steps because weak_from_this yields an empty pointer until a shared_ptr owns
// the object. init hands such a weak pointer to an observer, so it can only run after make_shared
// returns.
std::shared_ptr<QXClient> QXClient::create() {
  auto client = std::make_shared<QXClient>(Private{});
  client->init();
  return client;
}

QXClient::QXClient(Private) {}

void QXClient::init() {
  // The listener exists before any core does, so delegates can be added ahead of
  // initializeSDKWithOptions.
  connectListener_ = std::make_shared<qxsdk::QXConnectionListener>();
  reachability_ = QXReachability::reachabilityForInternetConnection();
  // A strong pointer in the observer would keep the client alive while it is registered, and the
  // destructor that removes the observer would never run.
  std::weak_ptr<QXClient> weak = weak_from_this();
  reachabilityObserver_ = ns::NotificationCenter::defaultCenter().addObserver(
      kQXNetworkReachabilityChangedNotification, [weak](const ns::Notification& n) {
        if (auto self = weak.lock())
          self->reachabilityChanged(n);
      });
}

QXClient::~QXClient() {
  ns::NotificationCenter::defaultCenter().removeObserver(reachabilityObserver_);
  teardown();
}

// Shared by the destructor and shutdown. Taking chatClient_ out under the lock makes core() return
// null from then on, while the managers are only copied and stay in their slots. The removals run
// after the lock is released, because core listeners read this client while they run and so may
// wait for this lock.
void QXClient::teardown() {
  if (reachability_)
    reachability_->stopNotifier();
  _stopPingTimer();
  _resetBindDeviceTokenRetryTime();
  std::shared_ptr<quillon::QXChatClient> core;
  std::shared_ptr<QXGroupManager> groupManager;
  std::shared_ptr<QXChatroomManager> roomManager;
  std::shared_ptr<QXContactManager> contactManager;
  std::shared_ptr<QXChatManager> chatManager;
  {
    std::lock_guard lk(mu_);
    core = std::move(chatClient_);
    chatConfigs_.reset();
    groupManager = _groupManager;
    roomManager = _roomManager;
    contactManager = _contactManager;
    chatManager = _chatManager;
  }
  // The managers' adaptors leave the core before it goes.
  if (chatManager)
    chatManager->removeChatListener();
  if (core) {
    core->removeConnectionListener(connectListener_.get());
    if (groupManager)
      groupManager->removeGroupListener();
    if (contactManager)
      contactManager->removeContactListener();
    if (roomManager)
      roomManager->removeChatroomListener();
  }
}

std::optional<QXError> QXClient::initializeSDKWithOptions(
    const std::shared_ptr<QXOptions>& options) {
  const std::string appkey = options ? options->appkey() : std::string();
  // Null options give an empty key and are refused here, so the code below may dereference
  // options.
  if (appkey.empty() || !QXStringUtil::isAppkey(appkey))
    return QXError(QXError::kInvalidAppkey, "App key is invalid");
  if (core())
    return std::nullopt;  // set up once; a repeat changes nothing

  auto configs = std::make_shared<quillon::QXChatConfigs>("", options->workPath(), appkey, 0);
  options->applyTo(*configs);
  configs->sdkVersion = kSdkVersion;
  configs->osType = 0;
  configs->osVersion = ui::Device::current().systemVersion();
  std::shared_ptr<quillon::QXChatClient> core = quillon::QXChatClient::create(configs);
  core->addConnectionListener(connectListener_.get());
  {
    // Set under one lock, so a thread that sees the core also finds its options.
    std::lock_guard lk(mu_);
    _options = options;
    chatConfigs_ = configs;
    chatClient_ = core;
  }
  options->setClientConfigs(core->getChatConfigs());
  // The client becomes a delegate of its own listener; that is how didConnectionStateChanged,
  // didLoginFromOtherDevice and didRemovedFromServer get called.
  connectListener_->addDelegate(weak_from_this(), nullptr);
  reachability_->startNotifier();
  // The core is told the present state outright, because reachabilityChanged runs only when a
  // notification comes. This precedes _autoLogin, so the core knows the network before it logs in.
  core->onNetworkChanged(translateNetworkType(currentStatus()));
  // The outcome of this login is not part of the result here; it reaches the delegates through
  // didAutoLoginWithError.
  _autoLogin();
  return std::nullopt;
}

// Returns an owning copy, so a core fetched here lives through the caller's work even if teardown
// empties chatClient_ meanwhile.
std::shared_ptr<quillon::QXChatClient> QXClient::core() const {
  std::lock_guard lk(mu_);
  return chatClient_;
}

// The raw pointer owns nothing: it stays valid only while something else, normally chatClient_,
// still holds the core.
quillon::QXChatClient* QXClient::chatClient() const { return core().get(); }

std::shared_ptr<QXOptions> QXClient::options() const {
  std::lock_guard lk(mu_);
  return _options;
}

// ---- network ----

uint32_t QXClient::currentStatus() const {
  return static_cast<uint32_t>(reachability_->currentReachabilityStatus());
}

// Maps reachability to the core's network numbers: 0 for unreachable, 2 for WiFi and 3 for every
// other status, including one added to the enum later.
int32_t QXClient::translateNetworkType(uint32_t status) {
  switch (status) {
    case static_cast<uint32_t>(QXNetworkStatus::NotReachable):
      return 0;
    case static_cast<uint32_t>(QXNetworkStatus::ReachableViaWiFi):
      return 2;
    default:
      return 3;
  }
}

void QXClient::reachabilityChanged(const ns::Notification& notification) {
  auto core = this->core();
  // The status is read from the object that came with the notification, not from reachability_.
  // Without a core the change is dropped, which loses nothing because set-up passes the current
  // state itself.
  auto reachability = notification.object.objectAs<QXReachability>();
  if (!core || !reachability)
    return;
  core->onNetworkChanged(
      translateNetworkType(static_cast<uint32_t>(reachability->currentReachabilityStatus())));
}

// ---- accounts ----

std::optional<QXError> QXClient::checkAccount(const std::string& username,
                                              const std::string& password, std::string* name,
                                              std::string* secret) const {
  // The first failure is returned, in the order core, user name, password, network. Both outputs
  // are trimmed copies, so " amy " becomes "amy" and a name of blanks alone counts as empty. They
  // are complete only when nullopt comes back.
  if (!core())
    return notInitialized();
  *name = QXStringUtil::trimWhiteSpace(username);
  if (name->empty())
    return QXError(QXError::kInvalidUsername, "User name is illegal.");
  *secret = QXStringUtil::trimWhiteSpace(password);
  if (secret->empty())
    return QXError(QXError::kInvalidPassword, "Password is illegal.");
  if (currentStatus() == static_cast<uint32_t>(QXNetworkStatus::NotReachable))
    return QXError(QXError::kNetworkUnavailable, "Network unavailable.");
  return std::nullopt;
}

std::optional<QXError> QXClient::registerWithUsername(const std::string& username,
                                                      const std::string& password) {
  std::string name, secret;
  if (auto error = checkAccount(username, password, &name, &secret))
    return error;
  return QXError::errorWithCoreError(core()->createAccount(name, secret));
}

std::optional<QXError> QXClient::loginWithUsername(const std::string& username,
                                                   const std::string& password) {
  std::string name, secret;
  if (auto error = checkAccount(username, password, &name, &secret))
    return error;
  auto core = this->core();
  // _cleanClientInfo stops the notifier at logout, so changes since then may not have reached the
  // core; it gets the current state before it logs in.
  core->onNetworkChanged(translateNetworkType(currentStatus()));
  if (auto error = QXError::errorWithCoreError(core->login(name, secret)))
    return error;
  {
    std::lock_guard lk(mu_);
    // Set only after the core accepted the login, and before _bindDeviceToken below, which refuses
    // to bind while the name is empty.
    _currentUsername = name;
  }
  reachability_->startNotifier();
  core->onNetworkChanged(translateNetworkType(currentStatus()));
  QXOptions::storeLogin(name, secret);
  // A fresh login starts the retry series at zero and cancels a rebind left from before. The bind
  // result is discarded because a failed binding does not fail the login.
  _resetBindDeviceTokenRetryTime();
  (void)_bindDeviceToken();
  return std::nullopt;
}

// nullopt tells the delegates that the automatic login succeeded.
void QXClient::notifyDelegates(const std::optional<QXError>& autoLoginError) {
  if (auto delegates = connectListener_->delegates())
    delegates->invoke(&QXClientDelegate::didAutoLoginWithError, autoLoginError);
}

// Logs in with the stored name and password on the global queue, so set-up does not wait for the
// core's answer. With the option off it ends silently. Incomplete credentials or a refused login
// clear the current name, switch the option off and report an error to the delegates.
void QXClient::_autoLogin() {
  auto options = this->options();
  const std::string name = QXOptions::storedUsername();
  const std::string password = QXOptions::storedPassword();
  if (!options || !options->isAutoLogin())
    return;
  if (name.empty() || password.empty()) {
    {
      std::lock_guard lk(mu_);
      _currentUsername.clear();
    }
    options->setIsAutoLogin(false);
    notifyDelegates(QXError(QXError::kIllegalArgument, "Invalid username or Password"));
    return;
  }
  {
    std::lock_guard lk(mu_);
    // Set before the outcome is known, so currentUsername already answers during the login; the
    // failure branch clears it again.
    _currentUsername = name;
  }
  std::weak_ptr<QXClient> weak = weak_from_this();
  // The task looks the client and its core up when it runs, so after a shutdown in between it does
  // nothing.
  dispatch::Queue::global().async([weak, name, password] {
    auto self = weak.lock();
    auto core = self ? self->core() : nullptr;
    if (!core)
      return;
    if (auto error = QXError::errorWithCoreError(core->autoLogin(name, password))) {
      {
        std::lock_guard lk(self->mu_);
        self->_currentUsername.clear();
      }
      if (auto options = self->options())
        options->setIsAutoLogin(false);
      self->notifyDelegates(error);
      return;
    }
    self->notifyDelegates(std::nullopt);
    self->_resetBindDeviceTokenRetryTime();
    (void)self->_bindDeviceToken();
  });
}

std::optional<QXError> QXClient::logout(bool unbindDeviceToken) {
  auto core = this->core();
  if (!core)
    return notInitialized();
  if (unbindDeviceToken) {
    // A failed unbind ends the logout before anything is cleared, so the user stays logged in.
    // Passing false skips this step.
    if (auto error = _unbindDeviceToken())
      return error;
  }
  _cleanClientInfo();
  core->logout();
  return std::nullopt;
}

// Drops what is tied to the session, for logout and for the two events in which the core ended it.
// The core, the options object and the registered delegates stay, so a new login needs no new
// set-up.
void QXClient::_cleanClientInfo() {
  std::shared_ptr<QXOptions> options;
  {
    std::lock_guard lk(mu_);
    _currentUsername.clear();
    _pushOptions.reset();
    // Copied out so that setIsAutoLogin runs without the client's lock held.
    options = _options;
  }
  if (options)
    options->setIsAutoLogin(false);
  {
    // Clearing the flag makes the next login bind the token anew. The reset takes this same lock
    // again on the same thread, so _deviceTokenLock must be a recursive mutex.
    std::lock_guard lk(_deviceTokenLock);
    _deviceTokenBinded = false;
    _resetBindDeviceTokenRetryTime();
  }
  _stopPingTimer();
  reachability_->stopNotifier();
}

std::string QXClient::currentUsername() const {
  std::lock_guard lk(mu_);
  return _currentUsername;
}

bool QXClient::isAutoLogin() const {
  // Matches the conditions under which _autoLogin really tries: the option is on and both stored
  // credentials exist.
  auto options = this->options();
  return options && options->isAutoLogin() && !QXOptions::storedUsername().empty() &&
         !QXOptions::storedPassword().empty();
}

bool QXClient::isLoggedIn() const {
  auto core = this->core();
  return core && core->isLoggedIn();
}

bool QXClient::isConnected() const {
  auto core = this->core();
  return core && core->isConnected();
}

// ---- device token ----

std::optional<QXError> QXClient::bindDeviceToken(const std::string& deviceToken) {
  // An empty token is accepted as nothing to do.
  if (deviceToken.empty())
    return std::nullopt;
  // Each byte becomes two lower-case hex digits, so 0x0A 0xFF is kept as "0aff".
  const std::string text = ns::crypto::hexLower(deviceToken);
  auto defaults = ns::UserDefaults::standard();
  // Stored before the core is asked, so a token given before set-up or login is still there when
  // _bindDeviceToken reads it after a login.
  defaults->setString(text, kQXDeviceTokenKey);
  defaults->synchronize();
  if (auto error = _updateDeviceInfo(text))
    return error;
  _resetBindDeviceTokenRetryTime();
  return _bindDeviceToken();
}

// Sends the device's details when the token differs from the last one the core accepted.
// kQXRegistedDeviceTokenKey holds that accepted token, whereas kQXDeviceTokenKey holds the latest
// one given by the app.
std::optional<QXError> QXClient::_updateDeviceInfo(const std::string& token) {
  std::lock_guard lk(_deviceTokenLock);
  auto core = this->core();
  if (!core)
    return notInitialized();
  auto defaults = ns::UserDefaults::standard();
  if (token.empty() || token == defaults->stringForKey(kQXRegistedDeviceTokenKey).value_or(""))
    return std::nullopt;
  // A new token makes the old binding stale; left true, the flag would let _bindDeviceToken return
  // at once without binding the new one.
  _deviceTokenBinded = false;
  std::string uuid = ui::Device::current().identifierForVendor();
  if (uuid.empty())
    uuid = "Unknow";
  quillon::QXError error;
  core->updateDeviceInfo(ui::Device::current().systemVersion(), "ios", kSdkVersion, uuid, token,
                         error);
  if (auto converted = QXError::errorWithCoreError(&error))
    return converted;
  // Recorded only after success, so a failed update is sent again when the app next passes the
  // same token.
  defaults->setString(token, kQXRegistedDeviceTokenKey);
  defaults->synchronize();
  return std::nullopt;
}

// Binds the stored token for the current user. The lock is held across the core call, so two
// threads cannot bind at once, and after a success the second finds the flag set. Missing
// preconditions return without scheduling a retry; only a failure from the core does that.
std::optional<QXError> QXClient::_bindDeviceToken() {
  std::lock_guard lk(_deviceTokenLock);
  auto core = this->core();
  if (!core)
    return notInitialized();
  if (_deviceTokenBinded)
    return std::nullopt;
  if (currentUsername().empty())
    return clientNotLogin();
  auto options = this->options();
  const std::string certName = options ? options->apnsCertName() : std::string();
  if (certName.empty())
    return QXError(QXError::kIllegalArgument, "Apns cert name is NULL");
  const std::string token =
      ns::UserDefaults::standard()->stringForKey(kQXDeviceTokenKey).value_or("");
  // Having no token yet is no error, but the flag stays false so a later call still binds.
  if (token.empty())
    return std::nullopt;
  quillon::QXError error;
  core->bindDeviceToken(token, certName, error);
  auto converted = QXError::errorWithCoreError(&error);
  if (!converted) {
    _deviceTokenBinded = true;
    _resetBindDeviceTokenRetryTime();
    return std::nullopt;
  }
  // Not logged in (yet): the next login binds; anything else is retried.
  if (converted->code != QXError::kNotLogin) {
    static std::mt19937 random{std::random_device{}()};
    // The count rises after its value is passed, so the first failure uses 0 and the second 1. The
    // caller gets the error even though a retry is pending.
    _rebindDeviceTokenAfterDelay(
        rebindDelaySeconds(_bindDeviceTokenRetryTime++, static_cast<uint32_t>(random())));
  }
  return converted;
}

// Unbinding is a bind with an empty token and certificate name, and the flag is cleared only after
// the core accepts it. A pending rebind is left alone here; logout cancels it afterwards through
// _cleanClientInfo.
std::optional<QXError> QXClient::_unbindDeviceToken() {
  std::lock_guard lk(_deviceTokenLock);
  auto core = this->core();
  if (!core)
    return notInitialized();
  quillon::QXError error;
  core->bindDeviceToken("", "", error);
  if (auto converted = QXError::errorWithCoreError(&error))
    return converted;
  _deviceTokenBinded = false;
  return std::nullopt;
}

// Waits 1 to 6 seconds before the first retry, 6 to 60 before the second and 60 to 600 before
// later ones, with r choosing the point in the range. For r = 13 that gives 1 + 1 = 2, 6 + 13 = 19
// and 60 + 13 = 73 seconds.
int64_t QXClient::rebindDelaySeconds(uint64_t retries, uint32_t r) {
  if (retries == 0)
    return 1 + r % 6;
  if (retries == 1)
    return 6 + r % 55;
  return 60 + r % 541;
}

// Starts the retry series over and cancels a waiting timer. A task the timer has already queued
// still runs and then meets the checks in _bindDeviceToken.
void QXClient::_resetBindDeviceTokenRetryTime() {
  std::lock_guard lk(_deviceTokenLock);
  _bindDeviceTokenRetryTime = 0;
  if (_rebindTimer) {
    _rebindTimer->invalidate();
    _rebindTimer.reset();
  }
}

void QXClient::_rebindDeviceTokenAfterDelay(int64_t seconds) {
  std::lock_guard lk(_deviceTokenLock);
  // At most one retry waits at a time; without this the replaced timer could still fire.
  if (_rebindTimer)
    _rebindTimer->invalidate();
  std::weak_ptr<QXClient> weak = weak_from_this();
  // The one-shot timer only passes the work on to the global queue, so the core call does not
  // block the thread the timer fires on.
  _rebindTimer = dispatch::Timer::scheduled(std::chrono::seconds(seconds), false,
                                            [weak](dispatch::Timer&) {
                                              dispatch::Queue::global().async([weak] {
                                                if (auto self = weak.lock())
                                                  (void)self->_bindDeviceToken();
                                              });
                                            });
}

std::optional<double> QXClient::pendingRebindSeconds() const {
  std::lock_guard lk(_deviceTokenLock);
  // A timer that exists but is no longer valid counts as none pending.
  if (!_rebindTimer || !_rebindTimer->isValid())
    return std::nullopt;
  return std::chrono::duration<double>(_rebindTimer->fireDate() - dispatch::Clock::now()).count();
}

// ---- push options ----

std::shared_ptr<QXPushOptions> QXClient::pushOptions() {
  // Check and creation share one lock, so two first callers get the same object. Logout drops it,
  // and a caller that kept the pointer then holds options the client no longer reads.
  std::lock_guard lk(mu_);
  if (!_pushOptions)
    _pushOptions = std::make_shared<QXPushOptions>();
  return _pushOptions;
}

// Copies a server answer into the shared options in place, so pointers handed out earlier show the
// new values. An entity that is empty or no dictionary changes nothing.
void QXClient::_setPushOptionsWithDictionary(const ns::Value& entity) {
  if (!entity.isDictionary() || entity.count() == 0)
    return;
  auto options = pushOptions();
  const ns::Value& nickname = entity["nickname"];
  // A missing or non-string nickname clears the local one.
  options->nickname = nickname.isString() ? nickname.string() : std::string();
  options->displayStyle = entity["notification_display_style"].intValue();
  if (entity["notification_no_disturbing"].boolValue()) {
    const ns::Value& start = entity["notification_no_disturbing_start"];
    const ns::Value& end = entity["notification_no_disturbing_end"];
    // A missing hour keeps the value already held. Start 0 with end 24 then counts as the whole
    // day, while 22 and 7 give kNoDisturbHours.
    if (!start.isNilOrNull())
      options->noDisturbingStartH = start.longLongValue();
    if (!end.isNilOrNull())
      options->noDisturbingEndH = end.longLongValue();
    options->noDisturbStatus =
        options->noDisturbingStartH == 0 && options->noDisturbingEndH == 24
            ? QXPushOptions::kNoDisturbAllDay
            : QXPushOptions::kNoDisturbHours;
  } else {
    // -1 lies outside the hours that parametersFromPushOptions accepts, so it marks an hour as
    // unset.
    options->noDisturbingStartH = -1;
    options->noDisturbingEndH = -1;
    options->noDisturbStatus = QXPushOptions::kNoDisturbOff;
  }
}

namespace {

// The request for a user's push options: only the values that are set.
quillon::QXChatClient::PushConfigs parametersFromPushOptions(const QXPushOptions& options) {
  quillon::QXChatClient::PushConfigs parameters;
  if (!options.nickname.empty())
    parameters.set("nickname", quillon::QXAttributeValue(options.nickname));
  if (options.displayStyle >= 0)
    parameters.set("notification_display_style", quillon::QXAttributeValue(options.displayStyle));
  const int32_t status = options.noDisturbStatus;
  // A status that is none of the three leaves the switch out of the request altogether.
  if (status == QXPushOptions::kNoDisturbAllDay || status == QXPushOptions::kNoDisturbHours)
    parameters.set("notification_no_disturbing", quillon::QXAttributeValue(int32_t{1}));
  else if (status == QXPushOptions::kNoDisturbOff)
    parameters.set("notification_no_disturbing", quillon::QXAttributeValue(int32_t{0}));
  // The cast turns a negative hour into a huge unsigned number, so the one comparison rejects -1
  // as well as 25.
  const auto isHour = [](int64_t h) { return static_cast<uint64_t>(h) <= 24; };
  // Hours go out only as a pair: equal ones, such as 8 and 8, or one out of range hold both back.
  // 22 and 7 pass, because the start may lie after the end.
  if (status != QXPushOptions::kNoDisturbOff &&
      options.noDisturbingStartH != options.noDisturbingEndH &&
      isHour(options.noDisturbingStartH) && isHour(options.noDisturbingEndH)) {
    parameters.set("notification_no_disturbing_start",
                   quillon::QXAttributeValue(static_cast<int32_t>(options.noDisturbingStartH)));
    parameters.set("notification_no_disturbing_end",
                   quillon::QXAttributeValue(static_cast<int32_t>(options.noDisturbingEndH)));
  }
  return parameters;
}

}  // namespace

void QXClient::applyPushAnswer(const std::string& body) {
  const ns::Value entity = QXPushOptions::lastEntityOfAnswer(body);
  // An answer without an entity leaves both the options and the ignored groups as they were.
  if (entity.isNil())
    return;
  _setPushOptionsWithDictionary(entity);
  // Stored under the core's login name (lower case), which is also the name
  // the group interface reads the list under.
  if (auto core = this->core())
    QXPushOptions::setIgnoredGroupIdsWithDictionary(entity, core->loginInfo().userName());
}

// Returns the locally held options even after a failure, so a caller must read error to learn
// whether they are fresh.
std::shared_ptr<QXPushOptions> QXClient::getPushOptionsFromServerWithError(
    std::optional<QXError>* error) {
  std::optional<QXError> result;
  auto core = this->core();
  if (!core || !core->isLoggedIn()) {
    result = clientNotLogin();
  } else {
    quillon::QXError coreError;
    const std::string body = core->getPushConfigsFromServer(coreError);
    // The core's error wins; an empty body without one is reported as an unknown server error.
    if (coreError.code != quillon::QXError::QX_NO_ERROR)
      result = QXError(coreError.code, coreError.description);
    else if (body.empty())
      result = serverUnknown();
    else
      applyPushAnswer(body);
  }
  // nullopt is written too, which clears an error left from an earlier call.
  if (error)
    *error = result;
  return pushOptions();
}

std::optional<QXError> QXClient::updatePushOptionsToServer() {
  std::shared_ptr<QXPushOptions> options;
  {
    std::lock_guard lk(mu_);
    // Reads the member rather than calling pushOptions(), which would create an object. Without
    // one there is nothing to send, and that counts as success.
    options = _pushOptions;
  }
  if (!options)
    return std::nullopt;
  auto core = this->core();
  if (!core)
    return notInitialized();
  if (!core->isLoggedIn())
    return clientNotLogin();
  const auto parameters = parametersFromPushOptions(*options);
  // Options with no value set also end as success without a request.
  if (parameters.empty())
    return std::nullopt;
  quillon::QXError coreError;
  const std::string body = core->updatePushConfigsToServer(coreError, parameters);
  if (coreError.code != quillon::QXError::QX_NO_ERROR)
    return QXError(coreError.code, coreError.description);
  if (body.empty())
    return serverUnknown();
  // The server's answer, not the values sent, has the last word on the local options.
  applyPushAnswer(body);
  return std::nullopt;
}

std::optional<QXError> QXClient::setApnsNickname(const std::string& nickname) {
  if (!isLoggedIn())
    return clientNotLogin();
  auto options = pushOptions();
  if (nickname == options->nickname)
    return std::nullopt;
  // Written into the shared options, so the other values set there are sent along with the
  // nickname.
  options->nickname = nickname;
  return updatePushOptionsToServer();
}

// ---- log, token, managers ----

std::optional<QXError> QXClient::uploadLogToServer() {
  auto core = this->core();
  if (!core || !core->isLoggedIn())
    return clientNotLogin();
  // nullopt says only that the upload was asked for; its outcome is not returned.
  core->getChatManager()->uploadLog();
  return std::nullopt;
}

std::optional<std::string> QXClient::getUserToken(bool refetch) {
  auto core = this->core();
  if (!core)
    return std::nullopt;
  std::string token;
  auto error = core->getUserToken(token, refetch);
  // A null error pointer counts as success, like QX_NO_ERROR. The reason for a failure is dropped,
  // so nullopt stands both for no core and for a refused request.
  if (error && error->code != quillon::QXError::QX_NO_ERROR)
    return std::nullopt;
  return token;
}

// The managers are built on first read, outside the client's lock: each
// one's constructor registers its adaptor with a core manager under that
// manager's listener lock, and the core calls its listeners under the same
// lock while they read this client (its options, through the work path).
// `managersMu_` alone keeps two first reads from building two.
template <class Manager, class Make>
std::shared_ptr<Manager> QXClient::managerOnFirstRead(std::shared_ptr<Manager> QXClient::*slot,
                                                      Make make) {
  auto core = this->core();
  if (!core)
    return nullptr;
  {
    // Once the manager exists, readers return here and never wait for managersMu_.
    std::lock_guard lk(mu_);
    if (this->*slot)
      return this->*slot;
  }
  std::lock_guard building(managersMu_);
  {
    // Looked at again because another thread may have built the manager while this one waited for
    // managersMu_.
    std::lock_guard lk(mu_);
    if (this->*slot)
      return this->*slot;
  }
  // make runs with managersMu_ held, so a make that asked this client for another new manager
  // would need that lock a second time.
  std::shared_ptr<Manager> manager = make(core);
  std::lock_guard lk(mu_);
  this->*slot = manager;
  return manager;
}

std::shared_ptr<IQXGroupManager> QXClient::groupManager() {
  return managerOnFirstRead(&QXClient::_groupManager, [this](const auto& core) {
    auto manager = std::make_shared<QXGroupManager>(core, reachability_);
    // The client owns the manager, so a strong pointer back would keep both alive for good.
    manager->setSdkClient(weak_from_this());
    return manager;
  });
}

std::shared_ptr<IQXChatroomManager> QXClient::roomManager() {
  return managerOnFirstRead(&QXClient::_roomManager, [this](const auto& core) {
    return std::make_shared<QXChatroomManager>(core, reachability_);
  });
}

std::shared_ptr<IQXContactManager> QXClient::contactManager() {
  return managerOnFirstRead(&QXClient::_contactManager, [this](const auto& core) {
    return std::make_shared<QXContactManager>(core, reachability_);
  });
}

std::shared_ptr<QXChatManager> QXClient::chatManager() {
  return managerOnFirstRead(&QXClient::_chatManager, [this](const auto& core) {
    auto manager = std::make_shared<QXChatManager>(core, reachability_);
    manager->setSdkClient(weak_from_this());
    return manager;
  });
}

// ---- delegates ----

void QXClient::addDelegate(const std::weak_ptr<QXClientDelegate>& delegate,
                           std::shared_ptr<dispatch::Queue> delegateQueue) {
  if (delegate.expired())
    return;
  connectListener_->addDelegate(delegate, std::move(delegateQueue));
}

void QXClient::removeDelegate(const QXClientDelegate* delegate) {
  if (delegate)
    connectListener_->removeDelegate(delegate);
}

// Once the SDK is set up, the client's own registration is in this multicast too.
uint64_t QXClient::delegateCount() const {
  auto delegates = connectListener_->delegates();
  return delegates ? delegates->count() : 0;
}

// Every state other than connected stops the ping, and a repeated connected event restarts its
// interval.
void QXClient::didConnectionStateChanged(QXConnectionState aConnectionState) {
  if (aConnectionState == QXConnectionConnected)
    _beginPingTimer();
  else
    _stopPingTimer();
}

// The core has logged itself out already; only the client's own state goes.
void QXClient::didLoginFromOtherDevice() { _cleanClientInfo(); }
void QXClient::didRemovedFromServer() { _cleanClientInfo(); }

// ---- ping ----

void QXClient::_beginPingTimer() {
  std::lock_guard lk(_pingTimerLock);
  // Replacing the old timer without invalidating it could leave two of them pinging.
  if (_pingTimer)
    _pingTimer->invalidate();
  std::weak_ptr<QXClient> weak = weak_from_this();
  // Each tick looks the core up anew, so one that fires after a disconnect or a teardown sends
  // nothing.
  _pingTimer = dispatch::Timer::scheduled(std::chrono::seconds(kPingIntervalSeconds), true,
                                          [weak](dispatch::Timer&) {
                                            auto self = weak.lock();
                                            auto core = self ? self->core() : nullptr;
                                            if (core && core->isConnected())
                                              core->sendPing();
                                          });
}

void QXClient::_stopPingTimer() {
  std::lock_guard lk(_pingTimerLock);
  if (_pingTimer)
    _pingTimer->invalidate();
  _pingTimer.reset();
}

bool QXClient::isPingTimerRunning() const {
  std::lock_guard lk(_pingTimerLock);
  return _pingTimer && _pingTimer->isValid();
}

// ---- background and foreground ----

void QXClient::applicationDidEnterBackground(ui::Application& application) {
  if (!isLoggedIn())
    return;
  std::weak_ptr<QXClient> weak = weak_from_this();
  ui::Application* app = &application;
  const auto previous = backgroundTaskId();
  // Entering the background twice without a return in between would otherwise lose the first
  // task's id and leave that task open.
  if (previous != ui::Application::kInvalidBackgroundTask)
    application.endBackgroundTask(previous);
  // The handler runs when the background time is used up, and iOS expects the task to be ended
  // there. The invalid id it leaves behind tells applicationWillEnterForeground to reconnect.
  const auto id = application.beginBackgroundTaskWithExpirationHandler([weak, app] {
    auto self = weak.lock();
    if (!self)
      return;
    app->endBackgroundTask(self->backgroundTaskId());
    {
      std::lock_guard lk(self->mu_);
      self->_backgroundTaskId = ui::Application::kInvalidBackgroundTask;
    }
    self->_stopPingTimer();
  });
  std::lock_guard lk(mu_);
  _backgroundTaskId = id;
}

void QXClient::applicationWillEnterForeground(ui::Application& application) {
  if (!isLoggedIn())
    return;
  ui::Application::BackgroundTaskIdentifier id;
  {
    // Read and cleared under one lock, so a second call does not end the same task again.
    std::lock_guard lk(mu_);
    id = _backgroundTaskId;
    _backgroundTaskId = ui::Application::kInvalidBackgroundTask;
  }
  // A task still open means the background time had not run out, so the connection is left as it
  // is.
  if (id != ui::Application::kInvalidBackgroundTask) {
    application.endBackgroundTask(id);
    return;
  }
  // The background time ran out (or none was begun): the connection may be
  // gone, so reconnect shortly.
  std::weak_ptr<QXClient> weak = weak_from_this();
  dispatch::Queue::global().after(std::chrono::seconds(1), [weak] {
    auto self = weak.lock();
    if (auto core = self ? self->core() : nullptr)
      core->reconnect();
  });
}

ui::Application::BackgroundTaskIdentifier QXClient::backgroundTaskId() const {
  std::lock_guard lk(mu_);
  return _backgroundTaskId;
}

// ---- asynchronous forms ----

void QXClient::runAsync(std::function<std::optional<QXError>(QXClient&)> operation,
                        Success success, Failure failure) {
  // Every asynchronous form below goes through here. The callback runs right after the operation
  // on the same global-queue thread, so UI work in it must be moved to the main queue. If the
  // client is gone before the task starts, neither callback is called.
  std::weak_ptr<QXClient> weak = weak_from_this();
  dispatch::Queue::global().async([weak, operation = std::move(operation),
                                   success = std::move(success), failure = std::move(failure)] {
    auto self = weak.lock();
    if (!self)
      return;
    if (auto error = operation(*self)) {
      if (failure)
        failure(*error);
    } else if (success) {
      success();
    }
  });
}

void QXClient::asyncRegisterWithUsername(const std::string& username, const std::string& password,
                                         Success success, Failure failure) {
  // The copies made by [=] are needed because the operation runs after the caller's strings may
  // have ended.
  runAsync([=](QXClient& c) { return c.registerWithUsername(username, password); },
           std::move(success), std::move(failure));
}

void QXClient::asyncLoginWithUsername(const std::string& username, const std::string& password,
                                      Success success, Failure failure) {
  runAsync([=](QXClient& c) { return c.loginWithUsername(username, password); },
           std::move(success), std::move(failure));
}

void QXClient::asyncLogout(bool unbindDeviceToken, Success success, Failure failure) {
  runAsync([=](QXClient& c) { return c.logout(unbindDeviceToken); }, std::move(success),
           std::move(failure));
}

void QXClient::asyncBindDeviceToken(const std::string& deviceToken, Success success,
                                    Failure failure) {
  runAsync([=](QXClient& c) { return c.bindDeviceToken(deviceToken); }, std::move(success),
           std::move(failure));
}

void QXClient::asyncSetApnsNickname(const std::string& nickname, Success success,
                                    Failure failure) {
  runAsync([=](QXClient& c) { return c.setApnsNickname(nickname); }, std::move(success),
           std::move(failure));
}

void QXClient::asyncUploadLogToServer(Success success, Failure failure) {
  runAsync([](QXClient& c) { return c.uploadLogToServer(); }, std::move(success),
           std::move(failure));
}

void QXClient::asyncGetPushOptionsFromServer(
    std::function<void(std::shared_ptr<QXPushOptions>)> success, Failure failure) {
  // An operation can return only an error, so the options travel through this shared holder: the
  // operation fills it and the success callback reads it afterwards.
  auto options = std::make_shared<std::shared_ptr<QXPushOptions>>();
  runAsync(
      [options](QXClient& c) {
        std::optional<QXError> error;
        *options = c.getPushOptionsFromServerWithError(&error);
        return error;
      },
      success ? Success([options, success] { success(*options); }) : Success(),
      std::move(failure));
}

// ---- tests ----

void QXClient::resetForTesting() {
  shutdown();
  QXOptions::resetForTesting();
}

void QXClient::shutdown() {
  // The steady clock keeps the ten-second limit unaffected by changes to the wall clock.
  shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(10));
}

bool QXClient::shutdown(std::chrono::steady_clock::time_point until) {
  // The core's transfers (attachment downloads and uploads, REST calls) end
  // now: a call or queue still in one would hold the wait below to its limit.
  if (const auto live = core())
    live->endTransfers();
  // Taken before teardown, after which core() returns null and there would be nothing left to
  // watch. Being weak, it does not itself keep the core alive.
  const std::weak_ptr<quillon::QXChatClient> coreLeft = core();
  teardown();
  // The objects are released outside the lock: the chat manager's last
  // release stops the core's task queues, whose tasks may still ask this
  // client for its options.
  std::shared_ptr<void> options, pushOptions, groups, rooms, contacts, chat;
  {
    // With the slots empty, a later initializeSDKWithOptions starts afresh; a manager kept here
    // would still belong to the old core.
    std::lock_guard lk(mu_);
    options = std::move(_options);
    pushOptions = std::move(_pushOptions);
    groups = std::move(_groupManager);
    rooms = std::move(_roomManager);
    contacts = std::move(_contactManager);
    chat = std::move(_chatManager);
    _currentUsername.clear();
    _backgroundTaskId = ui::Application::kInvalidBackgroundTask;
  }
  // Reset explicitly rather than at the end of the scope: until then an object holding the core
  // would keep it from expiring, and the wait below would run to its limit.
  options.reset();
  pushOptions.reset();
  groups.reset();
  rooms.reset();
  contacts.reset();
  chat.reset();
  {
    std::lock_guard lk(_deviceTokenLock);
    _deviceTokenBinded = false;
  }
  if (auto delegates = connectListener_->delegates())
    delegates->removeAllDelegates();
  // A call still running on a worker thread (a send on the global queue)
  // keeps the core, and so its connection and threads, alive a moment longer:
  // it must be gone before the process's statics are destroyed, and before
  // the next test resets the servers, or it takes part in that
  // test's exchange (it was seen taking and acknowledging the new login's
  // messages). Such calls end quickly; the bound only keeps a stuck one from
  // hanging the suite or the app's end.
  while (!coreLeft.expired() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // false means the time ran out while something still held the core.
  return coreLeft.expired();
}
