#pragma once
// Name-based notifications (NSNotificationCenter). Delivery is synchronous on
// the posting thread, in registration order; registering twice delivers
// twice. Observers added while a notification is being delivered do not get
// that notification; observers removed during a delivery are not called
// afterwards. removeObserver returns only once no other thread is still
// running one of the removed handlers, so an owner may remove its
// observations in its destructor and then go away safely (a handler removing
// itself does not wait for itself). Thread-safe.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace ns {

struct Notification {
  std::string name;
  Value object;    // the sender or payload object; nil when none
  Value userInfo;  // a dictionary, or nil
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;
  // Identifies one registration; 0 is never a valid token.
  using Token = uint64_t;

  static NotificationCenter& defaultCenter();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // An empty name observes every notification. `owner` groups registrations
  // for removal (usually the observing object's address).
  Token addObserver(std::string name, Handler handler, const void* owner = nullptr);
  void removeObserver(Token token);
  // Every registration of `owner` (a null owner removes nothing).
  void removeObserver(const void* owner);
  // The registrations of `owner` for exactly `name`.
  void removeObserver(const void* owner, std::string_view name);

  void post(std::string name, Value object = Value(), Value userInfo = Value());
  void post(const Notification& notification);

  // Registrations that a notification of this name would reach.
  size_t observerCount(std::string_view name) const;

 private:
  struct Entry;
  template <class Pred>
  void removeWhere(Pred pred);

  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::vector<std::shared_ptr<Entry>> entries_;
  Token next_ = 1;
};

}  // namespace ns
