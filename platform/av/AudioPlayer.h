#pragma once
// An audio player over MP3 data. The data is decoded once with libmpg123 to
// check it and learn its duration; playback then runs against the clock into
// no device: currentTime advances with dispatch::Clock while playing and the
// delegate hears the end on the main queue when the duration has passed.
// Main thread only.

#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Data.h"

namespace dispatch {
class Timer;
}

namespace av {

class AudioPlayer;

class AudioPlayerDelegate {
 public:
  virtual ~AudioPlayerDelegate() = default;
  virtual void audioPlayerDidFinishPlaying(AudioPlayer&, bool /*successfully*/) {}
  virtual void audioPlayerBeginInterruption(AudioPlayer&) {}
  virtual void audioPlayerEndInterruption(AudioPlayer&) {}
};

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
 public:
  // Null when the bytes hold no decodable MP3 audio.
  static std::shared_ptr<AudioPlayer> withData(const ns::Data& data);
  static std::shared_ptr<AudioPlayer> withContentsOfFile(const std::string& path);
  // Duration in seconds of decodable MP3 bytes; negative when not decodable.
  static double decodedDuration(const ns::Data& data);

  explicit AudioPlayer(double duration);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  std::weak_ptr<AudioPlayerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<AudioPlayerDelegate> d) { delegate_ = std::move(d); }

  bool prepareToPlay();
  // Starts or resumes; false when already at the end.
  bool play();
  void pause();
  // Stops and keeps the position (as the platform's stop does).
  void stop();
  bool isPlaying() const { return playing_; }
  double duration() const { return duration_; }
  double currentTime() const;
  void setCurrentTime(double t);

  // Tests: the system interrupts playback (a call) and later ends that.
  void simulateInterruptionBegin();
  void simulateInterruptionEnd();

 private:
  void scheduleEnd();
  void finish();

  double duration_;
  double offset_ = 0;  // position when playback last started or paused
  dispatch::Clock::TimePoint startedAt_{};
  bool playing_ = false;
  bool prepared_ = false;
  std::shared_ptr<dispatch::Timer> endTimer_;
  std::weak_ptr<AudioPlayerDelegate> delegate_;
};

}  // namespace av
