#pragma once

#include <map>
#include <mutex>
#include <string>

namespace sandbox {

// MP3 audio made at run time with LAME, so no audio files live in the
// repository. Clips are cached in memory by name.
class DemoAudio {
 public:
  // A one-second mono clip whose tone is chosen from the name (stable per name).
  std::string clip(const std::string& name);

  // Encodes `seconds` of a sine tone (silence when `frequency` is 0) as MP3.
  // Empty on an encoder failure.
  static std::string encodeTone(double frequency, double seconds, int sampleRate = 16000,
                                int kbps = 32);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> cache_;
};

}  // namespace sandbox
