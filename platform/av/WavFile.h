#pragma once
// 16-bit PCM WAV files: reading (mono, or stereo mixed down to mono) and
// writing (mono). Used by the recorder's file source and the AMR converter.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

namespace av {

// Mono 16-bit samples at a sample rate.
struct PcmAudio {
  int sampleRate = 8000;
  std::vector<int16_t> samples;
};

class WavFile {
 public:
  // RIFF/WAVE bytes with a 16-bit PCM "fmt " chunk of one or two channels
  // and a "data" chunk; anything else is an error (never a crash).
  static ns::Result<PcmAudio> parse(const ns::Data& bytes);
  static ns::Result<PcmAudio> read(const std::string& path);
  // A canonical 44-byte-header mono file.
  static ns::Data encode(std::span<const int16_t> samples, int sampleRate);
  static std::optional<ns::Error> write(const std::string& path,
                                        std::span<const int16_t> samples,
                                        int sampleRate);
};

}  // namespace av
