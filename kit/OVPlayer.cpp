/*
 * Loads an audio file into memory, plays it through one av::AudioPlayer and passes what happens to
 * a weakly held delegate. playwithPath replaces the player and, on request, starts a repeating
 * timer whose ticks go through playingProgress. userStop ends both sound and timer, while stop and
 * userPause touch the sound alone: the timer then keeps ticking and playingProgress drops the idle
 * ticks.
 */
#include "kit/OVPlayer.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/av/AudioSession.h"
#include "platform/dispatch/Timer.h"

std::shared_ptr<OVPlayer> OVPlayer::manger() {
  return std::make_shared<OVPlayer>();
}

OVPlayer::~OVPlayer() {
  dropTimer();
}

void OVPlayer::dropTimer() {
  if (timer_)
    timer_->invalidate();
  timer_.reset();
}

void OVPlayer::reportError(int64_t code, const char* text) {
  if (auto d = delegate.lock())
    d->audioError(ns::Error(text, code));
}

bool OVPlayer::playwithPath(const std::string& path, bool progress) {
  // Ends the previous playback and its timer first, so the delegate hears audioUserStop at the
  // start of each call, even when nothing was playing.
  userStop();
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    reportError(ov::kPlayerFileNotFound, ov::kPlayerFileNotFoundText);
    return false;
  }
  auto& session = av::AudioSession::shared();
  session.setCategory(av::kAudioSessionCategoryPlayback);
  session.setActive(true);

  // The old player goes before the file is read, so after a failure below there is no player and
  // curTime and allTime give 0.
  player_.reset();
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // stat also succeeds for a directory, hence the regular-file test. An empty file ends here too,
  // because inserting an empty buffer sets the stream's fail bit.
  if (!in || !S_ISREG(st.st_mode) || !(bytes << in.rdbuf())) {
    reportError(ov::kPlayerFileNotFound, ov::kPlayerFileNotFoundText);
    return false;
  }
  // The bytes are tried first; the path is the second attempt when they give no player.
  player_ = av::AudioPlayer::withData(bytes.str());
  if (!player_)
    player_ = av::AudioPlayer::withContentsOfFile(path);
  if (!player_) {
    reportError(ov::kPlayerCannotPlay, ov::kPlayerCannotPlayText);
    return false;
  }
  player_->setDelegate(weak_from_this());
  player_->prepareToPlay();
  if (progress) {
    dropTimer();
    // The repeating timer holds the player weakly, so it does not keep it alive; the destructor
    // invalidates the timer.
    std::weak_ptr<OVPlayer> weak = weak_from_this();
    timer_ = dispatch::Timer::scheduled(std::chrono::duration_cast<dispatch::Clock::Duration>(
                                            std::chrono::duration<double>(kProgressInterval)),
                                        true, [weak](dispatch::Timer&) {
                                          if (auto self = weak.lock())
                                            self->playingProgress();
                                        });
  }
  return player_->play();
}

void OVPlayer::setCurTime(double seconds) {
  if (!player_)
    return;
  // A seek ends in play(), so a paused player starts sounding again from the new position.
  player_->pause();
  player_->setCurrentTime(seconds);
  player_->prepareToPlay();
  player_->play();
}

double OVPlayer::allTime() const {
  return player_ ? player_->duration() : 0;
}

double OVPlayer::curTime() const {
  return player_ ? player_->currentTime() : 0;
}

void OVPlayer::userStop() {
  dropTimer();
  if (player_)
    player_->stop();
  if (auto d = delegate.lock())
    d->audioUserStop();
}

void OVPlayer::stop() {
  if (player_)
    player_->stop();
}

void OVPlayer::userPause() {
  if (player_)
    player_->pause();
}

void OVPlayer::userContinuePlay() {
  if (player_)
    player_->play();
}

bool OVPlayer::isPlaying() const {
  return player_ && player_->isPlaying();
}

void OVPlayer::playingProgress() {
  if (!player_ || !player_->isPlaying() || player_->currentTime() == player_->duration())
    return;
  if (auto d = delegate.lock())
    d->playingProgress(player_->currentTime(), player_->duration());
}

void OVPlayer::audioPlayerDidFinishPlaying(av::AudioPlayer&, bool successfully) {
  if (auto d = delegate.lock())
    d->playFinished(successfully);
}

void OVPlayer::audioPlayerBeginInterruption(av::AudioPlayer&) {
  if (auto d = delegate.lock())
    d->playerBeginInterruption();
}

void OVPlayer::audioPlayerEndInterruption(av::AudioPlayer&) {
  if (auto d = delegate.lock())
    d->playerEndInterruption();
}
