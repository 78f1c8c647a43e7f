/*
 * Keeps the client's settings in memory, persists the auto-login switch and the login, and hands
 * the settings on to the core's configs. Values reach the core in two ways: applyTo() copies them
 * in one go, and after setClientConfigs() the live setters write through to the configs object as
 * well. mu_ guards the option fields, workPathMu_ the work folder alone, and gProcessOptionsMu the
 * shared object; the last is taken before mu_. The static login functions take none of these
 * locks, which lets the constructor and setIsAutoLogin() call them.
 */
#include "im/client/QXOptions.h"

#include "im/runtime/QXLog.h"
#include "im/session/QXChatConfigs.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"

namespace {

// Held while the shared object is built, so two first calls cannot both run the constructor and
// its migrations.
std::mutex gProcessOptionsMu;
// Holds one reference among several: callers that kept the pointer still have a working object
// after resetForTesting().
std::shared_ptr<QXOptions> gProcessOptions;

// A password stored by an older install in user defaults goes to the
// keychain (unless one is there already) and leaves the defaults.
void moveLegacyPassword() {
  auto defaults = ns::UserDefaults::standard();
  // Nil is the normal case once the move is done, and returning on it saves the keychain read
  // below.
  const ns::Value legacy = defaults->objectForKey(kQXPasswordKey);
  if (legacy.isNil())
    return;
  // A password already in the keychain wins over the old one. storeLogin() writes the user name
  // too, so the stored name is read and passed back in to keep it.
  if (legacy.isString() && !legacy.string().empty() && QXOptions::storedPassword().empty())
    QXOptions::storeLogin(defaults->stringForKey(kQXUsernameKey).value_or(""), legacy.string());
  // Reached for a value of any type, also one that was not moved (not a string, empty, or
  // outranked by the keychain), so the next start stops at the nil check.
  defaults->removeObjectForKey(kQXPasswordKey);
  defaults->synchronize();
}

}  // namespace

// The empty-key test comes first, so an empty key gives nullptr even when the object exists. After
// a first call with "a#1", a call with "b#2" returns the object whose key is still "a#1".
std::shared_ptr<QXOptions> QXOptions::optionsWithAppkey(const std::string& appkey) {
  if (appkey.empty())
    return nullptr;
  std::lock_guard lk(gProcessOptionsMu);
  if (!gProcessOptions) {
    // Built in a local and published only once it has its key, so an exception on the way leaves
    // gProcessOptions null and the next call tries again.
    auto options = std::make_shared<QXOptions>();
    options->setupAppkey(appkey);
    gProcessOptions = std::move(options);
  }
  return gProcessOptions;
}

void QXOptions::resetForTesting() {
  std::lock_guard lk(gProcessOptionsMu);
  gProcessOptions.reset();
}

// The order matters: both migration steps run before the auto-login switch is read, so a value
// they store is the one picked up here. When nothing is stored, isAutoLogin_ keeps its initial
// true.
QXOptions::QXOptions() : serverListUrl_(quillon::QXChatPrivateConfigs::kDefaultServerListUrl) {
  configMigrationTo3();
  moveLegacyPassword();
  const ns::Value stored = ns::UserDefaults::standard()->objectForKey(kQXAutoLoginKey);
  if (!stored.isNil())
    isAutoLogin_ = stored.boolValue();
}

void QXOptions::setupAppkey(const std::string& appkey) {
  std::lock_guard lk(mu_);
  appkey_ = appkey;
}

std::string QXOptions::appkey() const {
  std::lock_guard lk(mu_);
  return appkey_;
}

template <class F>
void QXOptions::setLive(bool& field, bool on, F member) {
  // Field and configs change under one lock; otherwise two threads setting true and false could
  // leave the field with one value and the running core with the other.
  std::lock_guard lk(mu_);
  field = on;
  if (clientConfigs_)
    ((*clientConfigs_).*member).store(on);
}

// Getters of the plain flags, and getter and live setter of the flags the
// configs take over under the same name.
#define QX_BOOL_OPTION(getter, field) \
  bool QXOptions::getter() const {    \
    std::lock_guard lk(mu_);          \
    return field;                     \
  }
// The field and the configs member are separate arguments because their names can differ:
// sortByServerTime_ feeds sortMessageByServerTime.
#define QX_LIVE_OPTION(getter, setter, field, configsField)    \
  QX_BOOL_OPTION(getter, field)                                \
  void QXOptions::setter(bool on) {                          \
    setLive(field, on, &quillon::QXChatConfigs::configsField); \
  }

QX_LIVE_OPTION(enableConsoleLog, setEnableConsoleLog, enableConsoleLog_, enableConsoleLog)
QX_LIVE_OPTION(usingHttps, setUsingHttps, usingHttps_, usingHttps)
QX_LIVE_OPTION(isDeleteMessagesWhenExitGroup, setIsDeleteMessagesWhenExitGroup,
               isDeleteMessagesWhenExitGroup_, isDeleteMessagesWhenExitGroup)
QX_LIVE_OPTION(isDeleteMessagesWhenExitChatRoom, setIsDeleteMessagesWhenExitChatRoom,
               isDeleteMessagesWhenExitChatRoom_, isDeleteMessagesWhenExitChatRoom)
QX_LIVE_OPTION(isChatroomOwnerLeaveAllowed, setIsChatroomOwnerLeaveAllowed,
               isChatroomOwnerLeaveAllowed_, isChatroomOwnerLeaveAllowed)
QX_LIVE_OPTION(isAutoAcceptGroupInvitation, setIsAutoAcceptGroupInvitation,
               isAutoAcceptGroupInvitation_, isAutoAcceptGroupInvitation)
QX_LIVE_OPTION(isAutoAcceptFriendInvitation, setIsAutoAcceptFriendInvitation,
               isAutoAcceptFriendInvitation_, isAutoAcceptFriendInvitation)
QX_LIVE_OPTION(enableDeliveryAck, setEnableDeliveryAck, enableDeliveryAck_, enableDeliveryAck)
QX_LIVE_OPTION(sortMessageByServerTime, setSortMessageByServerTime, sortByServerTime_,
               sortMessageByServerTime)
QX_BOOL_OPTION(isSandboxMode, isSandboxMode_)
QX_BOOL_OPTION(enableDnsConfig, enableDnsConfig_)
#undef QX_LIVE_OPTION
#undef QX_BOOL_OPTION

void QXOptions::setIsSandboxMode(bool on) {
  // Only the field changes. A core that is already running does not see it; the value travels with
  // the next applyTo().
  std::lock_guard lk(mu_);
  isSandboxMode_ = on;
}

void QXOptions::setEnableDnsConfig(bool on) {
  std::lock_guard lk(mu_);
  enableDnsConfig_ = on;
}

int32_t QXOptions::logLevel() const {
  std::lock_guard lk(mu_);
  return logLevel_;
}

void QXOptions::setLogLevel(int32_t level) {
  std::lock_guard lk(mu_);
  logLevel_ = level;
  // The logger is one object for the process, not part of the configs. Until configs are set the
  // level waits in logLevel_, and applyTo() passes it on.
  if (clientConfigs_)
    quillon::QXLog::getInstance().setLogLevel(level);
}

bool QXOptions::isAutoLogin() const {
  std::lock_guard lk(mu_);
  return isAutoLogin_;
}

// Turning the switch on stores no login; it only records the choice for the next start. mu_ is
// held throughout, so nothing called here may lock it again; std::mutex is not recursive.
void QXOptions::setIsAutoLogin(bool on) {
  std::lock_guard lk(mu_);
  isAutoLogin_ = on;
  auto defaults = ns::UserDefaults::standard();
  defaults->setBool(on, kQXAutoLoginKey);
  if (!on)
    removeStoredLogin();
  defaults->synchronize();
}

std::string QXOptions::apnsCertName() const {
  std::lock_guard lk(mu_);
  return apnsCertName_;
}

void QXOptions::setApnsCertName(const std::string& name) {
  std::lock_guard lk(mu_);
  apnsCertName_ = name;
}

int32_t QXOptions::chatPort() const {
  std::lock_guard lk(mu_);
  return chatPort_;
}

void QXOptions::setChatPort(int32_t port) {
  std::lock_guard lk(mu_);
  chatPort_ = port;
}

std::string QXOptions::chatServer() const {
  std::lock_guard lk(mu_);
  return chatServer_;
}

void QXOptions::setChatServer(const std::string& host) {
  std::lock_guard lk(mu_);
  chatServer_ = host;
}

std::string QXOptions::restServer() const {
  std::lock_guard lk(mu_);
  return restServer_;
}

void QXOptions::setRestServer(const std::string& host) {
  std::lock_guard lk(mu_);
  restServer_ = host;
}

std::string QXOptions::serverListUrl() const {
  std::lock_guard lk(mu_);
  return serverListUrl_;
}

void QXOptions::setServerListUrl(const std::string& url) {
  std::lock_guard lk(mu_);
  serverListUrl_ = url;
}

// Each call creates the folder and sets the attribute again; workPath() avoids the repetition by
// keeping the result.
std::string QXOptions::defaultWorkPath() {
  std::string path = ns::AppHome::documents() + "/" + kQXWorkFolderName;
  // Failures leave the path as it is: the folder is made again by the next
  // writer that needs it.
  ns::FileManager::createDirectory(path, true);
  ns::FileManager::setExtendedAttribute(path, kQXBackupExclusionAttribute, ns::Data(1, '\x01'));
  return path;
}

std::string QXOptions::workPath() const {
  // A mutex of its own, since the first read touches the disk and would otherwise hold up every
  // option getter.
  std::lock_guard lk(workPathMu_);
  if (workPath_.empty())
    workPath_ = defaultWorkPath();
  return workPath_;
}

// The folder given here is not created. An empty path undoes the setting: the next workPath()
// falls back to the default folder.
void QXOptions::setWorkPath(const std::string& path) {
  std::lock_guard lk(workPathMu_);
  workPath_ = path;
}

std::shared_ptr<quillon::QXChatConfigs> QXOptions::clientConfigs() const {
  std::lock_guard lk(mu_);
  return clientConfigs_;
}

// Only keeps the pointer, so later live setters have a target. Values set earlier are not copied;
// that is the job of applyTo(). A null pointer turns the live setters back into plain ones.
void QXOptions::setClientConfigs(std::shared_ptr<quillon::QXChatConfigs> configs) {
  std::lock_guard lk(mu_);
  clientConfigs_ = std::move(configs);
}

// One lock spans the whole copy, so a setter on another thread falls entirely before or after it.
// configs.privateConfigs must not be null.
void QXOptions::applyTo(quillon::QXChatConfigs& configs) const {
  std::lock_guard lk(mu_);
  configs.enableConsoleLog = enableConsoleLog_;
  configs.usingHttps = usingHttps_;
  configs.isSandboxMode = isSandboxMode_;
  configs.isDeleteMessagesWhenExitGroup = isDeleteMessagesWhenExitGroup_;
  configs.isDeleteMessagesWhenExitChatRoom = isDeleteMessagesWhenExitChatRoom_;
  configs.isChatroomOwnerLeaveAllowed = isChatroomOwnerLeaveAllowed_;
  configs.isAutoAcceptGroupInvitation = isAutoAcceptGroupInvitation_;
  configs.isAutoAcceptFriendInvitation = isAutoAcceptFriendInvitation_;
  configs.enableDeliveryAck = enableDeliveryAck_;
  configs.sortMessageByServerTime = sortByServerTime_;
  quillon::QXLog::getInstance().setLogLevel(logLevel_);
  auto& priv = *configs.privateConfigs;
  priv.serverListUrl = serverListUrl_;
  // With the flag true nothing is written here, and the configs keep the switch, port and hosts
  // they came with. With it false and no server set, the core gets port -1 and empty hosts.
  if (!enableDnsConfig_) {
    priv.enableDnsConfig = 0;
    priv.chatPort = chatPort_;
    priv.chatServer = chatServer_;
    priv.restServer = restServer_;
  }
}

std::string QXOptions::storedUsername() {
  return ns::UserDefaults::standard()->stringForKey(kQXUsernameKey).value_or("");
}

std::string QXOptions::storedPassword() {
  ns::Data data;
  // Any failure reads as "no password", not just a missing item, so callers cannot tell the two
  // apart.
  if (ns::Keychain::copyPasswordData(kQXPasswordKeychainService, kQXPasswordKeychainAccount,
                                     &data) != ns::Keychain::kSuccess)
    return {};
  return data;
}

void QXOptions::storeLogin(const std::string& username, const std::string& password) {
  auto defaults = ns::UserDefaults::standard();
  defaults->setString(username, kQXUsernameKey);
  defaults->synchronize();
  // The keychain refuses to add a second item for the same service and account, so the old one has
  // to go before the new password is added.
  ns::Keychain::deleteGenericPassword(kQXPasswordKeychainService, kQXPasswordKeychainAccount);
  ns::Keychain::addGenericPassword(kQXPasswordKeychainService, kQXPasswordKeychainAccount,
                                   ns::Data(password));
}

void QXOptions::removeStoredLogin() {
  auto defaults = ns::UserDefaults::standard();
  defaults->removeObjectForKey(kQXUsernameKey);
  // The old defaults entry goes as well; left in place, moveLegacyPassword() would bring the
  // password back into the keychain at the next start.
  defaults->removeObjectForKey(kQXPasswordKey);
  defaults->synchronize();
  ns::Keychain::deleteGenericPassword(kQXPasswordKeychainService, kQXPasswordKeychainAccount);
}
