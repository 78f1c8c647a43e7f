// fuzz-links: ov_av
// Audio from the network on arbitrary bytes: the MP3 probe behind every
// player and the AMR-NB decoder of voice messages (also with the AMR header
// in front, so the frames are reached). None may crash; an AMR file that is
// accepted decodes to whole 20 ms frames.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/av/AmrCodec.h"
#include "platform/av/AudioPlayer.h"

namespace {

void decodeAmr(const std::string& bytes) {
  auto pcm = av::AmrCodec::decode(bytes);
  if (pcm.ok() && pcm->size() % av::AmrCodec::kFrameSamples != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const double seconds = av::AudioPlayer::decodedDuration(bytes);
  if (!(seconds < 0 || seconds > 0))
    std::abort();  // a duration is either refused or positive
  decodeAmr(bytes);
  decodeAmr(av::AmrCodec::kFileHeader + bytes);
  return 0;
}
