/*
 * Records by pulling buffers from a source and passing them to a writer, with the steps serialized
 * on the recorder's queue. state_ goes from Idle to Running, then Stopping, and ends in Stopped or
 * Failed; the capture and finish steps recheck it under mu_, so one that comes late does nothing.
 * writeMu_ is held across one read and write, and is taken before mu_ when both are needed.
 * Writer, delegate and handlers are called without mu_, so they can call back into the recorder.
 */
#include "platform/av/AudioRecorder.h"

#include "platform/av/AudioError.h"
#include "platform/av/Authorization.h"
#include "platform/av/PcmSource.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"

namespace av {

namespace {

std::mutex gSourceMu;
AudioRecorder::SourceFactory gSourceFactory;

std::shared_ptr<PcmSource> defaultSource() {
  {
    // The factory runs with this lock held, so it must not call setDefaultSource(). One that
    // returns null falls back to the tone.
    std::lock_guard lk(gSourceMu);
    if (gSourceFactory)
      if (auto s = gSourceFactory())
        return s;
  }
  return PcmSource::sine(AudioRecorder::kDefaultToneFrequency);
}

}  // namespace

double AudioBuffer::duration() const {
  return static_cast<double>(samples.size()) / AudioRecorder::kSampleRate;
}

void AudioRecorder::setDefaultSource(SourceFactory factory) {
  std::lock_guard lk(gSourceMu);
  gSourceFactory = std::move(factory);
}

std::shared_ptr<AudioRecorder> AudioRecorder::create() {
  return std::make_shared<AudioRecorder>(Private{});
}

AudioRecorder::AudioRecorder(Private)
    : queue_(dispatch::Queue::serial("av.recorder")), buffer_(kBufferSamples) {}

AudioRecorder::~AudioRecorder() {
  // Queued work holds the recorder, so nothing of it runs any more. A
  // recording still running is closed as a stop would close it.
  if (timer_)
    timer_->invalidate();
  if (state_ == State::Running && writer_)
    writer_->finishWriting(*this);
}

void AudioRecorder::setDelegate(std::weak_ptr<AudioRecorderDelegate> delegate) {
  std::lock_guard lk(mu_);
  delegate_ = std::move(delegate);
}

void AudioRecorder::setStoppedHandler(std::function<void()> handler) {
  std::lock_guard lk(mu_);
  stoppedHandler_ = std::move(handler);
}

void AudioRecorder::setErrorHandler(std::function<void(const ns::Error&)> handler) {
  std::lock_guard lk(mu_);
  errorHandler_ = std::move(handler);
}

void AudioRecorder::setFileWriter(std::shared_ptr<AudioFileWriter> writer) {
  std::lock_guard lk(mu_);
  // Ignored once started, which is why the steps on the queue can use writer_ without taking mu_.
  if (state_ == State::Idle)
    writer_ = std::move(writer);
}

std::shared_ptr<AudioFileWriter> AudioRecorder::fileWriter() const {
  std::lock_guard lk(mu_);
  return writer_;
}

void AudioRecorder::setSource(std::shared_ptr<PcmSource> source) {
  std::lock_guard lk(mu_);
  if (state_ == State::Idle)
    source_ = std::move(source);
}

bool AudioRecorder::start() {
  auto self = shared_from_this();
  std::unique_lock lk(mu_);
  // A missing writer leaves the state Idle, so start() may be tried again; a refused microphone
  // below is final.
  if (state_ != State::Idle || !writer_)
    return false;
  if (!Authorization::allows(Authorization::microphone())) {
    state_ = State::Failed;
    lk.unlock();
    queue_->async([self] {
      self->report(audioError(kAudioFilePermissionsError, "the microphone is refused"));
    });
    return false;
  }
  if (!source_)
    source_ = defaultSource();
  state_ = State::Running;
  startedAtNs_ = dispatch::Clock::now().time_since_epoch().count();
  // Queued before the timer exists, so on the serial queue the writer is started ahead of the
  // first buffer.
  queue_->async([self] { self->beginWriting(); });
  // Weak, so a running timer does not keep an abandoned recorder alive.
  std::weak_ptr<AudioRecorder> weak = self;
  timer_ = dispatch::Timer::scheduledOn(queue_, dispatch::seconds(kBufferDuration), true,
                                        [weak](dispatch::Timer&) {
                                          if (auto r = weak.lock())
                                            r->captureBuffer();
                                        });
  return true;
}

void AudioRecorder::stop() {
  {
    std::lock_guard lk(mu_);
    if (state_ != State::Running)
      return;
    // Set before the wait on writeMu_ below, so a capture that starts after the wait sees Stopping
    // and writes only if it is due.
    state_ = State::Stopping;
    if (timer_)
      timer_->invalidate();
    const int64_t elapsed = dispatch::Clock::now().time_since_epoch().count() - startedAtNs_;
    // Whole buffers only: stopping 1.3 s in gives 2, and the last 0.3 s is not recorded.
    dueAtStop_ = elapsed / dispatch::seconds(kBufferDuration).count();
  }
  // A buffer being written on the queue ends before stop() returns; on the
  // queue itself none can be in progress beside this call's own caller.
  if (!queue_->isCurrent())
    std::lock_guard wait(writeMu_);
  auto self = shared_from_this();
  queue_->async([self] { self->finishAfterStop(); });
}

bool AudioRecorder::isRecording() const {
  std::lock_guard lk(mu_);
  return state_ == State::Running;
}

int64_t AudioRecorder::buffersWritten() const {
  std::lock_guard lk(mu_);
  return written_;
}

dispatch::Queue& AudioRecorder::queue() const {
  return *queue_;
}

void AudioRecorder::failAfterBuffers(int64_t k, ns::Error error) {
  std::lock_guard lk(mu_);
  injected_.emplace(k, std::move(error));
}

void AudioRecorder::pumpBuffers(int n) {
  queue_->sync([this, n] {
    for (int i = 0; i < n; ++i)
      captureBuffer();
  });
}

void AudioRecorder::beginWriting() {
  {
    std::lock_guard lk(mu_);
    // A stop right after start still leaves the (empty) file made.
    if (state_ != State::Running && state_ != State::Stopping)
      return;
  }
  if (auto error = writer_->startWriting(*this))
    fail(*error);
}

void AudioRecorder::captureBuffer() {
  std::optional<ns::Error> error;
  {
    std::lock_guard writing(writeMu_);
    double startTime = 0;
    {
      std::lock_guard lk(mu_);
      const bool due = state_ == State::Stopping && written_ < dueAtStop_;
      if (state_ != State::Running && !due)
        return;
      // With k = 2 the first two buffers are written and the third fails.
      if (injected_ && written_ >= injected_->first)
        error = injected_->second;
      // Derived from the count, not the clock, so start times run 0, 0.5, 1.0 even when buffers
      // are pumped or caught up late.
      startTime = static_cast<double>(written_) * kBufferDuration;
    }
    if (!error) {
      source_->read(buffer_);
      error = writer_->writeBuffer(*this, AudioBuffer{buffer_, startTime});
    }
    if (!error) {
      std::lock_guard lk(mu_);
      ++written_;
    }
  }
  if (error)
    fail(*error);
}

void AudioRecorder::finishAfterStop() {
  // The timer's hand-offs still queued end with it, so the buffers whose
  // time had come are captured here.
  for (;;) {
    {
      std::lock_guard lk(mu_);
      // If 2 were due and 1 is written, one more is captured. A failed capture leaves Stopping,
      // which also ends the loop instead of retrying for ever.
      if (state_ != State::Stopping || written_ >= dueAtStop_)
        break;
    }
    captureBuffer();
  }
  {
    std::lock_guard lk(mu_);
    if (state_ != State::Stopping)
      return;  // failed meanwhile: the error was reported instead
  }
  auto error = writer_->finishWriting(*this);
  std::function<void()> handler;
  {
    std::lock_guard lk(mu_);
    state_ = error ? State::Failed : State::Stopped;
    if (!error)
      handler = std::move(stoppedHandler_);
  }
  if (error)
    report(*error);
  else if (handler)
    handler();
}

void AudioRecorder::fail(const ns::Error& error) {
  {
    std::lock_guard lk(mu_);
    // The first failure wins: a later one returns here, so the writer is not finished twice.
    if (state_ != State::Running && state_ != State::Stopping)
      return;
    state_ = State::Failed;
    if (timer_)
      timer_->invalidate();
  }
  writer_->finishWriting(*this);  // closes what was written; the failure is what counts
  report(error);
}

void AudioRecorder::report(const ns::Error& error) {
  std::shared_ptr<AudioRecorderDelegate> delegate;
  std::function<void(const ns::Error&)> handler;
  {
    std::lock_guard lk(mu_);
    delegate = delegate_.lock();
    // Taking the handler out makes it run at most once and frees what it captured after the call.
    handler = std::move(errorHandler_);
  }
  if (delegate)
    delegate->audioRecorderDidFail(*this, error);
  if (handler)
    handler(error);
}

}  // namespace av
