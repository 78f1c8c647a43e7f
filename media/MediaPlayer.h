#pragma once
// Plays a recorded voice file back in the voice recording panel. One audio
// player at a time, made from the file's bytes; the shared audio session is
// switched to playback before it plays. The delegate hears the end of
// playback, a failure (no readable or decodable file, or a decode error
// while playing) and a stop by the user. Main thread only.

#include <memory>
#include <string>

#include "platform/av/AudioPlayer.h"

class MediaPlayerDelegate {
 public:
  virtual ~MediaPlayerDelegate() = default;
  // The audio player played to its end.
  virtual void playFinished() {}
  // No readable file, bytes that do not decode, or a decode error while playing.
  virtual void audioError() {}
  // After userStop() has stopped the player.
  virtual void audioUserStop() {}
};

class MediaPlayer : public av::AudioPlayerDelegate,
                    public std::enable_shared_from_this<MediaPlayer> {
 public:
  MediaPlayer() = default;
  // A player holding a prepared audio player for the file (none when the file
  // does not read or decode); it does not play.
  static std::shared_ptr<MediaPlayer> initWithPath(const std::string& path);

  void setDelegate(std::weak_ptr<MediaPlayerDelegate> delegate) { delegate_ = std::move(delegate); }
  // The audio player of the current file (null before the first play and
  // after a file that did not play).
  std::shared_ptr<av::AudioPlayer> player() const { return player_; }

  // Drops the current audio player, then plays the file, or reports
  // audioError when it cannot be read or decoded.
  void playWithFile(const std::string& path);
  // Starts the prepared audio player; false when there is none or it did not start.
  bool play();
  // stop(), then audioUserStop to the delegate.
  void userStop();
  // Stops the audio player without a report.
  void stop();

  void audioPlayerDidFinishPlaying(av::AudioPlayer& player, bool successfully) override;
  void audioPlayerDecodeErrorDidOccur(av::AudioPlayer& player, const ns::Error& error) override;

 private:
  // Reads the whole file and makes an audio player of it, with this object as
  // its delegate; false when either fails.
  bool load(const std::string& path);

  std::weak_ptr<MediaPlayerDelegate> delegate_;
  std::shared_ptr<av::AudioPlayer> player_;
};
