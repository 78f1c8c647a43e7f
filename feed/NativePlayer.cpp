#include "feed/NativePlayer.h"

#include <cstdio>

#include "app/StringCategory.h"
#include "app/TNetWorkManagerFiles.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/av/AudioSession.h"
#include "platform/foundation/FileManager.h"

namespace {
std::shared_ptr<NativePlayer>& instance() {
  // Process-wide: never destroyed, so nothing alive at exit finds it gone.
  static auto& player = *new std::shared_ptr<NativePlayer>();
  return player;
}
}  // namespace

NativePlayer::NativePlayer() {
  av::AudioSession::shared().setCategory(av::kAudioSessionCategoryAmbient);
  av::AudioSession::shared().setActive(false);
}

std::shared_ptr<NativePlayer> NativePlayer::sharePlayer() {
  auto& player = instance();
  if (!player) player.reset(new NativePlayer());
  return player;
}

void NativePlayer::resetForTesting() {
  if (auto& player = instance()) {
    if (player->audioShort_) player->audioShort_->stop();
    player.reset();
  }
}

std::string NativePlayer::cachePath(const std::string& url) {
  return app::str::getLocalMd5PathFromDocument(url, TNetWorkManagerFiles::kAudioFolder);
}

void NativePlayer::postStatus(const char* status) {
  ov::postNotification(kPlayStatusNotification, ns::Value::dict({{"status", status}}));
}

void NativePlayer::setAudios(std::shared_ptr<const ns::Value> audios) {
  if (audios == audios_) return;
  audios_ = std::move(audios);
  currentAudioIndex_ = 0;
  stopAll();
}

void NativePlayer::playAudio() {
  if (!audios_ || currentAudioIndex_ < 0 ||
      static_cast<size_t>(currentAudioIndex_) >= audios_->count())
    return;
  playUnit(audios_->at(static_cast<size_t>(currentAudioIndex_)));
}

void NativePlayer::playUnit(const ns::Value& url) {
  av::AudioSession::shared().setCategory(av::kAudioSessionCategoryPlayback);
  if (!url.isString() || url.string().empty()) return;
  const std::string& text = url.string();
  if (text == url_ && pause_ && audioShort_) {
    audioShort_->play();
    postStatus("playing");
    pause_ = false;
    return;
  }
  url_ = text;
  const std::string path = cachePath(text);
  if (!path.empty() && ns::FileManager::exists(path))
    playUnitAudio(path);
  else
    downLoadUnitAudio(text, true);
}

void NativePlayer::playUnitAudio(const std::string& path) {
  if (path.empty() || !ns::FileManager::exists(path)) return;
  if (audioShort_) audioShort_->stop();
  pause_ = false;
  audioShort_ = av::AudioPlayer::withContentsOfFile(path);
  if (!audioShort_) {
    // Not audio: nothing sounds, so nothing is reported as playing. The file
    // leaves the cache so that the next play downloads it again.
    std::fprintf(stderr, "AudioPlayer did not load properly: %s\n",
                 av::AudioPlayer::decodeError().localizedDescription().c_str());
    ns::FileManager::remove(path);
    audioFile_.clear();
    audioUrl_.clear();
    return;
  }
  audioFile_ = path;
  audioUrl_ = url_;
  audioShort_->setDelegate(weak_from_this());
  audioShort_->prepareToPlay();
  audioShort_->play();
  postStatus("playing");
}

void NativePlayer::downLoadUnitAudio(const std::string& url, bool andPlay) {
  if (currentAudioIndex_ == 0) postStatus("startDownload");
  std::weak_ptr<NativePlayer> weak = weak_from_this();
  // A failed or cancelled download leaves no file (the download writes a
  // temporary file renamed when complete), so nothing is removed here: the
  // cache path may hold the whole file of a newer download of the same URL.
  TNetWorkManagerFiles::sharedClient()->downLoadAudioFile(
      url, {},
      [weak, url, andPlay] {
        auto self = weak.lock();
        // Played only while this URL is still the one asked for: a stop or a
        // new queue since the request keeps the file for later but plays
        // nothing.
        if (!self || self->url_ != url) return;
        if (self->currentAudioIndex_ == 0) postStatus("downloaded");
        if (andPlay) self->playUnitAudio(cachePath(url));
      },
      [] {});
}

void NativePlayer::pauseAll() {
  if (!audioShort_) return;
  // Only the file of the current URL can resume; after a stop, or while
  // another entry downloads, the object is paused but nothing resumes it.
  pause_ = !url_.empty() && audioUrl_ == url_;
  audioShort_->pause();
  postStatus("pause");
}

void NativePlayer::stopAll() {
  pause_ = false;
  url_.clear();
  if (audioShort_) audioShort_->stop();
  av::AudioSession::shared().setActive(false);
}

void NativePlayer::audioPlayerDidFinishPlaying(av::AudioPlayer& player, bool) {
  if (&player != audioShort_.get()) return;
  ++currentAudioIndex_;
  if (audios_ && static_cast<size_t>(currentAudioIndex_) < audios_->count()) {
    playAudio();
    return;
  }
  pause_ = false;
  postStatus("finish");
  currentAudioIndex_ = 0;
  url_.clear();
}

void NativePlayer::audioPlayerDecodeErrorDidOccur(av::AudioPlayer& player, const ns::Error&) {
  if (&player != audioShort_.get()) return;
  pause_ = false;
}
