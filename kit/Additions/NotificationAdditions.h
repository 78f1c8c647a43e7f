#pragma once
// The app's notification convention: plain string names, posted by anyone;
// a receiver registers name by name and handles everything in one
// handleNotification(), telling names apart with isKindOf() (a prefix test,
// so a handler must test a longer name before any name that begins it).
//
//   class HomeScreen : public ov::NotificationObserver {
//    public:
//     HomeScreen() { observeNotification("reFreshHome"); }
//     ~HomeScreen() override { unobserveAllNotifications(); }
//     void handleNotification(const ns::Notification& n) override {
//       if (ov::isKindOf(n, "reFreshHome")) reload();
//     }
//   };
//
// Delivery is synchronous on the posting thread. A receiver should call
// unobserveAllNotifications() in its own destructor: after that returns no
// handler of it runs on any thread. The base destructor does it again as a
// safety net, but by then the derived part is already gone.

#include <string>
#include <string_view>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

namespace ov {

// "notify.<className>.": a class's own prefix for notification names.
std::string NOTIFICATION(std::string_view className);

// Post to the default centre; always answer true.
bool postNotification(const std::string& name);
bool postNotification(const std::string& name, const ns::Value& object);
bool postNotification(const std::string& name, const ns::Value& object, const ns::Value& UserInfo);

// The notification's name equals `name`.
bool is(const ns::Notification& notification, std::string_view name);
// The notification's name begins with `prefix` (never true for "").
bool isKindOf(const ns::Notification& notification, std::string_view prefix);

// Mix-in for a receiver of notifications (one handler for every name).
class NotificationObserver {
 public:
  explicit NotificationObserver(
      ns::NotificationCenter& center = ns::NotificationCenter::defaultCenter());
  virtual ~NotificationObserver();
  NotificationObserver(const NotificationObserver&) = delete;
  NotificationObserver& operator=(const NotificationObserver&) = delete;

  // Receives every observed notification; does nothing unless overridden.
  virtual void handleNotification(const ns::Notification& notification);

  // Registers for one name, from any sender. Registering twice delivers twice.
  void observeNotification(const std::string& name);
  void unobserveNotification(const std::string& name);
  void unobserveAllNotifications();

 private:
  ns::NotificationCenter& center_;
};

}  // namespace ov
