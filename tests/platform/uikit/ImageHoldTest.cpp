// Pictures held as the phone holds them: a picture made from a file or bytes
// decodes nothing until its pixels are needed, then into the size needed,
// through the bounded decoded-pixel cache; a refused picture is not decoded
// again; an image view draws what its size and the screen's scale show.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageCodecs.h"
#include "platform/uikit/ImageDecodeBudget.h"
#include "platform/uikit/ImageFile.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "tests/platform/uikit/UiFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/LibraryPictures.h"
#include "tests/support/PeakResident.h"
#include "tests/support/RampImage.h"
#include "tests/support/StripedPng.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr const char* kChildTest = "ImageHoldChild.Work";

// The child's part: "<mode> <file> [pictures threads]". Modes: read (the
// file alone, the baseline), held (forty pictures of the file and of its
// bytes, kept), fitted (the file's picture fitted into a phone screen's box),
// decodes (`threads` threads each fitting `pictures` different pictures into
// that box one after another: the pictures "<file>.<n>", n from 0; nothing
// cached, so only what the decodes leave behind stays).
TEST(ImageHoldChild, Work) {
  const char* role = ovtest::childRole();
  if (!role)
    GTEST_SKIP() << "run as a measured child only";
  std::istringstream words(role);
  std::string mode, path;
  int pictures = 0, threads = 0;
  words >> mode >> path >> pictures >> threads;
  std::string outcome = "read";
  if (mode == "decodes") {
    ui::Image::setPixelCacheLimit(0);
    std::atomic<int> shown{0};
    std::vector<std::thread> workers;
    // All start together, so that a few decodes overlap as many do.
    std::latch start(threads);
    for (int t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        start.arrive_and_wait();
        // Each thread keeps the last picture it showed while it decodes the
        // next, as a row on the screen does.
        ui::Image::Pixels kept;
        for (int i = 0; i < pictures; ++i) {
          auto picture =
              ui::Image::withContentsOfFile(path + "." + std::to_string(t * pictures + i));
          if (!picture)
            continue;
          auto fitted = picture->pixelsFitting(750, 1334);
          if (fitted.ok()) {
            kept = fitted.value().rgba;
            ++shown;
          }
        }
      });
    for (auto& w : workers)
      w.join();
    outcome = "shown " + std::to_string(shown.load());
    ovtest::reportPeakResident(outcome);
    return;
  }
  auto bytes = ui::Image::readFile(path);
  ASSERT_TRUE(bytes.ok());
  if (mode == "held") {
    std::vector<std::shared_ptr<ui::Image>> held;
    for (int i = 0; i < 20; ++i) {
      held.push_back(ui::Image::withContentsOfFile(path));
      held.push_back(ui::Image::withData(bytes.value()));
    }
    outcome = "held " + held.back()->describe();
  } else if (mode == "fitted") {
    auto fitted = ui::Image::withContentsOfFile(path)->pixelsFitting(750, 1334);
    outcome = fitted.ok() ? "fitted " + std::to_string(fitted.value().width) : "refused";
  }
  ovtest::reportPeakResident(outcome);
}

// A measured child's peak, or a failure saying which child and why.
#define ASSERT_MEASURED(var, role)                                         \
  const auto var##Child = ovtest::peakResidentOfChild(kChildTest, role); \
  ASSERT_TRUE(var##Child);                                               \
  const ovtest::ChildPeak& var = *var##Child

// The rise of a child's peak over the child that reads the file alone, once
// the measured one did its work.
#define ASSERT_RISE(rise, mode, path, expected)                      \
  ASSERT_MEASURED(rise##Baseline, "read " + (path));                 \
  ASSERT_MEASURED(rise##Measured, std::string(mode) + " " + (path)); \
  ASSERT_EQ(rise##Measured.outcome, expected);                       \
  const int64_t rise =                                               \
      static_cast<int64_t>(rise##Measured.bytes) - static_cast<int64_t>(rise##Baseline.bytes)

class ImageHold : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    dir_ = ovtest::makeTempDir("ov-imagehold");
    ASSERT_FALSE(dir_.empty());
    ui::Image::purgeDecodedPixels();
    ui::Image::forgetRefusedPictures();
  }
  void TearDown() override {
    ui::Image::setPixelCacheLimit(ui::Image::kDefaultPixelCacheBytes);
    ui::Image::purgeDecodedPixels();
    ui::Image::forgetRefusedPictures();
    ovtest::removeTempDir(dir_);
    UiTest::TearDown();
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

// A 7000 x 7000 PNG: 196 MB as pixels, about 150 KB on disk.
const std::string& hugePng() {
  static const std::string png = ovtest::stripedPng(7000, 7000);
  return png;
}

TEST_F(ImageHold, AFileOrBytesGiveAPictureOfTheHeaderAndDecodeNothing) {
  const std::string path = write("huge.png", hugePng());
  const uint64_t decodes = ui::Image::pictureDecodes();
  auto fromFile = ui::Image::withContentsOfFile(path);
  auto fromBytes = ui::Image::withData(hugePng(), 2);
  ASSERT_NE(fromFile, nullptr);
  ASSERT_NE(fromBytes, nullptr);
  EXPECT_TRUE(fromFile->isEncoded());
  EXPECT_FALSE(fromFile->hasPixels());
  EXPECT_EQ(fromFile->pixelWidth(), 7000);
  EXPECT_EQ(fromFile->size(), (ui::Size{7000, 7000}));
  EXPECT_EQ(fromBytes->size(), (ui::Size{3500, 3500}));
  EXPECT_EQ(fromFile->describe(), "7000x7000");
  EXPECT_EQ(ui::Image::pictureDecodes(), decodes);

  // Measured: twenty pictures of the file, and twenty of its bytes (which
  // each keep a copy), cost their headers and those copies, not the pixels
  // (196 MB each).
  ASSERT_RISE(rise, "held", path, "held 7000x7000");
  if (ovtest::kPeaksMeasureTheProgram) {
    EXPECT_LT(rise, static_cast<int64_t>(20 * hugePng().size()) + 4 * kMiB)
        << rise / kMiB << " MiB";
  }

  // A header the decoders refuse still gives none.
  for (const std::string& bytes :
       {std::string(), std::string("<html>error</html>"), hugePng().substr(0, 12)}) {
    EXPECT_EQ(ui::Image::withData(bytes), nullptr);
    EXPECT_EQ(ui::Image::withContentsOfFile(write("bad", bytes)), nullptr);
  }
  EXPECT_EQ(ui::Image::withContentsOfFile(dir_ + "/missing.png"), nullptr);
  EXPECT_EQ(ui::Image::withContentsOfFile(dir_), nullptr);
}

TEST_F(ImageHold, PixelsComeFittedIntoTheirBoxThroughABoundedCache) {
  const std::string path = write("huge.png", hugePng());
  auto picture = ui::Image::withContentsOfFile(path);
  ASSERT_NE(picture, nullptr);

  // Measured: a phone screen's box costs the box (2.25 MB), not the picture.
  ASSERT_RISE(rise, "fitted", path, "fitted 750");
  if (ovtest::kPeaksMeasureTheProgram) {
    EXPECT_LT(rise, 8 * kMiB) << rise / kMiB << " MiB";
  }

  const uint64_t decodes = ui::Image::pictureDecodes();
  auto first = picture->pixelsFitting(100, 80);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value().width, 80);
  EXPECT_EQ(first.value().height, 80);
  // The same box again, also of another picture of the same file, is the
  // cache's; another box is a decode of its own.
  EXPECT_EQ(picture->pixelsFitting(80, 100).value().rgba, first.value().rgba);
  EXPECT_EQ(ui::Image::withContentsOfFile(path)->pixelsFitting(100, 80).value().rgba,
            first.value().rgba);
  EXPECT_EQ(ui::Image::pictureDecodes(), decodes + 1);
  EXPECT_EQ(picture->pixelsFitting(50, 50).value().width, 50);
  EXPECT_EQ(ui::Image::pictureDecodes(), decodes + 2);
  // Never larger than the picture.
  auto small = ui::Image::withData(ovtest::rampImage(6, 4)->pngData().value());
  EXPECT_EQ(small->pixelsFitting(600, 400).value().width, 6);

  // Bounded in bytes, the least recently used first out, over many sizes.
  ui::Image::setPixelCacheLimit(1 * kMiB);
  auto medium = ui::Image::withData(ovtest::stripedPng(800, 800));
  int last = 0;
  for (int side = 100; side <= 400; side += 7) {
    ASSERT_TRUE(medium->pixelsFitting(side, side).ok());
    EXPECT_LE(ui::Image::pixelCacheBytes(), uint64_t(kMiB));
    last = side;
  }
  const uint64_t before = ui::Image::pictureDecodes();
  medium->pixelsFitting(last, last);  // the last one: kept
  EXPECT_EQ(ui::Image::pictureDecodes(), before);
  medium->pixelsFitting(100, 100);  // long gone
  EXPECT_EQ(ui::Image::pictureDecodes(), before + 1);

  // A memory warning empties it.
  EXPECT_GT(ui::Image::pixelCacheBytes(), 0u);
  ui::Application::shared().receiveMemoryWarning();
  EXPECT_EQ(ui::Image::pixelCacheBytes(), 0u);
}

TEST_F(ImageHold, ManyPicturesDecodedOnManyThreadsCostWhatTheBudgetAllows) {
  // Progressive photos of different sizes, 2.3 to 4.3 MP, each holding 6.6
  // to 12.4 MiB of coefficients while it decodes: fitted into a phone screen's
  // box on eight threads, one after another. However many each decodes, the
  // process holds what the decode budget lets the decodes hold at once, plus
  // what is shown (each thread keeps its last picture) and the files being
  // read. What a decode freed goes back to the system rather than stay in
  // its thread's heap.
  // Under a sanitizer, where no peak is checked, fewer and smaller ones.
  constexpr int kThreads = 8, kEach = ovtest::kPeaksMeasureTheProgram ? 3 : 2;
  constexpr int kShrink = ovtest::kPeaksMeasureTheProgram ? 1 : 3;
  const std::string base = dir_ + "/photo";
  for (int n = 0; n < kThreads * kEach; ++n) {
    const int w = (2400 - 23 * n) / kShrink, h = (1800 - 17 * n) / kShrink;
    std::ofstream(base + "." + std::to_string(n), std::ios::binary) << ovtest::libjpegPicture(
        w, h, 3, true, [n](int x, int y, int c) { return (x * 3 + y * (c + 1) + n) & 0xff; });
  }
  auto role = [&](int each) {
    return "decodes " + base + " " + std::to_string(each) + " " + std::to_string(kThreads);
  };
  ASSERT_MEASURED(none, role(0));
  ASSERT_MEASURED(many, role(kEach));
  EXPECT_EQ(none.outcome, "shown 0");
  EXPECT_EQ(many.outcome, "shown " + std::to_string(kThreads * kEach));
  if (ovtest::kPeaksMeasureTheProgram) {
    // Eight pictures shown (1.3 MB each), eight files read (up to 1 MB
    // each), the threads and the heaps' own: 24 MiB. (Kept in the threads'
    // heaps, the same decodes hold 35-40 MiB more.)
    const int64_t bound = static_cast<int64_t>(ui::detail::kDefaultDecodeBudget) + 24 * kMiB;
    EXPECT_LT(static_cast<int64_t>(many.bytes) - static_cast<int64_t>(none.bytes), bound)
        << "none: " << none.bytes / kMiB << " MiB, many: " << many.bytes / kMiB << " MiB";
  }
}

TEST_F(ImageHold, TheCacheServesManyThreadsAtOnce) {
  // Threads fit pictures of files and of bytes into boxes through the one
  // cache while others empty it and change its limit: every answer is the
  // picture's, and the cache stays within its limit.
  std::vector<std::shared_ptr<ui::Image>> pictures;
  for (int i = 0; i < 6; ++i) {
    const std::string png = ovtest::rampImage(60 + i, 40)->pngData().value();
    pictures.push_back(i % 2 ? ui::Image::withData(png)
                             : ui::Image::withContentsOfFile(write(std::to_string(i), png)));
    ASSERT_NE(pictures.back(), nullptr);
  }
  // What each picture gives in each box, asked first from this thread alone.
  auto sideOf = [](int t, int round) { return 10 + (round * 7 + t) % 50; };
  std::map<std::pair<int, int>, std::vector<uint8_t>> expected;
  for (int t = 0; t < 6; ++t)
    for (int round = 0; round < 40; ++round) {
      const int i = (t + round) % 6, side = sideOf(t, round);
      auto fitted = pictures[i]->pixelsFitting(side, side);
      ASSERT_TRUE(fitted.ok());
      // The box's fit, once.
      EXPECT_EQ(std::pair(fitted.value().width, fitted.value().height),
                ui::detail::fittedSize(60 + i, 40, side, side));
      expected[{i, side}] = *fitted.value().rgba;
    }
  ui::Image::purgeDecodedPixels();
  std::atomic<bool> wrong{false};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        const int i = (t + round) % 6, side = sideOf(t, round);
        auto fitted = pictures[i]->pixelsFitting(side, side);
        if (!fitted.ok() || *fitted.value().rgba != expected.at({i, side}))
          wrong = true;
      }
    });
  std::thread purger([&] {
    for (int round = 0; !done; ++round) {
      if (round % 2)
        ui::Image::purgeDecodedPixels();
      else
        ui::Image::setPixelCacheLimit(round % 4 ? 64 << 10 : ui::Image::kDefaultPixelCacheBytes);
      if (ui::Image::pixelCacheBytes() > ui::Image::kDefaultPixelCacheBytes)
        wrong = true;
      std::this_thread::yield();
    }
  });
  for (auto& t : threads)
    t.join();
  done = true;
  purger.join();
  EXPECT_FALSE(wrong);
  ui::Image::setPixelCacheLimit(64 << 10);
  EXPECT_LE(ui::Image::pixelCacheBytes(), uint64_t{64} << 10);
}

TEST_F(ImageHold, WholePixelsAreAskedForByName) {
  auto ramp = ovtest::rampImage(30, 20);
  auto encoded = ui::Image::withData(ramp->pngData().value());
  ASSERT_NE(encoded, nullptr);
  auto whole = encoded->wholePixels();
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(*whole, *ramp->wholePixels());
  // Whole pixels are the caller's, not the cache's.
  EXPECT_EQ(ui::Image::pixelCacheBytes(), 0u);
  // Cropping and re-encoding work on them.
  EXPECT_EQ(*encoded->imageAtPixelRect(ui::Rect(2, 3, 5, 4))->wholePixels(),
            *ramp->imageAtPixelRect(ui::Rect(2, 3, 5, 4))->wholePixels());
  EXPECT_EQ(encoded->pngData(), ramp->pngData());
}

TEST_F(ImageHold, AnImageOverABitmapSharesItsPixels) {
  auto fitted =
      ui::Image::withData(ovtest::rampImage(30, 20)->pngData().value())->pixelsFitting(15, 10);
  ASSERT_TRUE(fitted.ok());
  const ui::Image::Bitmap& b = fitted.value();
  auto shown = ui::Image::withBitmap(b, 2);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->wholePixels().get(), b.rgba.get()) << "the pixels were copied";
  EXPECT_EQ(shown->size(), (ui::Size{7.5, 5}));
  EXPECT_EQ(ui::Image::withBitmap({b.width + 1, b.height, b.rgba}), nullptr);
  EXPECT_EQ(ui::Image::withBitmap({b.width, b.height, nullptr}), nullptr);
}

TEST_F(ImageHold, ARefusedPictureIsNotDecodedAgain) {
  // Sound header, cut data: only a decode tells.
  const std::string cut = hugePng().substr(0, hugePng().size() / 2);
  const std::string path = write("cut.png", cut);
  auto picture = ui::Image::withContentsOfFile(path);
  ASSERT_NE(picture, nullptr);
  const uint64_t decodes = ui::Image::pictureDecodes();
  auto refused = picture->pixelsFitting(200, 200);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ui::Image::kErrorNotAnImage);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(picture->pixelsFitting(100 + i, 100).ok());
    EXPECT_EQ(picture->wholePixels(), nullptr);
  }
  EXPECT_EQ(ui::Image::pictureDecodes(), decodes + 1);
  // The file is known by its identity: a new picture of it is none.
  EXPECT_EQ(ui::Image::withContentsOfFile(path), nullptr);
  // Written again whole, it is another file and decodes.
  const std::string fixed = dir_ + "/fixed.png";
  std::ofstream(fixed, std::ios::binary) << ovtest::rampImage(8, 8)->pngData().value();
  fs::rename(fixed, path);
  auto mended = ui::Image::withContentsOfFile(path);
  ASSERT_NE(mended, nullptr);
  EXPECT_TRUE(mended->pixelsFitting(8, 8).ok());
  // Bytes refused are remembered by their picture.
  auto bytes = ui::Image::withData(cut);
  ASSERT_NE(bytes, nullptr);
  const uint64_t again = ui::Image::pictureDecodes();
  EXPECT_FALSE(bytes->pixelsFitting(10, 10).ok());
  EXPECT_FALSE(bytes->pixelsFitting(20, 10).ok());
  EXPECT_EQ(ui::Image::pictureDecodes(), again + 1);
}

TEST_F(ImageHold, ARefusalForTheBoxOrTheBudgetIsNotThePictures) {
  // Under a 2 MiB budget a 1000 x 1000 picture decodes into a small box but
  // not into one near its size (4 MB of pixels): that refusal says so, is
  // not remembered, and leaves every other box, and the file, as they were.
  const std::string png = ovtest::stripedPng(1000, 1000);
  const std::string path = write("big.png", png);
  struct BudgetReset {
    ~BudgetReset() { ui::detail::setDecodeBudget(ui::detail::kDefaultDecodeBudget); }
  } reset;
  for (auto picture : {ui::Image::withContentsOfFile(path), ui::Image::withData(png)}) {
    ASSERT_NE(picture, nullptr);
    ui::detail::setDecodeBudget(2 * kMiB);
    for (int i = 0; i < 3; ++i) {
      auto refused = picture->pixelsFitting(999 - i, 999 - i);
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error().code, ui::Image::kErrorOverBudget)
          << refused.error().localizedDescription();
      EXPECT_TRUE(picture->pixelsFitting(100 + i, 100).ok());
    }
    EXPECT_EQ(picture->decodeRefusal(), std::nullopt);
    EXPECT_NE(ui::Image::withContentsOfFile(path), nullptr);
    ui::detail::setDecodeBudget(ui::detail::kDefaultDecodeBudget);
    auto decoded = picture->pixelsFitting(999, 999);
    ASSERT_TRUE(decoded.ok()) << decoded.error().localizedDescription();
    EXPECT_EQ(decoded.value().width, 999);
  }
}

TEST_F(ImageHold, ASmallPictureDoesNotWaitBehindLargeDecodes) {
  // Three large decodes hold the whole budget or wait in line for it (held
  // at their first row). A small picture drawn in the layout pass on the
  // main thread, and one decoded on another thread, pass them.
  struct Reset {
    ~Reset() {
      ui::Image::holdDecodes(false);
      ui::detail::setDecodeBudget(ui::detail::kDefaultDecodeBudget);
    }
  } reset;
  ui::detail::setDecodeBudget(8 * kMiB);
  const std::string large = ovtest::stripedPng(1000, 1000);
  auto header =
      ui::detail::readPictureHeader(reinterpret_cast<const uint8_t*>(large.data()), large.size());
  ASSERT_TRUE(header);
  std::atomic<bool> stop{false};
  auto decodeLarge = [&] {
    ui::detail::DecodeRequest request;
    request.data = reinterpret_cast<const uint8_t*>(large.data());
    request.size = large.size();
    request.header = *header;
    request.outWidth = request.outHeight = 999;
    request.stop = &stop;
    return ui::detail::decodePicture(request).failure;
  };
  ui::Image::holdDecodes(true);
  const uint64_t rowsBefore = ui::Image::decoderRowsRead();
  std::vector<std::future<std::string>> larges;
  larges.push_back(std::async(std::launch::async, decodeLarge));
  ASSERT_TRUE(ovtest::eventually([&] { return ui::Image::decoderRowsRead() > rowsBefore; }));
  // Nothing of the budget is left free.
  ui::detail::setDecodeBudget(ui::detail::decodeBudgetInUse());
  for (int i = 0; i < 2; ++i)
    larges.push_back(std::async(std::launch::async, decodeLarge));
  ASSERT_EQ(larges[1].wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

  // Should the small ones wait, the large decodes are let go after a while,
  // so the test fails rather than hangs.
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  std::atomic<bool> letGo{false};
  std::thread watchdog([&] {
    std::unique_lock lk(mu);
    if (!cv.wait_for(lk, std::chrono::seconds(30), [&] { return finished; })) {
      letGo = true;
      ui::Image::holdDecodes(false);
    }
  });
  const std::string iconBytes = ovtest::rampImage(200, 200)->pngData().value();
  auto elsewhere = std::async(std::launch::async, [&] {
    auto r = ui::Image::decodeFitting(iconBytes, 64, 64);
    return r.ok() ? r.value()->pixelWidth() : 0;
  });
  auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
  window->makeKeyAndVisible();
  auto view = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 32, 32));
  view->setImage(ui::Image::withData(iconBytes));
  window->addSubview(view);
  dispatch::RunLoop::main().drain();
  ASSERT_NE(view->drawnImage(), nullptr);
  EXPECT_EQ(view->drawnImage()->pixelWidth(), 64);
  EXPECT_FALSE(letGo) << "the small picture drawn on the main thread waited";
  ASSERT_EQ(elsewhere.wait_for(std::chrono::seconds(40)), std::future_status::ready);
  EXPECT_EQ(elsewhere.get(), 64);
  EXPECT_FALSE(letGo) << "the small picture decoded on another thread waited";
  {
    std::lock_guard lk(mu);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
  // The large ones still wait for each other, then all decode.
  EXPECT_NE(larges[1].wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  ui::Image::holdDecodes(false);
  for (auto& l : larges) {
    ASSERT_EQ(l.wait_for(ovtest::kFarLimit), std::future_status::ready);
    EXPECT_EQ(l.get(), "");
  }
  EXPECT_EQ(ui::detail::decodeBudgetInUse(), 0u);
}

// Open descriptors of this process.
size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

TEST_F(ImageHold, APictureOfAFileKeepsItsPictureWhateverBecomesOfTheFile) {
  // Pictures told apart by their width: picture i is 40 + i pixels wide.
  auto bytesOf = [](int i) { return ovtest::rampImage(40 + i, 30)->pngData().value(); };
  auto pixelsOf = [](int i) { return *ovtest::rampImage(40 + i, 30)->wholePixels(); };
  struct Case {
    const char* name;
    bool keeps;  // the picture still shows; else it is refused as changed
    std::function<void(const std::string& path, const std::string& other)> change;
  };
  const Case cases[] = {
      {"removed", true, [](const std::string& path, const std::string&) { fs::remove(path); }},
      {"moved", true,
       [](const std::string& path, const std::string&) { fs::rename(path, path + ".moved"); }},
      {"replaced", true,
       [](const std::string& path, const std::string& other) {
         std::ofstream(path + ".new", std::ios::binary) << other;
         fs::rename(path + ".new", path);
       }},
      {"rewritten in place", false,
       [](const std::string& path, const std::string& other) {
         std::ofstream(path, std::ios::binary | std::ios::trunc) << other;
       }},
      {"cut in place", false,
       [](const std::string& path, const std::string&) {
         fs::resize_file(path, fs::file_size(path) / 2);
       }},
  };
  const size_t heldBefore = ui::detail::HeldFile::held();
  constexpr int kFiles = 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Image::purgeDecodedPixels();
    std::vector<std::string> paths;
    std::vector<std::shared_ptr<ui::Image>> pictures;
    for (int i = 0; i < kFiles; ++i) {
      paths.push_back(write(std::string(c.name) + std::to_string(i) + ".png", bytesOf(i)));
      pictures.push_back(ui::Image::withContentsOfFile(paths.back()));
      ASSERT_NE(pictures.back(), nullptr);
    }
    // Each file changes on a thread of its own while another decodes its
    // picture; then its picture is decoded again.
    std::vector<std::thread> threads;
    std::vector<ns::Result<ui::Image::Bitmap>> during(kFiles, ns::Error()),
        after(kFiles, ns::Error());
    for (int i = 0; i < kFiles; ++i) {
      threads.emplace_back([&, i] {
        c.change(paths[i], bytesOf(kFiles + i));
        after[i] = pictures[i]->pixelsFitting(40 + i, 30);
      });
      threads.emplace_back([&, i] { during[i] = pictures[i]->pixelsFitting(40 + i, 30); });
    }
    for (auto& t : threads)
      t.join();
    for (int i = 0; i < kFiles; ++i) {
      SCOPED_TRACE(i);
      for (const auto* r : {&during[i], &after[i]}) {
        if (r->ok()) {
          // Whole, and the picture it was made of.
          EXPECT_EQ(r->value().width, 40 + i);
          EXPECT_EQ(*r->value().rgba, pixelsOf(i));
        } else {
          EXPECT_FALSE(c.keeps) << r->error().localizedDescription();
          EXPECT_EQ(r->error().code, ui::Image::kErrorUnreadableFile)
              << r->error().localizedDescription();
        }
      }
      if (c.keeps) {
        ASSERT_TRUE(after[i].ok());
      } else {
        // Not remembered as refused: a picture of the file as it is now shows it.
        auto now = ui::Image::withContentsOfFile(paths[i]);
        if (fs::file_size(paths[i]) > 0 && now) {
          auto shown = now->pixelsFitting(1000, 1000);
          if (shown.ok()) {
            EXPECT_EQ(shown.value().width, 40 + kFiles + i);
          }
        }
      }
    }
    if (std::string(c.name) == "replaced") {
      // The file's new picture is another picture.
      auto replaced = ui::Image::withContentsOfFile(paths[0]);
      ASSERT_NE(replaced, nullptr);
      EXPECT_EQ(replaced->pixelsFitting(1000, 1000).value().width, 40 + kFiles);
    }
    if (std::string(c.name) == "rewritten in place") {
      auto rewritten = ui::Image::withContentsOfFile(paths[0]);
      ASSERT_NE(rewritten, nullptr);
      EXPECT_EQ(rewritten->pixelsFitting(1000, 1000).value().width, 40 + kFiles);
    }
  }
  // What held the files goes with the pictures.
  EXPECT_EQ(ui::detail::HeldFile::held(), heldBefore);

  // A link, no descriptor, per picture: more pictures than a process may
  // have descriptors.
  const std::string path = write("many.png", bytesOf(0));
  const size_t descriptors = openDescriptors();
  std::vector<std::shared_ptr<ui::Image>> many;
  for (int i = 0; i < 3000; ++i)
    many.push_back(ui::Image::withContentsOfFile(path));
  EXPECT_EQ(openDescriptors(), descriptors);
  fs::remove(path);
  for (int i : {0, 1234, 2999})
    EXPECT_EQ(*many[i]->pixelsFitting(40, 30).value().rgba, pixelsOf(0));
  many.clear();
  EXPECT_EQ(ui::detail::HeldFile::held(), heldBefore);
}

TEST_F(ImageHold, AViewDrawsItsSizeAtTheScreensScaleWhileInAWindow) {
  auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
  window->makeKeyAndVisible();
  auto picture = ui::Image::withData(hugePng());
  auto view = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 100, 60));
  view->setImage(picture);
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(view->drawnImage(), nullptr);  // in no window: nothing drawn

  window->addSubview(view);
  dispatch::RunLoop::main().drain();
  auto drawn = view->drawnImage();
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->pixelWidth(), 120);  // 60 points at scale 2
  EXPECT_EQ(drawn->pixelHeight(), 120);
  EXPECT_EQ(drawn->size(), (ui::Size{60, 60}));

  view->setFrame(ui::Rect(0, 0, 20, 20));
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(view->drawnImage()->pixelWidth(), 40);
  view->removeFromSuperview();
  EXPECT_EQ(view->drawnImage(), nullptr);

  // A picture smaller than the view is drawn at its own size.
  auto small = ui::Image::withData(ovtest::rampImage(6, 4)->pngData().value());
  view->setImage(small);
  window->addSubview(view);
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(view->drawnImage()->pixelWidth(), 6);

  // A refused one draws nothing and says so.
  view->setImage(ui::Image::withData(hugePng().substr(0, 4000)));
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(view->drawnImage(), nullptr);
  EXPECT_TRUE(view->drawFailed());
}

TEST_F(ImageHold, ADecodeForDisplayRunsOffTheMainThreadAndAnswersOnIt) {
  auto picture = ui::Image::withData(ovtest::stripedPng(2000, 2000));
  const auto mainThread = std::this_thread::get_id();
  std::shared_ptr<ui::Image> shown;
  bool answered = false;
  picture->decodeForDisplay({50, 40}, 2, [&](std::shared_ptr<ui::Image> image, const ns::Error&) {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    shown = std::move(image);
    answered = true;
  });
  EXPECT_FALSE(answered);
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return answered; }, ovtest::kFarLimit));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->pixelWidth(), 80);
  EXPECT_TRUE(shown->hasPixels());
  EXPECT_EQ(shown->size(), (ui::Size{40, 40}));

  ns::Error error;
  answered = false;
  ui::Image::withData(hugePng().substr(0, 4000))
      ->decodeForDisplay({50, 40}, 2, [&](std::shared_ptr<ui::Image> image, const ns::Error& e) {
        shown = std::move(image);
        error = e;
        answered = true;
      });
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return answered; }, ovtest::kFarLimit));
  EXPECT_EQ(shown, nullptr);
  EXPECT_EQ(error.code, ui::Image::kErrorNotAnImage);
}

}  // namespace
