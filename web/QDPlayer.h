#pragma once
// The one player of the web pages' short audio clips. A page asks (through
// its bridge) to play, pause, resume, stop, seek or pre-load the clip at a
// URL; the player plays it from the local audio cache (Documents/audio/<md5
// of the URL>.mp3), fetching it there first, and reports what happens as
// "doSubjectJS" notifications that every web page screen turns into calls of
// its page's qel.task.playAudioProgress and qel.task.loadAudioProgress:
//
//   {"type": "playAudioProgress", "url", "playState", "currentTime", "duration"}
//   {"type": "loadAudioProgress", "url", "downLoadState", "currentTime", "duration"}
//   {"type": "playAudioState", "url", "state"}  (before the progress of an end or error)
//
// The times are texts written "%lf" from the current clip (0 without one).
// While a clip plays a 0.05 s timer on the main run loop reports "playing".
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/av/AudioPlayer.h"

namespace dispatch {
class Timer;
}

inline constexpr const char* kDoSubjectJSNotification = "doSubjectJS";

class QDPlayer : public av::AudioPlayerDelegate, public std::enable_shared_from_this<QDPlayer> {
 public:
  static constexpr double kProgressInterval = 0.05;
  static constexpr const char* kPlayProgress = "playAudioProgress";
  static constexpr const char* kLoadProgress = "loadAudioProgress";
  static constexpr const char* kPlayState = "playAudioState";

  // Made on first use; the audio session then becomes ambient and inactive.
  static std::shared_ptr<QDPlayer> sharePlayer();
  // The shared player when it has been made, else null.
  static std::shared_ptr<QDPlayer> existingPlayer();
  // Tests: stops and forgets the shared player.
  static void resetForTesting();

  // The current clip's URL as the page gave it (nil before any).
  std::optional<std::string> url;
  // The current clip's player; kept after a stop, replaced by the next clip.
  std::shared_ptr<av::AudioPlayer> audioShort;
  std::shared_ptr<dispatch::Timer> timer;
  // Set by pauseAll on a loaded clip; cleared by stopAll, an end or an error.
  bool pause = false;

  // Plays the clip at `url`, or resumes it when it is the paused current one.
  // An empty URL is ignored.
  void playUnit(const std::string& url);
  // Plays the current clip from `seconds`; without one, the clip of the URL
  // in the Documents/mp3 folder (nothing when it is not there).
  void playUnit(const std::string& url, double seconds);
  // Brings the clip into the cache and, with `play`, plays it; the events are
  // play progress with `play`, load progress without.
  void downLoadUnitAudio(const std::string& url, bool play);
  // Plays a cached file as the current clip.
  void playUnitAudio(const std::string& path);
  void pauseAll();
  void stopAll();
  // The timer's tick: "playing" with the current times.
  void playingProgress();
  // The clip's path in Documents/mp3 ("" when its name would leave it).
  static std::string getLocalPath(const std::string& url);
  // The clip's path in the audio cache.
  static std::string cachePath(const std::string& url);

  // The current clip's position and length as the events write them.
  std::string currentTimeText() const;
  std::string durationText() const;

  // Posts a progress event of `type` (kPlayProgress or kLoadProgress) with
  // the state, the URL and the current times; "playAudioState" with the
  // state.
  void postProgress(const char* type, const std::string& state, const std::string& url) const;
  void postState(const std::string& state, const std::string& url) const;

  void audioPlayerDidFinishPlaying(av::AudioPlayer& player, bool successfully) override;
  void audioPlayerDecodeErrorDidOccur(av::AudioPlayer& player, const ns::Error& error) override;

 private:
  QDPlayer() = default;
  void restartTimer();
  void dropTimer();
  // The end of a clip ("ended") or a decode error ("error").
  void clipStopped(const char* state);
  std::string urlText() const { return url.value_or(""); }
};
