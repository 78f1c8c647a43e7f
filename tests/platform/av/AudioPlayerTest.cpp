// The audio player stand-in: MP3 validity and duration from libmpg123, and
// playback time on the virtual clock.

#include "platform/av/AudioPlayer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/platform/uikit/UiFixture.h"
#include "tests/support/TempDir.h"
#include "tools/sandbox/DemoAudio.h"

namespace {

class AudioPlayerTest : public UiTest {};

// Records what the player reports. Adding ok counts successful ends alone: an end reported with
// false leaves count as it was. The thread ids run parallel to the errors.
struct Finish : av::AudioPlayerDelegate {
  int count = 0;
  std::vector<ns::Error> errors;
  std::vector<std::thread::id> errorThreads;
  void audioPlayerDidFinishPlaying(av::AudioPlayer&, bool ok) override { count += ok; }
  void audioPlayerDecodeErrorDidOccur(av::AudioPlayer&, const ns::Error& e) override {
    errors.push_back(e);
    errorThreads.push_back(std::this_thread::get_id());
  }
};

// May return null when the tone cannot be opened, so callers assert first. The decoded length need
// not be exactly one second, as MP3 comes in whole frames; tests that need the end ask for
// duration().
std::shared_ptr<av::AudioPlayer> oneSecondPlayer(const std::shared_ptr<Finish>& delegate) {
  auto p = av::AudioPlayer::withData(sandbox::DemoAudio::encodeTone(440, 1.0));
  if (p)
    p->setDelegate(delegate);
  return p;
}

TEST_F(AudioPlayerTest, DecodesDurationAndRefusesOtherBytes) {
  // The tolerance leaves room for the encoder's padding to whole frames. Bytes that cannot be
  // decoded give a negative duration, not zero.
  EXPECT_NEAR(av::AudioPlayer::decodedDuration(sandbox::DemoAudio::encodeTone(440, 2.0)), 2.0, 0.1);
  EXPECT_LT(av::AudioPlayer::decodedDuration(""), 0);
  EXPECT_EQ(av::AudioPlayer::withData("RIFF....WAVEfmt not mp3"), nullptr);
  // A file missing from a folder of the test's own, which no one else fills.
  const std::string dir = ovtest::makeTempDir("ov-audio-player");
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(av::AudioPlayer::withContentsOfFile(dir + "/x.mp3"), nullptr);
  ovtest::removeTempDir(dir);
}

TEST_F(AudioPlayerTest, PlaysAgainstTheClock) {
  auto p = av::AudioPlayer::withData(sandbox::DemoAudio::encodeTone(0, 1.0));
  ASSERT_NE(p, nullptr);
  auto done = std::make_shared<Finish>();
  p->setDelegate(done);
  ASSERT_TRUE(p->play());
  advance(0.4);
  p->pause();
  // Far longer than the clip: if the clock still counted during a pause, the end would be reported
  // here.
  advance(5);
  EXPECT_NEAR(p->currentTime(), 0.4, 1e-9);
  EXPECT_EQ(done->count, 0);
  p->setCurrentTime(0.9);
  p->play();
  // What is left after the jump to 0.9 s, plus 0.01 s to carry the clock over the end. The
  // position then goes back to 0.
  advance(p->duration() - 0.9 + 0.01);
  EXPECT_EQ(done->count, 1);
  EXPECT_FALSE(p->isPlaying());
  EXPECT_EQ(p->currentTime(), 0);
}

TEST_F(AudioPlayerTest, DecodeErrorStopsPlaybackAtItsTimeOnTheMainQueue) {
  auto done = std::make_shared<Finish>();
  auto p = oneSecondPlayer(done);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->play());
  const ns::Error bad("NSOSStatusErrorDomain", 1954115647);
  p->simulateDecodeError(0.3, bad);
  // Just short of the 0.3 s, so an error delivered early shows up; the next 0.01 s makes it due.
  advance(0.29);
  EXPECT_TRUE(done->errors.empty());
  EXPECT_TRUE(p->isPlaying());
  advance(0.01);
  ASSERT_EQ(done->errors.size(), 1u);
  EXPECT_EQ(done->errors[0], bad);
  EXPECT_EQ(done->errorThreads[0], std::this_thread::get_id());  // the main thread
  EXPECT_FALSE(p->isPlaying());
  EXPECT_NEAR(p->currentTime(), 0.3, 1e-9);
  advance(2);  // stopped: no end, no second error
  EXPECT_EQ(done->count, 0);
  EXPECT_EQ(done->errors.size(), 1u);

  // Due while paused: nothing. Injected "now": the next main-queue pass.
  p->simulateDecodeError(0.1);
  // The error falls due after 0.1 s without playback and is dropped, not saved up: after the next
  // play the total rises by one, for the error injected there.
  advance(0.2);
  EXPECT_EQ(done->errors.size(), 1u);
  ASSERT_TRUE(p->play());
  p->simulateDecodeError(0);
  // The clock does not move here; the error waits as a main-queue task, so draining the loop is
  // enough to deliver it. With no error given, the player reports decodeError().
  dispatch::RunLoop::main().drain();
  ASSERT_EQ(done->errors.size(), 2u);
  EXPECT_EQ(done->errors[1], av::AudioPlayer::decodeError());
}

TEST_F(AudioPlayerTest, PlayCanBeMadeToAnswerFalseOnce) {
  auto done = std::make_shared<Finish>();
  auto p = oneSecondPlayer(done);
  ASSERT_NE(p, nullptr);
  // The switch is static and hits whichever player calls play next. A test that sets it must use
  // it up or clear it, or it would reach a later test.
  av::AudioPlayer::failNextPlay();
  EXPECT_FALSE(p->play());
  EXPECT_FALSE(p->isPlaying());
  // A refused play must not start the clock: two seconds on, the position is still 0 and no end
  // was reported.
  advance(2);
  EXPECT_EQ(p->currentTime(), 0);
  EXPECT_EQ(done->count, 0);
  EXPECT_TRUE(p->play());  // the switch is spent
  av::AudioPlayer::failNextPlay();
  // Passing false takes the request back, so the play below succeeds.
  av::AudioPlayer::failNextPlay(false);
  p->pause();
  EXPECT_TRUE(p->play());
}

TEST_F(AudioPlayerTest, LoopsPlayAgainAndReportOnlyTheLastEnd) {
  // The loop count is the number of repeats after the first pass: 2 loops make 3 passes, and -1
  // repeats until stopped.
  struct Case {
    int64_t loops;
    int passes;  // whole passes before the delegate hears the end; 0: never
  };
  for (const Case c : {Case{0, 1}, Case{2, 3}, Case{-1, 0}}) {
    SCOPED_TRACE(c.loops);
    auto done = std::make_shared<Finish>();
    auto p = oneSecondPlayer(done);
    ASSERT_NE(p, nullptr);
    p->setNumberOfLoops(c.loops);
    const double d = p->duration();
    ASSERT_TRUE(p->play());
    // An endless player has no last pass, so it is watched for five.
    const int watched = c.passes ? c.passes : 5;
    // With 2 loops this stops 0.05 s before the end of the third pass. The count of 0 shows that
    // the two ends gone by were not reported.
    advance(watched * d - 0.05);
    EXPECT_EQ(done->count, 0);
    EXPECT_TRUE(p->isPlaying());
    EXPECT_NEAR(p->currentTime(), d - 0.05, 1e-6);  // each pass starts from the top
    advance(0.1);
    EXPECT_EQ(done->count, c.passes ? 1 : 0);
    EXPECT_EQ(p->isPlaying(), c.passes == 0);
    p->stop();
    // A stop is not an end: the endless player stays at 0, and the finished ones do not report
    // again.
    advance(10 * d);
    EXPECT_EQ(done->count, c.passes ? 1 : 0);
  }
}

}  // namespace
