/*
 * Keeps the start settings and the events sent so far in memory, and notes each start or event in
 * a call log. State changes happen under one mutex and the log entry follows after its release, so
 * another thread can see an event before its log entry. Getters hand out copies.
 */
#include "platform/services/Analytics.h"

namespace svc {

Analytics& Analytics::shared() {
  static Analytics& analytics = *new Analytics();  // process-wide: never destroyed
  return analytics;
}

void Analytics::startWithAppkey(const std::string& appKey,
                                int64_t reportPolicy,
                                const std::optional<std::string>& channelId) {
  {
    // The lock ends before the log call, because an echo sink may run there and call back into
    // this object.
    std::lock_guard<std::mutex> l(mu_);
    started_ = true;
    appKey_ = appKey;
    reportPolicy_ = reportPolicy;
    channel_ = channelId;
  }
  ns::Value args = ns::Value::dict({{"appKey", appKey}, {"reportPolicy", reportPolicy}});
  if (channelId)
    args.set("channelId", *channelId);
  log_.record("start", std::move(args), {"appKey"});
}

void Analytics::add(Event e) {
  std::lock_guard<std::mutex> l(mu_);
  // Set under the same lock as the flag it copies; an event sent before startWithAppkey keeps
  // false even after a later start.
  e.afterStart = started_;
  events_.push_back(std::move(e));
}

void Analytics::event(const std::string& eventId) {
  add(Event{eventId, std::nullopt});
  log_.record("event", ns::Value::dict({{"eventId", eventId}}));
}

void Analytics::event(const std::string& eventId, const std::string& label) {
  add(Event{eventId, label});
  log_.record("event", ns::Value::dict({{"eventId", eventId}, {"label", label}}));
}

bool Analytics::isStarted() const {
  std::lock_guard<std::mutex> l(mu_);
  return started_;
}

std::string Analytics::appKey() const {
  std::lock_guard<std::mutex> l(mu_);
  return appKey_;
}

int64_t Analytics::reportPolicy() const {
  std::lock_guard<std::mutex> l(mu_);
  return reportPolicy_;
}

std::optional<std::string> Analytics::channelId() const {
  std::lock_guard<std::mutex> l(mu_);
  return channel_;
}

std::vector<Analytics::Event> Analytics::events() const {
  std::lock_guard<std::mutex> l(mu_);
  return events_;
}

void Analytics::reset() {
  {
    std::lock_guard<std::mutex> l(mu_);
    started_ = false;
    appKey_.clear();
    reportPolicy_ = 0;
    channel_.reset();
    events_.clear();
  }
  log_.clear();
}

}  // namespace svc
