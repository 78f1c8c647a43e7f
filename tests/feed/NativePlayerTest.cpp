/*
 * Drives the shared NativePlayer through queues of sandbox clips and checks the statuses it posts,
 * the entry and file it holds, the requests the sandbox web server logs, and the calls made on the
 * audio session. Time is a virtual clock: a file plays on only when a test advances the clock and
 * drains the main run loop, while downloads are waited for by polling the status log. Cached
 * entries are made by writing a clip to the path the player looks up, so a test chooses which
 * entries need the network. The player and the session are process-wide, so each test resets them
 * before and after.
 */
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/StringCategory.h"
#include "app/TNetWorkManagerFiles.h"
#include "feed/NativePlayer.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/av/AudioSession.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/foundation/FileManager.h"
#include "tests/app/SandboxFrameFixture.h"

namespace {

using namespace std::chrono_literals;
using sandbox::Fault;
using Statuses = std::vector<std::string>;

// Every "playStatus" posted, in order.
class StatusLog : public ov::NotificationObserver {
 public:
  // Observing starts at construction, so statuses posted before the log exists are not in it.
  StatusLog() { observeNotification(kPlayStatusNotification); }
  ~StatusLog() override { unobserveAllNotifications(); }
  void handleNotification(const ns::Notification& n) override {
    statuses.push_back(n.object["status"].string());
  }
  // The statuses posted since the last call.
  Statuses take() { return std::exchange(statuses, {}); }
  Statuses statuses;
};

// Holds one player and one log per test, plus the helpers that map a clip name to its URL, its
// cache path and its bytes.
class NativePlayerTest : public SandboxFrameTest {
 protected:
  // The session is reset just before the player is created, so its call list then holds only what
  // creation did; the last test in this file reads exactly that.
  void SetUp() override {
    SandboxFrameTest::SetUp();
    dispatch::Clock::useVirtual();
    av::AudioSession::shared().reset();
    NativePlayer::resetForTesting();
    player = NativePlayer::sharePlayer();
    log = std::make_unique<StatusLog>();
  }
  // The player goes first, then the downloads are cancelled and their queue is waited for, so that
  // no operation is still running when the base fixture is taken down.
  void TearDown() override {
    NativePlayer::resetForTesting();
    player.reset();
    log.reset();
    auto files = TNetWorkManagerFiles::sharedClient();
    files->cancelAllAudioUrls();
    files->listenBookQueue().waitUntilAllOperationsAreFinished();
    av::AudioSession::shared().reset();
    SandboxFrameTest::TearDown();
  }

  // The sandbox's one-second clip of `name`.
  static std::string url(const std::string& name) {
    return box->web().baseUrl() + "audio/" + name + ".mp3";
  }
  // Where the file for a URL lies once cached; tests compare it with audioFile() to tell which
  // entry is loaded.
  static std::string path(const std::string& u) {
    return app::str::getLocalMd5PathFromDocument(u, "audio");
  }
  static std::string clip(const std::string& name) { return box->web().audio().clip(name); }
  // A file that cannot be read gives "<missing>", so a comparison fails with a readable value.
  static std::string contents(const std::string& p) {
    return ns::FileManager::read(p).value_or("<missing>");
  }
  // Puts the clip where a finished download would leave it, so playing the entry needs no request.
  // A failed assertion here leaves only this helper; the test itself runs on.
  static void cache(const std::string& name) {
    ASSERT_TRUE(ns::FileManager::writeAtomically(path(url(name)), clip(name)));
  }
  // Each call makes a new list object, and the player tells lists apart by object. A test that
  // wants "the same queue" must keep the pointer.
  static std::shared_ptr<const ns::Value> queue(std::initializer_list<ns::Value> entries) {
    return std::make_shared<const ns::Value>(ns::Value::array(entries));
  }
  // Lets the playing file run on to its end.
  static void playOut() {
    // 1.5 s is past the end of a one-second clip, and the drain delivers what the end of the file
    // queued on the main loop.
    dispatch::Clock::advance(1500ms);
    dispatch::RunLoop::main().drain();
  }
  // Looks only at the newest status not yet taken. Call take() first when an earlier "playing" may
  // still be in the log, or the wait ends at once.
  bool waitForStatus(const std::string& status) {
    return waitFor([&] {
      return !log->statuses.empty() && log->statuses.back() == status;
    });
  }
  // The base URL ends in a slash, which substr cuts off and the "/" puts back: base +
  // "audio/a.mp3" is counted as "/audio/a.mp3".
  static size_t requests(const std::string& u) {
    return box->web().log().count("/" + u.substr(box->web().baseUrl().size()));
  }

  std::shared_ptr<NativePlayer> player;
  std::unique_ptr<StatusLog> log;
};

TEST_F(NativePlayerTest, QueueWithOnlyTheFirstEntryCachedDownloadsTheRestSilently) {
  cache("a");
  player->setAudios(queue({url("a"), url("b"), url("c")}));
  player->playAudio();
  // A cached entry goes straight to "playing", with no download statuses.
  EXPECT_EQ(log->take(), Statuses{"playing"});
  EXPECT_EQ(player->audioFile(), path(url("a")));
  EXPECT_EQ(requests(url("a")), 0u);

  playOut();  // a ends, b downloads
  ASSERT_TRUE(waitForStatus("playing"));
  // An entry the queue moves on to by itself is downloaded without "startDownload" or
  // "downloaded"; only an entry that playAudio() itself has to fetch posts those, as in the next
  // test.
  EXPECT_EQ(log->take(), Statuses{"playing"});
  EXPECT_EQ(player->currentAudioIndex(), 1);
  EXPECT_EQ(player->audioFile(), path(url("b")));

  playOut();
  ASSERT_TRUE(waitForStatus("playing"));
  EXPECT_EQ(log->take(), Statuses{"playing"});
  EXPECT_EQ(player->audioFile(), path(url("c")));

  playOut();
  // No wait is needed after the last entry: nothing is left to download, so "finish" is posted
  // within playOut().
  EXPECT_EQ(log->take(), Statuses{"finish"});
  EXPECT_EQ(player->currentAudioIndex(), 0);
  EXPECT_EQ(player->url(), "");
  EXPECT_EQ(requests(url("b")), 1u);
  EXPECT_EQ(requests(url("c")), 1u);
}

TEST_F(NativePlayerTest, OneEntryQueueDownloadsPlaysAndFinishes) {
  player->setAudios(queue({url("solo")}));
  player->playAudio();
  // Reads the log without taking it, so the check after playOut() still sees the whole sequence.
  // It also shows that playAudio() posts "startDownload" before it returns.
  EXPECT_EQ(log->statuses, Statuses{"startDownload"});
  ASSERT_TRUE(waitForStatus("playing"));
  playOut();
  EXPECT_EQ(log->take(), (Statuses{"startDownload", "downloaded", "playing", "finish"}));
  EXPECT_EQ(player->currentAudioIndex(), 0);
  EXPECT_EQ(contents(path(url("solo"))), clip("solo"));
  EXPECT_EQ(requests(url("solo")), 1u);
}

TEST_F(NativePlayerTest, PauseResumesWhereItStoppedAndStopRestartsTheEntry) {
  cache("a");
  cache("b");
  auto list = queue({url("a"), url("b")});
  player->setAudios(list);
  player->playAudio();
  dispatch::Clock::advance(400ms);
  player->pauseAll();
  EXPECT_TRUE(player->pause());
  // Two seconds is longer than the whole clip, so a file that was still running would have ended
  // here.
  dispatch::Clock::advance(2s);
  dispatch::RunLoop::main().drain();
  const auto paused = player->audioShort();
  EXPECT_NEAR(paused->currentTime(), 0.4, 1e-6);

  // The same list object again: nothing is reset, the file resumes.
  player->setAudios(list);
  player->playAudio();
  EXPECT_EQ(player->audioShort(), paused);
  EXPECT_TRUE(paused->isPlaying());
  EXPECT_NEAR(paused->currentTime(), 0.4, 1e-6);
  EXPECT_FALSE(player->pause());
  EXPECT_EQ(log->take(), (Statuses{"playing", "pause", "playing"}));

  // On to entry 1, then stop: the index stays and the entry restarts from 0.
  dispatch::Clock::advance(700ms);
  dispatch::RunLoop::main().drain();
  // 0.4 s before the pause and 0.7 s after it make 1.1 s, past the clip's one second, so the queue
  // has moved on. That move posts the first of the two "playing" taken below, the restart after
  // stopAll() the second.
  ASSERT_EQ(player->currentAudioIndex(), 1);
  const auto first = player->audioShort();
  player->stopAll();
  EXPECT_FALSE(av::AudioSession::shared().isActive());
  EXPECT_EQ(player->url(), "");
  player->playAudio();
  // A stop gives up the old audio object, unlike a pause, so playing again builds a new one for
  // the same entry.
  EXPECT_NE(player->audioShort(), first);
  EXPECT_EQ(player->audioFile(), path(url("b")));
  EXPECT_NEAR(player->audioShort()->currentTime(), 0, 1e-6);
  EXPECT_EQ(player->currentAudioIndex(), 1);
  EXPECT_EQ(log->take(), (Statuses{"playing", "playing"}));

  // A decode error only clears the pause flag: no status, no advance.
  player->pauseAll();
  player->playAudio();
  // Drops the "pause" and "playing" just posted, so that anything found below comes from the
  // decode error.
  log->take();
  // The 200 ms step goes past the 0.1 given here but stays far short of the clip's one second, so
  // a normal end of file cannot be mistaken for the error's effect.
  player->audioShort()->simulateDecodeError(0.1);
  dispatch::Clock::advance(200ms);
  dispatch::RunLoop::main().drain();
  EXPECT_TRUE(log->take().empty());
  EXPECT_EQ(player->currentAudioIndex(), 1);
}

TEST_F(NativePlayerTest, SetAudiosComparesTheListObjectNotItsContents) {
  cache("a");
  cache("b");
  auto list = queue({url("a"), url("b")});
  player->setAudios(list);
  player->playAudio();
  playOut();
  ASSERT_EQ(player->currentAudioIndex(), 1);
  // Keeps its own reference, so the object can still be asked whether it plays after the player
  // has moved to another list.
  const auto playing = player->audioShort();

  player->setAudios(list);
  EXPECT_EQ(player->currentAudioIndex(), 1);
  EXPECT_TRUE(playing->isPlaying());

  player->setAudios(queue({url("a"), url("b")}));  // equal, but another object
  EXPECT_EQ(player->currentAudioIndex(), 0);
  EXPECT_FALSE(playing->isPlaying());
  EXPECT_EQ(player->url(), "");
}

TEST_F(NativePlayerTest, PauseAllPostsOnlyWithAnAudioPlayerObject) {
  // Nothing played yet.
  player->pauseAll();
  EXPECT_TRUE(log->take().empty());

  // After a file that did not open.
  ASSERT_TRUE(ns::FileManager::writeAtomically(path(url("bad")), "not audio at all"));
  player->setAudios(queue({url("bad")}));
  // The file does not decode, so no audio object is left for pauseAll() to act on.
  player->playAudio();
  player->pauseAll();
  EXPECT_TRUE(log->take().empty());

  // After the queue finished, and after a stop: the kept object is paused.
  cache("a");
  player->setAudios(queue({url("a")}));
  player->playAudio();
  playOut();
  player->pauseAll();
  EXPECT_EQ(log->take(), (Statuses{"playing", "finish", "pause"}));
  // The finished queue went back to entry 0, so it plays again without a new setAudios().
  // stopAll() posts nothing, which leaves just "playing" and "pause" in the log.
  player->playAudio();
  player->stopAll();
  player->pauseAll();
  EXPECT_EQ(log->take(), (Statuses{"playing", "pause"}));
  // Neither pause can be resumed: playing again starts the file anew.
  const auto kept = player->audioShort();
  player->playAudio();
  EXPECT_NE(player->audioShort(), kept);
}

TEST_F(NativePlayerTest, CachedFileThatIsNotAudioIsDroppedAndDownloadedAgain) {
  const std::string u = url("broken");
  ASSERT_TRUE(ns::FileManager::writeAtomically(path(u), "<html>not audio</html>"));
  player->setAudios(queue({u}));
  // The first play only throws the bad file away: it posts nothing, keeps the index and starts no
  // download. The second play then finds nothing cached and fetches the file.
  player->playAudio();
  EXPECT_TRUE(log->take().empty());
  EXPECT_FALSE(player->audioShort());
  EXPECT_FALSE(ns::FileManager::exists(path(u)));
  EXPECT_EQ(player->currentAudioIndex(), 0);

  player->playAudio();
  ASSERT_TRUE(waitForStatus("playing"));
  EXPECT_EQ(log->take(), (Statuses{"startDownload", "downloaded", "playing"}));
  // One request over both plays proves that the first one sent none.
  EXPECT_EQ(requests(u), 1u);
  EXPECT_EQ(player->audioFile(), path(u));
}

TEST_F(NativePlayerTest, NewerDownloadCancelsTheOlderOne) {
  struct Case {
    const char* older;
    const char* newer;
  };
  // The first case has two different URLs; in the second the cancelled download and the new one
  // share a URL and so a cache path, where the older must not spoil the newer one's file.
  for (const Case c : {Case{"old1", "new1"}, Case{"same", "same"}}) {
    SCOPED_TRACE(c.newer);
    const bool sameUrl = std::string(c.older) == c.newer;
    const std::string older = url(c.older), newer = url(c.newer);
    // Taking one character less than the base URL's length keeps its last slash, giving
    // "/audio/old1.mp3", the form the server's log and faults use.
    const std::string rel = older.substr(box->web().baseUrl().size() - 1);
    box->web().setFault(rel, Fault{.chunkBytes = 256, .chunkDelay = 100ms}, 1);

    player->setAudios(queue({older}));
    player->playAudio();
    // Goes on only once the server has the request, so the second setAudios() meets a download
    // under way; the small delayed chunks keep it running.
    ASSERT_TRUE(waitFor([&] { return box->web().log().count(rel) == 1; }));
    player->setAudios(queue({newer}));
    player->playAudio();
    ASSERT_TRUE(waitForStatus("playing"));
    // Lets the cancelled operation end and its main-loop work run before the log is read, so a
    // late status from the older download would show up as an extra entry.
    TNetWorkManagerFiles::sharedClient()->listenBookQueue().waitUntilAllOperationsAreFinished();
    dispatch::RunLoop::main().drain();

    EXPECT_EQ(log->take(), (Statuses{"startDownload", "startDownload", "downloaded", "playing"}));
    // With equal URLs both paths are the same file, which must exist, so this check applies only
    // to different ones.
    if (!sameUrl) {
      EXPECT_FALSE(ns::FileManager::exists(path(older)));
    }
    EXPECT_EQ(contents(path(newer)), clip(c.newer));
    EXPECT_EQ(player->audioFile(), path(newer));
    EXPECT_TRUE(player->audioShort()->isPlaying());
    player->stopAll();
  }
}

TEST_F(NativePlayerTest, PauseDuringADownloadNeverResumesThePreviousRecording) {
  cache("a");
  player->setAudios(queue({url("a")}));
  player->playAudio();
  const auto previous = player->audioShort();

  const std::string b = url("b");
  box->web().setFault("/audio/b.mp3", Fault{.chunkBytes = 256, .chunkDelay = 100ms}, 1);
  auto second = queue({b});
  player->setAudios(second);
  player->playAudio();
  ASSERT_TRUE(waitFor([&] { return box->web().log().count("/audio/b.mp3") == 1; }));
  player->pauseAll();
  // The same list object, so the queue is not reset, and the paused state from above is still
  // there when playAudio() runs. The recording loaded before the download must not be taken for
  // the paused one; the entry is downloaded anew, hence the second "startDownload".
  player->setAudios(second);
  player->playAudio();
  EXPECT_FALSE(previous->isPlaying());
  ASSERT_TRUE(waitForStatus("playing"));
  EXPECT_EQ(log->take(),
            (Statuses{"playing", "startDownload", "pause", "startDownload", "downloaded", "playing"}));
  EXPECT_EQ(player->audioFile(), path(b));
  EXPECT_FALSE(previous->isPlaying());
  EXPECT_TRUE(player->audioShort()->isPlaying());
}

TEST_F(NativePlayerTest, SessionIsAmbientAtCreationAndPlaybackOnEveryPlay) {
  // Nothing has been played yet, so these two calls come from sharePlayer() in SetUp().
  EXPECT_EQ(av::AudioSession::shared().calls(),
            (std::vector<std::string>{"category:AVAudioSessionCategoryAmbient", "active:0"}));
  // Also for an entry that stalls the queue, before anything is tested.
  for (const ns::Value& entry : {ns::Value(), ns::Value::null(), ns::Value(""), ns::Value(5)}) {
    av::AudioSession::shared().reset();
    // No value, null, an empty string and a number are none of them playable, yet the category is
    // set to playback for each of them and no status follows.
    player->playUnit(entry);
    EXPECT_EQ(av::AudioSession::shared().calls(),
              std::vector<std::string>{"category:AVAudioSessionCategoryPlayback"});
  }
  EXPECT_TRUE(log->take().empty());

  cache("a");
  av::AudioSession::shared().reset();
  player->setAudios(queue({ns::Value::null(), url("a")}));
  player->playAudio();
  player->playAudio();
  EXPECT_EQ(player->currentAudioIndex(), 0);  // the null entry stalls the queue
  EXPECT_EQ(av::AudioSession::shared().category(), av::kAudioSessionCategoryPlayback);
  // A second sharePlayer() is the same object and changes no category.
  EXPECT_EQ(NativePlayer::sharePlayer(), player);
  EXPECT_EQ(av::AudioSession::shared().category(), av::kAudioSessionCategoryPlayback);
}

}  // namespace
