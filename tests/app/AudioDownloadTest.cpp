#include <algorithm>

#include "app/StringCategory.h"
#include "app/TNetWorkManagerFiles.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/HttpSession.h"
#include "tests/app/SandboxFrameFixture.h"
#include "tests/support/Eventually.h"

namespace {

using sandbox::Fault;

// What one audio call reported.
struct Report {
  std::vector<double> progress;
  int successes = 0;
  std::vector<std::string> errors;
  bool ended() const { return successes + static_cast<int>(errors.size()) > 0; }
};

class AudioDownloadTest : public SandboxFrameTest {
 protected:
  void TearDown() override {
    files->cancelAllAudioUrls();
    files->listenBookQueue().waitUntilAllOperationsAreFinished();
    SandboxFrameTest::TearDown();
  }

  // Serves `content` at audio/<name> and answers its URL.
  static std::string serve(const std::string& name, const std::string& content) {
    box->web().addFile("audio/" + name, content, "audio/mpeg");
    return box->web().baseUrl() + "audio/" + name;
  }
  // A name no other request of the process asks for, for a path that carries
  // a fault: the suite shares its sandbox, and a request an earlier test left
  // on its way (one it cancelled) must not take this test's fault.
  static std::string own(const std::string& name) {
    static int next = 0;
    return std::to_string(++next) + "-" + name;
  }
  static std::string audioPath(const std::string& url) {
    return url.substr(box->web().baseUrl().size() - 1);
  }
  static std::string cachePath(const std::string& url) {
    return app::str::getLocalMd5PathFromDocument(url, "audio");
  }
  static std::string contents(const std::string& path) {
    return ns::FileManager::read(path).value_or("<missing>");
  }

  std::shared_ptr<Report> batch(const std::vector<std::string>& urls) {
    auto r = std::make_shared<Report>();
    ns::Value list = ns::Value::array();
    for (const auto& u : urls)
      list.push(u);
    files->downLoadAudioUrls(
        list, [r](double f) { r->progress.push_back(f); }, [r] { ++r->successes; },
        [r](const std::string& text) { r->errors.push_back(text); });
    return r;
  }
  std::shared_ptr<Report> single(const std::string& url) {
    auto r = std::make_shared<Report>();
    files->downLoadAudioFile(
        url, [r](double f) { r->progress.push_back(f); }, [r] { ++r->successes; },
        [r] { r->errors.push_back(""); });
    return r;
  }
  static void finish(const std::shared_ptr<Report>& r) {
    ASSERT_TRUE(waitFor([r] { return r->ended(); }));
  }

  std::shared_ptr<TNetWorkManagerFiles> files = TNetWorkManagerFiles::sharedClient();
};

TEST_F(AudioDownloadTest, SingleFileLandsAtTheMd5PathAndIsNotFetchedTwice) {
  const std::string body(40000, 'a');
  const std::string url = serve("one.mp3", body);
  auto r = single(url);
  finish(r);
  EXPECT_EQ(r->successes, 1);
  EXPECT_TRUE(r->errors.empty());
  EXPECT_EQ(cachePath(url), ns::AppHome::documents() + "/audio/" + app::str::md5(url) + ".mp3");
  EXPECT_EQ(contents(cachePath(url)), body);
  ASSERT_FALSE(r->progress.empty());
  EXPECT_DOUBLE_EQ(r->progress.back(), 1.0);

  // Cached: only the success block, at once, and no request.
  const size_t before = box->web().log().size();
  auto again = single(url);
  EXPECT_EQ(again->successes, 1);
  EXPECT_TRUE(again->progress.empty());
  EXPECT_EQ(box->web().log().size(), before);
  EXPECT_EQ(files->runningJobCount(), 0u);
}

TEST_F(AudioDownloadTest, BatchCountsPresentFilesAndLoadsTheRestInOrder) {
  const std::string a = serve("a.mp3", "AAA"), b = serve("b.mp3", "BBB"), c = serve("c.mp3", "CCC");
  ASSERT_TRUE(ns::FileManager::writeAtomically(cachePath(b), "cached-b"));
  auto r = batch({a, b, c});
  finish(r);
  EXPECT_EQ(r->successes, 1);
  ASSERT_EQ(r->progress.size(), 2u);
  EXPECT_DOUBLE_EQ(r->progress[0], 2.0 / 3);
  EXPECT_DOUBLE_EQ(r->progress[1], 1.0);
  const auto reqs = box->web().log().all();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/audio/a.mp3");
  EXPECT_EQ(reqs[1].path, "/audio/c.mp3");
  EXPECT_EQ(contents(cachePath(b)), "cached-b");
  EXPECT_EQ(contents(cachePath(c)), "CCC");

  // Everything present (and nothing asked for): success at once, no progress.
  for (const auto& urls : {std::vector<std::string>{a, b, c}, std::vector<std::string>{}}) {
    auto all = batch(urls);
    EXPECT_EQ(all->successes, 1);
    EXPECT_TRUE(all->progress.empty());
  }
  int nilSuccess = 0;
  files->downLoadAudioUrls(ns::Value(), {}, [&] { ++nilSuccess; }, {});
  EXPECT_EQ(nilSuccess, 1);
}

TEST_F(AudioDownloadTest, FailedDownloadEndsTheBatchOnceAndLeavesNoPartialFile) {
  const std::string a = serve("a.mp3", "AAA");
  const std::string cut = serve("cut.mp3", std::string(20000, 'x'));
  const std::string c = serve("c.mp3", "CCC");
  box->web().setFault("/audio/cut.mp3", Fault{.truncateAfter = 1000});
  auto r = batch({a, cut, c});
  finish(r);
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(r->successes, 0);
  ASSERT_EQ(r->errors.size(), 1u);
  EXPECT_EQ(r->errors[0], "资源下载失败，请从新尝试");
  EXPECT_EQ(contents(cachePath(a)), "AAA");
  EXPECT_FALSE(ns::FileManager::exists(cachePath(cut)));
  // Nothing is left beside the cache files either.
  EXPECT_EQ(ns::FileManager::contentsOfDirectory(ns::AppHome::documents() + "/audio")->size(), 1u);
  files->listenBookQueue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(box->web().log().count("/audio/c.mp3"), 0u);

  // A missing single file: its error block, no file.
  auto missing = single(box->web().baseUrl() + "audio/nothing-here.bin");
  finish(missing);
  EXPECT_EQ(missing->errors.size(), 1u);
  EXPECT_EQ(missing->successes, 0);
}

TEST_F(AudioDownloadTest, NewBatchCancelsTheRunningOneWithoutHarmingItsFile) {
  const std::string body(30000, 'n');
  const std::string url = serve(own("same.mp3"), body);
  const std::string other = serve("other.mp3", "OOO");
  // The first request for the file is slow, so the first batch is still running.
  box->web().setFault(audioPath(url), Fault{.delay = std::chrono::milliseconds(1500)}, 1);
  auto first = batch({url, other});
  ASSERT_TRUE(waitFor([this] {
    auto ops = files->listenBookQueue().operations();
    return !ops.empty() && ops.front()->isExecuting();
  }));
  auto second = batch({url});
  finish(second);
  ASSERT_TRUE(waitFor([first] { return first->ended(); }));
  files->listenBookQueue().waitUntilAllOperationsAreFinished();
  dispatch::RunLoop::main().drain();

  EXPECT_EQ(first->successes, 0);
  EXPECT_EQ(first->errors.size(), 1u);
  EXPECT_EQ(second->successes, 1);
  EXPECT_TRUE(second->errors.empty());
  EXPECT_EQ(contents(cachePath(url)), body);
  // No temporary file of the cancelled transfer is left behind.
  EXPECT_EQ(ns::FileManager::contentsOfDirectory(ns::AppHome::documents() + "/audio")->size(), 1u);
  // The cancelled batch's other file was never fetched.
  EXPECT_EQ(box->web().log().count("/audio/other.mp3"), 0u);
}

TEST_F(AudioDownloadTest, CancelAllReportsEachRunningJobOnce) {
  const std::string url = serve(own("slow.mp3"), "S");
  box->web().setFault(audioPath(url), Fault{.delay = std::chrono::milliseconds(1500)}, 1);
  auto r = single(url);
  files->cancelAllAudioUrls();
  EXPECT_EQ(r->errors.size(), 1u);
  files->listenBookQueue().waitUntilAllOperationsAreFinished();
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(r->errors.size(), 1u);
  EXPECT_EQ(r->successes, 0);
  EXPECT_EQ(files->runningJobCount(), 0u);
}

// The app's end in the middle of a batch: the file already in stays, the one
// coming down leaves nothing behind, and the job reports its error once. The
// next start's batch fetches only what is missing and lands it whole.
TEST_F(AudioDownloadTest, TheEndMidBatchKeepsWhatCameAndTheNextStartLoadsTheRestWhole) {
  struct Reopen {
    ~Reopen() { ns::HttpSession::allowDownloads(); }
  } reopen;
  const std::string a = serve("a.mp3", "AAA");
  const std::string slowBody(20000, 's');
  const std::string slow = serve(own("slow.mp3"), slowBody);
  const std::string c = serve("c.mp3", "CCC");
  box->web().setFault(audioPath(slow),
                      Fault{.chunkBytes = 1000, .chunkDelay = std::chrono::milliseconds(200)}, 1);
  auto names = [](const std::string& folder) {
    auto list = ns::FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string>{});
    std::sort(list.begin(), list.end());
    return list;
  };
  const std::string audio = ns::AppHome::documents() + "/audio";
  const std::string partial = ns::HttpSession::temporaryDownloadsFolder();
  auto r = batch({a, slow, c});
  // The first file is in, and the slow one partly (the downloads run one at a
  // time, so the temporary file on disk is the slow one's).
  ASSERT_TRUE(waitFor([&] {
    return names(audio) == std::vector<std::string>{app::str::md5(a) + ".mp3"} &&
           names(partial).size() == 1;
  }));

  ASSERT_TRUE(ns::HttpSession::cancelDownloads(ovtest::kFarLimit));
  EXPECT_EQ(names(audio), std::vector<std::string>{app::str::md5(a) + ".mp3"});
  EXPECT_EQ(names(partial), std::vector<std::string>{});
  finish(r);
  files->listenBookQueue().waitUntilAllOperationsAreFinished();
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(r->errors.size(), 1u);
  EXPECT_EQ(r->successes, 0);
  EXPECT_EQ(box->web().log().count("/audio/c.mp3"), 0u);

  ns::HttpSession::allowDownloads();
  auto again = batch({a, slow, c});
  finish(again);
  EXPECT_EQ(again->successes, 1);
  EXPECT_EQ(contents(cachePath(slow)), slowBody);
  EXPECT_EQ(contents(cachePath(c)), "CCC");
  EXPECT_EQ(names(audio).size(), 3u);
  EXPECT_EQ(names(partial), std::vector<std::string>{});
  EXPECT_EQ(box->web().log().count("/audio/a.mp3"), 1u);
}

TEST_F(AudioDownloadTest, Mp3FolderNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h/a/b/c", "bc.mp3"},
      {"http://h/x/y/z.m4a", "yz.m4a"},
      {"c.m4a", "c.m4a"},
      {"plain", "plain.mp3"},
  };
  for (const auto& [url, name] : cases)
    EXPECT_EQ(TNetWorkManagerFiles::getName(url), name) << url;
  EXPECT_EQ(TNetWorkManagerFiles::localPath("bc.mp3"), ns::AppHome::documents() + "/mp3/bc.mp3");
  EXPECT_TRUE(ns::FileManager::isDirectory(ns::AppHome::documents() + "/mp3"));
  EXPECT_EQ(TNetWorkManagerFiles::localPath(".."), "");

  std::string stored;
  files->httpDownload(
      serve("d/e.mp3", "DE"), [&](const std::string& u) { stored = u; }, [](const std::string&) {});
  ASSERT_TRUE(waitFor([&] { return !stored.empty(); }));
  EXPECT_EQ(stored, "file://" + ns::AppHome::documents() + "/mp3/de.mp3");
  EXPECT_EQ(contents(ns::AppHome::documents() + "/mp3/de.mp3"), "DE");
}

}  // namespace
