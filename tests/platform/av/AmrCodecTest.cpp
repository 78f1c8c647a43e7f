// AMR-NB for voice messages: the file layout of a 12.2 kbit/s encoding, a
// tone kept through the round trip, and bytes that are not AMR refused.

#include "platform/av/AmrCodec.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/av/AudioError.h"
#include "platform/av/PcmSource.h"
#include "platform/av/WavFile.h"
#include "platform/foundation/FileManager.h"
#include "tests/platform/av/AudioFixture.h"

namespace {

using av::AmrCodec;

// The vector gets its length before the read, because read fills the span it is handed; the
// samples argument so decides how much tone is made.
std::vector<int16_t> tone(double frequency, size_t samples) {
  std::vector<int16_t> pcm(samples);
  av::PcmSource::sine(frequency)->read(pcm);
  return pcm;
}

// Root of the mean square, summed in double so that a long signal cannot overflow. An empty span
// would divide zero by zero and give NaN, so pass at least one sample.
double rms(std::span<const int16_t> s) {
  double sum = 0;
  for (int16_t v : s)
    sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(s.size()));
}

class AmrCodecTest : public AudioFixture {};

TEST_F(AmrCodecTest, ToneRoundTripsAtFiftyFramesASecond) {
  const auto pcm = tone(440, 8000);  // one second
  const ns::Data amr = AmrCodec::encode(pcm);
  ASSERT_EQ(amr.substr(0, 6), "#!AMR\n");
  // 8000 samples at 160 a frame make 50 frames, and a frame takes 32 bytes, one header byte and 31
  // of speech: 6 + 50 * 32 = 1606.
  ASSERT_EQ(amr.size(), 6u + 50u * 32u);
  for (size_t at = 6; at < amr.size(); at += 32)
    ASSERT_EQ(static_cast<unsigned char>(amr[at]), 0x3c) << at;  // mode 7, quality bit

  auto back = AmrCodec::decode(amr);
  ASSERT_TRUE(back.ok()) << back.error().localizedDescription();
  // Has to stop the test on a mismatch: the span below reads samples 800 to 7999 straight from the
  // buffer.
  ASSERT_EQ(back->size(), 8000u);
  // Past the codec's start-up, the tone comes back at its pitch and level.
  std::span<const int16_t> steady(back->data() + 800, 7200);
  EXPECT_NEAR(toneFrequency(steady, 8000), 440, 5);
  // Both sides leave out the same first 800 samples, a tenth of a second. The codec is lossy, so
  // the level may differ by 30 percent.
  EXPECT_NEAR(rms(steady), rms(std::span<const int16_t>(pcm).subspan(800)), 0.3 * rms(pcm));

  // A part-frame is padded to a whole one.
  EXPECT_EQ(AmrCodec::encode(std::span<const int16_t>(pcm.data(), 170)).size(), 6u + 2u * 32u);
  // No samples give the bare file header, which decode takes back as zero samples.
  EXPECT_EQ(AmrCodec::encode({}), "#!AMR\n");
}

TEST_F(AmrCodecTest, BytesThatAreNotAmrAreRefused) {
  const ns::Data good = AmrCodec::encode(tone(440, 320));  // two frames
  struct Case {
    const char* name;
    ns::Data bytes;
    bool ok;
    size_t samples;
  };
  // The frame type sits in bits 3 to 6 of a frame's header byte: 0x7c gives 15, a frame with no
  // speech bytes that still lasts 160 samples, and 0x4c gives 9, which is refused. The cut file is
  // one byte short of its second frame.
  const Case cases[] = {
      {"header only", "#!AMR\n", true, 0},
      {"no-data frame", ns::Data("#!AMR\n") + '\x7c', true, 160},
      {"empty", "", false, 0},
      {"no header", good.substr(6), false, 0},
      {"wide-band header", "#!AMR-WB\n" + good.substr(6), false, 0},
      {"cut short", good.substr(0, good.size() - 1), false, 0},
      {"unknown frame type", good + '\x4c', false, 0},
      {"text", "#!AMR\nhello, this is not speech", false, 0},
  };
  for (const Case& c : cases) {
    auto r = AmrCodec::decode(c.bytes);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    // Branches on the real outcome, not the expected one, so a wrong result is reported without
    // reading a value or error that is not there.
    if (r.ok()) {
      EXPECT_EQ(r->size(), c.samples) << c.name;
    } else {
      EXPECT_EQ(r.error().code, av::kAudioFileInvalidFileError) << c.name;
    }
  }
}

TEST_F(AmrCodecTest, ConvertsBetweenWavAndAmrFiles) {
  const auto pcm = tone(440, 1600);
  // The writer and both converters return something that tests true on failure, hence ASSERT_FALSE
  // for success.
  ASSERT_FALSE(av::WavFile::write(path("in.wav"), pcm, 8000));
  ASSERT_FALSE(AmrCodec::wavToAmr(path("in.wav"), path("voice.amr")));
  EXPECT_EQ(*ns::FileManager::read(path("voice.amr")), AmrCodec::encode(pcm));
  ASSERT_FALSE(AmrCodec::amrToWav(path("voice.amr"), path("out.wav")));
  auto out = av::WavFile::read(path("out.wav"));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->sampleRate, 8000);
  // Compared with an in-memory round trip, since the lossy codec does not give back pcm itself.
  EXPECT_EQ(out->samples, *AmrCodec::decode(AmrCodec::encode(pcm)));

  // Same samples, but labelled 16000 Hz: the rate alone makes wavToAmr refuse the file.
  ASSERT_FALSE(av::WavFile::write(path("wide.wav"), pcm, 16000));
  EXPECT_TRUE(AmrCodec::wavToAmr(path("wide.wav"), path("x.amr")));
  EXPECT_TRUE(AmrCodec::wavToAmr(path("none.wav"), path("x.amr")));
  EXPECT_TRUE(AmrCodec::amrToWav(path("in.wav"), path("x.wav")));  // a WAV is not AMR
  // The failed conversions must not leave an output file behind, not even an empty one.
  EXPECT_FALSE(ns::FileManager::exists(path("x.amr")));
  EXPECT_FALSE(ns::FileManager::exists(path("x.wav")));
}

}  // namespace
