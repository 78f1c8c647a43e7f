/*
 * Posts go to the default centre, and an observer receives the names it registered through one
 * virtual handler. Each registration carries the observer's own address, which later removes one
 * name or all of them. The observer uses the centre given at construction and holds it by
 * reference, so that centre must outlive it.
 */
#include "kit/Additions/NotificationAdditions.h"

namespace ov {

std::string NOTIFICATION(std::string_view className) {
  return "notify." + std::string(className) + ".";
}

bool postNotification(const std::string& name) {
  ns::NotificationCenter::defaultCenter().post(name);
  return true;
}

bool postNotification(const std::string& name, const ns::Value& object) {
  ns::NotificationCenter::defaultCenter().post(name, object);
  return true;
}

bool postNotification(const std::string& name, const ns::Value& object, const ns::Value& UserInfo) {
  ns::NotificationCenter::defaultCenter().post(name, object, UserInfo);
  return true;
}

bool is(const ns::Notification& notification, std::string_view name) {
  return notification.name == name;
}

// substr stops at the end of the name, so a name shorter than the prefix simply compares unequal.
bool isKindOf(const ns::Notification& notification, std::string_view prefix) {
  // As a prefix test on the platform, an empty text begins nothing.
  return !prefix.empty() && std::string_view(notification.name).substr(0, prefix.size()) == prefix;
}

NotificationObserver::NotificationObserver(ns::NotificationCenter& center) : center_(center) {}

NotificationObserver::~NotificationObserver() {
  unobserveAllNotifications();
}

void NotificationObserver::handleNotification(const ns::Notification&) {}

void NotificationObserver::observeNotification(const std::string& name) {
  // An empty name would observe every notification; a name is always given.
  if (name.empty())
    return;
  // The lambda captures `this`, so the registration must be removed before the object goes away.
  center_.addObserver(
      name, [this](const ns::Notification& n) { handleNotification(n); }, this);
}

void NotificationObserver::unobserveNotification(const std::string& name) {
  center_.removeObserver(this, name);
}

void NotificationObserver::unobserveAllNotifications() {
  center_.removeObserver(this);
}

}  // namespace ov
