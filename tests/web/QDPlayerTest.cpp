/*
 * Presses the audio buttons of a web page and checks what the script bridge reports back while the
 * shared QDPlayer fetches, plays, pauses and stops clips. The page keeps each report as a list of
 * name, URL, state, position and length, and events() shortens these to texts such as "play
 * loaded". A clip whose file lies at QDPlayer::cachePath plays from there, and others are fetched
 * first. Playback time moves through advance(), while fetches need the run loop, so tests wait for
 * a number of reports there.
 */
#include "app/TNetWorkManagerFiles.h"
#include "tests/web/WebScreenFixture.h"

namespace {

// Each test works through one open page; the player behind it is a shared object and is reached
// through QDPlayer::sharePlayer().
class PageAudioTest : public WebScreenTest {
 protected:
  void SetUp() override {
    WebScreenTest::SetUp();
    screen = open(platformPage("pages/audio.html"));
    // Stops the set-up if the page did not finish loading, since the helpers run script in it.
    ASSERT_EQ(screen->finished, 1);
  }

  // The URL the page's buttons use for a clip name.
  std::string clipUrl(const std::string& name) { return platformPage("audio/" + name + ".mp3"); }
  // Sets the script variable that the buttons read. The name is pasted between double quotes, so a
  // single quote as in "it's" goes through, but a double quote would end the text early.
  void useClip(const std::string& name) {
    screen->webView->stringByEvaluatingJavaScriptFromString("clipName = \"" + name + "\"");
  }
  // Taps a button of the page; the bridge's work runs on the main queue.
  void tap(const std::string& text) {
    // A fatal failure here leaves this helper and not the test, so the test's own checks still run
    // after it.
    ASSERT_TRUE(screen->webView->tapElement(text)) << text;
    dispatch::RunLoop::main().drain();
  }
  // The page's calls as "play loading", "load loaded"...
  std::vector<std::string> events() {
    std::vector<std::string> out;
    // Kept in a local so that the value outlives the loop over its items.
    const ns::Value calls = pageCalls(*screen);
    for (const auto& call : calls.items())
      out.push_back(call.at(0).stringValue() + " " + call.at(2).stringValue());
    return out;
  }
  // Reads the page's list anew each time, so an index counts from the last time the list was
  // emptied.
  ns::Value call(size_t i) { return pageCalls(*screen).at(i); }
  // Waits for at least n reports; comparing the full list afterwards is what catches one too many.
  bool waitForEvents(size_t n) {
    return dispatch::RunLoop::main().runUntil([&] { return events().size() >= n; });
  }
  using Events = std::vector<std::string>;

  std::shared_ptr<CountingWebScreen> screen;
};

TEST_F(PageAudioTest, CachedClipPlaysAtOnceTicksAndEnds) {
  useClip("it's");
  const std::string url = clipUrl("it's");
  // Putting the file in the cache beforehand avoids the fetch, which is why the first report is
  // "playing" with no "loading" before it.
  writeFile(QDPlayer::cachePath(url), mp3(1.0));
  tap("播放");
  ASSERT_EQ(events(), (Events{"play playing"}));
  EXPECT_EQ(call(0).at(1).stringValue(), url);  // the quote came through
  EXPECT_EQ(call(0).at(3).doubleValue(), 0);

  // One progress tick comes per 0.05 s, so this step yields exactly one more report.
  advance(0.05);
  ASSERT_EQ(events().size(), 2u);
  EXPECT_EQ(call(1).at(2).stringValue(), "playing");
  EXPECT_NEAR(call(1).at(3).doubleValue(), 0.05, 1e-6);
  // The length comes from the audio file, so it gets a wider tolerance than the position.
  EXPECT_NEAR(call(1).at(4).doubleValue(), 1.0, 0.1);

  advance(1.2);
  Events all = events();
  // One second at 0.05 s a tick gives about 20 reports; the exact number at the very end is left
  // open.
  ASSERT_GE(all.size(), 20u);
  EXPECT_EQ(all.back(), "play ended");
  // Leaves out the last report, which is "ended". Writing i + 1 < size also avoids the wrap-around
  // that size() - 1 would give on an empty list.
  for (size_t i = 0; i + 1 < all.size(); ++i)
    EXPECT_EQ(all[i], "play playing") << i;
  advance(1);
  EXPECT_EQ(events().size(), all.size());
  // With the timer gone nothing ticks on, which the quiet second before this line shows from the
  // page's side.
  EXPECT_FALSE(QDPlayer::sharePlayer()->timer);
}

TEST_F(PageAudioTest, UncachedClipIsFetchedThenPlayed) {
  tap("播放");
  // Both "loading" reports come during the tap itself; the rest needs the run loop.
  EXPECT_EQ(events(), (Events{"play loading", "play loading"}));
  ASSERT_TRUE(waitForEvents(4));
  EXPECT_EQ(events(), (Events{"play loading", "play loading", "play loaded", "play playing"}));
  // The fetched file stays in the cache, so a later play of this clip would need no fetch.
  EXPECT_TRUE(ns::FileManager::exists(QDPlayer::cachePath(clipUrl("page_1"))));
  EXPECT_TRUE(QDPlayer::sharePlayer()->audioShort->isPlaying());
  EXPECT_EQ(av::AudioSession::shared().category(), av::kAudioSessionCategoryPlayback);
}

// A pre-load goes through the same fetch as a play but reports under "load" and must leave the
// player untouched.
TEST_F(PageAudioTest, PreloadReportsLoadProgressAndPlaysNothing) {
  struct Case {
    const char* clip;
    bool missing;
    const char* last;
  } cases[] = {{"served", false, "load loaded"}, {"missing", true, "load error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip);
    // Empties the page's list, so the wait for three reports counts this case alone.
    screen->webView->stringByEvaluatingJavaScriptFromString("qel.task.calls = []");
    if (c.missing)
      box->web().setFault("/audio/missing.mp3", sandbox::Fault{.status = 404});
    useClip(c.clip);
    tap("预加载");
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(events(), (Events{"load loading", "load loading", c.last}));
    // A failed fetch must leave no file behind, or the next play would take it for a cached clip.
    EXPECT_EQ(ns::FileManager::exists(QDPlayer::cachePath(clipUrl(c.clip))), !c.missing);
    EXPECT_FALSE(QDPlayer::sharePlayer()->audioShort);
    EXPECT_EQ(QDPlayer::sharePlayer()->url.value_or(""), "");  // a pre-load is no current clip
  }
  // A cached clip answers at once.
  screen->webView->stringByEvaluatingJavaScriptFromString("qel.task.calls = []");
  useClip("served");
  tap("预加载");
  // The first case cached this clip, so one "loading" comes instead of two and no wait is needed.
  EXPECT_EQ(events(), (Events{"load loading", "load loaded"}));
}

TEST_F(PageAudioTest, PauseResumesWhereItStoppedAndAnotherClipStartsFromTheTop) {
  writeFile(QDPlayer::cachePath(clipUrl("a")), mp3(2));
  writeFile(QDPlayer::cachePath(clipUrl("b")), mp3(2));
  useClip("a");
  tap("播放");
  advance(0.3);
  // Also the index of the next report: the pause's own report is call(before).
  const size_t before = events().size();
  tap("暂停");
  ASSERT_EQ(events().size(), before + 1);
  EXPECT_EQ(events().back(), "play paused");
  EXPECT_NEAR(call(before).at(3).doubleValue(), 0.3, 1e-6);
  advance(1);
  EXPECT_EQ(events().size(), before + 1);  // no ticks while paused

  tap("继续");
  ASSERT_EQ(events().size(), before + 2);
  EXPECT_EQ(events().back(), "play playing");
  // The resume reports the position at which the clip was paused, not 0.
  EXPECT_NEAR(call(before + 1).at(3).doubleValue(), 0.3, 1e-6);
  // The progress ticks again after the resume, from where the clip was.
  advance(0.05);
  EXPECT_NEAR(QDPlayer::sharePlayer()->audioShort->currentTime(), 0.35, 1e-6);
  ASSERT_EQ(events().size(), before + 3);
  EXPECT_EQ(events().back(), "play playing");
  EXPECT_NEAR(call(before + 2).at(3).doubleValue(), 0.35, 1e-6);
  // Two more ticks of 0.05 s, which takes the count from before + 3 to before + 5.
  advance(0.1);
  EXPECT_EQ(events().size(), before + 5);

  tap("暂停");
  // The player is paused on "a" here. Since the URL differs, play must start "b" at 0 and not
  // resume.
  useClip("b");
  tap("播放");
  auto player = QDPlayer::sharePlayer();
  EXPECT_EQ(player->url, clipUrl("b"));
  EXPECT_EQ(player->audioShort->currentTime(), 0);
  EXPECT_TRUE(player->audioShort->isPlaying());
}

// A stop reports "ended", the same word as a clip that ran out, so a page handles both alike.
TEST_F(PageAudioTest, StopEndsTheClipAndPlayStartsItAgain) {
  writeFile(QDPlayer::cachePath(clipUrl("a")), mp3(2));
  useClip("a");
  tap("播放");
  advance(0.5);
  tap("停止");
  EXPECT_EQ(events().back(), "play ended");
  EXPECT_EQ(pageCalls(*screen).at(events().size() - 1).at(1).stringValue(), clipUrl("a"));
  // Stopping also gives up the audio session, which the page cannot see.
  EXPECT_FALSE(av::AudioSession::shared().isActive());
  const size_t after = events().size();
  advance(0.5);
  EXPECT_EQ(events().size(), after);

  tap("播放");
  // Unlike a pause, a stop keeps no position: the same clip begins at 0 although it had reached
  // 0.5.
  EXPECT_EQ(QDPlayer::sharePlayer()->audioShort->currentTime(), 0);
  EXPECT_TRUE(QDPlayer::sharePlayer()->audioShort->isPlaying());
}

TEST_F(PageAudioTest, PreloadOfAnotherClipCancelsAPendingFetch) {
  // Holds the answer back for 800 ms, so the fetch is still open when the pre-load is tapped.
  box->web().setFault("/audio/slow.mp3", sandbox::Fault{.delay = std::chrono::milliseconds(800)});
  useClip("slow");
  tap("播放");
  useClip("quick");
  tap("预加载");
  ASSERT_TRUE(waitForEvents(6));
  // The cancelled clip reports an error under "play", the name it was asked for with, and this
  // arrives after the new clip's two "loading" reports.
  EXPECT_EQ(events(), (Events{"play loading", "play loading", "load loading", "load loading",
                              "play error", "load loaded"}));
  EXPECT_EQ(call(4).at(1).stringValue(), clipUrl("slow"));
  // A cancelled fetch leaves no file, so a later play starts with a new fetch.
  EXPECT_FALSE(ns::FileManager::exists(QDPlayer::cachePath(clipUrl("slow"))));
}

TEST_F(PageAudioTest, FileThatIsNoAudioReportsOneErrorAndNoProgress) {
  writeFile(QDPlayer::cachePath(clipUrl("page_1")), "<html>not audio</html>");
  tap("播放");
  // "playing" is reported before the file turns out to be unreadable, so a page has to expect an
  // error right after it.
  EXPECT_EQ(events(), (Events{"play playing", "play error"}));
  advance(1);
  EXPECT_EQ(events().size(), 2u);
  EXPECT_FALSE(QDPlayer::sharePlayer()->audioShort);

  // Served as the clip: it is fetched, then fails the same way, and stops
  // the progress of the clip that played before.
  writeFile(QDPlayer::cachePath(clipUrl("a")), mp3(2));
  useClip("a");
  tap("播放");
  // Served with an audio content type, so the failure comes from the content and not from the
  // type.
  box->web().addFile("/audio/page_2.mp3", "not audio either", "audio/mpeg");
  useClip("page_2");
  // Emptied while "a" is still playing, so the five reports below belong to the tap on the new
  // clip.
  screen->webView->stringByEvaluatingJavaScriptFromString("qel.task.calls = []");
  tap("播放");
  ASSERT_TRUE(waitForEvents(5));
  EXPECT_EQ(events(),
            (Events{"play loading", "play loading", "play loaded", "play playing", "play error"}));
  // Long enough for 20 ticks, so a timer left over from "a" would show up here.
  advance(1);
  EXPECT_EQ(events().size(), 5u);
}

// Pausing and resuming first puts the player through its paused state, so the checks at the end
// can show that the error leaves no such state behind.
TEST_F(PageAudioTest, DecodeErrorMidwayEndsTheClipWithAnError) {
  writeFile(QDPlayer::cachePath(clipUrl("a")), mp3(2));
  useClip("a");
  tap("播放");
  tap("暂停");
  tap("继续");
  // The error is set for 0.3 s and the clip is moved on by 0.5 s, so it strikes in the middle of a
  // two-second clip, after some ticks.
  QDPlayer::sharePlayer()->audioShort->simulateDecodeError(0.3);
  advance(0.5);
  Events all = events();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all.back(), "play error");
  EXPECT_EQ(all[all.size() - 2], "play playing");
  advance(1);
  EXPECT_EQ(events().size(), all.size());
  auto player = QDPlayer::sharePlayer();
  // If this flag stayed set, playing the same URL would count as a resume and not start from the
  // top.
  EXPECT_FALSE(player->pause);
  EXPECT_FALSE(player->timer);
  // Not paused any more: the same URL starts the clip again.
  tap("播放");
  EXPECT_EQ(player->audioShort->currentTime(), 0);
}

TEST_F(PageAudioTest, SeekPlaysTheLoadedClipOrTheSharedFolderCopy) {
  // Nothing loaded and nothing in Documents/mp3: nothing happens.
  tap("跳到0.5秒");
  // Time for four ticks, so a timer started without a clip would be noticed.
  advance(0.2);
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(QDPlayer::sharePlayer()->audioShort);

  // A name that would climb out of the folder finds nothing either.
  QDPlayer::sharePlayer()->playUnit(platformPage("audio/../x"), 0.5);
  QDPlayer::sharePlayer()->playUnit("http://h/a/../..", 0.5);
  EXPECT_FALSE(QDPlayer::sharePlayer()->audioShort);

  // The copy the feed's players keep in Documents/mp3.
  const std::string path = QDPlayer::getLocalPath(clipUrl("page_1"));
  // The local name joins the last folder and the file name without a separator: "audio/page_1.mp3"
  // becomes "audiopage_1.mp3".
  EXPECT_EQ(path, TNetWorkManagerFiles::localPath("audiopage_1.mp3"));
  writeFile(path, mp3(2));
  tap("跳到0.5秒");
  EXPECT_TRUE(events().empty());  // nothing before the next tick
  advance(0.05);
  ASSERT_EQ(events(), (Events{"play playing"}));
  // The seek starts at 0.5 and one tick adds 0.05.
  EXPECT_NEAR(call(0).at(3).doubleValue(), 0.55, 1e-6);
  EXPECT_FALSE(QDPlayer::sharePlayer()->url);  // a seek does not change the clip
}

}  // namespace
