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
// would take the recording past its maximum duration is not written. Bytes
// reach the file in whole MPEG frames only: when the next frames would take
// the file past its maximum size, the frames that still fit are written, the
// rest is dropped, and the info frame is rewritten to count what the file
// holds; the recorded seconds then become the length of the kept frames, as
// a decoder plays them. Either limit asks the recorder to stop, once, on the
// main queue.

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
  // Moves LAME's output into pending_ and writes the whole frames that fit
  // the size limit; sets truncated_ when some did not.
  std::optional<ns::Error> commit(const unsigned char* bytes, size_t n);
  std::optional<ns::Error> writeInfoFrame();
  void setRecordedSeconds(double seconds);
  // What a decoder plays of the frames in the file.
  double keptSeconds() const;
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
  bool full_ = false;       // a limit was reached; nothing more is encoded
  bool truncated_ = false;  // frames were dropped at the size limit
  int64_t framesWritten_ = 0;  // whole frames in the file, the info frame included
  int64_t infoFrameSize_ = 0;  // the first frame LAME writes is its info placeholder
  std::vector<unsigned char> out_;
  uint16_t musicCrc_ = 0;  // of the frames after the info frame
  std::vector<unsigned char> pending_;  // the start of a frame LAME has not finished
};

}  // namespace av
