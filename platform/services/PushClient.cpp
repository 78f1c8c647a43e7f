/*
 * Stores the app's calls for later reading and plays the service's side of tag/alias requests.
 * setTags either parks a request in pending_, until answerTagsAlias takes it out, or picks a code
 * at once; both ways end in deliver, which queues the answer on the main queue. Only a queued
 * answer with code 0 makes new tags and alias current. mu_ guards the state and is released before
 * logging, queueing or running a callback.
 */
#include "platform/services/PushClient.h"

#include "platform/dispatch/Queue.h"

namespace svc {

namespace {

// nullopt becomes a nil value and an empty set an empty array, so "no tags" and "an empty list of
// tags" stay apart.
ns::Value tagsValue(const PushClient::Tags& tags) {
  if (!tags)
    return ns::Value();
  ns::Value::Array items;
  for (const auto& t : *tags)
    items.emplace_back(t);
  return ns::Value::array(std::move(items));
}

}  // namespace

PushClient& PushClient::shared() {
  static PushClient& client = *new PushClient();  // process-wide: never destroyed
  return client;
}

void PushClient::registerForRemoteNotificationTypes(uint32_t types, const ns::Value& categories) {
  {
    std::lock_guard<std::mutex> l(mu_);
    types_ = types;
  }
  log_.record("registerForRemoteNotificationTypes",
              ns::Value::dictUntilNil({{"types", types}, {"categories", categories}}));
}

void PushClient::setupWithOption(const ns::Value& launchOptions,
                                 const std::string& appKey,
                                 const std::string& channel,
                                 bool apsForProduction,
                                 const std::optional<std::string>& advertisingIdentifier) {
  {
    std::lock_guard<std::mutex> l(mu_);
    setUp_ = true;
    launchOptions_ = launchOptions;
    appKey_ = appKey;
    channel_ = channel;
    production_ = apsForProduction;
    advertisingId_ = advertisingIdentifier;
  }
  ns::Value args = ns::Value::dict({{"appKey", appKey},
                                    {"channel", channel},
                                    {"apsForProduction", apsForProduction},
                                    {"launchOptions", launchOptions}});
  // The key is added only when there is an identifier, so the log entry lacks it instead of
  // holding a nil.
  if (advertisingIdentifier)
    args.set("advertisingIdentifier", *advertisingIdentifier);
  log_.record("setup", std::move(args), {"appKey"});
}

void PushClient::registerDeviceToken(const ns::Data& deviceToken) {
  {
    std::lock_guard<std::mutex> l(mu_);
    token_ = deviceToken;
  }
  log_.record("registerDeviceToken", ns::Value::dict({{"token", ns::Value::data(deviceToken)}}),
              {"token"});
}

void PushClient::handleRemoteNotification(const ns::Value& payload) {
  {
    std::lock_guard<std::mutex> l(mu_);
    // Payloads are appended with no check for repeats and stay until reset().
    received_.push_back(payload);
  }
  log_.record("handleRemoteNotification", ns::Value::dict({{"payload", payload}}));
}

bool PushClient::setBadge(int64_t value) {
  {
    std::lock_guard<std::mutex> l(mu_);
    badge_ = value;
  }
  log_.record("setBadge", ns::Value::dict({{"value", value}}));
  return true;
}

void PushClient::setTags(const Tags& tags, const std::string& alias, TagsAliasCallback callback) {
  log_.record("setTags", ns::Value::dictUntilNil({{"alias", alias}, {"tags", tagsValue(tags)}}));
  Pending p{tags, alias, std::move(callback)};
  int64_t code;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Checked before the script, so a held request uses up no scripted code; answerTagsAlias()
    // supplies its code.
    if (hold_) {
      pending_.push_back(std::move(p));
      return;
    }
    // With the codes {6002} scripted and a default of 0, the first request gets 6002 and the
    // second 0.
    if (!scripted_.empty()) {
      code = scripted_.front();
      scripted_.pop_front();
    } else {
      code = defaultCode_;
    }
  }
  deliver(std::move(p), code);
}

void PushClient::deliver(Pending p, int64_t code) {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Taken when the answer is queued and compared when it runs. An answer queued at generation 0
    // finds 1 after a reset() and is dropped: it changes no tags and its callback is not called.
    generation = generation_;
  }
  // The service answers later, never inside setTags.
  dispatch::onMain([this, p = std::move(p), code, generation]() {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (generation != generation_)
        return;
      // Stored before the callback runs, so that the callback reads the new values from
      // currentTags() and currentAlias(). Another code leaves the last successful pair in place.
      if (code == 0) {
        tags_ = p.tags;
        alias_ = p.alias;
      }
    }
    // Called with mu_ free: a callback that calls setTags() or a getter would otherwise lock the
    // same non-recursive mutex again.
    if (p.callback)
      p.callback(code, p.tags, p.alias);
  });
}

uint32_t PushClient::registeredTypes() const {
  std::lock_guard<std::mutex> l(mu_);
  return types_;
}

bool PushClient::isSetUp() const {
  std::lock_guard<std::mutex> l(mu_);
  return setUp_;
}

std::string PushClient::appKey() const {
  std::lock_guard<std::mutex> l(mu_);
  return appKey_;
}

std::string PushClient::channel() const {
  std::lock_guard<std::mutex> l(mu_);
  return channel_;
}

bool PushClient::isProduction() const {
  std::lock_guard<std::mutex> l(mu_);
  return production_;
}

std::optional<std::string> PushClient::advertisingIdentifier() const {
  std::lock_guard<std::mutex> l(mu_);
  return advertisingId_;
}

ns::Value PushClient::launchOptions() const {
  std::lock_guard<std::mutex> l(mu_);
  return launchOptions_;
}

ns::Data PushClient::deviceToken() const {
  std::lock_guard<std::mutex> l(mu_);
  return token_;
}

std::vector<ns::Value> PushClient::receivedNotifications() const {
  std::lock_guard<std::mutex> l(mu_);
  return received_;
}

int64_t PushClient::badge() const {
  std::lock_guard<std::mutex> l(mu_);
  return badge_;
}

PushClient::Tags PushClient::currentTags() const {
  std::lock_guard<std::mutex> l(mu_);
  return tags_;
}

std::string PushClient::currentAlias() const {
  std::lock_guard<std::mutex> l(mu_);
  return alias_;
}

void PushClient::scriptTagsAliasResults(std::vector<int64_t> codes) {
  std::lock_guard<std::mutex> l(mu_);
  // Replaces the codes left from an earlier script rather than adding to them.
  scripted_.assign(codes.begin(), codes.end());
}

void PushClient::setDefaultTagsAliasResult(int64_t code) {
  std::lock_guard<std::mutex> l(mu_);
  defaultCode_ = code;
}

void PushClient::setHoldTagsAliasAnswers(bool hold) {
  std::lock_guard<std::mutex> l(mu_);
  // Turning this off answers nothing: requests already parked wait on for answerTagsAlias(), or
  // are dropped by reset().
  hold_ = hold;
}

size_t PushClient::pendingTagsAliasCount() const {
  std::lock_guard<std::mutex> l(mu_);
  return pending_.size();
}

bool PushClient::answerTagsAlias(int64_t code) {
  Pending p;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (pending_.empty())
      return false;
    p = std::move(pending_.front());
    pending_.pop_front();
  }
  // Outside the lock because deliver() takes mu_ itself.
  deliver(std::move(p), code);
  return true;
}

void PushClient::reset() {
  {
    std::lock_guard<std::mutex> l(mu_);
    types_ = 0;
    setUp_ = false;
    appKey_.clear();
    channel_.clear();
    production_ = false;
    advertisingId_.reset();
    launchOptions_ = ns::Value();
    token_.clear();
    received_.clear();
    badge_ = 0;
    tags_.reset();
    alias_.clear();
    scripted_.clear();
    defaultCode_ = 0;
    hold_ = false;
    // Held requests are dropped without their callbacks being called.
    pending_.clear();
    // Raised, never set back to 0 with the other fields: a reused number would let an old queued
    // answer through.
    ++generation_;
  }
  log_.clear();
}

}  // namespace svc
