// The listening player against real MP3 sentence files in a temporary
// Documents/audio, on the virtual clock: the order of its state and index
// reports, pausing, auto-advance and its pause, and the sentences it skips
// or halts on. Also the sentence row's button, which drives it.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "app/StringCategory.h"
#include "listening/QDAudioInfoMessageFrame.h"
#include "listening/QDListeningPlayerManager.h"
#include "listening/QDPlayerViewCell.h"
#include "platform/av/AudioSession.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Button.h"
#include "tests/app/AppFrameFixture.h"
#include "tools/sandbox/DemoAudio.h"

namespace {

using Manager = QDListeningPlayerManager;
using Log = std::vector<std::string>;

// Fixture that writes the player's state and index reports into one log, as s1 or i-1, so that a
// test can check the order between the two kinds and not just the values.
class ListeningPlayerTest : public AppFrameTest {
 public:  // the scripted cases drive the fixture
  void SetUp() override {
    AppFrameTest::SetUp();
    // Playback and the pause between sentences run on this clock, so time passes only when a test
    // advances it.
    dispatch::Clock::useVirtual();
    av::AudioSession::shared().reset();
    // The refusal is a process-wide switch. It is cleared before and after each test in case one
    // was set and never used.
    av::AudioPlayer::failNextPlay(false);
    // The reset has to come before the fetch, or the member would keep pointing at the old player.
    Manager::resetSharedForTesting();
    player = Manager::sharePlayerManager();
    player->blockPlayerState = [this](int32_t s) { log.push_back("s" + std::to_string(s)); };
    player->blockIndex = [this](int64_t i) { log.push_back("i" + std::to_string(i)); };
  }
  void TearDown() override {
    // The callbacks hold a pointer to this fixture, so the shared player must go before the
    // fixture does.
    Manager::resetSharedForTesting();
    av::AudioPlayer::failNextPlay(false);
    AppFrameTest::TearDown();
  }

  static std::string url(int k) { return "http://audio.test/unit/s" + std::to_string(k) + ".mp3"; }
  static std::string path(int k) { return app::str::getLocalMd5PathFromDocument(url(k), "audio"); }
  // One-second tones, encoded once per process.
  static const std::string& clip(int k) {
    // A map does not move its elements when it grows, so the references returned earlier stay
    // valid.
    static std::map<int, std::string> clips;
    auto& c = clips[k];
    if (c.empty()) c = sandbox::DemoAudio::encodeTone(300 + 100 * k, 1.0);
    return c;
  }
  // Hands over `n` sentences whose files are all in the cache, then clears the log.
  void handOver(int n) {
    Manager::FrameList list;
    for (int k = 0; k < n; ++k) {
      // The files are written anew on each call, which repairs one that an earlier case removed or
      // spoiled.
      ASSERT_TRUE(ns::FileManager::writeAtomically(path(k), clip(k)));
      auto f = std::make_shared<QDAudioInfoMessageFrame>();
      f->setMessage(std::make_shared<QDAudioInfoMessage>(
          QDAudioInfoMessage{url(k), "Sentence " + std::to_string(k) + "."}));
      list.push_back(f);
    }
    player->setMutArryPlayerList(list);
    // Handing over a list reports states and an index itself. Clearing the log lets each test
    // start with its own reports.
    log.clear();
  }
  static void advance(double seconds) { dispatch::Clock::advance(dispatch::seconds(seconds)); }
  // Lets the playing sentence run to its end.
  void finishSentence() {
    ASSERT_TRUE(player->avPlayer());
    // Goes 0.001 seconds past the end, from wherever the sentence stands, so that rounding cannot
    // leave it just short of finished.
    advance(player->avPlayer()->duration() - player->avPlayer()->currentTime() + 0.001);
  }
  // Returns the reports and empties the log in one step, so the next check sees only what came
  // after this one.
  Log take() { return std::exchange(log, {}); }

  std::shared_ptr<Manager> player;
  Log log;
};

TEST_F(ListeningPlayerTest, ReportsStateAndIndexInTheOrderTheScreenReliesOn) {
  struct Case {
    const char* name;
    std::function<void(ListeningPlayerTest&)> script;
    Log expected;
    int32_t state;
    int64_t index;
  };
  // Starting a sentence gives s0, s0, its index, s0 and s1: it stops what was there, reports the
  // new sentence and then plays. An index outside the list first reports -1 and then starts
  // sentence 0.
  const Case cases[] = {
      {"a list handed over",
       [](ListeningPlayerTest& t) {
         t.handOver(3);
         Manager::FrameList again = *t.player->mutArryPlayerList();
         t.player->setMutArryPlayerList(again);
       },
       {"s0", "s0", "i-1", "s0"},
       0,
       -1},
      {"play sentence 1", [](ListeningPlayerTest& t) { t.player->playByIndex(1); },
       {"s0", "s0", "i1", "s0", "s1"}, 1, 1},
      {"one automatic advance",
       [](ListeningPlayerTest& t) {
         t.player->playByIndex(0);
         t.take();
         t.finishSentence();
         EXPECT_EQ(t.take(), (Log{"s0", "s3"}));
         // With the 0.001 seconds from finishSentence, 0.991 have passed after this step and 1.001
         // after the next, which places the advance at one second.
         advance(0.99);
         EXPECT_TRUE(t.log.empty());
         advance(0.01);
       },
       {"s0", "i1", "s0", "s1"}, 1, 1},
      {"the end of the list",
       [](ListeningPlayerTest& t) {
         t.player->playByIndex(2);
         t.take();
         t.finishSentence();
         EXPECT_EQ(t.take(), (Log{"s0", "s3"}));
         advance(1.0);
         // More time brings no further report: automatic advance ends with the list and does not
         // begin again.
         advance(5.0);
       },
       {"s0", "i-1"}, 0, -1},
      {"an index past the end", [](ListeningPlayerTest& t) { t.player->playByIndex(3); },
       {"s0", "s0", "i-1", "s0", "i0", "s0", "s1"}, 1, 0},
      {"a negative index", [](ListeningPlayerTest& t) { t.player->playByIndex(-2); },
       {"s0", "s0", "i-1", "s0", "i0", "s0", "s1"}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new player, since index, state and list would carry over. The callbacks
    // belong to the old player and have to be set again.
    Manager::resetSharedForTesting();
    player = Manager::sharePlayerManager();
    player->bSpeakCircle = true;
    player->blockPlayerState = [this](int32_t s) { log.push_back("s" + std::to_string(s)); };
    player->blockIndex = [this](int64_t i) { log.push_back("i" + std::to_string(i)); };
    handOver(3);
    c.script(*this);
    EXPECT_EQ(take(), c.expected);
    EXPECT_EQ(player->playerState(), c.state);
    EXPECT_EQ(player->iCurrentIndex(), c.index);
    EXPECT_EQ(player->avPlayer() && player->avPlayer()->isPlaying(), c.state == 1);
  }
  // At rest after the last sentence: the first sentence is the current row.
  EXPECT_EQ(player->curMessageFrame(), player->mutArryPlayerList()->front());
}

TEST_F(ListeningPlayerTest, CreationSetsPlaybackAndAHandedListIsPreparedButSilent) {
  Manager::resetSharedForTesting();
  // SetUp has already created a player. Resetting the session as well shows that the category
  // comes from the creation on the next line.
  av::AudioSession::shared().reset();
  player = Manager::sharePlayerManager();
  EXPECT_EQ(av::AudioSession::shared().category(), av::kAudioSessionCategoryPlayback);
  EXPECT_EQ(player->playerState(), 0);
  // A new player starts with index 0, while handing over a list sets it to -1.
  EXPECT_EQ(player->iCurrentIndex(), 0);
  EXPECT_FALSE(player->bSpeakCircle);
  EXPECT_EQ(player->curMessageFrame(), nullptr);
  player->rePlay();  // no list: nothing
  EXPECT_EQ(player->avPlayer(), nullptr);

  handOver(2);
  ASSERT_NE(player->avPlayer(), nullptr);
  EXPECT_FALSE(player->avPlayer()->isPlaying());
  advance(3);
  EXPECT_TRUE(log.empty());
}

TEST_F(ListeningPlayerTest, PauseResumesUnlessTheSentenceIsAlmostOver) {
  struct Case {
    double playedUntilEnd;  // seconds left when paused
    int32_t stateAfterPause;
    // -1 stands for the position where the sentence was paused; 0 means that it starts over.
    double resumedAt;  // current time right after rePlay, relative to the start
  };
  // The limit lies between 0.09 and 0.11 seconds before the end. With 0.11 left the player pauses
  // and resumes there; with 0.09 left it stops, and rePlay starts the same sentence from 0.
  for (const Case c : {Case{0.5, 2, -1}, Case{0.11, 2, -1}, Case{0.09, 0, 0}, Case{0.02, 0, 0}}) {
    SCOPED_TRACE(c.playedUntilEnd);
    handOver(2);
    player->playByIndex(1);
    const double duration = player->avPlayer()->duration();
    advance(duration - c.playedUntilEnd);
    take();
    player->pauseAudio();
    EXPECT_EQ(player->playerState(), c.stateAfterPause);
    EXPECT_EQ(take(), Log{"s" + std::to_string(c.stateAfterPause)});
    advance(5);
    EXPECT_TRUE(log.empty());
    player->pauseAudio();  // not playing: nothing
    EXPECT_TRUE(log.empty());

    player->rePlay();
    EXPECT_EQ(player->playerState(), 1);
    EXPECT_EQ(player->iCurrentIndex(), 1);
    const double expectedAt = c.resumedAt < 0 ? duration - c.playedUntilEnd : c.resumedAt;
    EXPECT_NEAR(player->avPlayer()->currentTime(), expectedAt, 1e-9);
    player->stopAudio();
  }
}

TEST_F(ListeningPlayerTest, WithoutAutoAdvanceAFinishedSentenceRestsPausedAndPlaysAgain) {
  handOver(3);
  player->playByIndex(1);
  // Kept to show by its address that playing the sentence again reuses the loaded audio and does
  // not open the file a second time.
  const auto loaded = player->avPlayer();
  take();
  finishSentence();
  // Without automatic advance the end of a sentence is reported as paused, not as waiting, so no
  // timer is running in the five seconds below.
  EXPECT_EQ(take(), Log{"s2"});
  advance(5);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(player->avPlayer(), loaded);

  player->rePlay();
  EXPECT_EQ(take(), Log{"s1"});
  EXPECT_EQ(player->iCurrentIndex(), 1);
  EXPECT_EQ(player->avPlayer(), loaded);
  EXPECT_NEAR(player->avPlayer()->currentTime(), 0, 1e-9);
}

TEST_F(ListeningPlayerTest, AnActionDuringThePauseCancelsTheAdvance) {
  struct Case {
    const char* name;
    std::function<void(Manager&)> action;
    int32_t state;
    int64_t index;
  };
  const Case cases[] = {
      {"stop", [](Manager& m) { m.stopAudio(); }, 0, 0},
      {"play another", [](Manager& m) { m.playByIndex(2); }, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handOver(3);
    player->bSpeakCircle = true;
    player->playByIndex(0);
    finishSentence();
    ASSERT_EQ(player->playerState(), 3);
    c.action(*player);
    take();
    // One second is the length of the whole pause, so an advance that was still pending would show
    // up in the log here.
    advance(1.0);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(player->playerState(), c.state);
    EXPECT_EQ(player->iCurrentIndex(), c.index);
    player->stopAudio();
  }
}

TEST_F(ListeningPlayerTest, AMissingFileHaltsTheQueueOnItsSentence) {
  handOver(3);
  player->bSpeakCircle = true;
  // Has to follow handOver, which writes all the files.
  ASSERT_TRUE(ns::FileManager::remove(path(1)));
  player->playByIndex(0);
  finishSentence();
  advance(1.0);
  // Sentence 0 starts with s0, s0, i0, s0, s1 and ends with s0, s3. After the pause come s0, i1,
  // s0 and no s1: the index has moved to the missing sentence, and the player rests there instead
  // of trying sentence 2.
  EXPECT_EQ(take(), (Log{"s0", "s0", "i0", "s0", "s1", "s0", "s3", "s0", "i1", "s0"}));
  advance(10);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(player->playerState(), 0);
  EXPECT_EQ(player->iCurrentIndex(), 1);
  EXPECT_EQ(player->avPlayer(), nullptr);
}

TEST_F(ListeningPlayerTest, AnUnplayableSentenceIsSkippedAtOnce) {
  struct Case {
    const char* name;
    std::function<void()> spoil;  // runs while sentence 0 plays
  };
  const Case cases[] = {
      {"not an MP3 file",
       [] { ASSERT_TRUE(ns::FileManager::writeAtomically(path(1), "RIFF not audio")); }},
      {"play refused", [] { av::AudioPlayer::failNextPlay(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handOver(3);
    player->bSpeakCircle = true;
    player->playByIndex(0);
    // Done while sentence 0 is playing. Set any earlier, the refusal would hit sentence 0 instead
    // of sentence 1.
    c.spoil();
    finishSentence();
    take();
    advance(1.0);
    // Sentence 1 fails and sentence 2 starts in the same moment, without a pause.
    EXPECT_EQ(take(), (Log{"s0", "i1", "s0", "s0", "s0", "i2", "s0", "s1"}));
    EXPECT_EQ(player->iCurrentIndex(), 2);
    EXPECT_TRUE(player->avPlayer()->isPlaying());
    player->stopAudio();
  }
}

TEST_F(ListeningPlayerTest, ADecodeErrorSkipsToTheNextSentenceEvenWithoutAutoAdvance) {
  handOver(2);
  player->playByIndex(0);
  player->avPlayer()->simulateDecodeError(0.3);
  take();
  advance(0.3);
  // There is no s3 in between: after a decode error the next sentence starts without the usual
  // pause.
  EXPECT_EQ(take(), (Log{"s0", "s0", "i1", "s0", "s1"}));
  EXPECT_TRUE(player->avPlayer()->isPlaying());

  // On the last sentence it ends the list.
  player->avPlayer()->simulateDecodeError(0.2);
  advance(0.2);
  EXPECT_EQ(take(), (Log{"s0", "s0", "i-1"}));
  EXPECT_EQ(player->avPlayer(), nullptr);
}

TEST_F(ListeningPlayerTest, RowButtonDrivesThePlayerByItsState) {
  struct Case {
    const char* name;
    // Brings the player into the state in which the button is tapped; the fields after it give
    // what must hold after the tap.
    std::function<void(ListeningPlayerTest&)> setUp;
    int32_t state;
    int64_t index;
    bool playing;
  };
  const Case cases[] = {
      {"stopped with no current sentence plays the first", [](ListeningPlayerTest&) {}, 1, 0,
       true},
      {"stopped plays the current",
       [](ListeningPlayerTest& t) {
         t.player->playByIndex(2);
         t.player->stopAudio();
       },
       1, 2, true},
      {"playing pauses", [](ListeningPlayerTest& t) { t.player->playByIndex(1); }, 2, 1, false},
      {"paused resumes",
       [](ListeningPlayerTest& t) {
         t.player->playByIndex(1);
         advance(0.2);
         t.player->pauseAudio();
       },
       1, 1, true},
      {"waiting does nothing",
       [](ListeningPlayerTest& t) {
         // Waiting exists only with automatic advance; without it the finished sentence would
         // count as paused, and the button would resume it.
         t.player->bSpeakCircle = true;
         t.player->playByIndex(0);
         t.finishSentence();
       },
       3, 0, false},
  };
  QDPlayerViewCell cell(ui::TableViewCell::Style::Default, "strRankCell");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handOver(3);
    // The player is shared by all cases, so the setting a case turned on is undone here.
    player->bSpeakCircle = false;
    c.setUp(*this);
    // Sends the event of a finished tap straight to the button, so the cell needs neither a table
    // nor a window.
    cell.btnImageWave->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    EXPECT_EQ(player->playerState(), c.state);
    EXPECT_EQ(player->iCurrentIndex(), c.index);
    EXPECT_EQ(player->avPlayer() && player->avPlayer()->isPlaying(), c.playing);
    player->stopAudio();
  }
}

}  // namespace
