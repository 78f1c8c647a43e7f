/*
 * Holds the settings of one shared session behind mu_ and logs category, activity, volume and
 * permission calls in calls_, while the plain getters leave no trace. The microphone answer is not
 * kept here: both permission methods take it from Authorization, and a request made while it is
 * undetermined writes the authorised status back. Blocks get their answer through the global
 * dispatch queue. Whether requests are offered sits in an atomic outside the instance, because
 * static methods use it.
 */
#include "platform/av/AudioSession.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/av/Authorization.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"

namespace av {

namespace {
std::atomic<bool> gRequestOffered{true};
}  // namespace

AudioSession& AudioSession::shared() {
  // Never deleted, so a worker still running during static destruction can go on using the
  // session.
  static AudioSession* s = new AudioSession();
  return *s;
}

// The caller must hold mu_. Taking it here would deadlock, since the mutex is not recursive.
void AudioSession::record(std::string call) const {
  calls_.push_back(std::move(call));
}

bool AudioSession::setCategory(const std::string& category) {
  std::lock_guard lk(mu_);
  category_ = category;
  record("category:" + category);
  return true;
}

bool AudioSession::setActive(bool active) {
  std::lock_guard lk(mu_);
  active_ = active;
  record(active ? "active:1" : "active:0");
  return true;
}

std::string AudioSession::category() const {
  std::lock_guard lk(mu_);
  return category_;
}

bool AudioSession::isActive() const {
  std::lock_guard lk(mu_);
  return active_;
}

double AudioSession::outputVolume() const {
  std::lock_guard lk(mu_);
  return volume_;
}

void AudioSession::setOutputVolume(double volume) {
  std::lock_guard lk(mu_);
  // Clamped before logging, so 1.7 is stored as 1 and logged as "volume:1".
  volume_ = std::clamp(volume, 0.0, 1.0);
  char text[32];
  std::snprintf(text, sizeof text, "volume:%g", volume_);
  record(text);
}

RecordPermission AudioSession::recordPermission() const {
  {
    std::lock_guard lk(mu_);
    record("recordPermission");
  }
  switch (Authorization::microphone()) {
    case AuthorizationStatus::NotDetermined:
      return RecordPermission::Undetermined;
    case AuthorizationStatus::Authorized:
      return RecordPermission::Granted;
    case AuthorizationStatus::Restricted:
    case AuthorizationStatus::Denied:
      break;
  }
  return RecordPermission::Denied;
}

void AudioSession::requestRecordPermission(std::function<void(bool granted)> block) {
  {
    std::lock_guard lk(mu_);
    record("requestRecordPermission");
  }
  // The call is logged by now, but the microphone status stays as it was.
  if (!gRequestOffered.load())
    return;
  bool granted = true;
  switch (Authorization::microphone()) {
    case AuthorizationStatus::NotDetermined:
      // The system's prompt, answered "allow": the choice is remembered.
      Authorization::setMicrophone(AuthorizationStatus::Authorized);
      break;
    case AuthorizationStatus::Authorized:
      break;
    case AuthorizationStatus::Restricted:
    case AuthorizationStatus::Denied:
      granted = false;
      break;
  }
  // Without a block the request still counts: an undetermined status has already become
  // authorised.
  if (!block)
    return;
  // The answer is work in progress until the block has run (or was dropped):
  // whoever waits for what a tap set going (the runner, before it prints the
  // screen) waits for it, however long the worker takes to get to it.
  auto work = dispatch::PendingWork::beginShared();
  dispatch::Queue::global().async([block = std::move(block), granted, work] {
    block(granted);
    dispatch::PendingWork::end(*work);
  });
}

void AudioSession::setRecordPermissionRequestOffered(bool offered) {
  gRequestOffered.store(offered);
}

bool AudioSession::recordPermissionRequestOffered() {
  return gRequestOffered.load();
}

std::vector<std::string> AudioSession::calls() const {
  std::lock_guard lk(mu_);
  return calls_;
}

void AudioSession::reset() {
  std::lock_guard lk(mu_);
  category_ = kAudioSessionCategoryAmbient;
  active_ = false;
  volume_ = 1.0;
  calls_.clear();
  gRequestOffered.store(true);
}

}  // namespace av
