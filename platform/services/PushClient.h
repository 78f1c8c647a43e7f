#pragma once
// The push-notification service client, as a scriptable stand-in: the app
// registers notification types, sets the client up with its app key and
// channel, hands over the device token and received payloads, sets the badge
// and registers tags and an alias. The tag/alias answer arrives later on the
// main queue with a result code the test chooses (0 = success).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"
#include "platform/services/CallLog.h"

namespace svc {

class PushClient {
 public:
  using Tags = std::optional<std::set<std::string>>;
  // Result code (0 success), then the tags and alias of the request.
  using TagsAliasCallback =
      std::function<void(int64_t resCode, const Tags& tags, const std::string& alias)>;

  // A commonly seen failure code, for tests that need "some failure".
  static constexpr int64_t kTagsAliasTimeout = 6002;

  static PushClient& shared();

  PushClient(const PushClient&) = delete;
  PushClient& operator=(const PushClient&) = delete;

  // --- what the app calls ---
  // `types`: badge 1 | sound 2 | alert 4; `categories` nil for none.
  void registerForRemoteNotificationTypes(uint32_t types, const ns::Value& categories = {});
  void setupWithOption(const ns::Value& launchOptions,
                       const std::string& appKey,
                       const std::string& channel,
                       bool apsForProduction,
                       const std::optional<std::string>& advertisingIdentifier);
  void registerDeviceToken(const ns::Data& deviceToken);
  void handleRemoteNotification(const ns::Value& payload);
  // The badge number kept by the push service; answers true.
  bool setBadge(int64_t value);
  // `tags` nullopt leaves the tags out of the request ("no tags"). The answer
  // comes on the main queue; a success (code 0) makes tags and alias current.
  void setTags(const Tags& tags, const std::string& alias, TagsAliasCallback callback);

  // --- state read back by tests ---
  uint32_t registeredTypes() const;
  bool isSetUp() const;
  std::string appKey() const;
  std::string channel() const;
  bool isProduction() const;
  std::optional<std::string> advertisingIdentifier() const;
  ns::Value launchOptions() const;
  ns::Data deviceToken() const;
  std::vector<ns::Value> receivedNotifications() const;
  int64_t badge() const;
  // Tags and alias of the last successful registration.
  Tags currentTags() const;
  std::string currentAlias() const;

  // --- scripting ---
  // Codes used for the next tag/alias answers, in order; then the default.
  void scriptTagsAliasResults(std::vector<int64_t> codes);
  void setDefaultTagsAliasResult(int64_t code);
  // While held, requests wait for answerTagsAlias() instead of being answered.
  void setHoldTagsAliasAnswers(bool hold);
  size_t pendingTagsAliasCount() const;
  // Answers the oldest held request with `code` (its callback is queued on
  // the main queue). False when none is pending.
  bool answerTagsAlias(int64_t code);

  const CallLog& log() const { return log_; }
  // Back to a fresh client: no set-up, no token, no answers scripted, log
  // empty. Answers already queued on the main queue are dropped.
  void reset();

 private:
  PushClient() = default;
  struct Pending {
    Tags tags;
    std::string alias;
    TagsAliasCallback callback;
  };
  void deliver(Pending p, int64_t code);

  mutable std::mutex mu_;
  uint32_t types_ = 0;
  bool setUp_ = false;
  std::string appKey_;
  std::string channel_;
  bool production_ = false;
  std::optional<std::string> advertisingId_;
  ns::Value launchOptions_;
  ns::Data token_;
  std::vector<ns::Value> received_;
  int64_t badge_ = 0;
  Tags tags_;
  std::string alias_;
  std::deque<int64_t> scripted_;
  int64_t defaultCode_ = 0;
  bool hold_ = false;
  std::deque<Pending> pending_;
  uint64_t generation_ = 0;
  CallLog log_{"push"};
};

}  // namespace svc
