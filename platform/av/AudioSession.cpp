#include "platform/av/AudioSession.h"

namespace av {

AudioSession& AudioSession::shared() {
  static AudioSession* s = new AudioSession();
  return *s;
}

bool AudioSession::setCategory(const std::string& category) {
  std::lock_guard lk(mu_);
  category_ = category;
  calls_.push_back("category:" + category);
  return true;
}

bool AudioSession::setActive(bool active) {
  std::lock_guard lk(mu_);
  active_ = active;
  calls_.push_back(active ? "active:1" : "active:0");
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

std::vector<std::string> AudioSession::calls() const {
  std::lock_guard lk(mu_);
  return calls_;
}

void AudioSession::reset() {
  std::lock_guard lk(mu_);
  category_ = kAudioSessionCategoryAmbient;
  active_ = false;
  calls_.clear();
}

}  // namespace av
