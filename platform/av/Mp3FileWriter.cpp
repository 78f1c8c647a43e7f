#include "platform/av/Mp3FileWriter.h"

#include <lame/lame.h>

#include <cerrno>
#include <cstring>

#include "platform/av/AudioError.h"
#include "platform/dispatch/Queue.h"

namespace av {

namespace {

ns::Error writeError(const std::string& what, const std::string& path) {
  return audioError(kAudioFileUnspecifiedError, what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

Mp3FileWriter::~Mp3FileWriter() {
  close();
}

void Mp3FileWriter::setFilePath(std::string path) {
  std::lock_guard lk(mu_);
  path_ = std::move(path);
}

std::string Mp3FileWriter::filePath() const {
  std::lock_guard lk(mu_);
  return path_;
}

void Mp3FileWriter::setMaxDuration(double seconds) {
  std::lock_guard lk(mu_);
  maxDuration_ = seconds;
}

double Mp3FileWriter::maxDuration() const {
  std::lock_guard lk(mu_);
  return maxDuration_;
}

void Mp3FileWriter::setMaxFileSize(int64_t bytes) {
  std::lock_guard lk(mu_);
  maxFileSize_ = bytes;
}

int64_t Mp3FileWriter::maxFileSize() const {
  std::lock_guard lk(mu_);
  return maxFileSize_;
}

int64_t Mp3FileWriter::addRecordedSecondsObserver(SecondsObserver observer) {
  std::lock_guard lk(mu_);
  const int64_t token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void Mp3FileWriter::removeRecordedSecondsObserver(int64_t token) {
  std::lock_guard lk(mu_);
  observers_.erase(token);
}

std::optional<ns::Error> Mp3FileWriter::startWriting(AudioRecorder&) {
  close();
  const std::string path = filePath();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_)
    return writeError("cannot create", path);
  lame_ = lame_init();
  if (!lame_)
    return audioError(kAudioFileUnspecifiedError, "the MP3 encoder cannot start");
  lame_set_num_channels(lame_, AudioRecorder::kChannels);
  lame_set_in_samplerate(lame_, AudioRecorder::kSampleRate);
  lame_set_out_samplerate(lame_, AudioRecorder::kSampleRate);
  lame_set_brate(lame_, kBitRateKbps);
  lame_set_mode(lame_, static_cast<MPEG_mode>(kMode));
  lame_set_quality(lame_, kQuality);
  if (lame_init_params(lame_) < 0)
    return audioError(kAudioFileUnspecifiedError, "the MP3 encoder refuses its settings");
  full_ = false;
  recordedSeconds_.store(0);
  fileSize_.store(0);
  return std::nullopt;
}

std::optional<ns::Error> Mp3FileWriter::writeBuffer(AudioRecorder& recorder,
                                                    const AudioBuffer& buffer) {
  if (!lame_ || !file_)
    return audioError(kAudioFileUnspecifiedError, "the MP3 file is not open");
  if (full_)
    return std::nullopt;
  const double before = recordedSeconds_.load();
  const double after = before + buffer.duration();
  if (after > maxDuration()) {
    requestStop(recorder);
    return std::nullopt;
  }
  // LAME's bound for one call: 1.25 x samples + 7200 bytes.
  const int samples = static_cast<int>(buffer.samples.size());
  out_.resize(static_cast<size_t>(samples) * 5 / 4 + 7200);
  // One channel: LAME reads the left buffer only.
  const int n = lame_encode_buffer(lame_, buffer.samples.data(), buffer.samples.data(), samples,
                                   out_.data(), static_cast<int>(out_.size()));
  if (n < 0)
    return audioError(kAudioFileUnspecifiedError,
                      "the MP3 encoder failed (" + std::to_string(n) + ")");
  if (fileSize_.load() + n > maxFileSize()) {
    requestStop(recorder);
    return std::nullopt;
  }
  if (auto error = append(out_.data(), static_cast<size_t>(n)))
    return error;
  recordedSeconds_.store(after);
  std::vector<SecondsObserver> observers;
  {
    std::lock_guard lk(mu_);
    for (const auto& [token, o] : observers_)
      observers.push_back(o);
  }
  for (const auto& o : observers)
    o(after, before);
  return std::nullopt;
}

std::optional<ns::Error> Mp3FileWriter::finishWriting(AudioRecorder&) {
  if (!lame_ || !file_) {
    close();
    return std::nullopt;
  }
  std::optional<ns::Error> error;
  // After a limit the encoder's tail is dropped too, so the file stays
  // within its maximum size.
  if (!full_) {
    out_.resize(7200);
    const int n = lame_encode_flush(lame_, out_.data(), static_cast<int>(out_.size()));
    if (n > 0)
      error = append(out_.data(), static_cast<size_t>(n));
  }
  // The info frame replaces the placeholder LAME put at the file's start.
  unsigned char tag[2880];
  const size_t tagSize = lame_get_lametag_frame(lame_, tag, sizeof tag);
  if (!error && tagSize > 0 && tagSize <= sizeof tag &&
      (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(tag, 1, tagSize, file_) != tagSize))
    error = writeError("cannot write", filePath());
  const std::string path = filePath();
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0 && !error)
    error = writeError("cannot close", path);
  close();
  return error;
}

std::optional<ns::Error> Mp3FileWriter::append(const unsigned char* bytes, size_t n) {
  // Flushed per buffer, so a full disk is noticed at once.
  if (n > 0 && (std::fwrite(bytes, 1, n, file_) != n || std::fflush(file_) != 0))
    return writeError("cannot write", filePath());
  fileSize_.fetch_add(static_cast<int64_t>(n));
  return std::nullopt;
}

void Mp3FileWriter::requestStop(AudioRecorder& recorder) {
  full_ = true;
  std::weak_ptr<AudioRecorder> weak = recorder.weak_from_this();
  dispatch::onMain([weak] {
    if (auto r = weak.lock())
      r->stop();
  });
}

void Mp3FileWriter::close() {
  if (lame_)
    lame_close(lame_);
  lame_ = nullptr;
  if (file_)
    std::fclose(file_);
  file_ = nullptr;
}

}  // namespace av
