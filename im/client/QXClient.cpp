#include "im/client/QXClient.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"

namespace {

bool validAppkey(const std::string& key) {
  auto hash = key.find('#');
  return hash != std::string::npos && hash > 0 && hash + 1 < key.size() &&
         key.find('#', hash + 1) == std::string::npos;
}

}  // namespace

std::shared_ptr<QXOptions> QXOptions::optionsWithAppkey(const std::string& appkey) {
  auto o = std::make_shared<QXOptions>();
  o->appkey_ = appkey;
  return o;
}

template <class D>
void QXMulticastDelegate<D>::add(const std::weak_ptr<D>& d, dispatch::Queue* queue) {
  auto strong = d.lock();
  if (!strong) return;
  std::lock_guard lock(mu_);
  for (auto& e : entries_) {
    if (e.delegate.lock() == strong) {
      e.queue = queue;
      return;
    }
  }
  entries_.push_back({d, queue});
}

template <class D>
void QXMulticastDelegate<D>::remove(const D* d) {
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const Entry& e) {
    auto s = e.delegate.lock();
    return !s || s.get() == d;
  });
}

template <class D>
size_t QXMulticastDelegate<D>::count() const {
  std::lock_guard lock(mu_);
  return std::count_if(entries_.begin(), entries_.end(),
                       [](const Entry& e) { return !e.delegate.expired(); });
}

template <class D>
template <class F>
void QXMulticastDelegate<D>::invoke(F call) const {
  std::vector<Entry> copy;
  {
    std::lock_guard lock(mu_);
    copy = entries_;
  }
  for (auto& e : copy) {
    dispatch::Queue& q = e.queue ? *e.queue : dispatch::Queue::main();
    q.async([weak = e.delegate, call] {
      if (auto d = weak.lock()) call(*d);
    });
  }
}

template <class D>
void QXMulticastDelegate<D>::clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
}

void QXGroupManager::addDelegate(const std::weak_ptr<QXGroupManagerDelegate>& delegate,
                                 dispatch::Queue* delegateQueue) {
  delegates_.add(delegate, delegateQueue);
}

void QXGroupManager::removeDelegate(const QXGroupManagerDelegate* delegate) {
  delegates_.remove(delegate);
}

void QXGroupManager::notifyLeavedGroup(const std::shared_ptr<QXGroup>& group, int64_t reason) {
  delegates_.invoke(
      [group, reason](QXGroupManagerDelegate& d) { d.didReceiveLeavedGroup(group, reason); });
}

QXClient& QXClient::sharedClient() {
  static QXClient* client = new QXClient();
  return *client;
}

std::optional<QXError> QXClient::initializeSDKWithOptions(
    const std::shared_ptr<QXOptions>& options) {
  record("initializeSDKWithOptions");
  if (!options || !validAppkey(options->appkey())) {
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
                           dispatch::Queue* delegateQueue) {
  record("addDelegate");
  delegates_.add(delegate, delegateQueue);
}

void QXClient::removeDelegate(const QXClientDelegate* delegate) {
  delegates_.remove(delegate);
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
  delegates_.invoke([](QXClientDelegate& d) { d.didLoginFromOtherDevice(); });
}

void QXClient::notifyRemovedFromServer() {
  delegates_.invoke([](QXClientDelegate& d) { d.didRemovedFromServer(); });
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
  delegates_.clear();
  groupManager_.reset();
}

// The two delegate lists this file serves; their members are defined here.
template class QXMulticastDelegate<QXGroupManagerDelegate>;
template class QXMulticastDelegate<QXClientDelegate>;
