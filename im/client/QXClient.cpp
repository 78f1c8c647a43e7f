#include "im/client/QXClient.h"

#include "im/client/QXStringUtil.h"
#include "im/runtime/QXError.h"

QXClient& QXClient::sharedClient() {
  static QXClient* client = new QXClient();
  return *client;
}

std::optional<QXError> QXClient::initializeSDKWithOptions(
    const std::shared_ptr<QXOptions>& options) {
  record("initializeSDKWithOptions");
  if (!options || !QXStringUtil::isAppkey(options->appkey())) {
    return QXError{1, "Invalid appkey"};
  }
  std::lock_guard lock(mu_);
  options_ = options;
  return std::nullopt;
}

std::shared_ptr<QXOptions> QXClient::options() const {
  std::lock_guard lock(mu_);
  return options_;
}

void QXClient::addDelegate(const std::weak_ptr<QXClientDelegate>& delegate,
                           std::shared_ptr<dispatch::Queue> delegateQueue) {
  record("addDelegate");
  connectionListener_->addDelegate(delegate, std::move(delegateQueue));
}

void QXClient::removeDelegate(const QXClientDelegate* delegate) {
  connectionListener_->removeDelegate(delegate);
}

uint64_t QXClient::delegateCount() const {
  auto delegates = connectionListener_->delegates();
  return delegates ? delegates->count() : 0;
}

std::optional<QXError> QXClient::bindDeviceToken(const std::string& deviceToken) {
  record("bindDeviceToken");
  if (deviceToken.empty()) return QXError{2, "Empty device token"};
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned char c : deviceToken) {
    text += hex[c >> 4];
    text += hex[c & 15];
  }
  std::lock_guard lock(mu_);
  deviceToken_ = text;
  return std::nullopt;
}

std::string QXClient::deviceToken() const {
  std::lock_guard lock(mu_);
  return deviceToken_;
}

void QXClient::applicationDidEnterBackground(ui::Application&) {
  record("applicationDidEnterBackground");
}

void QXClient::applicationWillEnterForeground(ui::Application&) {
  record("applicationWillEnterForeground");
}

void QXClient::notifyLoginFromOtherDevice() {
  connectionListener_->onDisconnect(
      std::make_shared<quillon::QXError>(quillon::QXError::USER_LOGIN_ANOTHER_DEVICE));
}

void QXClient::notifyRemovedFromServer() {
  connectionListener_->onDisconnect(
      std::make_shared<quillon::QXError>(quillon::QXError::USER_REMOVED));
}

std::vector<std::string> QXClient::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void QXClient::record(std::string call) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(call));
}

void QXClient::resetForTesting() {
  {
    std::lock_guard lock(mu_);
    options_.reset();
    deviceToken_.clear();
    calls_.clear();
  }
  if (auto delegates = connectionListener_->delegates())
    delegates->removeAllDelegates();
  groupManager_.reset();
}
