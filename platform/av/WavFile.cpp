/*
 * Converts between WAV bytes and mono 16-bit samples. parse() walks the chunks in file order,
 * takes the layout from "fmt " and returns at the first "data" chunk; encode() writes a fixed
 * header followed by the samples. read() and write() wrap these two with file access and report
 * its failures as audio errors. Numbers are assembled byte by byte, so the host's byte order does
 * not matter.
 */
#include "platform/av/WavFile.h"

#include "platform/av/AudioError.h"
#include "platform/foundation/FileManager.h"

namespace av {

namespace {

// The caller makes sure that four bytes exist at `at`. Going through unsigned char keeps a byte of
// 0x80 or more from spreading its sign over the higher bits.
uint32_t le32(const ns::Data& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

uint16_t le16(const ns::Data& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

void put32(ns::Data& b, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put16(ns::Data& b, uint16_t v) {
  b.push_back(static_cast<char>(v & 0xff));
  b.push_back(static_cast<char>(v >> 8));
}

ns::Error invalid(const std::string& why) {
  return audioError(kAudioFileInvalidFileError, "not a 16-bit PCM WAV file: " + why);
}

}  // namespace

ns::Result<PcmAudio> WavFile::parse(const ns::Data& b) {
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
    return invalid("no RIFF/WAVE header");
  int channels = 0;
  int rate = 0;
  bool haveFormat = false;
  size_t at = 12;
  // Fewer than 8 bytes left cannot hold a chunk header, so such a tail ends the walk.
  while (at + 8 <= b.size()) {
    const std::string id = b.substr(at, 4);
    const uint64_t size = le32(b, at + 4);
    const size_t body = at + 8;
    // Compares with what is left instead of adding, so a huge size cannot wrap. In 100 bytes with
    // the body at 44, a size of 56 fits and 57 is refused.
    if (size > b.size() - body)
      return invalid("chunk \"" + id + "\" runs past the end");
    if (id == "fmt ") {
      if (size < 16)
        return invalid("short format chunk");
      const uint16_t format = le16(b, body);
      channels = le16(b, body + 2);
      // A rate too large for int turns negative here and is refused below.
      rate = static_cast<int>(le32(b, body + 4));
      const uint16_t bits = le16(b, body + 14);
      if (format != 1 || bits != 16 || channels < 1 || channels > 2 || rate <= 0)
        return invalid("only 16-bit PCM of one or two channels is read");
      haveFormat = true;
    } else if (id == "data") {
      // Without the channel count the frame size is unknown, so the format has to come first.
      if (!haveFormat)
        return invalid("data before format");
      PcmAudio pcm;
      pcm.sampleRate = rate;
      // The division drops an incomplete last frame: 7 bytes of stereo make one frame.
      const size_t frames = size / (2 * static_cast<size_t>(channels));
      pcm.samples.resize(frames);
      for (size_t i = 0; i < frames; ++i) {
        const size_t p = body + i * 2 * channels;
        int sum = static_cast<int16_t>(le16(b, p));
        // The sum is an int, so two samples of 32767 add up without overflow and average to 32767.
        // Halves round toward zero: -3 and 0 give -1.
        if (channels == 2)
          sum = (sum + static_cast<int16_t>(le16(b, p + 2))) / 2;
        pcm.samples[i] = static_cast<int16_t>(sum);
      }
      return pcm;
    }
    // Unknown chunks are skipped here as well. A body at 20 with size 5 puts the next header at
    // 26.
    at = body + size + (size & 1);  // chunks are padded to even sizes
  }
  return invalid("no data chunk");
}

ns::Result<PcmAudio> WavFile::read(const std::string& path) {
  auto bytes = ns::FileManager::read(path);
  if (!bytes)
    return audioError(kAudioFileInvalidFileError, "cannot open " + path);
  return parse(*bytes);
}

ns::Data WavFile::encode(std::span<const int16_t> samples, int sampleRate) {
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  ns::Data b;
  b.reserve(44 + dataBytes);
  b += "RIFF";
  // Counts everything after the first 8 bytes: three samples give 42 in a file of 50 bytes.
  put32(b, 36 + dataBytes);
  b += "WAVEfmt ";
  put32(b, 16);
  put16(b, 1);  // PCM
  put16(b, 1);  // mono
  put32(b, static_cast<uint32_t>(sampleRate));
  put32(b, static_cast<uint32_t>(sampleRate) * 2);  // bytes per second
  put16(b, 2);                                      // bytes per frame
  // bits per sample
  put16(b, 16);
  b += "data";
  put32(b, dataBytes);
  for (int16_t s : samples)
    put16(b, static_cast<uint16_t>(s));
  return b;
}

std::optional<ns::Error> WavFile::write(const std::string& path,
                                        std::span<const int16_t> samples,
                                        int sampleRate) {
  if (!ns::FileManager::writeAtomically(path, encode(samples, sampleRate)))
    return audioError(kAudioFileUnspecifiedError, "cannot write " + path);
  return std::nullopt;
}

}  // namespace av
