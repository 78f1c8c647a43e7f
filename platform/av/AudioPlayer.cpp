/*
 * Turns the decoded length of MP3 data into simulated playback. While playing, the position is an
 * offset plus the clock time since the start, and a one-shot timer calls finish() when the
 * remainder has passed. A change of position or play state must therefore keep offset, start time
 * and timer in step. Players must be owned by a shared_ptr, or the timer callbacks find no player
 * to act on.
 */
#include "platform/av/AudioPlayer.h"

#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"

namespace av {

namespace {

void initMpg123Once() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

std::atomic<bool> gFailNextPlay{false};

}  // namespace

ns::Error AudioPlayer::decodeError() {
  return ns::Error(kOSStatusErrorDomain, kAudioFileInvalidFileError);
}

void AudioPlayer::failNextPlay(bool fail) {
  gFailNextPlay.store(fail);
}

double AudioPlayer::decodedDuration(const ns::Data& data) {
  if (data.empty())
    return -1;
  initMpg123Once();
  int err = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (!h)
    return -1;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  double seconds = -1;
  if (mpg123_open_feed(h) == MPG123_OK) {
    std::vector<unsigned char> out(32768);
    long rate = 0;
    int channels = 0, encoding = 0;
    int64_t frames = 0;  // PCM sample frames
    int bytesPerFrame = 0;
    size_t done = 0;
    // The first call feeds all the bytes; the calls in the loop pass no input and only drain
    // decoded output, one buffer at a time.
    int rc = mpg123_decode(h, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           out.data(), out.size(), &done);
    for (;;) {
      if (rc == MPG123_NEW_FORMAT) {
        mpg123_getformat(h, &rate, &channels, &encoding);
        bytesPerFrame = channels * mpg123_encsize(encoding);
      } else if (rc != MPG123_OK && rc != MPG123_NEED_MORE) {
        // Bytes that do not decode (or any other complaint): refused.
        frames = 0;
        break;
      }
      // A full buffer of 16-bit stereo has 4 bytes per frame, so 32768 bytes add 8192 frames.
      if (bytesPerFrame > 0)
        frames += static_cast<int64_t>(done) / bytesPerFrame;
      // No more input will come, so a request for more marks the end of the data; what this call
      // decoded is already counted above.
      if (rc == MPG123_NEED_MORE)
        break;
      rc = mpg123_decode(h, nullptr, 0, out.data(), out.size(), &done);
    }
    if (rate > 0 && frames > 0)
      seconds = static_cast<double>(frames) / static_cast<double>(rate);
  }
  mpg123_delete(h);
  return seconds;
}

std::shared_ptr<AudioPlayer> AudioPlayer::withData(const ns::Data& data) {
  double d = decodedDuration(data);
  if (d <= 0)
    return nullptr;
  return std::make_shared<AudioPlayer>(d);
}

std::shared_ptr<AudioPlayer> AudioPlayer::withContentsOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return nullptr;
  std::ostringstream ss;
  ss << in.rdbuf();
  return withData(ss.str());
}

AudioPlayer::AudioPlayer(double duration) : duration_(duration) {}

AudioPlayer::~AudioPlayer() {
  if (endTimer_)
    endTimer_->invalidate();
  if (errorTimer_)
    errorTimer_->invalidate();
}

bool AudioPlayer::prepareToPlay() {
  prepared_ = true;
  return true;
}

double AudioPlayer::currentTime() const {
  if (!playing_)
    return offset_;
  // From offset 2 with 3 s on the clock the answer is 5; the cap holds it at the duration until
  // the end timer has run.
  double elapsed = std::chrono::duration<double>(dispatch::Clock::now() - startedAt_).count();
  return std::min(duration_, offset_ + elapsed);
}

void AudioPlayer::setCurrentTime(double t) {
  offset_ = std::clamp(t, 0.0, duration_);
  if (playing_) {
    startedAt_ = dispatch::Clock::now();
    scheduleEnd();
  }
}

bool AudioPlayer::play() {
  if (playing_)
    return true;
  if (offset_ >= duration_)
    return false;
  // exchange() clears the flag, so it fails one call only. It comes after the checks above, which
  // leave a pending failure in place.
  if (gFailNextPlay.exchange(false))
    return false;
  prepared_ = true;
  playing_ = true;
  startedAt_ = dispatch::Clock::now();
  scheduleEnd();
  return true;
}

void AudioPlayer::pause() {
  if (!playing_)
    return;
  // Read while playing_ is still true; afterwards currentTime() would return the old offset.
  offset_ = currentTime();
  playing_ = false;
  if (endTimer_)
    endTimer_->invalidate();
  endTimer_.reset();
}

void AudioPlayer::stop() {
  pause();
  prepared_ = false;
  // pause() keeps this count, so a resumed player goes on with its remaining loops; stop() forgets
  // it.
  loopsPlayed_ = 0;
}

void AudioPlayer::scheduleEnd() {
  if (endTimer_)
    endTimer_->invalidate();
  double remaining = std::max(0.0, duration_ - offset_);
  // A weak reference lets the player be destroyed while the timer is pending.
  std::weak_ptr<AudioPlayer> weak = weak_from_this();
  endTimer_ = dispatch::Timer::scheduled(std::chrono::duration_cast<dispatch::Clock::Duration>(
                                             std::chrono::duration<double>(remaining)),
                                         false, [weak](dispatch::Timer&) {
                                           if (auto self = weak.lock())
                                             self->finish();
                                         });
}

void AudioPlayer::finish() {
  if (!playing_)
    return;
  // With 2 loops the count is 0, then 1, at the first two ends, which start again; the third end
  // falls through to the delegate.
  if (numberOfLoops_ < 0 || loopsPlayed_ < numberOfLoops_) {
    // Another pass from the top, without a word to the delegate.
    ++loopsPlayed_;
    offset_ = 0;
    startedAt_ = dispatch::Clock::now();
    scheduleEnd();
    return;
  }
  // State is reset before the delegate is told, so it may call play() from the callback.
  playing_ = false;
  offset_ = 0;  // a finished player starts over, as the platform's does
  loopsPlayed_ = 0;
  endTimer_.reset();
  if (auto d = delegate_.lock())
    d->audioPlayerDidFinishPlaying(*this, true);
}

void AudioPlayer::simulateInterruptionBegin() {
  pause();
  if (auto d = delegate_.lock())
    d->audioPlayerBeginInterruption(*this);
}

void AudioPlayer::simulateDecodeError(double afterSeconds, ns::Error error) {
  std::weak_ptr<AudioPlayer> weak = weak_from_this();
  auto fail = [weak, error = std::move(error)] {
    if (auto self = weak.lock())
      self->failDecoding(error);
  };
  if (afterSeconds <= 0) {
    dispatch::onMain(std::move(fail));
    return;
  }
  // Only one delayed error is pending at a time; a later delayed one replaces it.
  if (errorTimer_)
    errorTimer_->invalidate();
  errorTimer_ = dispatch::Timer::scheduled(dispatch::seconds(afterSeconds), false,
                                           [fail](dispatch::Timer&) { fail(); });
}

void AudioPlayer::failDecoding(const ns::Error& error) {
  if (!playing_)
    return;
  pause();
  if (auto d = delegate_.lock())
    d->audioPlayerDecodeErrorDidOccur(*this, error);
}

void AudioPlayer::simulateInterruptionEnd() {
  if (auto d = delegate_.lock())
    d->audioPlayerEndInterruption(*this);
}

}  // namespace av
