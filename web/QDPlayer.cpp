/*
 * Plays one audio clip at a time through a shared player, downloading it first when no cached file
 * exists, and reports progress and state as notifications. playUnit resumes a paused clip, plays
 * the cached file or calls downLoadUnitAudio, whose success block leads back to playUnitAudio. A
 * repeating timer posts the position during playback; pausing, stopping, the end of the clip and a
 * decode error drop it. These paths share `url`, `pause`, `audioShort` and `timer`, so a change to
 * one of them must keep the others in step.
 */
#include "web/QDPlayer.h"

#include <charconv>
#include <cstdio>

#include "app/FrameLinks.h"
#include "app/StringCategory.h"
#include "app/TNetWorkManagerFiles.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/av/AudioSession.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/FileManager.h"

namespace {

std::shared_ptr<QDPlayer>& sharedSlot() {
  static auto& player = *new std::shared_ptr<QDPlayer>();  // process-wide: never destroyed
  return player;
}

// printf's %lf (to_chars with precision 6 writes the same, at a fraction of
// the cost: every progress tick formats two).
std::string lf(double v) {
  // The longest result fits: the largest double has 309 digits before the point, and the sign, the
  // point and six decimals bring it to 317.
  char buf[400];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6).ptr);
}

bool fileExists(const std::string& path) {
  return !path.empty() && ns::FileManager::exists(path);
}

void logLoadFailure(const std::string& path) {
  FrameLinks::console("AudioPlayer did not load properly: " + path + " is no playable audio");
}

}  // namespace

std::shared_ptr<QDPlayer> QDPlayer::sharePlayer() {
  auto& player = sharedSlot();
  if (!player) {
    player = std::shared_ptr<QDPlayer>(new QDPlayer());
    auto& session = av::AudioSession::shared();
    // Only the starting category: both playUnit methods switch to playback before they do anything
    // else.
    session.setCategory(av::kAudioSessionCategoryAmbient);
    session.setActive(false);
  }
  return player;
}

std::shared_ptr<QDPlayer> QDPlayer::existingPlayer() {
  // Null until sharePlayer has run; this call never creates the player.
  return sharedSlot();
}

void QDPlayer::resetForTesting() {
  auto& player = sharedSlot();
  if (!player)
    return;
  // Timer and audio are stopped explicitly, because another holder of the pointer could keep the
  // player alive after the reset.
  player->dropTimer();
  if (player->audioShort)
    player->audioShort->stop();
  player.reset();
}

std::string QDPlayer::cachePath(const std::string& url) {
  return app::str::getLocalMd5PathFromDocument(url, TNetWorkManagerFiles::kAudioFolder);
}

std::string QDPlayer::getLocalPath(const std::string& url) {
  return TNetWorkManagerFiles::localPath(TNetWorkManagerFiles::getName(url));
}

std::string QDPlayer::currentTimeText() const {
  return lf(audioShort ? audioShort->currentTime() : 0);
}

std::string QDPlayer::durationText() const {
  return lf(audioShort ? audioShort->duration() : 0);
}

void QDPlayer::postProgress(const char* type,
                            const std::string& state,
                            const std::string& url) const {
  // The type picks the key of the state: "playState" for play progress, "downLoadState" otherwise.
  const bool play = std::string(type) == kPlayProgress;
  ov::postNotification(kDoSubjectJSNotification,
                       ns::Value::dict({{"type", type},
                                        {"url", url},
                                        {play ? "playState" : "downLoadState", state},
                                        {"currentTime", currentTimeText()},
                                        {"duration", durationText()}}));
}

void QDPlayer::postState(const std::string& state, const std::string& url) const {
  ov::postNotification(kDoSubjectJSNotification,
                       ns::Value::dict({{"type", kPlayState}, {"url", url}, {"state", state}}));
}

void QDPlayer::playUnit(const std::string& clip) {
  av::AudioSession::shared().setCategory(av::kAudioSessionCategoryPlayback);
  if (clip.empty())
    return;
  // Resuming needs the same clip, a pause set by pauseAll and a player that still exists. An unset
  // `url` equals no clip, so the first call goes on to load.
  if (url == clip && pause && audioShort) {
    postProgress(kPlayProgress, "playing", clip);
    audioShort->play();
    restartTimer();
    return;
  }
  url = clip;
  const std::string path = cachePath(clip);
  if (fileExists(path))
    playUnitAudio(path);
  else
    downLoadUnitAudio(clip, true);
}

void QDPlayer::playUnitAudio(const std::string& path) {
  if (!fileExists(path))
    return;
  postProgress(kPlayProgress, "playing", urlText());
  if (audioShort)
    audioShort->stop();
  audioShort = av::AudioPlayer::withContentsOfFile(path);
  if (!audioShort) {
    // The clip cannot play: no timer goes on reporting it.
    dropTimer();
    postProgress(kPlayProgress, "error", urlText());
    logLoadFailure(path);
    return;
  }
  // The delegate is passed as a weak reference, so the audio player does not keep its owner alive.
  audioShort->setDelegate(weak_from_this());
  audioShort->prepareToPlay();
  audioShort->play();
  restartTimer();
}

void QDPlayer::playUnit(const std::string& clip, double seconds) {
  av::AudioSession::shared().setCategory(av::kAudioSessionCategoryPlayback);
  if (!audioShort) {
    const std::string path = getLocalPath(clip);
    audioShort = path.empty() ? nullptr : av::AudioPlayer::withContentsOfFile(path);
    if (!audioShort) {
      logLoadFailure(path);
      return;
    }
    audioShort->setDelegate(weak_from_this());
  }
  // Playback is paused while the position moves, then starts again from `seconds`.
  audioShort->pause();
  audioShort->setCurrentTime(seconds);
  audioShort->prepareToPlay();
  audioShort->play();
  restartTimer();
}

void QDPlayer::downLoadUnitAudio(const std::string& clip, bool play) {
  const char* type = play ? kPlayProgress : kLoadProgress;
  postProgress(type, "loading", clip);
  const std::string path = cachePath(clip);
  // A cached clip needs no request: it either plays at once, with playUnitAudio posting the next
  // state, or is reported as "loaded".
  if (fileExists(path)) {
    if (play)
      playUnitAudio(path);
    else
      postProgress(type, "loaded", clip);
    return;
  }
  postProgress(type, "loading", clip);
  std::weak_ptr<QDPlayer> weak = weak_from_this();
  // Both blocks hold the player weakly and do nothing once it is gone, so a pending download does
  // not prolong its life.
  TNetWorkManagerFiles::sharedClient()->downLoadAudioFile(
      clip, nullptr,
      [weak, type, clip, path, play] {
        auto self = weak.lock();
        if (!self)
          return;
        self->postProgress(type, "loaded", clip);
        if (play)
          self->playUnitAudio(path);
      },
      [weak, type, clip, path] {
        auto self = weak.lock();
        if (!self)
          return;
        if (!self->url || self->url->empty())
          self->url = "";
        // Whatever a failed download left at the path is removed; otherwise fileExists would take
        // it for a cached clip next time.
        if (!path.empty())
          ns::FileManager::remove(path);
        self->postProgress(type, "error", clip);
      });
}

void QDPlayer::pauseAll() {
  dropTimer();
  if (audioShort) {
    // Set only when there is a player to resume; playUnit reads it to continue the clip instead of
    // loading it again.
    pause = true;
    audioShort->pause();
  }
}

void QDPlayer::stopAll() {
  // Cleared so that the next playUnit of the same clip starts it afresh instead of resuming.
  pause = false;
  dropTimer();
  if (audioShort)
    audioShort->stop();
  av::AudioSession::shared().setActive(false);
}

void QDPlayer::playingProgress() {
  postProgress(kPlayProgress, "playing", urlText());
}

void QDPlayer::restartTimer() {
  // Dropping the old timer first keeps a single one running, however often playback restarts. The
  // new one holds the player weakly, since the player owns the timer.
  dropTimer();
  std::weak_ptr<QDPlayer> weak = weak_from_this();
  timer = dispatch::Timer::scheduled(std::chrono::duration_cast<dispatch::Clock::Duration>(
                                         std::chrono::duration<double>(kProgressInterval)),
                                     true, [weak](dispatch::Timer&) {
                                       if (auto self = weak.lock())
                                         self->playingProgress();
                                     });
}

void QDPlayer::dropTimer() {
  // Invalidated before the release, because reset gives up only this object's reference.
  if (timer)
    timer->invalidate();
  timer.reset();
}

void QDPlayer::clipStopped(const char* state) {
  pause = false;
  dropTimer();
  // Gives `url` a value before it is dereferenced below; an unset one is reported as "".
  if (!url || url->empty())
    url = "";
  postState(state, *url);
  postProgress(kPlayProgress, state, *url);
}

void QDPlayer::audioPlayerDidFinishPlaying(av::AudioPlayer& player, bool) {
  // Ignores a late callback from a player that playUnitAudio has already replaced, which would
  // otherwise end the new clip's progress reports.
  if (&player == audioShort.get())
    clipStopped("ended");
}

void QDPlayer::audioPlayerDecodeErrorDidOccur(av::AudioPlayer& player, const ns::Error&) {
  if (&player == audioShort.get())
    clipStopped("error");
}
