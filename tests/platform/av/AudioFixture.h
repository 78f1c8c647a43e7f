#pragma once
// Shared set-up of the recorder, writer and codec tests: the virtual clock, a
// fresh temporary folder, the microphone and the recorder's default source
// back to their defaults; and readers that look at what was recorded.

#include <mpg123.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/av/AudioRecorder.h"
#include "platform/av/Authorization.h"
#include "platform/dispatch/Queue.h"
#include "tests/platform/uikit/UiFixture.h"
#include "tests/support/TempDir.h"

class AudioFixture : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dir_ = ovtest::makeTempDir("ov-av");
    ASSERT_FALSE(dir_.empty());
    av::Authorization::reset();
    av::AudioRecorder::setDefaultSource(nullptr);
  }
  void TearDown() override {
    av::AudioRecorder::setDefaultSource(nullptr);
    av::Authorization::reset();
    ovtest::removeTempDir(dir_);
    UiTest::TearDown();
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Waits for what was queued on the recorder's queue so far.
  static void settle(av::AudioRecorder& r) {
    r.queue().sync([] {});
  }

  std::string dir_;
};

// Frequency of a tone from its rising zero crossings.
inline double toneFrequency(std::span<const int16_t> s, int sampleRate) {
  int rising = 0;
  size_t first = 0, last = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (rising++ == 0)
        first = i;
      last = i;
    }
  }
  if (rising < 2)
    return 0;
  return (rising - 1) * static_cast<double>(sampleRate) / static_cast<double>(last - first);
}

// What libmpg123 makes of an MP3 file.
struct Mp3Info {
  mpg123_version version = MPG123_1_0;
  int layer = 0;
  mpg123_mode mode = MPG123_M_STEREO;
  int bitrate = 0;  // kbit/s
  long rate = 0;
  int channels = 0;
  int64_t samples = 0;  // decoded sample frames
  double seconds() const { return rate ? static_cast<double>(samples) / rate : 0; }
};

inline std::optional<Mp3Info> readMp3(const std::string& file) {
  mpg123_init();
  int err = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (!h)
    return std::nullopt;
  std::optional<Mp3Info> info;
  if (mpg123_open(h, file.c_str()) == MPG123_OK) {
    Mp3Info i;
    int encoding = 0;
    if (mpg123_getformat(h, &i.rate, &i.channels, &encoding) == MPG123_OK) {
      std::vector<unsigned char> buf(65536);
      size_t done = 0;
      int rc;
      int64_t bytes = 0;
      while ((rc = mpg123_read(h, buf.data(), buf.size(), &done)) == MPG123_OK)
        bytes += static_cast<int64_t>(done);
      bytes += static_cast<int64_t>(done);
      mpg123_frameinfo fi{};
      if (rc == MPG123_DONE && mpg123_info(h, &fi) == MPG123_OK) {
        i.version = static_cast<mpg123_version>(fi.version);
        i.layer = fi.layer;
        i.mode = static_cast<mpg123_mode>(fi.mode);
        i.bitrate = fi.bitrate;
        i.samples = bytes / (i.channels * mpg123_encsize(encoding));
        info = i;
      }
    }
    mpg123_close(h);
  }
  mpg123_delete(h);
  return info;
}
