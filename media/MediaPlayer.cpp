#include "media/MediaPlayer.h"

#include "app/FrameLinks.h"
#include "platform/av/AudioSession.h"
#include "platform/foundation/FileManager.h"

std::shared_ptr<MediaPlayer> MediaPlayer::initWithPath(const std::string& path) {
  auto player = std::make_shared<MediaPlayer>();
  if (player->load(path))
    player->player_->prepareToPlay();
  return player;
}

bool MediaPlayer::load(const std::string& path) {
  auto bytes = ns::FileManager::read(path);
  if (!bytes)
    return false;
  player_ = av::AudioPlayer::withData(*bytes);
  if (!player_)
    return false;
  player_->setDelegate(weak_from_this());
  return true;
}

void MediaPlayer::playWithFile(const std::string& path) {
  auto& session = av::AudioSession::shared();
  session.setCategory(av::kAudioSessionCategoryPlayback);
  session.setActive(true);
  // The old player goes before the new one is made, so it can no longer
  // sound or report.
  if (player_)
    player_->stop();
  player_.reset();
  if (!load(path)) {
    if (auto d = delegate_.lock())
      d->audioError();
    return;
  }
  player_->prepareToPlay();
  player_->play();
}

bool MediaPlayer::play() {
  FrameLinks::console("play");
  return player_ && player_->play();
}

void MediaPlayer::userStop() {
  stop();
  if (auto d = delegate_.lock())
    d->audioUserStop();
}

void MediaPlayer::stop() {
  if (player_)
    player_->stop();
}

void MediaPlayer::audioPlayerDidFinishPlaying(av::AudioPlayer& player, bool) {
  if (&player != player_.get())
    return;
  if (auto d = delegate_.lock())
    d->playFinished();
}

void MediaPlayer::audioPlayerDecodeErrorDidOccur(av::AudioPlayer& player, const ns::Error& error) {
  FrameLinks::console("error : " + error.localizedDescription());
  // The playback has ended without sound; the listener is told, so it does
  // not keep showing a playing state.
  if (&player != player_.get())
    return;
  if (auto d = delegate_.lock())
    d->audioError();
}
