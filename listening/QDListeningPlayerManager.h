#pragma once
// The one audio player of textbook listening: it holds the sentences of the
// open unit, plays the cached audio file of one sentence at a time and
// reports every change of its state and current index through two
// callbacks, called synchronously after each assignment (the unit screen
// relies on their order). With auto-advance on it waits 1.0 s after a
// sentence ends and plays the next one, down to the end of the list.
// It never downloads or writes a file: it only reads the audio cache.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/av/AudioPlayer.h"

class QDAudioInfoMessageFrame;

class QDListeningPlayerManager : public av::AudioPlayerDelegate,
                                 public std::enable_shared_from_this<QDListeningPlayerManager> {
 public:
  enum State : int32_t {
    kStateStopped = 0,
    kStatePlaying = 1,
    kStatePaused = 2,
    kStateWaiting = 3,  // a sentence finished; the next one follows after the pause
  };
  using FrameList = std::vector<std::shared_ptr<QDAudioInfoMessageFrame>>;
  static constexpr double kAdvanceDelay = 1.0;  // seconds between sentences
  static constexpr double kStopInsteadOfPause = 0.1;  // seconds left

  // The shared player, created on first use (setting the playback category).
  static std::shared_ptr<QDListeningPlayerManager> sharePlayerManager();
  // Tests: the next sharePlayerManager() makes a fresh player.
  static void resetSharedForTesting();

  // Stores the list, stops, sets the index to -1 and prepares the first
  // sentence without playing it.
  void setMutArryPlayerList(std::optional<FrameList> list);
  const std::optional<FrameList>& mutArryPlayerList() const { return list_; }

  // Stops, makes n current (an index outside the list becomes -1) and plays.
  void playByIndex(int64_t n);
  // Resumes a paused sentence, else plays the current one from its start
  // (sentence 0 when there is none).
  void rePlay();
  // Pauses a playing sentence; with 0.1 s or less left it stops instead.
  void pauseAudio();
  // Stops and drops the player; state 0 is reported in any case.
  void stopAudio();
  // The entry at the current index, the first one for a negative index,
  // null without a list or past its end.
  std::shared_ptr<QDAudioInfoMessageFrame> curMessageFrame() const;

  int32_t playerState() const { return playerState_; }
  int64_t iCurrentIndex() const { return iCurrentIndex_; }
  bool bSpeakCircle = false;
  std::function<void(int32_t)> blockPlayerState;
  std::function<void(int64_t)> blockIndex;

  // The player of the current sentence, if one is loaded.
  const std::shared_ptr<av::AudioPlayer>& avPlayer() const { return avPlayer_; }

  void audioPlayerDidFinishPlaying(av::AudioPlayer& player, bool successfully) override;
  void audioPlayerDecodeErrorDidOccur(av::AudioPlayer& player, const ns::Error& error) override;

 private:
  QDListeningPlayerManager() = default;

  void setPlayerState(int32_t state);
  // Stops first (state 0 is reported before the index), then stores n; with
  // a list, an n not below its length as an unsigned number becomes -1.
  void setICurrentIndex(int64_t n);
  void prepareToPlay(const std::string& url) { loadSentence(url, false); }
  void playerAudio(const std::string& url) { loadSentence(url, true); }
  // Plays the current sentence when n lies inside the list.
  void audoPlayByIndex(int64_t n);
  void loadSentence(const std::string& url, bool play);
  // The end of the pause between sentences: acts only while still waiting.
  void onTimer();
  // Makes the next sentence current and plays it (nothing past the end).
  void advance();
  bool insideList(int64_t n) const;

  std::optional<FrameList> list_;
  int64_t iCurrentIndex_ = 0;
  int32_t playerState_ = kStateStopped;
  std::shared_ptr<av::AudioPlayer> avPlayer_;
};
