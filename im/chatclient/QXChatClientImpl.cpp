#include "im/chatclient/QXChatClientImpl.h"

#include <rapidjson/document.h>

#include <utility>

#include "im/groups/QXChatroomManager.h"
#include "im/groups/QXContactManager.h"
#include "im/groups/QXGroupManager.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXTimingCollector.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXConfigManager.h"
#include "im/runtime/QXConstants.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXDatabase.h"

namespace quillon {

namespace {


int32_t restFailureCode(int status) {
  switch (status) {
    case 401:
      return QXError::USER_AUTHENTICATION_FAILED;
    case 404:
      return QXError::USER_NOT_FOUND;
    case 504:
      return QXError::SERVER_NOT_REACHABLE;
    default:
      return QXError::PUSH_UPDATECONFIGS_FAILED;
  }
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

QXChatClientImpl::QXChatClientImpl() = default;

void QXChatClientImpl::init(const std::shared_ptr<QXChatConfigs>& configs) {
  pathUtil_ = std::make_shared<QXPathUtil>(configs->workPath, configs->logPath, configs->dataPath);
  QXLog& log = QXLog::getInstance();
  log.enableConsoleLog = configs->enableConsoleLog.load();
  log.setLogPath(pathUtil_->logPath());
  debugLog() << "QXChatClientImpl::init()";

  database_ = std::make_shared<QXDatabase>(pathUtil_);
  configManager_ = std::make_shared<QXConfigManager>(database_, pathUtil_);
  configManager_->init(configs);
  database_->setConfigManager(configManager_);

  sessionManager_ = std::make_shared<QXSessionManager>(configManager_);

  chatManager_ = std::make_unique<QXChatManager>(configManager_, sessionManager_, database_);
  sessionManager_->addConnectionListener(chatManager_.get());

  groupManager_ = std::make_unique<QXGroupManager>(configManager_, sessionManager_, database_,
                                                   chatManager_.get());
  sessionManager_->addConnectionListener(groupManager_.get());
  groupManager_->addListener(chatManager_.get());
  chatManager_->setGroupManager(groupManager_.get());

  chatroomManager_ = std::make_unique<QXChatroomManager>(configManager_, sessionManager_,
                                                         database_, chatManager_.get());
  QXChatManager* chat = chatManager_.get();
  chatroomManager_->setJoinedChatroomsCallback(
      [chat](const QXChatroomManager::ChatroomList& list) { chat->onUpdateJoinedChatrooms(list); });
  sessionManager_->addConnectionListener(chatroomManager_.get());

  contactManager_ = std::make_unique<QXContactManager>(
      sessionManager_->chatClient(), configManager_, database_, chat, sessionManager_.get());

  // A session the server or a refused token ends gets the whole logout, so
  // nothing of the old user (sends, groups, chatrooms, the open database)
  // carries into the next login. It runs on the callback thread, unless a
  // login came first and ran it (both claim it under the client's lock).
  sessionManager_->setForcedLogoutHook([this] {
    std::lock_guard<std::recursive_mutex> lk(mutex_);
    if (sessionManager_->forcedLogoutPending())
      logout();
  });
}

void QXChatClientImpl::endTransfers() {
  if (!sessionManager_) return;
  configManager_->transferScope()->cancel();
  sessionManager_->endWaits();
}

QXChatClientImpl::~QXChatClientImpl() {
  infoLog() << "QXChatClientImpl destructor";
  if (!sessionManager_) {
    endLog();
    return;
  }
  // The queues released below wait for their running tasks: none of them
  // waits for a transfer's time limit.
  configManager_->transferScope()->cancel();
  database_->setConfigManager(nullptr);
  sessionManager_->setForcedLogoutHook(nullptr);
  // Nothing queued runs from here on: no receive step hands a page to the
  // chat manager, and no callback (stored page, send result, group event)
  // reaches a manager destroyed below.
  sessionManager_->clearTaskQueues();
  sessionManager_->removeConnectionListener(chatroomManager_.get());
  sessionManager_->removeConnectionListener(groupManager_.get());
  sessionManager_->removeConnectionListener(chatManager_.get());
  groupManager_->removeListener(chatManager_.get());
  chatroomManager_->setJoinedChatroomsCallback([](const QXChatroomManager::ChatroomList&) {});
  contactManager_.reset();
  chatroomManager_.reset();
  groupManager_.reset();
  chatManager_.reset();
  sessionManager_.reset();
  configManager_.reset();
  database_.reset();
  endLog();
}

void QXChatClientImpl::endLog() {
  // The log's folder is the client's, which its owner may remove once the
  // client has gone: the lines logged so far are written, and the log file
  // ends, so that no later line makes it anew in a folder being removed.
  if (!pathUtil_)
    return;
  QXLog& log = QXLog::getInstance();
  if (log.getLogPath() != pathUtil_->logPath())
    return;
  log.flush();
  log.setLogPath("");
}

// ---- login and logout ----

std::shared_ptr<QXError> QXChatClientImpl::checkLogin(const std::string& userName,
                                                      const std::string& password) {
  if (!isValidAppKey(configManager_->appKey()))
    return std::make_shared<QXError>(QXError::INVALID_APP_KEY);
  if (!isValidUsername(userName)) return std::make_shared<QXError>(QXError::INVALID_USER_NAME);
  if (password.empty()) return std::make_shared<QXError>(QXError::INVALID_PASSWORD);
  if (sessionManager_->loginState() != QXSessionManager::LOGGED_OUT) {
    // Whoever is logged in (or logging in) stays, with everything opened
    // for them: the same user is told yes, another user no.
    if (configManager_->loginUserName() == userName) {
      infoLog() << "login: the same user is logged in already";
      return std::make_shared<QXError>(QXError::QX_NO_ERROR);
    }
    infoLog() << "login: another user is logged in";
    return std::make_shared<QXError>(QXError::USER_ALREADY_LOGIN);
  }
  return nullptr;
}

std::shared_ptr<QXError> QXChatClientImpl::runLogin(const std::string& userName,
                                                    const std::string& password,
                                                    bool isAutoLogin) {
  std::lock_guard<std::recursive_mutex> lk(mutex_);
  const int64_t startMicros = currentTimeMicros();
  const int64_t startMillis = currentTimeMillis();
  const std::string name = trimString(toLowerString(userName));
  // A session the server ended, whose logout still waits behind the
  // listeners, ends here: this login starts clean and stays.
  if (sessionManager_->forcedLogoutPending())
    logout();
  if (auto refused = checkLogin(name, password)) return refused;

  configManager_->onLogin();
  sessionManager_->onLogin();
  const bool wasOpen = database_->isOpen() && database_->openUser() == name;
  database_->open(name);
  // No send of this process is under way yet: a row still on its way was cut
  // off by the end of an earlier process.
  if (!wasOpen) database_->failUnfinishedSends();
  // What a crash or a kill left of the user's downloads goes.
  chatManager_->removeDownloadLeftovers();
  auto result = isAutoLogin ? sessionManager_->autoLogin(name, password)
                            : sessionManager_->login(name, password, false);
  if (!result || result->code != QXError::QX_NO_ERROR) {
    if (!wasOpen) database_->close();
    return result ? result : std::make_shared<QXError>(QXError::GENERAL_ERROR);
  }
  chatManager_->onLogin();
  groupManager_->onLogin();
  chatroomManager_->onLogin();
  contactManager_->onLogin();
  if (!isAutoLogin) {
    logChatLoginTime(startMicros, currentTimeMicros());
    sessionManager_->setPresence(currentTimeMillis() - startMillis);
  }
  return result;
}

std::shared_ptr<QXError> QXChatClientImpl::login(const std::string& userName,
                                                 const std::string& password) {
  return runLogin(userName, password, false);
}

std::shared_ptr<QXError> QXChatClientImpl::autoLogin(const std::string& userName,
                                                     const std::string& password) {
  return runLogin(userName, password, true);
}

void QXChatClientImpl::logout() {
  std::lock_guard<std::recursive_mutex> lk(mutex_);
  sessionManager_->logout();
  configManager_->onDestroy();
  sessionManager_->onDestroy();
  chatManager_->onDestroy();
  groupManager_->onDestroy();
  chatroomManager_->onDestroy();
  contactManager_->onDestroy();
  database_->close();
}

// ---- forwarders ----

void QXChatClientImpl::addConnectionListener(QXConnectionListener* listener) {
  sessionManager_->addConnectionListener(listener);
}

void QXChatClientImpl::removeConnectionListener(QXConnectionListener* listener) {
  sessionManager_->removeConnectionListener(listener);
}

std::shared_ptr<QXError> QXChatClientImpl::createAccount(const std::string& userName,
                                                         const std::string& password) {
  return sessionManager_->createAccount(userName, password);
}

std::shared_ptr<QXChatConfigs> QXChatClientImpl::getChatConfigs() const {
  return configManager_->getChatConfigs();
}

void QXChatClientImpl::onNetworkChanged(int32_t type) { sessionManager_->onNetworkChanged(type); }

// ---- REST on the user's account ----

std::string QXChatClientImpl::userResourceRequest(const std::string& method,
                                                  const QXHttpRequest::Parameters& parameters,
                                                  QXError& error) {
  if (sessionManager_->loginState() != QXSessionManager::LOGGED_IN) {
    error.setErrorCode(QXError::USER_NOT_LOGIN);
    return std::string();
  }
  const std::string url =
      configManager_->restBaseUrl(true, false) + "/users/" + urlEncode(configManager_->loginUserName());
  std::string body;
  auto authorization = configManager_->authorization();
  for (int attempt = 0; attempt < 2; ++attempt) {
    QXVector<std::string> headers;
    headers.push_back("Accept:application/json");
    headers.push_back("Authorization:" + authorization.headerValue);
    headers.push_back("Content-Type:application/json");
    QXHttpRequest request(url, headers, parameters, kRestTimeoutSeconds);
    request.setScope(configManager_->transferScope());
    body.clear();
    const int status = request.performWithMethod(body, method);
    if (isSuccess(status)) {
      error.setErrorCode(QXError::QX_NO_ERROR);
      return body;
    }
    if (status == 401 && attempt == 0) {
      authorization = configManager_->authorizationAfterRefusal(authorization);
      continue;
    }
    infoLog() << "user request " << method << " return code: " << status;
    error.setErrorCode(restFailureCode(status));
    return body;
  }
  return body;
}

}  // namespace quillon
