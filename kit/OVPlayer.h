#pragma once
// Plays an audio file with optional progress reports every 0.05 s. Errors
// reach the delegate as audioError with the kit's playback codes: 30302 (no
// readable file) and 30301 (not playable). Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/av/AudioPlayer.h"
#include "platform/foundation/Error.h"

namespace dispatch {
class Timer;
}

namespace ov {
inline constexpr int64_t kPlayerCannotPlay = 30301;
inline constexpr int64_t kPlayerFileNotFound = 30302;
inline constexpr const char* kPlayerCannotPlayText = "无法播放";
inline constexpr const char* kPlayerFileNotFoundText = "文件没有找到";
}  // namespace ov

// Every operation is optional.
class OVPlayerDelegate {
 public:
  virtual ~OVPlayerDelegate() = default;
  // nullopt when the player reports a failure without an error.
  virtual void audioError(const std::optional<ns::Error>& /*error*/) {}
  virtual void audioUserStop() {}
  virtual void playFinished(bool /*successfully*/) {}
  virtual void playerBeginInterruption() {}
  virtual void playerEndInterruption() {}
  virtual void playingProgress(double /*currentTime*/, double /*allTime*/) {}
};

class OVPlayer : public av::AudioPlayerDelegate, public std::enable_shared_from_this<OVPlayer> {
 public:
  static constexpr double kProgressInterval = 0.05;

  // A new player on every call.
  static std::shared_ptr<OVPlayer> manger();
  ~OVPlayer() override;

  std::weak_ptr<OVPlayerDelegate> delegate;

  bool playwithPath(const std::string& path, bool progress = false);
  void setCurTime(double seconds);
  double allTime() const;
  double curTime() const;
  void userStop();
  void stop();
  void userPause();
  void userContinuePlay();
  bool isPlaying() const;

  // Timer action: reports progress unless at the end or not playing.
  void playingProgress();

  void audioPlayerDidFinishPlaying(av::AudioPlayer&, bool successfully) override;
  void audioPlayerBeginInterruption(av::AudioPlayer&) override;
  void audioPlayerEndInterruption(av::AudioPlayer&) override;

 private:
  void reportError(int64_t code, const char* text);
  void dropTimer();

  std::shared_ptr<av::AudioPlayer> player_;
  std::shared_ptr<dispatch::Timer> timer_;
};
