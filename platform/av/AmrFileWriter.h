#pragma once
// The recorder's file writer for chat voice messages: AMR-NB (mode 7,
// 12.2 kbit/s) through AmrCodec. Each 0.5 s buffer is whole 20 ms frames, so
// frames are encoded as buffers arrive and the file is written once, at the
// end, with its "#!AMR\n" header. Seconds recorded are counted per buffer.

#include <atomic>
#include <mutex>
#include <string>

#include "platform/av/AudioRecorder.h"
#include "platform/foundation/Data.h"

namespace av {

class AmrFileWriter : public AudioFileWriter {
 public:
  explicit AmrFileWriter(std::string path) : path_(std::move(path)) {}
  const std::string& filePath() const { return path_; }
  double recordedSeconds() const { return recordedSeconds_.load(); }

  std::optional<ns::Error> startWriting(AudioRecorder& recorder) override;
  std::optional<ns::Error> writeBuffer(AudioRecorder& recorder, const AudioBuffer& buffer) override;
  std::optional<ns::Error> finishWriting(AudioRecorder& recorder) override;

 private:
  std::string path_;
  std::mutex mu_;
  ns::Data frames_;
  std::atomic<double> recordedSeconds_{0};
};

}  // namespace av
