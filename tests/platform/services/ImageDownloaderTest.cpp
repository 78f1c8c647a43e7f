// The image cache and downloader against the sandbox web host and real files.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/services/ImageCache.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/Window.h"
#include "tests/support/StripedPng.h"
#include "tests/support/TempDir.h"
#include "tools/sandbox/DemoData.h"
#include "tools/sandbox/DemoImage.h"
#include "tools/sandbox/WebServer.h"

namespace svc {
namespace {

namespace fs = std::filesystem;
using dispatch::RunLoop;

// What a completion reported, copied out so that a test can check it after the main queue was
// pumped. A default Outcome, with neither image nor error, stands for a completion that never
// came.
struct Outcome {
  std::shared_ptr<ui::Image> image;
  std::optional<ns::Error> error;
  // None is also what a downloaded picture reports, so type alone does not prove that a load
  // answered; check image or error with it.
  ImageDownloader::CacheType type = ImageDownloader::CacheType::None;
  // Measured only by load(); show() fills in true, so its outcomes say nothing about the thread.
  bool onMain = false;
};

// One web server serves the whole suite, while the folder, the cache and the downloader are made
// anew for each test. Tests put files and faults on the server, start loads, pump the main run
// loop until the completions came, then compare the outcome with the cache and with the server's
// request log.
class ImageDownloaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto data = std::make_shared<sandbox::DemoData>();
    ASSERT_TRUE(data->load(sandbox::DemoData::defaultDir()));
    // The suite owns this raw pointer: it is made once here and deleted in TearDownTestSuite, so
    // it outlives the fixture objects, of which GoogleTest makes one per test.
    web_ = new sandbox::WebServer(data, sandbox::WebServer::defaultPagesDir());
    ASSERT_TRUE(web_->start());
  }
  static void TearDownTestSuite() {
    delete web_;
    web_ = nullptr;
  }

  void SetUp() override {
    RunLoop::main().resetForTesting();
    // The server is shared between tests, and many of them check exact request counts, so each
    // starts by resetting it.
    web_->reset();
    root_ = ovtest::makeTempDir("svc-images");
    ASSERT_FALSE(root_.empty());
    // The store is a folder below root_, so a test can remove the store alone, or put other
    // folders beside it, and TearDown still removes the lot.
    cache_ = std::make_unique<ImageCache>(root_ + "/store");
    downloader_ = std::make_unique<ImageDownloader>(*cache_);
  }
  void TearDown() override {
    // The downloader was built on *cache_, so it goes first, and before the temporary folder is
    // removed at the end.
    downloader_.reset();
    // The windows some tests show, and the pictures they decoded.
    ui::testing::reset();
    // Decoded pixels and refused pictures are reached through static calls, so they belong to the
    // process and not to the fixture; left in place they could change what a later test sees.
    ui::Image::purgeDecodedPixels();
    ui::Image::forgetRefusedPictures();
    RunLoop::main().resetForTesting();
    ovtest::removeTempDir(root_);
  }

  // Joins without adding a slash, so a path is written the same way here as for addFile, setFault
  // and log().count, as in "img/a.png".
  static std::string url(const std::string& path) { return web_->baseUrl() + path; }

  // Loads and pumps the main queue until the completion came.
  Outcome load(const std::string& u) {
    // The optional tells "not answered yet" from an answer whose fields happen to be empty.
    std::optional<Outcome> out;
    downloader_->loadImage(
        u, [&](std::shared_ptr<ui::Image> image, const std::optional<ns::Error>& error,
               ImageDownloader::CacheType type, const std::string&) {
          // The thread is asked for inside the callback, since after the pump the code is back on
          // the test's own thread whatever the callback ran on.
          out = Outcome{image, error, type, RunLoop::main().isMainThread()};
        });
    // An EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. On failure the caller gets an empty Outcome and its own checks
    // fail too.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); })) << u;
    return out.value_or(Outcome{});
  }

  // Shows `u` in `view` and pumps the main queue until the completion came.
  Outcome show(const std::shared_ptr<ui::ImageView>& view,
               const std::string& u,
               const std::shared_ptr<ui::Image>& placeholder) {
    std::optional<Outcome> out;
    // Unlike loadImage, this call ties the load to a view, which shows the placeholder meanwhile;
    // a later call for the same view replaces it.
    downloader_->setImageWithURL(
        view, u, placeholder,
        [&](std::shared_ptr<ui::Image> image, const std::optional<ns::Error>& error,
            ImageDownloader::CacheType type, const std::string&) {
          out = Outcome{image, error, type, true};
        });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); })) << u;
    return out.value_or(Outcome{});
  }

  static sandbox::WebServer* web_;
  std::string root_;
  std::unique_ptr<ImageCache> cache_;
  // Declared after cache_, so that it is destroyed before the cache it refers to even if TearDown
  // did not reset it.
  std::unique_ptr<ImageDownloader> downloader_;
};

sandbox::WebServer* ImageDownloaderTest::web_ = nullptr;

TEST_F(ImageDownloaderTest, KeysAreTheLowerCaseMD5OfTheURLText) {
  // The key decides the file a picture is stored in, so a changed hash or letter case would leave
  // pictures stored earlier unfound.
  EXPECT_EQ(ImageCache::keyForURL("http://example.com/a.png"), "b876851593b9e119ed73f38561576bda");
}

TEST_F(ImageDownloaderTest, DownloadsOnceThenAnswersFromMemoryAndDisk) {
  const std::string png = sandbox::DemoImage::png("avatar", 48, 32);
  web_->addFile("img/avatar.png", png, "image/png");
  const std::string u = url("img/avatar.png");

  Outcome first = load(u);
  // ASSERT, as the lines below dereference the image. The message checks error first because a
  // load that never completed has none.
  ASSERT_TRUE(first.image) << (first.error ? first.error->localizedDescription() : "");
  EXPECT_TRUE(first.onMain);
  EXPECT_EQ(first.type, ImageDownloader::CacheType::None);
  EXPECT_EQ(first.image->pixelWidth(), 48);
  EXPECT_EQ(first.image->pixelHeight(), 32);
  // The downloaded bytes are what the store keeps, under the URL's key.
  const std::string key = ImageCache::keyForURL(u);
  // Compared byte for byte: the store holds what the server sent, not a picture encoded again.
  EXPECT_EQ(ns::FileManager::read(cache_->cachePathForKey(key)), std::optional<ns::Data>(png));
  EXPECT_EQ(cache_->diskSize(), png.size());

  EXPECT_EQ(load(u).type, ImageDownloader::CacheType::Memory);
  // With memory emptied, the disk is the only place left that can answer without a fetch;
  // otherwise the next load would report Memory again.
  cache_->clearMemory();
  Outcome fromDisk = load(u);
  EXPECT_EQ(fromDisk.type, ImageDownloader::CacheType::Disk);
  ASSERT_TRUE(fromDisk.image);
  EXPECT_EQ(fromDisk.image->pixelWidth(), 48);
  // Three loads, one request: neither the memory answer nor the disk answer went to the server.
  EXPECT_EQ(web_->log().count("img/avatar.png"), 1u);
}

TEST_F(ImageDownloaderTest, LoadsOfOneURLShareOneDownload) {
  web_->addFile("img/slow.png", sandbox::DemoImage::png("slow"), "image/png");
  sandbox::Fault slow;
  // Keeps the first download open long enough for the two other loads to be asked for while it
  // runs.
  slow.delay = std::chrono::milliseconds(150);
  web_->setFault("img/slow.png", slow);

  int done = 0;
  int withImage = 0;
  // A load is open work (what a printed screen waits for) until it answered.
  const uint64_t mark = dispatch::PendingWork::mark();
  for (int i = 0; i < 3; ++i) {
    // The main queue is not pumped inside this loop, so the three loads are asked for before any
    // completion delivered there can run.
    downloader_->loadImage(url("img/slow.png"),
                           [&](std::shared_ptr<ui::Image> image, const std::optional<ns::Error>&,
                               ImageDownloader::CacheType, const std::string&) {
                             ++done;
                             withImage += image ? 1 : 0;
                           });
  }
  EXPECT_TRUE(dispatch::PendingWork::pendingSince(mark));
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return done == 3; }));
  EXPECT_FALSE(dispatch::PendingWork::pendingSince(mark));
  EXPECT_EQ(withImage, 3);
  // One request and three pictures: the later loads joined the first download, and each still got
  // its own completion.
  EXPECT_EQ(web_->log().count("img/slow.png"), 1u);
  EXPECT_EQ(downloader_->activeDownloadCount(), 0u);
}

// Whoever removes the cache's folder waits until no load is active: from
// then on nothing writes there, neither a disk lookup still queued nor the
// download it starts.
TEST_F(ImageDownloaderTest, NoLoadWritesOnceNoneCountsAsActive) {
  const fs::path store = root_ + "/store";
  for (int round = 0; round < 30; ++round) {
    // Goes through 1, 2, 3, 4 and starts again: round 5 gives 1 + 5 % 4 = 2 loads.
    const int loads = 1 + round % 4;
    int done = 0;
    for (int i = 0; i < loads; ++i) {
      // A path new to each round and load, such as img/r5_1.png, so no earlier round's picture can
      // answer from memory and spare the disk lookup and the download.
      const std::string path = "img/r" + std::to_string(round) + "_" + std::to_string(i) + ".png";
      web_->addFile(path, sandbox::DemoImage::png(path, 8, 8), "image/png");
      downloader_->loadImage(url(path), [&](std::shared_ptr<ui::Image>,
                                            const std::optional<ns::Error>&,
                                            ImageDownloader::CacheType,
                                            const std::string&) { ++done; });
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Sleeps instead of pumping the main queue: the count has to reach zero without the main
    // thread's help, and completions meant for it may still be waiting when the folder is removed.
    while (downloader_->activeDownloadCount() != 0 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(downloader_->activeDownloadCount(), 0u) << "round " << round;
    ovtest::removeTempDir(store);
    // Completions still queued run only now, after the removal, so the check below also shows that
    // running them does not bring the folder back.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done == loads; })) << "round " << round;
    EXPECT_FALSE(fs::exists(store)) << "round " << round;
  }
}

TEST_F(ImageDownloaderTest, FailuresCompleteWithAnErrorAndStoreNothing) {
  web_->addFile("img/text.png", "<html>not a picture</html>", "image/png");
  web_->addFile("img/gone.png", sandbox::DemoImage::png("gone"), "image/png");
  sandbox::Fault notFound;
  notFound.status = 404;
  web_->setFault("img/gone.png", notFound);
  // The file itself is a whole picture; the dropped connection alone makes this load fail. The
  // error therefore comes from the URL layer's domain, and its exact code is left open with 0.
  web_->addFile("img/cut.png", sandbox::DemoImage::png("cut", 200, 200), "image/png");
  // A whole header and half the picture: it starts like a picture and is none.
  const std::string striped = ovtest::stripedPng(400, 300);
  web_->addFile("img/half.png", striped.substr(0, striped.size() / 2), "image/png");
  sandbox::Fault drop;
  drop.dropConnection = true;
  web_->setFault("img/cut.png", drop);

  struct Case {
    std::string url;
    std::string domain;
    int64_t code;  // 0: any code of the domain
  };
  // Covers content that is no picture, a picture cut short, a bad status, a lost connection, and
  // two addresses refused as bad URLs: an empty one and a local file.
  const std::vector<Case> cases = {
      {url("img/text.png"), kImageDownloaderErrorDomain, kImageErrorNotAnImage},
      {url("img/half.png"), kImageDownloaderErrorDomain, kImageErrorNotAnImage},
      {url("img/gone.png"), kImageDownloaderErrorDomain, kImageErrorBadStatus},
      {url("img/cut.png"), ns::kURLErrorDomain, 0},
      {"", kImageDownloaderErrorDomain, kImageErrorBadURL},
      {"file:///etc/passwd", kImageDownloaderErrorDomain, kImageErrorBadURL},
  };
  for (const auto& c : cases) {
    Outcome out = load(c.url);
    EXPECT_FALSE(out.image) << c.url;
    ASSERT_TRUE(out.error) << c.url;
    EXPECT_EQ(out.error->domain, c.domain) << c.url;
    if (c.code != 0) {
      EXPECT_EQ(out.error->code, c.code) << c.url;
    }
  }
  // Checked once after the whole table: a single failed load that stored its bytes would show
  // here.
  EXPECT_EQ(cache_->diskCount(), 0u);
  EXPECT_EQ(cache_->memoryCount(), 0u);
}

TEST_F(ImageDownloaderTest, ImageViewsShowThePlaceholderThenTheLatestURL) {
  web_->addFile("img/a.png", sandbox::DemoImage::png("a", 10, 10), "image/png");
  web_->addFile("img/b.png", sandbox::DemoImage::png("b", 20, 20), "image/png");
  auto view = std::make_shared<ui::ImageView>();
  auto placeholder = ui::Image::named("avatar_small.png");

  // One entry per completion: the error's code, or nullopt for a load that succeeded.
  std::vector<std::optional<int64_t>> errors;
  auto completion = [&](std::shared_ptr<ui::Image>, const std::optional<ns::Error>& error,
                        ImageDownloader::CacheType, const std::string&) {
    errors.push_back(error ? std::optional<int64_t>(error->code) : std::nullopt);
  };
  downloader_->setImageWithURL(view, url("img/a.png"), placeholder, completion);
  EXPECT_EQ(view->image(), placeholder);
  // Asked before the main queue has been pumped, so the first load has not completed yet and is
  // replaced in the same view.
  downloader_->setImageWithURL(view, url("img/b.png"), placeholder, completion);

  ASSERT_TRUE(RunLoop::main().runUntil([&] { return errors.size() == 2; }));
  ASSERT_TRUE(view->image());
  // The width tells the pictures apart: a.png is 10 pixels wide and b.png 20, so 20 means the
  // latest URL won.
  EXPECT_EQ(view->image()->pixelWidth(), 20);
  // The replaced load reports itself cancelled, whichever finished first.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), std::optional<int64_t>(kImageErrorCancelled)),
            1);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), std::nullopt), 1);
  auto rec = downloader_->log().calls("setImageWithURL");
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[0].args["placeholder"].string(), "avatar_small.png");

  // Cached now: a second view shows it at once; a view gone before its
  // picture arrives is simply skipped.
  auto second = std::make_shared<ui::ImageView>();
  downloader_->setImageWithURL(second, url("img/b.png"), placeholder);
  // Read with no pumping in between, so the picture must have been set during the call itself.
  EXPECT_EQ(second->image()->pixelWidth(), 20);
  bool called = false;
  {
    auto shortLived = std::make_shared<ui::ImageView>();
    downloader_->setImageWithURL(shortLived, url("img/a.png"), nullptr,
                                 [&](auto&&...) { called = true; });
  }
  // The block above dropped the test's own reference to the view; the completion has to come all
  // the same.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return called; }));
}

// A picture larger than its view is shown as the view's size at the screen's
// scale; the cache keeps it encoded, never its whole pixels, and the view
// shows its placeholder until those pixels are ready.
TEST_F(ImageDownloaderTest, APictureLargerThanItsViewShowsAtTheViewsSize) {
  web_->addFile("img/large.png", ovtest::stripedPng(1600, 1200), "image/png");
  const std::string u = url("img/large.png");
  auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
  window->makeKeyAndVisible();
  // Turns the view's points into pixels: at a scale of 2, for example, the 100 by 50 view is 200
  // by 100 pixels.
  const double scale = ui::Screen::main().scale();
  auto placeholder = ui::Image::named("avatar_small.png");

  // The first round downloads, the second finds the picture in memory. Both use a new view, and
  // both must show the placeholder first, since the memory copy is encoded and still has to be
  // decoded.
  for (const auto expected :
       {ImageDownloader::CacheType::None, ImageDownloader::CacheType::Memory}) {
    auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 100, 50});
    window->addSubview(view);
    std::optional<Outcome> out;
    downloader_->setImageWithURL(
        view, u, placeholder,
        [&](std::shared_ptr<ui::Image> image, const std::optional<ns::Error>& error,
            ImageDownloader::CacheType type, const std::string&) {
          out = Outcome{image, error, type, true};
        });
    EXPECT_EQ(view->image(), placeholder);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return out.has_value(); }));
    ASSERT_FALSE(out->error) << out->error->localizedDescription();
    EXPECT_EQ(out->type, expected);
    // The completion hands out the picture, the view its shown pixels.
    ASSERT_TRUE(out->image);
    EXPECT_EQ(out->image->pixelWidth(), 1600);
    auto shown = view->image();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->hasPixels());
    EXPECT_FALSE(shown->isEncoded());
    EXPECT_LE(shown->pixelWidth(), std::lround(100 * scale));
    EXPECT_LE(shown->pixelHeight(), std::lround(50 * scale));
    // The height is the tighter side for a 4:3 picture in a 2:1 view. At a scale of 2 it fits as
    // about 133 by 100 pixels, so the height must be 100, or 99 after rounding, which also rules
    // out a picture made needlessly small.
    EXPECT_GE(shown->pixelHeight(), std::lround(50 * scale) - 1);
    // Takes this round's view out of the window, so that the next round's view is there alone.
    view->removeFromSuperview();
  }
  // Looked up after both rounds: showing the picture must not have put decoded pixels into the
  // cached copy.
  auto kept = cache_->imageFromMemoryCacheForKey(ImageCache::keyForURL(u));
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->isEncoded());
  EXPECT_FALSE(kept->hasPixels());
  EXPECT_EQ(web_->log().count("img/large.png"), 1u);
}

// A stored picture that its header made look whole but that does not decode
// (a server once answered with half a picture) is no picture: showing it
// fails, it leaves the cache, and the next load fetches it again.
TEST_F(ImageDownloaderTest, AStoredPictureThatDoesNotDecodeIsFetchedAgain) {
  const std::string striped = ovtest::stripedPng(1600, 1200);
  web_->addFile("img/mended.png", striped, "image/png");
  const std::string u = url("img/mended.png");
  const std::string path = cache_->cachePathForKey(ImageCache::keyForURL(u));
  // Nothing has been loaded yet in this test, so the folder is made by hand before the broken file
  // is planted under the URL's key.
  ASSERT_TRUE(ns::FileManager::createDirectory(cache_->diskFolder(), true, 0700));
  ASSERT_TRUE(ns::FileManager::writeAtomically(path, striped.substr(0, striped.size() / 2)));

  auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
  window->makeKeyAndVisible();
  auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 100, 50});
  window->addSubview(view);
  // This lambda hides the fixture's show(), which is why the call inside is written with the class
  // name.
  auto show = [&] { return ImageDownloaderTest::show(view, u, nullptr); };
  Outcome broken = show();
  ASSERT_TRUE(broken.error);
  EXPECT_EQ(broken.error->code, kImageErrorNotAnImage);
  EXPECT_EQ(broken.type, ImageDownloader::CacheType::Disk);
  EXPECT_FALSE(view->image());
  EXPECT_FALSE(ns::FileManager::exists(path));
  EXPECT_FALSE(cache_->imageFromMemoryCacheForKey(ImageCache::keyForURL(u)));
  // The failed showing does not turn to the server by itself; it only clears the cache, and the
  // fetch is left to the next showing.
  EXPECT_EQ(web_->log().count("img/mended.png"), 0u);

  Outcome mended = show();
  EXPECT_FALSE(mended.error);
  EXPECT_EQ(mended.type, ImageDownloader::CacheType::None);
  ASSERT_TRUE(view->image());
  EXPECT_TRUE(view->image()->hasPixels());
  // The same path now holds the whole picture, so the download replaced the broken file under the
  // same key.
  EXPECT_EQ(ns::FileManager::read(path), std::optional<ns::Data>(striped));
  EXPECT_EQ(web_->log().count("img/mended.png"), 1u);
}

// A picture the server sends that the decoders refuse (cut in half) is
// remembered: a view shown again with its URL gets the refusal at once, with
// no fetch. A load asked by name (a tap) asks the server again, and once the
// server is mended the picture comes, and views show it from then on.
TEST_F(ImageDownloaderTest, ARefusedPictureShownAgainIsNotFetchedAgainUntilAskedByName) {
  const std::string striped = ovtest::stripedPng(400, 300);
  web_->addFile("img/refused.png", striped.substr(0, striped.size() / 2), "image/png");
  const std::string u = url("img/refused.png");
  auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
  window->makeKeyAndVisible();
  auto view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 100, 50});
  window->addSubview(view);
  auto placeholder = ui::Image::named("avatar_small.png");
  auto show = [&] { return ImageDownloaderTest::show(view, u, placeholder); };
  // Only the first showing fetches; the count of 1 checked in each round shows that the other
  // three were answered from the remembered refusal.
  for (int showing = 0; showing < 4; ++showing) {
    SCOPED_TRACE(showing);
    Outcome refused = show();
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, kImageErrorNotAnImage);
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(web_->log().count("img/refused.png"), 1u);
  }
  EXPECT_TRUE(downloader_->isRemembered(u));
  EXPECT_EQ(cache_->diskCount(), 0u);

  // Mended: a view shown again still gets the refusal, with no fetch; the
  // load asked by name fetches the picture.
  web_->addFile("img/refused.png", striped, "image/png");
  // The downloader cannot know that the file changed: a view's request is answered from the
  // refusal without asking the server.
  EXPECT_TRUE(show().error);
  EXPECT_EQ(web_->log().count("img/refused.png"), 1u);
  // load() goes through loadImage, the call by name, which passes over the remembered refusal. Its
  // success also clears the refusal, so the showing after it can succeed.
  Outcome asked = load(u);
  ASSERT_TRUE(asked.image) << (asked.error ? asked.error->localizedDescription() : "");
  EXPECT_EQ(web_->log().count("img/refused.png"), 2u);
  EXPECT_FALSE(downloader_->isRemembered(u));
  Outcome shown = show();
  EXPECT_FALSE(shown.error);
  ASSERT_TRUE(view->image());
  EXPECT_TRUE(view->image()->hasPixels());
  // The view's pixels carry the picture's size in points.
  EXPECT_EQ(view->image()->size().width, 400);
  // Still two requests: the last showing used the picture that the load by name had fetched.
  EXPECT_EQ(web_->log().count("img/refused.png"), 2u);
}

// What the downloader remembers of refused pictures stays bounded however
// many addresses fail: the oldest are forgotten first.
TEST_F(ImageDownloaderTest, RememberedRefusalsStayBounded) {
  // One file answers for a whole series of addresses: the query text makes each URL different to
  // the downloader, while the server returns the same page.
  web_->addFile("img/page.png", "<html>not a picture</html>", "image/png");
  // Twenty more than the limit, so the refusals numbered 0 to 19 have to make room and those from
  // 20 on remain.
  const size_t n = ImageDownloader::kRememberedRefusals + 20;
  for (size_t i = 0; i < n; ++i) {
    Outcome out = load(url("img/page.png?n=" + std::to_string(i)));
    ASSERT_TRUE(out.error);
    ASSERT_EQ(out.error->code, kImageErrorNotAnImage) << i;
  }
  size_t remembered = 0;
  for (size_t i = 0; i < n; ++i)
    remembered += downloader_->isRemembered(url("img/page.png?n=" + std::to_string(i))) ? 1 : 0;
  // An exact match, so forgetting too many fails the test just as forgetting too few does.
  EXPECT_EQ(remembered, ImageDownloader::kRememberedRefusals);
  EXPECT_FALSE(downloader_->isRemembered(url("img/page.png?n=0")));
  EXPECT_TRUE(downloader_->isRemembered(url("img/page.png?n=" + std::to_string(n - 1))));
}

TEST_F(ImageDownloaderTest, StoredPicturesSurviveInAFreshCacheAndKeysStayInTheFolder) {
  auto red = ui::Image::withColor(ui::Color::rgb255(255, 0, 0), {2, 2});
  // The key is made to look like a path out of the folder; the check of parent_path below shows
  // that the file stays directly inside it.
  EXPECT_TRUE(cache_->storeImage(red, "../../escape", true));
  EXPECT_FALSE(cache_->storeImage(ui::Image::named("logo.png"), "named", true))
      << "nothing to write for a picture without pixels or bytes";
  EXPECT_TRUE(cache_->imageFromMemoryCacheForKey("named")) << "memory keeps it anyway";
  EXPECT_FALSE(cache_->storeImageData("not an image", "junk"));

  const fs::path path = cache_->cachePathForKey("../../escape");
  EXPECT_EQ(path.parent_path(), fs::path(cache_->diskFolder()));
  // Only the red picture was written: neither the picture without bytes nor the junk text left a
  // file.
  EXPECT_EQ(cache_->diskCount(), 1u);

  // A second cache on the same folder starts with nothing in memory, so what it finds must come
  // from the files.
  ImageCache reopened(cache_->diskFolder());
  auto back = reopened.imageFromDiskCacheForKey("../../escape");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 2);
  // The first two bytes of the first pixel are its red and green parts: 255 and 0 for pure red, so
  // the colour survived being stored and read back.
  EXPECT_EQ((*back->wholePixels())[0], 255);
  EXPECT_EQ((*back->wholePixels())[1], 0);
  EXPECT_FALSE(reopened.imageFromDiskCacheForKey("junk"));
  EXPECT_GT(reopened.diskSize(), 0u);

  reopened.clearDisk();
  EXPECT_EQ(reopened.diskSize(), 0u);
  // Asks yet another new cache, so that no copy held in memory can hide whether the file is gone.
  EXPECT_FALSE(ImageCache(cache_->diskFolder()).imageFromDiskCacheForKey("../../escape"));
}

TEST_F(ImageDownloaderTest, SharedCacheLivesUnderTheHomesCaches) {
  // The home folder is set for the whole process, so the old one is kept and put back for the
  // tests that follow.
  const std::string before = ns::AppHome::root();
  ns::AppHome::setRoot(root_ + "/home");
  // An EXPECT and not an ASSERT, so that the home is put back below even when this check fails.
  EXPECT_EQ(ImageCache::shared().diskFolder(), root_ + "/home/Library/Caches/ImageCache");
  ns::AppHome::setRoot(before);
}

}  // namespace
}  // namespace svc
