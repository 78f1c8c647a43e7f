#pragma once
// An audio-queue style recorder. In place of a microphone it reads a
// PcmSource (by default a 440 Hz tone, so the runner records something
// audible) as 16-bit signed PCM, mono, 8000 Hz, and hands one buffer of
// 0.5 s (4,000 samples) to its file writer for every 0.5 s of clock time,
// on the recorder's own serial queue.
//
// One recording per recorder: start() once, stop() from any thread (again
// and again: only the first counts). After a stop the writer finishes on
// the queue and the stopped handler runs there, once. A failure (the
// microphone refused, the writer's error, an injected error) ends the
// recording instead: the delegate hears the error first, then the error
// handler gets the same error, both on the queue; the stopped handler is
// not called then. After stop() the only buffers still written are those
// whose 0.5 s had passed by then, on the queue before the stopped handler; a
// write in progress ends before stop() returns.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/Error.h"

namespace dispatch {
class Queue;
class Timer;
}  // namespace dispatch

namespace av {

class AudioRecorder;
class PcmSource;

// One buffer of captured sound; the samples are valid during the call only.
struct AudioBuffer {
  std::span<const int16_t> samples;
  double startTime = 0;  // seconds of recording before this buffer
  double duration() const;
};

// Receives the recording, on the recorder's queue: startWriting once when
// recording starts, writeBuffer per buffer, finishWriting once at the end
// (after a stop or a failure, also when startWriting failed). An error
// from startWriting or writeBuffer ends the recording as a failure, as
// does one from finishWriting after a stop.
class AudioFileWriter {
 public:
  virtual ~AudioFileWriter() = default;
  virtual std::optional<ns::Error> startWriting(AudioRecorder& recorder) = 0;
  virtual std::optional<ns::Error> writeBuffer(AudioRecorder& recorder,
                                               const AudioBuffer& buffer) = 0;
  virtual std::optional<ns::Error> finishWriting(AudioRecorder& recorder) = 0;
};

class AudioRecorderDelegate {
 public:
  virtual ~AudioRecorderDelegate() = default;
  virtual void audioRecorderDidFail(AudioRecorder&, const ns::Error&) {}
};

class AudioRecorder : public std::enable_shared_from_this<AudioRecorder> {
 public:
  static constexpr int kSampleRate = 8000;
  static constexpr int kChannels = 1;
  static constexpr int kBufferSamples = 4000;
  static constexpr double kBufferDuration = double(kBufferSamples) / kSampleRate;  // 0.5 s
  static constexpr double kDefaultToneFrequency = 440;

  using SourceFactory = std::function<std::shared_ptr<PcmSource>()>;
  // Process-wide: the source of recorders that are given none (tests and the
  // runner choose theirs); an empty factory restores the 440 Hz tone.
  static void setDefaultSource(SourceFactory factory);

  static std::shared_ptr<AudioRecorder> create();
  ~AudioRecorder();
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  // Set these before start().
  void setDelegate(std::weak_ptr<AudioRecorderDelegate> delegate);
  void setStoppedHandler(std::function<void()> handler);
  void setErrorHandler(std::function<void(const ns::Error&)> handler);
  void setFileWriter(std::shared_ptr<AudioFileWriter> writer);
  std::shared_ptr<AudioFileWriter> fileWriter() const;
  void setSource(std::shared_ptr<PcmSource> source);

  // Begins recording. False when there is no writer, when the recorder was
  // started before, or when the microphone is refused (that failure is also
  // reported to the delegate and the error handler).
  bool start();
  // Ends recording; harmless when not recording. Buffers due by now are
  // still written. Safe from any thread,
  // including the recorder's queue and its handlers.
  void stop();
  bool isRecording() const;
  // Buffers handed to the writer so far.
  int64_t buffersWritten() const;
  // The recorder's serial queue (tests wait on it with sync()).
  dispatch::Queue& queue() const;

  // Tests: the buffer after `k` written buffers fails with `error` instead of
  // reaching the writer.
  void failAfterBuffers(int64_t k, ns::Error error);
  // Tests and benchmarks: captures `n` buffers at once, on the queue, without
  // waiting for the clock; returns when they are written.
  void pumpBuffers(int n);

  struct Private {};
  explicit AudioRecorder(Private);

 private:
  enum class State { Idle, Running, Stopping, Stopped, Failed };
  void beginWriting();
  void captureBuffer();
  void finishAfterStop();
  void fail(const ns::Error& error);
  void report(const ns::Error& error);

  std::shared_ptr<dispatch::Queue> queue_;
  mutable std::mutex mu_;
  State state_ = State::Idle;
  std::shared_ptr<dispatch::Timer> timer_;
  std::weak_ptr<AudioRecorderDelegate> delegate_;
  std::function<void()> stoppedHandler_;
  std::function<void(const ns::Error&)> errorHandler_;
  std::shared_ptr<AudioFileWriter> writer_;
  std::shared_ptr<PcmSource> source_;
  std::optional<std::pair<int64_t, ns::Error>> injected_;
  // Held while a buffer is read and written, so stop() from another thread
  // returns only after a write in progress has ended.
  std::mutex writeMu_;
  int64_t written_ = 0;          // guarded by mu_
  int64_t dueAtStop_ = 0;        // buffers whose time had come at stop(); guarded by mu_
  int64_t startedAtNs_ = 0;      // clock time of start(); guarded by mu_
  std::vector<int16_t> buffer_;  // queue only
};

}  // namespace av
