#pragma once
// The recorder's file writer for voice answers: LAME with one channel, input
// and output at 8000 Hz, 32 kbit/s CBR, mode value 1 and quality 2 (with one
// channel LAME writes mono whatever the mode value says), which makes
// MPEG-2.5 Layer III. The file is created when recording starts and flushed
// and closed at the end, with LAME's info frame at its start so decoders
// know the exact length.
//
// The recorded-seconds count grows by each written buffer's duration (0.5 s)
// and its observers hear (new, old) on the recorder's queue. A buffer that
// would take the file past its maximum size, or the recording past its
// maximum duration, is not written: the writer asks the recorder to stop,
// once, on the main queue.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/av/AudioRecorder.h"

struct lame_global_struct;

namespace av {

class Mp3FileWriter : public AudioFileWriter {
 public:
  static constexpr int kBitRateKbps = 32;
  static constexpr int kMode = 1;
  static constexpr int kQuality = 2;

  Mp3FileWriter() = default;
  ~Mp3FileWriter() override;
  Mp3FileWriter(const Mp3FileWriter&) = delete;
  Mp3FileWriter& operator=(const Mp3FileWriter&) = delete;

  // Set these before recording starts.
  void setFilePath(std::string path);
  std::string filePath() const;
  // Seconds; +infinity (the default) for no limit.
  void setMaxDuration(double seconds);
  double maxDuration() const;
  // Bytes; the default is no limit.
  void setMaxFileSize(int64_t bytes);
  int64_t maxFileSize() const;

  double recordedSeconds() const { return recordedSeconds_.load(); }
  // Bytes in the file so far.
  int64_t fileSize() const { return fileSize_.load(); }

  using SecondsObserver = std::function<void(double newValue, double oldValue)>;
  // Returns a token for removeRecordedSecondsObserver (never 0).
  int64_t addRecordedSecondsObserver(SecondsObserver observer);
  void removeRecordedSecondsObserver(int64_t token);

  std::optional<ns::Error> startWriting(AudioRecorder& recorder) override;
  std::optional<ns::Error> writeBuffer(AudioRecorder& recorder, const AudioBuffer& buffer) override;
  std::optional<ns::Error> finishWriting(AudioRecorder& recorder) override;

 private:
  std::optional<ns::Error> append(const unsigned char* bytes, size_t n);
  void requestStop(AudioRecorder& recorder);
  void close();

  mutable std::mutex mu_;  // settings and observers
  std::string path_;
  double maxDuration_ = std::numeric_limits<double>::infinity();
  int64_t maxFileSize_ = std::numeric_limits<int64_t>::max();
  std::map<int64_t, SecondsObserver> observers_;
  int64_t nextToken_ = 1;

  std::atomic<double> recordedSeconds_{0};
  std::atomic<int64_t> fileSize_{0};
  // Recorder's queue only.
  lame_global_struct* lame_ = nullptr;
  std::FILE* file_ = nullptr;
  bool full_ = false;  // a limit was reached; nothing more is written
  std::vector<unsigned char> out_;
};

}  // namespace av
