#include "platform/av/Mp3FileWriter.h"

#include <lame/lame.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <cstring>

#include "platform/av/AudioError.h"
#include "platform/dispatch/Queue.h"

namespace av {

namespace {

ns::Error writeError(const std::string& what, const std::string& path) {
  return audioError(kAudioFileUnspecifiedError, what + " " + path + ": " + std::strerror(errno));
}

// The length in bytes of the Layer III frame whose header starts at p (at
// least 4 bytes), or 0 when p holds no such header.
int layer3FrameLength(const unsigned char* p) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0 || ((p[1] >> 1) & 3) != 1)
    return 0;
  const int version = (p[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
  const int bitrateIndex = p[2] >> 4;
  const int rateIndex = (p[2] >> 2) & 3;
  const int padding = (p[2] >> 1) & 1;
  if (version == 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
    return 0;
  static constexpr int kMpeg1Kbps[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                         112, 128, 160, 192, 224, 256, 320};
  static constexpr int kMpeg2Kbps[15] = {0,  8,  16, 24,  32,  40,  48, 56,
                                         64, 80, 96, 112, 128, 144, 160};
  static constexpr int kRates[3][3] = {{11025, 12000, 8000}, {22050, 24000, 16000},
                                       {44100, 48000, 32000}};
  const bool mpeg1 = version == 3;
  const int kbps = mpeg1 ? kMpeg1Kbps[bitrateIndex] : kMpeg2Kbps[bitrateIndex];
  const int rate = kRates[version == 0 ? 0 : version - 1][rateIndex];
  return (mpeg1 ? 144000 : 72000) * kbps / rate + padding;
}

// CRC-16 (polynomial 0x8005, reflected, start 0): the checksum the info
// frame keeps of the audio and of itself.
uint16_t crc16(const unsigned char* p, size_t n, uint16_t crc = 0) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

void putBigEndian(unsigned char* p, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8)
    p[i] = static_cast<unsigned char>(v & 0xFF);
}

// Decoders shift their output by this many samples; a stream cut after a
// frame ends holds the input up to that frame's end less this shift.
constexpr int kDecoderDelay = 529;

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
  truncated_ = false;
  framesWritten_ = 0;
  infoFrameSize_ = 0;
  musicCrc_ = 0;
  pending_.clear();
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
  if (auto error = commit(out_.data(), static_cast<size_t>(n)))
    return error;
  if (truncated_) {
    requestStop(recorder);
    setRecordedSeconds(keptSeconds());
    return std::nullopt;
  }
  setRecordedSeconds(after);
  return std::nullopt;
}

void Mp3FileWriter::setRecordedSeconds(double seconds) {
  const double before = recordedSeconds_.exchange(seconds);
  std::vector<SecondsObserver> observers;
  {
    std::lock_guard lk(mu_);
    for (const auto& [token, o] : observers_)
      observers.push_back(o);
  }
  for (const auto& o : observers)
    o(seconds, before);
}

double Mp3FileWriter::keptSeconds() const {
  const int64_t audioFrames = framesWritten_ - (infoFrameSize_ > 0 ? 1 : 0);
  const int64_t samples = audioFrames * lame_get_framesize(lame_) -
                          lame_get_encoder_delay(lame_) - kDecoderDelay;
  return samples > 0 ? static_cast<double>(samples) / AudioRecorder::kSampleRate : 0.0;
}

std::optional<ns::Error> Mp3FileWriter::commit(const unsigned char* bytes, size_t n) {
  pending_.insert(pending_.end(), bytes, bytes + n);
  const int64_t room = maxFileSize() - fileSize_.load();
  size_t whole = 0;
  int64_t frames = 0;
  while (pending_.size() - whole >= 4) {
    const int length = layer3FrameLength(pending_.data() + whole);
    if (length <= 0)
      return audioError(kAudioFileUnspecifiedError, "the MP3 encoder wrote no frame header");
    if (pending_.size() - whole < static_cast<size_t>(length))
      break;  // LAME finishes this frame in a later call
    if (static_cast<int64_t>(whole) + length > room) {
      truncated_ = true;
      break;
    }
    if (framesWritten_ + frames == 0 && lame_get_bWriteVbrTag(lame_))
      infoFrameSize_ = length;
    whole += static_cast<size_t>(length);
    ++frames;
  }
  if (auto error = append(pending_.data(), whole))
    return error;
  // The music checksum covers every frame after the info frame.
  const int64_t before = fileSize_.load() - static_cast<int64_t>(whole);
  const int64_t skip = std::max<int64_t>(0, std::min<int64_t>(infoFrameSize_ - before, whole));
  musicCrc_ = crc16(pending_.data() + skip, whole - static_cast<size_t>(skip), musicCrc_);
  framesWritten_ += frames;
  if (truncated_)
    pending_.clear();
  else
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
  return std::nullopt;
}

std::optional<ns::Error> Mp3FileWriter::finishWriting(AudioRecorder&) {
  if (!lame_ || !file_) {
    close();
    return std::nullopt;
  }
  std::optional<ns::Error> error;
  // The encoder's tail ends the file unless frames were already dropped at
  // the size limit; the tail itself is cut at the limit like any frames.
  if (!truncated_) {
    out_.resize(7200);
    const int n = lame_encode_flush(lame_, out_.data(), static_cast<int>(out_.size()));
    if (n > 0)
      error = commit(out_.data(), static_cast<size_t>(n));
    if (!error && truncated_)
      setRecordedSeconds(keptSeconds());
  }
  if (!error)
    error = writeInfoFrame();
  const std::string path = filePath();
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0 && !error)
    error = writeError("cannot close", path);
  close();
  return error;
}

std::optional<ns::Error> Mp3FileWriter::writeInfoFrame() {
  // The info frame replaces the placeholder LAME put at the file's start.
  unsigned char tag[2880];
  const size_t tagSize = lame_get_lametag_frame(lame_, tag, sizeof tag);
  if (tagSize == 0 || tagSize > sizeof tag || static_cast<int64_t>(tagSize) != infoFrameSize_)
    return std::nullopt;
  if (truncated_) {
    // LAME counted the frames it made; the file holds fewer. Xing layout:
    // "Info", flags, then frames, bytes, table of contents and quality as
    // the flags say, then LAME's own fields.
    const std::string_view view(reinterpret_cast<const char*>(tag), tagSize);
    size_t at = view.find("Info");
    if (at == std::string_view::npos || at > 64)
      at = view.find("Xing");
    if (at == std::string_view::npos || at > 64)
      return std::nullopt;
    const uint32_t flags = (uint32_t(tag[at + 4]) << 24) | (uint32_t(tag[at + 5]) << 16) |
                           (uint32_t(tag[at + 6]) << 8) | tag[at + 7];
    const int64_t audioFrames = framesWritten_ - 1;
    const int64_t bytes = fileSize_.load();
    size_t off = at + 8;
    if (flags & 1) {
      putBigEndian(tag + off, static_cast<uint32_t>(audioFrames), 4);
      off += 4;
    }
    if (flags & 2) {
      putBigEndian(tag + off, static_cast<uint32_t>(bytes), 4);
      off += 4;
    }
    if (flags & 4) {
      // Constant bit rate: i percent of the time lies i percent into the
      // audio frames.
      for (int i = 0; i < 100; ++i) {
        const double pos = static_cast<double>(infoFrameSize_) +
                           static_cast<double>(bytes - infoFrameSize_) * i / 100.0;
        tag[off + static_cast<size_t>(i)] =
            i == 0 ? 0 : static_cast<unsigned char>(std::min(255.0, 256.0 * pos / bytes));
      }
      off += 100;
    }
    if (flags & 8)
      off += 4;
    // LAME's fields: encoder delay and padding (12 bits each) at +21, the
    // music length at +28, the music checksum at +32 and the frame's own
    // checksum at +34.
    if (off + 36 <= tagSize) {
      const int delay = (tag[off + 21] << 4) | (tag[off + 22] >> 4);
      putBigEndian(tag + off + 21, (uint32_t(delay) << 12) | kDecoderDelay, 3);
      putBigEndian(tag + off + 28, static_cast<uint32_t>(bytes), 4);
      putBigEndian(tag + off + 32, musicCrc_, 2);
      putBigEndian(tag + off + 34, crc16(tag, off + 34), 2);
    }
  }
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(tag, 1, tagSize, file_) != tagSize)
    return writeError("cannot write", filePath());
  return std::nullopt;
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
