#pragma once
// The app's audio session: category and activity, recorded so tests can see
// what a player or recorder asked for. Thread-safe.

#include <mutex>
#include <string>
#include <vector>

namespace av {

inline constexpr const char* kAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* kAudioSessionCategoryPlayAndRecord =
    "AVAudioSessionCategoryPlayAndRecord";
inline constexpr const char* kAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";

class AudioSession {
 public:
  static AudioSession& shared();

  bool setCategory(const std::string& category);
  bool setActive(bool active);
  std::string category() const;
  bool isActive() const;
  // "category:<name>" and "active:<0|1>" in call order.
  std::vector<std::string> calls() const;
  void reset();

 private:
  AudioSession() = default;
  mutable std::mutex mu_;
  std::string category_ = kAudioSessionCategoryAmbient;
  bool active_ = false;
  std::vector<std::string> calls_;
};

}  // namespace av
