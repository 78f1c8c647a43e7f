/*
 * Converts between 16-bit PCM samples and AMR-NB bytes through the opencore-amrnb C interface. The
 * two file functions wrap encode and decode with reading, checking and writing. Each encode or
 * decode call opens and closes its own codec state, so nothing carries over between calls.
 * Failures come back as errors, except in encode, which signals one by returning empty data.
 */
#include "platform/av/AmrCodec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/av/AudioError.h"
#include "platform/av/WavFile.h"
#include "platform/foundation/FileManager.h"

namespace av {

namespace {

// Bytes per frame (header byte included) by frame type: modes 0-7, the
// comfort-noise frame 8, and 15 (no data). 9-14 are not AMR-NB speech.
constexpr std::array<int, 16> kFrameSize = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};

ns::Error invalid(const std::string& why) {
  return audioError(kAudioFileInvalidFileError, "not an AMR-NB file: " + why);
}

}  // namespace

ns::Data AmrCodec::encode(std::span<const int16_t> pcm) {
  ns::Data out = kFileHeader;
  // The 0 turns discontinuous transmission off, so silence is coded as ordinary speech frames too.
  void* enc = Encoder_Interface_init(0);
  if (!enc)
    return {};
  std::array<short, kFrameSamples> frame{};
  unsigned char packed[64];
  for (size_t at = 0; at < pcm.size(); at += kFrameSamples) {
    const size_t n = std::min<size_t>(kFrameSamples, pcm.size() - at);
    std::copy_n(pcm.begin() + static_cast<std::ptrdiff_t>(at), n, frame.begin());
    // The buffer is reused, so without this fill a short last frame would end in samples of the
    // frame before. With 400 samples the third frame holds 80 of them and 80 zeros.
    std::fill(frame.begin() + static_cast<std::ptrdiff_t>(n), frame.end(), 0);
    const int bytes =
        Encoder_Interface_Encode(enc, static_cast<Mode>(kMode), frame.data(), packed, 0);
    if (bytes > 0)
      out.append(reinterpret_cast<const char*>(packed), static_cast<size_t>(bytes));
  }
  Encoder_Interface_exit(enc);
  return out;
}

ns::Result<std::vector<int16_t>> AmrCodec::decode(const ns::Data& amr) {
  const size_t headerSize = std::strlen(kFileHeader);
  if (amr.compare(0, headerSize, kFileHeader) != 0)
    return invalid("no \"#!AMR\" header");
  // Check every frame before decoding any, so the decoder only ever sees
  // whole frames of known types.
  size_t frames = 0;
  for (size_t at = headerSize; at < amr.size(); ++frames) {
    // The frame type sits in bits 3 to 6 of the header byte: 0x3C gives 7, a 32-byte frame.
    const int type = (static_cast<unsigned char>(amr[at]) >> 3) & 0x0f;
    const int size = kFrameSize[static_cast<size_t>(type)];
    // Size 0 marks a refused type; letting it through would leave the position unmoved and the
    // loop endless.
    if (size == 0)
      return invalid("frame type " + std::to_string(type) + " at byte " + std::to_string(at));
    if (amr.size() - at < static_cast<size_t>(size))
      return invalid("the last frame is cut short");
    at += static_cast<size_t>(size);
  }
  // Each frame yields 160 samples whatever its type: 70 bytes of mode 7 are the 6-byte header and
  // two frames, so 320 samples.
  std::vector<int16_t> pcm(frames * kFrameSamples);
  if (frames == 0)
    return pcm;
  void* dec = Decoder_Interface_init();
  if (!dec)
    return invalid("the decoder cannot start");
  size_t at = headerSize;
  for (size_t i = 0; i < frames; ++i) {
    const auto* frame = reinterpret_cast<const unsigned char*>(amr.data() + at);
    Decoder_Interface_Decode(dec, frame, pcm.data() + i * kFrameSamples, 0);
    // Uses the same size table as the checking pass, so both passes stop at the same frame starts.
    at += static_cast<size_t>(kFrameSize[(frame[0] >> 3) & 0x0f]);
  }
  Decoder_Interface_exit(dec);
  return pcm;
}

std::optional<ns::Error> AmrCodec::wavToAmr(const std::string& wavPath,
                                            const std::string& amrPath) {
  auto wav = WavFile::read(wavPath);
  if (!wav.ok())
    return wav.error();
  if (wav->sampleRate != kSampleRate)
    return audioError(kAudioFileInvalidFileError, "AMR-NB takes 8000 Hz; " + wavPath + " has " +
                                                      std::to_string(wav->sampleRate) + " Hz");
  const ns::Data amr = encode(wav->samples);
  // Empty data can only mean that the encoder did not start: a WAV without samples still gives the
  // file header.
  if (amr.empty())
    return audioError(kAudioFileUnspecifiedError, "the AMR encoder cannot start");
  if (!ns::FileManager::writeAtomically(amrPath, amr))
    return audioError(kAudioFileUnspecifiedError, "cannot write " + amrPath);
  return std::nullopt;
}

std::optional<ns::Error> AmrCodec::amrToWav(const std::string& amrPath,
                                            const std::string& wavPath) {
  auto bytes = ns::FileManager::read(amrPath);
  if (!bytes)
    return audioError(kAudioFileInvalidFileError, "cannot open " + amrPath);
  auto pcm = decode(*bytes);
  if (!pcm.ok())
    return pcm.error();
  return WavFile::write(wavPath, pcm.value(), kSampleRate);
}

}  // namespace av
