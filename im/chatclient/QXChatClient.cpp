/*
 * Forwards calls on the client object to the implementation it owns, and carries out a few REST
 * operations on top of it. Login, logout and listener calls go straight through, while the state
 * queries read the session manager that the implementation wires up in its init. The push calls
 * build JSON parameters and send them through the implementation's user request, which needs a
 * logged-in session and repeats once after a 401. The device report builds its own request instead
 * and works without a login. These REST calls hand their outcome back in the caller's error
 * object.
 */
#include "im/chatclient/QXChatClient.h"

#include <rapidjson/document.h>

#include "im/chatclient/QXChatClientImpl.h"
#include "im/groups/QXChatroomManager.h"
#include "im/groups/QXContactManager.h"
#include "im/groups/QXGroupManager.h"
#include "im/runtime/QXHttpRequest.h"
#include "im/runtime/QXJsonReader.h"
#include "im/session/QXChatManager.h"
#include "im/runtime/QXConstants.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXAttributeValue.h"

namespace quillon {

namespace {

// The parsed body when it is a JSON object.
bool parseObject(const std::string& body, rapidjson::Document& doc) {
  // The parse must succeed before the type is asked for. Valid JSON whose root is an array or a
  // plain value is refused too, so callers can use FindMember on the document at once.
  return QXJsonReader::parse(doc, body) && doc.IsObject();
}

}  // namespace

QXChatClient::QXChatClient() : impl_(std::make_unique<QXChatClientImpl>()) {}

// Defined here because the header only forward-declares the implementation, and unique_ptr needs
// the complete type to delete it.
QXChatClient::~QXChatClient() = default;

// The constructor leaves the implementation without managers, and most methods here dereference
// them, so init runs before the client is handed out. Plain new is used because make_unique cannot
// reach a private constructor.
std::unique_ptr<QXChatClient> QXChatClient::create(const std::shared_ptr<QXChatConfigs>& configs) {
  std::unique_ptr<QXChatClient> client(new QXChatClient());
  client->impl_->init(configs);
  return client;
}

void QXChatClient::onNetworkChanged(int32_t type) { impl_->onNetworkChanged(type); }

std::shared_ptr<QXError> QXChatClient::createAccount(const std::string& userName,
                                                     const std::string& password) {
  return impl_->createAccount(userName, password);
}

// The name is trimmed and lowercased first, so " Bob " logs in as "bob". Repeating the login of
// the current user gives QX_NO_ERROR, and a different user gets USER_ALREADY_LOGIN.
std::shared_ptr<QXError> QXChatClient::login(const std::string& userName,
                                             const std::string& password) {
  return impl_->login(userName, password);
}

std::shared_ptr<QXError> QXChatClient::autoLogin(const std::string& userName,
                                                 const std::string& password) {
  return impl_->autoLogin(userName, password);
}

// Takes the lock that a login holds for its whole run, so a logout called meanwhile waits until
// that login returns.
void QXChatClient::logout() { impl_->logout(); }

// Takes no client lock, so it can cut short a login that is holding it.
void QXChatClient::endTransfers() { impl_->endTransfers(); }

QXConfigManager::LoginInfo QXChatClient::loginInfo() const {
  return impl_->configManager()->loginInfo();
}

void QXChatClient::addConnectionListener(QXConnectionListener* listener) {
  impl_->addConnectionListener(listener);
}

void QXChatClient::removeConnectionListener(QXConnectionListener* listener) {
  impl_->removeConnectionListener(listener);
}

std::shared_ptr<QXChatConfigs> QXChatClient::getChatConfigs() const {
  return impl_->getChatConfigs();
}

// The managers stay owned by the implementation: these raw pointers end with the client and must
// not be deleted.
QXChatManagerInterface* QXChatClient::getChatManager() const { return impl_->chatManager(); }
QXGroupManagerInterface* QXChatClient::getGroupManager() const { return impl_->groupManager(); }
QXChatroomManagerInterface* QXChatClient::getChatroomManager() const {
  return impl_->chatroomManager();
}
QXContactManagerInterface* QXChatClient::getContactManager() const {
  return impl_->contactManager();
}
std::shared_ptr<QXDatabase> QXChatClient::getDatabase() const { return impl_->database(); }

bool QXChatClient::isConnected() const {
  return impl_->sessionManager()->connectState() == QXSessionManager::CONNECTED;
}

bool QXChatClient::isLoggedIn() const {
  const auto& session = impl_->sessionManager();
  // The mark first: a forced logout clears it only once the state is
  // logged out, so a cleared mark is never read with the ended session's
  // state.
  return !session->forcedLogoutPending() && session->loginState() == QXSessionManager::LOGGED_IN;
}

void QXChatClient::reconnect() { impl_->sessionManager()->reconnect(); }

void QXChatClient::sendPing() { impl_->sessionManager()->sendPing(); }

std::shared_ptr<QXError> QXChatClient::getUserToken(std::string& token, bool refetch) {
  if (!isLoggedIn()) {
    token.clear();  // no token while logged out
    return std::make_shared<QXError>(QXError::USER_NOT_LOGIN);
  }
  return impl_->configManager()->getUserToken(token, refetch);
}

// ---- REST on the user's account ----

std::string QXChatClient::getPushConfigsFromServer(QXError& error) {
  return impl_->userResourceRequest("GET", QXHttpRequest::Parameters(), error);
}

std::string QXChatClient::updatePushConfigsToServer(QXError& error, const PushConfigs& configs) {
  // Nothing to change counts as success, decided before the login state is looked at.
  if (configs.empty()) {
    error.setErrorCode(QXError::QX_NO_ERROR);
    return std::string();
  }
  QXHttpRequest::Parameters parameters;
  // The lock covers just the copying into the local parameters. The blocking request comes after
  // it, so a slow server does not hold up other users of the map.
  configs.withLock([&] {
    for (const auto& [key, value] : configs.data()) parameters.data().emplace(key, jsonText(value));
  });
  return impl_->userResourceRequest("PUT", parameters, error);
}

void QXChatClient::bindDeviceToken(const std::string& deviceToken,
                                   const std::string& notifierName, QXError& error) {
  QXHttpRequest::Parameters parameters;
  parameters.set("device_token", QXHttpRequest::jsonQuote(deviceToken));
  parameters.set("notifier_name", QXHttpRequest::jsonQuote(notifierName));
  const std::string body = impl_->userResourceRequest("PUT", parameters, error);
  // The request has already put its failure code in the error, which the verdict below would
  // overwrite.
  if (error.code != QXError::QX_NO_ERROR) return;
  // The answer must list the user's entity; a bound token must be in it.
  rapidjson::Document doc;
  // A 2xx status alone is not enough. An empty entities array leaves this false, as does a first
  // entity without a string device_token when a token was sent. With an empty token, any first
  // entity will do. The Empty() test has to precede the [0] access, which is invalid on an empty
  // array.
  bool bound = false;
  if (parseObject(body, doc)) {
    const auto entities = doc.FindMember(kKeyEntities);
    if (entities != doc.MemberEnd() && entities->value.IsArray() && !entities->value.Empty()) {
      const rapidjson::Value& first = entities->value[0];
      bound = deviceToken.empty() ||
              (first.IsObject() && first.HasMember("device_token") &&
               first["device_token"].IsString());
    }
  }
  error.setErrorCode(bound ? QXError::QX_NO_ERROR : QXError::PUSH_UPDATECONFIGS_FAILED);
}

void QXChatClient::updateDeviceInfo(const std::string& osVersion, const std::string& model,
                                    const std::string& sdkVersion, const std::string& deviceUuid,
                                    const std::string& deviceToken, QXError& error) {
  // Success is set up front, so the early returns below (nothing to send, a 2xx answer, a known
  // device) need not touch the error again.
  error.setErrorCode(QXError::QX_NO_ERROR);
  QXHttpRequest::Parameters parameters;
  // Empty values are left out of the request instead of being sent as empty strings. If all are
  // empty, no request is made.
  const auto put = [&](const char* key, const std::string& value) {
    if (!value.empty()) parameters.set(key, QXHttpRequest::jsonQuote(value));
  };
  put("os_version", osVersion);
  put("model", model);
  put("sdk_version", sdkVersion);
  put("device_uuid", deviceUuid);
  put("token", deviceToken);
  put("name", deviceToken);
  if (parameters.empty()) return;

  const std::string url = impl_->configManager()->restBaseUrl(true, false) + "/devices";
  QXVector<std::string> headers;
  headers.push_back("Accept:application/json");
  QXHttpRequest request(url, headers, parameters, QXChatClientImpl::kRestTimeoutSeconds);
  // Ties the request to the shared transfer scope, so endTransfers() can end it before its time
  // limit.
  request.setScope(impl_->configManager()->transferScope());
  std::string body;
  const int status = request.performWithMethod(body, "POST");
  if (status >= 200 && status <= 299) return;
  // A device the server knows already counts as reported.
  rapidjson::Document doc;
  if (parseObject(body, doc)) {
    const auto e = doc.FindMember(kKeyError);
    if (e != doc.MemberEnd() && e->value.IsString() &&
        std::string(e->value.GetString()) == "duplicate_unique_property_exists")
      return;
  }
  // A 504 is told apart as an unreachable server. Other failures, a 401 included, become
  // PUSH_UPDATECONFIGS_FAILED, and none is retried here.
  error.setErrorCode(status == 504 ? QXError::SERVER_NOT_REACHABLE
                                   : QXError::PUSH_UPDATECONFIGS_FAILED);
}

}  // namespace quillon
