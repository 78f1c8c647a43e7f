/*
 * Synthesizes one-second tones in memory and hands them out by name, as MP3 through LAME or as AMR
 * narrowband through opencore-amrnb. The name's hash picks the pitch, so different names can sound
 * alike. Each format has its own cache, and one mutex guards both; it stays held while encoding,
 * so concurrent requests for a name encode it once.
 */
#include "tools/sandbox/DemoAudio.h"

#include <lame/lame.h>
#include <opencore-amrnb/interf_enc.h>

#include <cmath>
#include <functional>
#include <vector>

namespace sandbox {

std::string DemoAudio::clip(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = cache_.find(name);
  if (it != cache_.end()) return it->second;
  // Pentatonic tones around A4, one per name.
  static const double kTones[] = {392.0, 440.0, 523.25, 587.33, 659.25};
  const double tone = kTones[std::hash<std::string>{}(name) % 5];
  std::string data = encodeTone(tone, 1.0);
  cache_[name] = data;
  return data;
}

std::string DemoAudio::voiceClip(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = voiceCache_.find(name);
  if (it != voiceCache_.end()) return it->second;
  static const double kTones[] = {392.0, 440.0, 523.25, 587.33, 659.25};
  const double tone = kTones[std::hash<std::string>{}(name) % 5];
  void* encoder = Encoder_Interface_init(0);
  // Returns before the cache is written, so a later call tries again.
  if (!encoder) return {};
  constexpr int kRate = 8000, kFrame = 160;
  // The AMR file signature; the encoder emits bare frames, and players need this in front of them.
  std::string data = "#!AMR\n";
  short pcm[kFrame];
  unsigned char out[64];
  // 8000 / 160 = 50 frames of 20 ms, one second in all.
  for (int frame = 0; frame < kRate / kFrame; ++frame) {
    for (int i = 0; i < kFrame; ++i) {
      // Time counts on across frames, which keeps the sine unbroken at their borders.
      const double t = static_cast<double>(frame * kFrame + i) / kRate;
      pcm[i] = static_cast<short>(8000 * std::sin(2 * M_PI * tone * t));
    }
    const int n = Encoder_Interface_Encode(encoder, MR122, pcm, out, 0);
    if (n > 0) data.append(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  }
  Encoder_Interface_exit(encoder);
  voiceCache_[name] = data;
  return data;
}

std::string DemoAudio::encodeTone(double frequency, double seconds, int sampleRate, int kbps) {
  lame_global_flags* gf = lame_init();
  if (!gf) return {};
  lame_set_in_samplerate(gf, sampleRate);
  lame_set_out_samplerate(gf, sampleRate);
  lame_set_num_channels(gf, 1);
  lame_set_mode(gf, MONO);
  lame_set_brate(gf, kbps);
  lame_set_quality(gf, 7);
  if (lame_init_params(gf) < 0) {
    lame_close(gf);
    return {};
  }
  const int samples = static_cast<int>(seconds * sampleRate);
  std::vector<short> pcm(static_cast<std::size_t>(samples));
  const double pi = std::acos(-1.0);
  for (int i = 0; i < samples; ++i) {
    // A short fade in and out keeps the clip free of clicks.
    const double t = static_cast<double>(i) / sampleRate;
    // Gain rises over the first 20 ms and falls over the last: at t = 0.01 it is 0.5.
    const double edge = std::min({1.0, t / 0.02, (seconds - t) / 0.02});
    pcm[static_cast<std::size_t>(i)] =
        static_cast<short>(8000.0 * edge * std::sin(2.0 * pi * frequency * t));
  }
  // LAME's documented worst case: 44100 samples would reserve 62325 bytes.
  std::vector<unsigned char> out(static_cast<std::size_t>(1.25 * samples + 7200));
  int n = lame_encode_buffer(gf, pcm.data(), pcm.data(), samples, out.data(),
                             static_cast<int>(out.size()));
  std::string mp3;
  if (n >= 0) {
    mp3.assign(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
    // Fetches what LAME still buffers; `out` can be reused because its bytes were already copied.
    n = lame_encode_flush(gf, out.data(), static_cast<int>(out.size()));
    if (n >= 0) mp3.append(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
  }
  lame_close(gf);
  // A negative `n` from either call discards partial output.
  return n >= 0 ? mp3 : std::string();
}

}  // namespace sandbox
