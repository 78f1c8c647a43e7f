#pragma once
// The app's audio session: category and activity, output volume and the
// record-permission request, recorded so tests can see what a player or
// recorder asked for. Thread-safe.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace av {

inline constexpr const char* kAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* kAudioSessionCategoryPlayAndRecord =
    "AVAudioSessionCategoryPlayAndRecord";
inline constexpr const char* kAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";

enum class RecordPermission { Undetermined, Denied, Granted };

class AudioSession {
 public:
  static AudioSession& shared();

  bool setCategory(const std::string& category);
  bool setActive(bool active);
  std::string category() const;
  bool isActive() const;

  // The device's output volume, 0 to 1 (default 1). Tests and the runner set
  // it; values outside the range are clamped.
  double outputVolume() const;
  void setOutputVolume(double volume);

  // The microphone permission as the session reports it, read from
  // Authorization::microphone() (restricted counts as denied).
  RecordPermission recordPermission() const;
  // Asks for the microphone. The answer follows Authorization::microphone():
  // not determined stands for the user granting the system's prompt, after
  // which the microphone stays authorised. The block runs on a worker thread,
  // never on the caller's stack, and is dispatch::PendingWork until it has
  // run. When the request is not offered (see below) the block is never
  // called.
  void requestRecordPermission(std::function<void(bool granted)> block);
  // Process-wide: whether the session offers the record-permission request
  // at all (older systems do not). Default: offered.
  static void setRecordPermissionRequestOffered(bool offered);
  static bool recordPermissionRequestOffered();

  // "category:<name>", "active:<0|1>", "volume:<v>", "recordPermission",
  // "requestRecordPermission" in call order.
  std::vector<std::string> calls() const;
  // Back to the defaults (category ambient, inactive, volume 1, request
  // offered) with no calls recorded.
  void reset();

 private:
  AudioSession() = default;
  void record(std::string call) const;

  mutable std::mutex mu_;
  std::string category_ = kAudioSessionCategoryAmbient;
  bool active_ = false;
  double volume_ = 1.0;
  mutable std::vector<std::string> calls_;
};

}  // namespace av
