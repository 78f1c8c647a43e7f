// What decoding costs, measured: a picture decoded into a box costs a
// process what the box needs, whatever the picture's size; the decodes
// running at once stay within the decode budget together, a decode over it
// is refused, and libjpeg itself cannot pass it. Memory is measured as the
// peak resident size of a child process doing the decode, against a child
// that reads the same picture and decodes nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/uikit/Image.h"
#include "platform/uikit/ImageCodecs.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/LibraryPictures.h"
#include "tests/support/PeakResident.h"
#include "tests/support/StripedPng.h"
#include "tests/support/TempDir.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr int kBoxW = 750, kBoxH = 1334;
constexpr const char* kChildTest = "ImageDecodeBudgetChild.Decode";

// A GIF of one w x h frame at (left, top) on a screen of screenW x screenH,
// two colours in stripes.
std::string
gifOnScreen(int screenW, int screenH, int left, int top, int w, int h, bool interlaced) {
  std::vector<uint8_t> indices(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = static_cast<uint8_t>(i % static_cast<size_t>(w) % 3 == 0);
  return ovtest::giflibPicture(
      {screenW, screenH, left, top, w, h, interlaced, -1, {{250, 10, 10}, {10, 10, 250}}, indices});
}

// Progressive JPEGs: a 24-megapixel 4:2:0 photo, a 49-megapixel one in
// 4:2:0 and in grey, a 12-megapixel one; made once for the binary.
const std::string& progressive(int w, int h, int components) {
  static std::map<std::tuple<int, int, int>, std::string> made;
  auto& bytes = made[{w, h, components}];
  if (bytes.empty())
    bytes = ovtest::libjpegPicture(w, h, components, true, [](int x, int y, int c) {
      return c == 0 ? x & 0xff : c == 1 ? y & 0xff : 90;
    });
  return bytes;
}

// A 6000 x 4000 progressive JPEG with every component at full resolution
// (4:4:4): 137.3 MiB of coefficients; made once for the binary.
const std::string& progressive444() {
  static const std::string bytes = [] {
    constexpr int w = 6000, h = 4000;
    std::vector<JSAMPLE> row(w * 3);
    // Quality 75: libjpeg's default.
    return ovtest::libjpegEncodeRows(
        w, h, 3, JCS_RGB, 75, true,
        [&](int y) {
          for (int x = 0; x < w; ++x) {
            row[x * 3] = static_cast<JSAMPLE>(x & 0xff);
            row[x * 3 + 1] = static_cast<JSAMPLE>(y & 0xff);
            row[x * 3 + 2] = 90;
          }
          return row.data();
        },
        /*fullChroma=*/true);
  }();
  return bytes;
}

struct DecodeBudgetReset {
  ~DecodeBudgetReset() {
    ui::detail::setDecodeBudget(ui::detail::kDefaultDecodeBudget);
    ui::Image::holdDecodes(false);
  }
};

// The child's part: "<mode> <file> [budget MiB]". Modes: read (the file
// alone, the baseline), info (its header read), fitting (decodeFitting into the screen's box),
// bare-jpeg (libjpeg's decoder called bare, outside the budget, into the
// box), three (three threads decoding the file into the box at once).
TEST(ImageDecodeBudgetChild, Decode) {
  const char* role = ovtest::childRole();
  if (!role)
    GTEST_SKIP() << "run as a measured child only";
  std::istringstream words(role);
  std::string mode, path;
  uint64_t budgetMiB = 0;
  words >> mode >> path >> budgetMiB;
  if (budgetMiB > 0)
    ui::detail::setDecodeBudget(budgetMiB * kMiB);
  auto bytes = ui::Image::readFile(path);
  ASSERT_TRUE(bytes.ok());
  std::string outcome;
  auto describe = [](const ns::Result<std::shared_ptr<ui::Image>>& r) {
    if (!r.ok())
      return "refused: " + r.error().localizedDescription();
    return "decoded " + std::to_string(r.value()->pixelWidth()) + " x " +
           std::to_string(r.value()->pixelHeight());
  };
  if (mode == "read") {
    outcome = "read " + std::to_string(bytes.value().size());
  } else if (mode == "info") {
    auto info = ui::Image::info(bytes.value());
    outcome = info.ok()
                  ? std::to_string(info.value().width) + " x " + std::to_string(info.value().height)
                  : info.error().localizedDescription();
  } else if (mode == "fitting") {
    // Handed over, not copied: the copy would be measured.
    outcome = describe(ui::Image::decodeFitting(std::move(bytes.value()), kBoxW, kBoxH));
  } else if (mode == "bare-jpeg") {
    ui::detail::DecodeRequest request;
    request.data = reinterpret_cast<const uint8_t*>(bytes.value().data());
    request.size = bytes.value().size();
    request.header = *ui::detail::readPictureHeader(request.data, request.size);
    std::tie(request.outWidth, request.outHeight) =
        ui::detail::fittedSize(request.header.width, request.header.height, kBoxW, kBoxH);
    const ui::detail::DecodedPicture decoded = ui::detail::decodeJpeg(request);
    outcome = decoded.failure.empty() ? "decoded" : "refused: " + decoded.failure;
  } else if (mode == "three") {
    std::vector<std::future<std::string>> decodes;
    for (int i = 0; i < 3; ++i)
      decodes.push_back(std::async(std::launch::async, [&] {
        return describe(ui::Image::decodeFitting(bytes.value(), kBoxW, kBoxH));
      }));
    for (auto& d : decodes)
      outcome += d.get() + ";";
  }
  ovtest::reportPeakResident(outcome);
}

class ImageDecodeBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ovtest::makeTempDir("decode-budget");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    ovtest::removeTempDir(dir_);
    ui::detail::setDecodeBudget(ui::detail::kDefaultDecodeBudget);
    ui::Image::holdDecodes(false);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
  std::string dir_;
};

// The rise of a child's peak over the baseline child's, which reads the same
// file and decodes nothing; the child's outcome beside it.
struct Measured {
  int64_t rise = 0;
  std::string outcome;
};

// A failure says which child failed and why.
std::optional<Measured> measure(const std::string& mode,
                                const std::string& path,
                                uint64_t budgetMiB = 0) {
  const std::string budget = budgetMiB ? " " + std::to_string(budgetMiB) : "";
  const auto baseline = ovtest::peakResidentOfChild(kChildTest, "read " + path + budget);
  const auto decoded = ovtest::peakResidentOfChild(kChildTest, mode + " " + path + budget);
  if (!baseline || !decoded || baseline->outcome.rfind("read ", 0) != 0) {
    ADD_FAILURE() << (baseline ? "baseline: " + baseline->outcome : "");
    return std::nullopt;
  }
  return Measured{static_cast<int64_t>(decoded->bytes) - static_cast<int64_t>(baseline->bytes),
                  decoded->outcome};
}

TEST_F(ImageDecodeBudget, APictureDecodedIntoABoxCostsTheProcessTheBoxNotThePicture) {
  // Each whole picture would be 96 to 196 MB of pixels; into the screen's
  // box, its pixels (750 x 750: 2.25 MB) and a few rows, or for an
  // interlaced GIF frame the frame's indices or a box of sums, whichever is
  // less.
  const uint64_t box = uint64_t{750} * 750 * 4;
  const uint64_t sums = uint64_t{750} * 750 * 4 * 8;
  const uint64_t margin = 6 * kMiB;
  auto photo = [](int w, int h) {
    return ovtest::libjpegPicture(w, h, 3, false,
                                  [](int x, int y, int c) { return (x * 3 + y + c * 50) & 0xff; });
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* mode;
    const char* outcome;
    uint64_t bound;
  };
  const Case cases[] = {
      {"a 7000 x 7000 PNG", ovtest::stripedPng(7000, 7000), "fitting", "decoded 750 x 750",
       box + margin},
      {"a 1 x 1 GIF frame on a 7000 x 7000 screen",
       gifOnScreen(7000, 7000, 3500, 3500, 1, 1, false), "fitting", "decoded 750 x 750",
       box + margin},
      {"the same frame interlaced", gifOnScreen(7000, 7000, 3500, 3500, 1, 1, true), "fitting",
       "decoded 750 x 750", box + margin},
      {"a 3000 x 3000 interlaced GIF frame there, gathered",
       gifOnScreen(7000, 7000, 100, 200, 3000, 3000, true), "fitting", "decoded 750 x 750",
       box + 3000 * 3000 + margin},
      {"a 5000 x 4000 interlaced GIF frame there, into sums",
       gifOnScreen(7000, 7000, 100, 200, 5000, 4000, true), "fitting", "decoded 750 x 750",
       box + sums + margin},
      {"a 4032 x 3024 baseline JPEG, at 1/4", photo(4032, 3024), "fitting", "decoded 750 x 563",
       box + margin},
      {"a 6000 x 4000 baseline JPEG, at 1/8", photo(6000, 4000), "fitting", "decoded 750 x 500",
       box + margin},
      // Nothing decoded: a header over the pixel cap, and a header read.
      {"a 10000 x 10000 header", ovtest::stripedPng(10000, 10000), "fitting",
       "refused: The image is 10000 x 10000 pixels, more than the 50000000 allowed", margin / 4},
      {"the header of a 7000 x 7000 PNG", ovtest::stripedPng(7000, 7000), "info", "7000 x 7000",
       margin / 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = measure(c.mode, write("picture", c.bytes));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->outcome, c.outcome);
    if (ovtest::kPeaksMeasureTheProgram) {
      EXPECT_LT(m->rise, static_cast<int64_t>(c.bound)) << m->rise / kMiB << " MiB";
    }
  }
}

TEST_F(ImageDecodeBudget, DecodesOverTheBudgetAreRefusedAtOnceAndLibjpegCannotPassIt) {
  // 7000 x 7000 progressive: 140.5 MiB of coefficients at 4:2:0, 93.5 MiB in
  // grey, over the 80 MiB budget whatever the box, and more pixels than a
  // camera's picture that may take more alone.
  const std::string photo = write("photo.jpg", progressive(7000, 7000, 1));
  auto refused = measure("fitting", photo);
  ASSERT_TRUE(refused);
  // Its need: the coefficients and what the box takes besides.
  double needMiB = 0;
  EXPECT_EQ(std::sscanf(refused->outcome.c_str(),
                        "refused: The image needs %lf MiB to decode, more than the 80 MiB decode "
                        "budget",
                        &needMiB),
            1)
      << refused->outcome;
  EXPECT_GE(needMiB, 93.5);
  EXPECT_LT(needMiB, 100);
  if (ovtest::kPeaksMeasureTheProgram) {
    EXPECT_LT(refused->rise, static_cast<int64_t>(4 * kMiB)) << refused->rise / kMiB << " MiB";
  }
  // A 24-megapixel one at 4:4:4 decodes alone, within twice the budget.
  auto alone = measure("fitting", write("camera.jpg", progressive444()));
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->outcome, "decoded 750 x 500");
  if (ovtest::kPeaksMeasureTheProgram) {
    EXPECT_LT(alone->rise, static_cast<int64_t>(2 * ui::detail::kDefaultDecodeBudget + 6 * kMiB))
        << alone->rise / kMiB << " MiB";
    EXPECT_GT(alone->rise, static_cast<int64_t>(130 * kMiB))
        << "the coefficients were not measured";
  }
  // libjpeg's decoder called bare, outside the budget, is held to it by
  // libjpeg itself, before it keeps a coefficient.
  auto bare = measure("bare-jpeg", photo);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->outcome,
            "refused: The image needs more than the 80.0 MiB its decoder may hold of the decode "
            "budget");
  if (ovtest::kPeaksMeasureTheProgram) {
    EXPECT_LT(bare->rise, static_cast<int64_t>(4 * kMiB)) << bare->rise / kMiB << " MiB";
  }
}

TEST_F(ImageDecodeBudget, DecodesRunningAtOnceStayWithinTheBudgetTogether) {
  // A 12-megapixel progressive photo keeps 34 MiB of coefficients while it
  // decodes; three at once under a 40 MiB budget take turns, where together
  // they would hold 103 MiB.
  const auto m = measure("three", write("photo.jpg", progressive(3000, 4000, 3)), 40);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->outcome, "decoded 750 x 1000;decoded 750 x 1000;decoded 750 x 1000;");
  if (!ovtest::kPeaksMeasureTheProgram)
    return;
  EXPECT_LT(m->rise, static_cast<int64_t>(40 * kMiB + 6 * kMiB)) << m->rise / kMiB << " MiB";
  EXPECT_GT(m->rise, static_cast<int64_t>(30 * kMiB)) << "the coefficients were not measured";
}

TEST_F(ImageDecodeBudget, TheBudgetDecidesWhatDecodesAndSaysWhy) {
  const std::string png4032 = ovtest::stripedPng(4032, 3024);
  const std::string png5000 = ovtest::stripedPng(5000, 5000);
  const std::string gif = gifOnScreen(7000, 7000, 3500, 3500, 1, 1, false);
  const std::string baseline49 = ovtest::libjpegPicture(
      7000, 7000, 3, false, [](int x, int y, int c) { return (x + y * 2 + c * 40) & 0xff; });
  struct Case {
    const char* name;
    const std::string& bytes;
    bool whole;          // decoded whole, else into the screen's box
    uint64_t budgetMiB;  // 0: the default
    bool decodes;
  };
  const Case cases[] = {
      {"24 MP progressive 4:2:0 photo (68.7 MiB of coefficients)", progressive(6000, 4000, 3),
       false, 0, true},
      // A camera's picture may take up to twice the budget, alone.
      {"the same under 35 MiB: more than twice it", progressive(6000, 4000, 3), false, 35, false},
      {"the same under 36 MiB: alone", progressive(6000, 4000, 3), false, 36, true},
      {"24 MP progressive 4:4:4 photo (137.3 MiB of coefficients): alone", progressive444(), false,
       0, true},
      {"the same under 68 MiB", progressive444(), false, 68, false},
      {"49 MP progressive 4:2:0 photo", progressive(7000, 7000, 3), false, 0, false},
      {"49 MP progressive grey photo", progressive(7000, 7000, 1), false, 0, false},
      {"49 MP baseline photo: rows only", baseline49, false, 0, true},
      {"the same under 4 MiB", baseline49, false, 4, true},
      {"the same under 2 MiB", baseline49, false, 2, false},
      // A whole decode's pixels are its caller's: only its working memory counts.
      {"a 4032 x 3024 PNG whole: 46.5 MiB of pixels", png4032, true, 0, true},
      {"the same under 46 MiB", png4032, true, 46, true},
      {"a 5000 x 5000 PNG whole: 95 MiB of pixels", png5000, true, 0, true},
      {"the same into the box", png5000, false, 0, true},
      {"the same into the box under 4 MiB", png5000, false, 4, true},
      {"the same into the box under 2 MiB", png5000, false, 2, false},
      {"a GIF's 7000 x 7000 screen into the box under 3 MiB", gif, false, 3, true},
      {"the same under 2 MiB", gif, false, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::detail::setDecodeBudget(c.budgetMiB ? c.budgetMiB * kMiB
                                            : ui::detail::kDefaultDecodeBudget);
    auto r = c.whole ? ui::Image::decode(c.bytes)
                     : ui::Image::decodeFitting(c.bytes, kBoxW, kBoxH, [] { return false; });
    ASSERT_EQ(r.ok(), c.decodes) << (r.ok() ? "decoded" : r.error().localizedDescription());
    if (!r.ok()) {
      const std::string why = r.error().localizedDescription();
      const std::string budget =
          "MiB to decode, more than the " +
          std::to_string(c.budgetMiB ? c.budgetMiB : ui::detail::kDefaultDecodeBudget / kMiB) +
          " MiB decode budget";
      EXPECT_EQ(r.error().code, ui::Image::kErrorOverBudget) << why;
      EXPECT_EQ(why.rfind("The image needs ", 0), 0u) << why;
      EXPECT_NE(why.find(budget), std::string::npos) << why;
    }
    EXPECT_EQ(ui::detail::decodeBudgetInUse(), 0u);
  }
}

TEST_F(ImageDecodeBudget, DecodesWaitTheirTurnForTheBudgetAndAStoppedOneLeavesTheLine) {
  // Each 1000 x 1000 PNG decoded into a box just under its size needs its
  // 4 MB of pixels and libpng's own; under 8 MiB only one decodes at a time. Decodes with a stop
  // flag are held at their first row while decodes are held.
  ui::detail::setDecodeBudget(8 * kMiB);
  const std::string png = ovtest::stripedPng(1000, 1000);
  auto header =
      ui::detail::readPictureHeader(reinterpret_cast<const uint8_t*>(png.data()), png.size());
  ASSERT_TRUE(header);
  struct Decode {
    std::atomic<bool> stop{false};
    std::future<ui::detail::DecodedPicture> result;
  };
  Decode decodes[3];
  auto start = [&](Decode& d) {
    d.result = std::async(std::launch::async, [&png, &header, &d] {
      ui::detail::DecodeRequest request;
      request.data = reinterpret_cast<const uint8_t*>(png.data());
      request.size = png.size();
      request.header = *header;
      request.outWidth = request.outHeight = 999;
      request.stop = &d.stop;
      return ui::detail::decodePicture(request);
    });
  };
  ui::Image::holdDecodes(true);
  DecodeBudgetReset reset;
  const uint64_t rowsBefore = ui::Image::decoderRowsRead();
  start(decodes[0]);
  ASSERT_TRUE(ovtest::eventually([&] { return ui::Image::decoderRowsRead() > rowsBefore; }));
  const uint64_t first = ui::detail::decodeBudgetInUse();
  EXPECT_GT(first, uint64_t{4'000'000});
  EXPECT_LE(first, 8 * kMiB);
  start(decodes[1]);
  start(decodes[2]);
  // The third, stopped while it waits for the budget, ends at once; the
  // first still holds its share and the second still waits.
  decodes[2].stop = true;
  ASSERT_EQ(decodes[2].result.wait_for(ovtest::kFarLimit), std::future_status::ready);
  EXPECT_EQ(decodes[2].result.get().failure, "The decoding was stopped");
  EXPECT_EQ(ui::detail::decodeBudgetInUse(), first);
  EXPECT_EQ(ui::Image::decoderRowsRead() - rowsBefore, 1u);
  EXPECT_NE(decodes[1].result.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  // Let go: the first ends and gives its share back, then the second runs.
  ui::Image::holdDecodes(false);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(decodes[i].result.wait_for(ovtest::kFarLimit), std::future_status::ready);
    const auto decoded = decodes[i].result.get();
    EXPECT_EQ(decoded.failure, "");
    EXPECT_EQ(decoded.rgba.size(), 999u * 999 * 4);
  }
  EXPECT_EQ(ui::Image::decoderRowsRead() - rowsBefore, 2000u);
  EXPECT_EQ(ui::detail::decodeBudgetInUse(), 0u);
}

TEST_F(ImageDecodeBudget, AGifIsComposedIntoItsBoxAsItsScreenShowsIt) {
  // The reference: the whole screen decoded, then averaged into the box as
  // any picture is (by way of a PNG of it).
  struct Case {
    const char* name;
    int screenW, screenH, left, top, w, h;
  };
  const Case cases[] = {
      {"a small frame", 64, 48, 3, 2, 1, 1},
      {"a frame larger than the box of sums", 64, 48, 5, 7, 40, 30},
      {"the whole screen", 33, 17, 0, 0, 33, 17},
      {"at the bottom right", 50, 50, 30, 41, 20, 9},
  };
  const std::pair<int, int> boxes[] = {{4, 3}, {16, 12}, {7, 30}, {64, 64}};
  for (const auto& c : cases) {
    for (bool interlaced : {false, true}) {
      const std::string gif =
          gifOnScreen(c.screenW, c.screenH, c.left, c.top, c.w, c.h, interlaced);
      auto whole = ui::Image::decode(gif);
      ASSERT_TRUE(whole.ok()) << whole.error().localizedDescription();
      const std::string png = whole.value()->pngData().value();
      for (auto [boxW, boxH] : boxes) {
        SCOPED_TRACE(std::string(c.name) + (interlaced ? ", interlaced" : "") + " into " +
                     std::to_string(boxW) + " x " + std::to_string(boxH));
        auto got = ui::Image::decodeFitting(gif, boxW, boxH);
        auto expected = ui::Image::decodeFitting(png, boxW, boxH);
        ASSERT_TRUE(got.ok()) << got.error().localizedDescription();
        EXPECT_EQ(got.value()->pixelWidth(), expected.value()->pixelWidth());
        EXPECT_EQ(*got.value()->wholePixels(), *expected.value()->wholePixels());
      }
    }
  }
}

}  // namespace
