#pragma once
// Where the recorder's sound comes from, in place of a microphone: 16-bit
// mono samples at the recorder's rate (8000 Hz). A source that runs out
// gives silence, as a quiet room would.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace av {

class PcmSource {
 public:
  virtual ~PcmSource() = default;
  // Fills `out` with the next samples.
  virtual void read(std::span<int16_t> out) = 0;

  static std::shared_ptr<PcmSource> silence();
  // A sine tone; `amplitude` is a fraction of full scale.
  static std::shared_ptr<PcmSource> sine(double frequency, double amplitude = 0.5);
  // These samples once, then silence.
  static std::shared_ptr<PcmSource> samples(std::vector<int16_t> samples);
  // A 16-bit PCM WAV file at 8000 Hz (stereo is mixed down), then silence.
  static ns::Result<std::shared_ptr<PcmSource>> wavFile(const std::string& path);
};

}  // namespace av
