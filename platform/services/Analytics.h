#pragma once
// The usage-analytics service client, as a recorder: start with an app key,
// then events with an optional label. Events sent before start are kept too
// (flagged), so tests can check the start-up order.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/CallLog.h"

namespace svc {

class Analytics {
 public:
  struct Event {
    std::string eventId;
    std::optional<std::string> label;
    bool afterStart = false;

    bool operator==(const Event& o) const {
      return eventId == o.eventId && label == o.label && afterStart == o.afterStart;
    }
  };

  static Analytics& shared();
  Analytics(const Analytics&) = delete;
  Analytics& operator=(const Analytics&) = delete;

  // `reportPolicy` as the app passes it (0 = send at launch); nullopt: no channel.
  void startWithAppkey(const std::string& appKey,
                       int64_t reportPolicy,
                       const std::optional<std::string>& channelId);
  void event(const std::string& eventId);
  void event(const std::string& eventId, const std::string& label);

  bool isStarted() const;
  std::string appKey() const;
  int64_t reportPolicy() const;
  std::optional<std::string> channelId() const;
  std::vector<Event> events() const;

  const CallLog& log() const { return log_; }
  void reset();

 private:
  Analytics() = default;
  void add(Event e);

  mutable std::mutex mu_;
  bool started_ = false;
  std::string appKey_;
  int64_t reportPolicy_ = 0;
  std::optional<std::string> channel_;
  std::vector<Event> events_;
  CallLog log_{"analytics"};
};

}  // namespace svc
