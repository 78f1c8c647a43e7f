#pragma once
// Keeps every notification of the names it observes, in order: names,
// objects and user infos side by side, with an optional hook run on each.

#include <functional>
#include <string>
#include <vector>

#include "kit/Additions/NotificationAdditions.h"

class NotificationRecorder : public ov::NotificationObserver {
 public:
  explicit NotificationRecorder(const std::vector<std::string>& names) {
    for (const auto& n : names)
      observeNotification(n);
  }
  ~NotificationRecorder() override { unobserveAllNotifications(); }
  void handleNotification(const ns::Notification& n) override {
    names.push_back(n.name);
    objects.push_back(n.object);
    userInfos.push_back(n.userInfo);
    if (onNotification)
      onNotification();
  }
  std::vector<std::string> names;
  std::vector<ns::Value> objects;
  std::vector<ns::Value> userInfos;
  std::function<void()> onNotification;
};
