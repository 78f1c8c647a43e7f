#pragma once

#include <map>
#include <mutex>
#include <string>

namespace sandbox {

// Audio made at run time (MP3 with LAME, the chat's AMR-NB voice with
// opencore-amrnb), so no audio files live in the repository. Clips are
// cached in memory by name.
class DemoAudio {
 public:
  // A one-second mono clip whose tone is chosen from the name (stable per name).
  std::string clip(const std::string& name);
  // The same one-second tone as an AMR-NB voice file (mode 7, 12.2 kbit/s,
  // 8000 Hz, header "#!AMR\n"), as the chat's voice messages are.
  std::string voiceClip(const std::string& name);

  // Encodes `seconds` of a sine tone (silence when `frequency` is 0) as MP3.
  // Empty on an encoder failure.
  static std::string encodeTone(double frequency, double seconds, int sampleRate = 16000,
                                int kbps = 32);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> cache_;
  std::map<std::string, std::string> voiceCache_;
};

}  // namespace sandbox
