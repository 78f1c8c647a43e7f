// The audio player stand-in: MP3 validity and duration from libmpg123, and
// playback time on the virtual clock.

#include "platform/av/AudioPlayer.h"

#include <gtest/gtest.h>

#include "tests/platform/uikit/UiFixture.h"
#include "tools/sandbox/DemoAudio.h"

namespace {

class AudioPlayerTest : public UiTest {};

struct Finish : av::AudioPlayerDelegate {
  int count = 0;
  void audioPlayerDidFinishPlaying(av::AudioPlayer&, bool ok) override { count += ok; }
};

TEST_F(AudioPlayerTest, DecodesDurationAndRefusesOtherBytes) {
  EXPECT_NEAR(av::AudioPlayer::decodedDuration(sandbox::DemoAudio::encodeTone(440, 2.0)), 2.0, 0.1);
  EXPECT_LT(av::AudioPlayer::decodedDuration(""), 0);
  EXPECT_EQ(av::AudioPlayer::withData("RIFF....WAVEfmt not mp3"), nullptr);
  EXPECT_EQ(av::AudioPlayer::withContentsOfFile("/nonexistent/x.mp3"), nullptr);
}

TEST_F(AudioPlayerTest, PlaysAgainstTheClock) {
  auto p = av::AudioPlayer::withData(sandbox::DemoAudio::encodeTone(0, 1.0));
  ASSERT_NE(p, nullptr);
  auto done = std::make_shared<Finish>();
  p->setDelegate(done);
  ASSERT_TRUE(p->play());
  advance(0.4);
  p->pause();
  advance(5);
  EXPECT_NEAR(p->currentTime(), 0.4, 1e-9);
  EXPECT_EQ(done->count, 0);
  p->setCurrentTime(0.9);
  p->play();
  advance(p->duration() - 0.9 + 0.01);
  EXPECT_EQ(done->count, 1);
  EXPECT_FALSE(p->isPlaying());
  EXPECT_EQ(p->currentTime(), 0);
}

}  // namespace
