/*
 * Supplies 16-bit samples from three kinds of source: constant zeros, a computed sine tone and a
 * stored list that plays once. A WAV file is decoded whole when its source is made and becomes
 * such a list, so file errors come from the factory and not from read(). The tone and the list
 * keep their position between reads without a lock, so one source serves one reader at a time.
 */
#include "platform/av/PcmSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/av/AudioError.h"
#include "platform/av/AudioRecorder.h"
#include "platform/av/WavFile.h"

namespace av {

namespace {

class Silence final : public PcmSource {
 public:
  void read(std::span<int16_t> out) override { std::fill(out.begin(), out.end(), 0); }
};

class Sine final : public PcmSource {
 public:
  // The step is in radians per sample: 1000 Hz at 8000 Hz gives pi/4, eight samples a period.
  // Clamping the amplitude keeps every sample within int16_t.
  Sine(double frequency, double amplitude)
      : step_(2 * std::numbers::pi * frequency / AudioRecorder::kSampleRate),
        scale_(std::clamp(amplitude, 0.0, 1.0) * 32767) {}
  void read(std::span<int16_t> out) override {
    for (int16_t& s : out) {
      s = static_cast<int16_t>(std::lround(scale_ * std::sin(step_ * static_cast<double>(n_))));
      ++n_;
    }
  }

 private:
  const double step_;
  const double scale_;
  int64_t n_ = 0;  // sample index, so the phase runs on across buffers
};

class Samples final : public PcmSource {
 public:
  explicit Samples(std::vector<int16_t> s) : samples_(std::move(s)) {}
  void read(std::span<int16_t> out) override {
    // at_ never passes the size, so the subtraction cannot wrap. Five samples read in fours give
    // 4, then 1 and three zeros, then zeros.
    const size_t n = std::min(out.size(), samples_.size() - at_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(at_), n, out.begin());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0);
    at_ += n;
  }

 private:
  const std::vector<int16_t> samples_;
  size_t at_ = 0;
};

}  // namespace

std::shared_ptr<PcmSource> PcmSource::silence() {
  return std::make_shared<Silence>();
}

std::shared_ptr<PcmSource> PcmSource::sine(double frequency, double amplitude) {
  return std::make_shared<Sine>(frequency, amplitude);
}

std::shared_ptr<PcmSource> PcmSource::samples(std::vector<int16_t> s) {
  return std::make_shared<Samples>(std::move(s));
}

ns::Result<std::shared_ptr<PcmSource>> PcmSource::wavFile(const std::string& path) {
  auto pcm = WavFile::read(path);
  if (!pcm.ok())
    return pcm.error();
  // Nothing here resamples, and at another rate the sound would change pitch and speed.
  if (pcm->sampleRate != AudioRecorder::kSampleRate)
    return audioError(kAudioFileInvalidFileError,
                      "the recorder takes " + std::to_string(AudioRecorder::kSampleRate) +
                          " Hz; the file has " + std::to_string(pcm->sampleRate) + " Hz");
  return samples(std::move(pcm->samples));
}

}  // namespace av
