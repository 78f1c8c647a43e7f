#pragma once
// The feed's one shared queue player: plays a list of audio URLs one after
// another, each from the local audio cache or downloaded there first, and
// posts every change of its state as "playStatus" with the object
// {"status": "startDownload" | "downloaded" | "playing" | "pause" | "finish"}.
// The notification does not say which queue it concerns; listeners apply it
// to whatever row they last started. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/av/AudioPlayer.h"
#include "platform/foundation/Value.h"

inline constexpr const char* kPlayStatusNotification = "playStatus";

class NativePlayer : public av::AudioPlayerDelegate,
                     public std::enable_shared_from_this<NativePlayer> {
 public:
  // The one instance; its creation sets the ambient category and deactivates
  // the audio session.
  static std::shared_ptr<NativePlayer> sharePlayer();
  // Tests: drops the instance, so the next sharePlayer() makes a new one.
  static void resetForTesting();

  // A list object other than the current one (compared by identity, not by
  // contents) replaces the queue, goes back to entry 0 and stops; the current
  // object again changes nothing, so a paused entry can resume.
  void setAudios(std::shared_ptr<const ns::Value> audios);
  // Plays the current entry, when there is one.
  void playAudio();
  // Plays one URL: resumes it when paused on its file, else plays the cached
  // file or downloads it first. A missing, empty or null URL does nothing.
  void playUnit(const ns::Value& url);
  // Pauses the audio player object, if there is one, and posts "pause".
  void pauseAll();
  // Stops playback and deactivates the session; the index stays.
  void stopAll();

  // Plays the file at `path` (nothing when it does not exist).
  void playUnitAudio(const std::string& path);
  void downLoadUnitAudio(const std::string& url, bool andPlay);

  void audioPlayerDidFinishPlaying(av::AudioPlayer& player, bool successfully) override;
  void audioPlayerDecodeErrorDidOccur(av::AudioPlayer& player, const ns::Error& error) override;

  const std::shared_ptr<const ns::Value>& audios() const { return audios_; }
  int64_t currentAudioIndex() const { return currentAudioIndex_; }
  const std::string& url() const { return url_; }
  bool pause() const { return pause_; }
  const std::shared_ptr<av::AudioPlayer>& audioShort() const { return audioShort_; }
  // The file the audio player object was opened on ("" without one).
  const std::string& audioFile() const { return audioFile_; }

 private:
  NativePlayer();
  static std::string cachePath(const std::string& url);
  static void postStatus(const char* status);

  std::shared_ptr<const ns::Value> audios_;
  int64_t currentAudioIndex_ = 0;
  std::string url_;
  std::shared_ptr<av::AudioPlayer> audioShort_;
  std::string audioFile_;
  // URL whose file audioShort_ holds: pause and resume only apply to it.
  std::string audioUrl_;
  bool pause_ = false;
};
