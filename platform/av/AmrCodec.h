#pragma once
// AMR-NB for the chat's voice messages, on opencore-amrnb: 8 kHz mono
// 16-bit PCM to an AMR file (header "#!AMR\n", then 20 ms frames in mode 7,
// 12.2 kbit/s, 32 bytes each) and back. Bytes that are not such a file are
// an error, never a crash: audio arrives from the network.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

namespace av {

class AmrCodec {
 public:
  static constexpr const char* kFileHeader = "#!AMR\n";
  static constexpr int kSampleRate = 8000;
  static constexpr int kFrameSamples = 160;  // 20 ms
  static constexpr int kMode = 7;            // 12.2 kbit/s
  static constexpr int kFrameBytes = 32;     // of mode 7, with its header byte

  // A last part-frame is padded with silence.
  static ns::Data encode(std::span<const int16_t> pcm);
  // Every frame of the file decoded; a file of only the header gives no
  // samples. Unknown frame types, truncated frames and a missing header are
  // errors.
  static ns::Result<std::vector<int16_t>> decode(const ns::Data& amr);

  // The same between files: a 16-bit PCM WAV at 8000 Hz and an AMR file.
  static std::optional<ns::Error> wavToAmr(const std::string& wavPath, const std::string& amrPath);
  static std::optional<ns::Error> amrToWav(const std::string& amrPath, const std::string& wavPath);
};

}  // namespace av
