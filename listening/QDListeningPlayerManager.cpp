/*
 * Plays the sentences of a list one at a time from local files and reports state and index through
 * two callbacks. Each start from a file goes through loadSentence, which drops the old player
 * before it makes a new one. When a sentence ends with bSpeakCircle on, the state turns to waiting
 * and a timer leads to advance, which moves the index and loads the next file. setICurrentIndex
 * stops playback first, so a listener gets state 0 before the new index.
 */
#include "listening/QDListeningPlayerManager.h"

#include "app/StringCategory.h"
#include "listening/QDAudioInfoMessageFrame.h"
#include "platform/av/AudioSession.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/FileManager.h"

namespace {

std::shared_ptr<QDListeningPlayerManager>& sharedSlot() {
  // Process-wide: never destroyed, so nothing alive at exit finds it gone.
  static auto& shared = *new std::shared_ptr<QDListeningPlayerManager>();
  return shared;
}

}  // namespace

std::shared_ptr<QDListeningPlayerManager> QDListeningPlayerManager::sharePlayerManager() {
  auto& shared = sharedSlot();
  if (!shared) {
    // The constructor is private, so std::make_shared could not call it.
    shared.reset(new QDListeningPlayerManager());
    av::AudioSession::shared().setCategory(av::kAudioSessionCategoryPlayback);
  }
  return shared;
}

void QDListeningPlayerManager::resetSharedForTesting() {
  auto& shared = sharedSlot();
  if (shared && shared->avPlayer_) shared->avPlayer_->stop();
  shared.reset();
}

void QDListeningPlayerManager::setMutArryPlayerList(std::optional<FrameList> list) {
  // Stored before stopAudio and setICurrentIndex, so the callbacks they run already see the new
  // list.
  list_ = std::move(list);
  stopAudio();
  setICurrentIndex(-1);
  if (list_ && !list_->empty() && list_->front() && list_->front()->message())
    prepareToPlay(list_->front()->message()->strAudioUrl);
}

void QDListeningPlayerManager::playByIndex(int64_t n) {
  stopAudio();
  // With 5 sentences, n = 7 becomes -1 here and rePlay then turns it into 0, so the first sentence
  // plays.
  setICurrentIndex(n);
  rePlay();
}

void QDListeningPlayerManager::rePlay() {
  if (!list_) return;
  if (iCurrentIndex_ == -1) setICurrentIndex(0);
  if (playerState_ == kStatePaused) {
    if (avPlayer_ && avPlayer_->play()) setPlayerState(kStatePlaying);
    return;
  }
  auto frame = curMessageFrame();
  if (frame && frame->message()) playerAudio(frame->message()->strAudioUrl);
}

void QDListeningPlayerManager::pauseAudio() {
  if (!avPlayer_ || !avPlayer_->isPlaying()) return;
  if (avPlayer_->duration() - avPlayer_->currentTime() <= kStopInsteadOfPause) {
    // The index stays as it is, so a later rePlay starts the same sentence from its beginning.
    stopAudio();
    return;
  }
  avPlayer_->pause();
  setPlayerState(kStatePaused);
}

void QDListeningPlayerManager::stopAudio() {
  if (avPlayer_) {
    avPlayer_->stop();
    avPlayer_.reset();
  }
  setPlayerState(kStateStopped);
}

std::shared_ptr<QDAudioInfoMessageFrame> QDListeningPlayerManager::curMessageFrame() const {
  if (!list_ || list_->empty()) return nullptr;
  if (iCurrentIndex_ < 0) return list_->front();
  if (static_cast<uint64_t>(iCurrentIndex_) >= list_->size()) return nullptr;
  return (*list_)[static_cast<size_t>(iCurrentIndex_)];
}

void QDListeningPlayerManager::setPlayerState(int32_t state) {
  // Stored before the call, so the callback can read the new value. An unchanged state is reported
  // too.
  playerState_ = state;
  if (blockPlayerState) blockPlayerState(state);
}

bool QDListeningPlayerManager::insideList(int64_t n) const {
  // As an unsigned number -1 is larger than any list size, so one comparison rejects both negative
  // and too large indexes.
  return list_ && static_cast<uint64_t>(n) < list_->size();
}

void QDListeningPlayerManager::setICurrentIndex(int64_t n) {
  stopAudio();
  iCurrentIndex_ = n;
  if (list_ && !insideList(n)) iCurrentIndex_ = -1;
  if (blockIndex) blockIndex(iCurrentIndex_);
}

void QDListeningPlayerManager::audoPlayByIndex(int64_t n) {
  // Ends the run after the last sentence: the index is -1 there, for which curMessageFrame gives
  // the first entry, and the list would start over.
  if (!insideList(n)) return;
  auto frame = curMessageFrame();
  if (frame && frame->message()) playerAudio(frame->message()->strAudioUrl);
}

void QDListeningPlayerManager::advance() {
  setICurrentIndex(iCurrentIndex_ + 1);
  audoPlayByIndex(iCurrentIndex_);
}

void QDListeningPlayerManager::loadSentence(const std::string& url, bool play) {
  stopAudio();
  const std::string path = app::str::getLocalMd5PathFromDocument(url, "audio");
  // A missing file halts here, also with auto-advance on: the unit screen
  // downloads every file before it hands the list over.
  if (path.empty() || !ns::FileManager::exists(path)) return;
  if (auto data = ns::FileManager::read(path); data && !data->empty())
    avPlayer_ = av::AudioPlayer::withData(*data);
  if (!avPlayer_) avPlayer_ = av::AudioPlayer::withContentsOfFile(path);
  if (avPlayer_) {
    avPlayer_->prepareToPlay();
    avPlayer_->setDelegate(weak_from_this());
    avPlayer_->setNumberOfLoops(0);
  }
  if (!play) return;
  if (avPlayer_ && avPlayer_->play()) {
    setPlayerState(kStatePlaying);
    return;
  }
  // Unplayable: skip to the next sentence at once, without the pause.
  setPlayerState(kStateStopped);
  // Each further failure moves the index on by one, so this chain of calls stops at the end of the
  // list at the latest.
  if (bSpeakCircle) advance();
}

void QDListeningPlayerManager::audioPlayerDidFinishPlaying(av::AudioPlayer&, bool) {
  if (!bSpeakCircle) {
    // The finished player stays loaded: rePlay plays it again from the start.
    setPlayerState(kStatePaused);
    return;
  }
  stopAudio();
  // stopAudio has just reported state 0, so a listener gets 0 and then 3.
  setPlayerState(kStateWaiting);
  // Not kept, so never cancelled: it acts only if the state is still waiting.
  std::weak_ptr<QDListeningPlayerManager> weak = weak_from_this();
  dispatch::Timer::scheduled(dispatch::seconds(kAdvanceDelay), false, [weak](dispatch::Timer&) {
    if (auto self = weak.lock()) self->onTimer();
  });
}

void QDListeningPlayerManager::onTimer() {
  if (playerState_ == kStateWaiting) advance();
}

void QDListeningPlayerManager::audioPlayerDecodeErrorDidOccur(av::AudioPlayer&, const ns::Error&) {
  stopAudio();
  advance();
}
