// Decoding into a box: each output pixel is the area average of the source
// pixels it covers, weighted by their overlap, whatever the ratio; a JPEG's
// box is the area average of its whole decode; an interlaced PNG decodes
// into every box a flat one does, within the decode budget, to the same
// pixels; and a picture fits its box once.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/Image.h"
#include "platform/uikit/ImageCodecs.h"
#include "tests/platform/uikit/UiFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/LibraryPictures.h"
#include "tests/support/PngChunks.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;

// A value that looks like noise, from its place.
uint32_t scramble(uint32_t x, uint32_t y, uint32_t c) {
  uint32_t v = x * 0x9e3779b1u ^ (y + 0x7f4a7c15u) * 0x85ebca6bu ^ c * 0xc2b2ae35u;
  v ^= v >> 15;
  v *= 0x2c1b3c6du;
  return v ^ v >> 12;
}

// A photo's kind of detail: shapes at several scales and some grain.
int photoSample(int x, int y, int c) {
  const double v = 120 + 60 * std::sin(x / 5.3 + c) * std::cos(y / 7.1) +
                   40 * std::sin((x + 2 * y) / 23.0 + c * 2) +
                   static_cast<int>(scramble(x / 3, y / 3, c) % 41) - 20;
  return std::clamp(static_cast<int>(v), 0, 255);
}

// The exact area average of w x h RGBA pixels into outW x outH: each source
// pixel weighted by the part of it inside the output pixel, in doubles.
std::vector<double> areaAverage(const uint8_t* px, int w, int h, int outW, int outH) {
  // Per output column (row): the source columns it covers and their parts.
  auto spans = [](int n, int m) {
    std::vector<std::vector<std::pair<int, double>>> out(m);
    const double step = static_cast<double>(n) / m;
    for (int j = 0; j < m; ++j) {
      const double a = j * step, b = (j + 1) * step;
      for (int i = static_cast<int>(a); i < n && i < b; ++i) {
        const double part = std::min<double>(b, i + 1) - std::max<double>(a, i);
        if (part > 1e-12)
          out[j].push_back({i, part / step});
      }
    }
    return out;
  };
  const auto columns = spans(w, outW), rows = spans(h, outH);
  std::vector<double> out(static_cast<size_t>(outW) * outH * 4, 0);
  std::vector<double> line(static_cast<size_t>(outW) * 4);
  for (int oy = 0; oy < outH; ++oy) {
    double* dst = &out[static_cast<size_t>(oy) * outW * 4];
    for (auto [y, wy] : rows[oy]) {
      const uint8_t* src = px + static_cast<size_t>(y) * w * 4;
      std::fill(line.begin(), line.end(), 0);
      for (int ox = 0; ox < outW; ++ox)
        for (auto [x, wx] : columns[ox])
          for (int c = 0; c < 4; ++c)
            line[static_cast<size_t>(ox) * 4 + c] += wx * src[static_cast<size_t>(x) * 4 + c];
      for (size_t i = 0; i < line.size(); ++i)
        dst[i] += wy * line[i];
    }
  }
  return out;
}

// The mean and the largest difference between pixels and exact averages.
std::pair<double, double> differences(const std::vector<uint8_t>& px,
                                      const std::vector<double>& exact) {
  double sum = 0, most = 0;
  for (size_t i = 0; i < px.size(); ++i) {
    const double d = std::abs(px[i] - exact[i]);
    sum += d;
    most = std::max(most, d);
  }
  return {sum / static_cast<double>(px.size()), most};
}

// An 8-bit RGB PNG of w x h (flat or Adam7-interlaced) of `sample(x, y, c)`.
template <class F>
std::string rgbPng(int w, int h, bool interlaced, F sample) {
  std::vector<std::string> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    rows[y].resize(static_cast<size_t>(w) * 3);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        rows[y][static_cast<size_t>(x) * 3 + c] = static_cast<char>(sample(x, y, c));
  }
  std::string raw;
  if (interlaced) {
    raw = ovtest::adam7Of(rows, w, 3);
  } else {
    raw.reserve(static_cast<size_t>(w * 3 + 1) * h);
    for (const auto& row : rows)
      raw += '\0' + row;
  }
  return ovtest::pngFile(ovtest::pngHeaderChunk(w, h, 8, 2, interlaced ? 1 : 0),
                         ovtest::zlibOf(raw, Z_BEST_SPEED));
}

class ImageCodecBox : public UiTest {
 protected:
  void TearDown() override {
    ui::detail::setDecodeBudget(ui::detail::kDefaultDecodeBudget);
    UiTest::TearDown();
  }
};

TEST_F(ImageCodecBox, EachOutputPixelIsTheAreaAverageOfWhatItCovers) {
  struct Case {
    int w, h, outW, outH;
  };
  // Ratios under 2:1 (where picking whole source pixels shows most), whole
  // ones, one side kept, long and thin.
  const Case cases[] = {{7, 5, 3, 2},      {504, 378, 375, 281}, {1440, 9, 1242, 7},
                        {100, 37, 75, 36}, {64, 64, 16, 16},     {9, 9, 9, 4},
                        {13, 1, 5, 1},     {1, 13, 1, 4},        {300, 3, 7, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " into " +
                 std::to_string(c.outW) + " x " + std::to_string(c.outH));
    std::vector<uint8_t> px(static_cast<size_t>(c.w) * c.h * 4);
    for (size_t i = 0; i < px.size(); ++i)
      px[i] = static_cast<uint8_t>(scramble(static_cast<uint32_t>(i), 7, 1));
    const size_t outBytes = static_cast<size_t>(c.outW) * c.outH * 4;
    std::vector<uint8_t> rows(outBytes), scattered(outBytes);
    ui::detail::BoxRows box(c.w, c.h, c.outW, c.outH, rows.data());
    for (int y = 0; y < c.h; ++y)
      box.add(&px[static_cast<size_t>(y) * c.w * 4]);
    ASSERT_TRUE(box.complete());
    const auto [mean, most] = differences(rows, areaAverage(px.data(), c.w, c.h, c.outW, c.outH));
    EXPECT_LE(most, 0.5 + 1e-6) << "mean " << mean;
    // The same pixels arriving out of order (even columns of every row
    // first, from the bottom), into a box of sums.
    ui::detail::BoxScatter scatter(c.w, c.h, c.outW, c.outH, scattered.data());
    std::vector<uint8_t> part;
    for (int start : {0, 1})
      for (int y = c.h - 1; y >= 0; --y) {
        part.clear();
        for (int x = start; x < c.w; x += 2)
          part.insert(part.end(), &px[(static_cast<size_t>(y) * c.w + x) * 4],
                      &px[(static_cast<size_t>(y) * c.w + x) * 4] + 4);
        scatter.add(y, start, 2, static_cast<int>(part.size() / 4), part.data());
      }
    scatter.finish();
    EXPECT_TRUE(scattered == rows);
  }
}

TEST_F(ImageCodecBox, AJpegsBoxIsTheAreaAverageOfItsWholeDecode) {
  // A 4032 x 3024 photo decoded at a DCT scale, then averaged the rest of
  // the way, against the exact area average of libjpeg's whole decode.
  const int w = 4032, h = 3024;
  const std::string photo = ovtest::libjpegPicture(w, h, 3, false, photoSample);
  const std::vector<JSAMPLE> whole = ovtest::libjpegRgba(photo);
  auto image = ui::Image::withData(photo);
  ASSERT_TRUE(image);
  for (auto [boxW, boxH] : {std::pair{375, 667},
                            {750, 1334},
                            {1242, 2208},
                            {640, 640},
                            {100, 100},
                            {2000, 2000},
                            {3000, 3000}}) {
    auto box = image->pixelsFitting(boxW, boxH);
    ASSERT_TRUE(box.ok()) << box.error().localizedDescription();
    const auto& b = box.value();
    const auto [mean, most] =
        differences(*b.rgba, areaAverage(whole.data(), w, h, b.width, b.height));
    EXPECT_LE(mean, 3) << boxW << " x " << boxH << " gives " << b.width << " x " << b.height
                       << ", at most " << most;
  }
}

TEST_F(ImageCodecBox, AnInterlacedPngDecodesIntoEveryBoxAFlatOneDoes) {
  // A phone's screenshot: 1440 x 2560, interlaced and flat.
  const int w = 1440, h = 2560;
  auto sample = [](int x, int y, int c) {
    return (x * (c + 1) + y / 3 + static_cast<int>(scramble(x, y, c) % 9)) & 0xff;
  };
  const std::string interlaced = rgbPng(w, h, true, sample);
  const std::string flat = rgbPng(w, h, false, sample);
  // One read of the interlaced picture delivers this many pass rows.
  const uint64_t passRows = 320 + 320 + 320 + 640 + 640 + 1280 + 1280;
  ASSERT_TRUE(
      ovtest::eventually([] { return ui::Image::decodesUnderWay() == 0; }, ovtest::kFarLimit));
  struct Case {
    int boxW, boxH;
    uint64_t budgetMiB;  // 0: the default
    int reads;           // of the interlaced picture: 1, more (2), or 0: refused
  };
  const Case cases[] = {
      // The screen of the largest phones, then every smaller kind of box,
      // within the default budget in one read.
      {1242, 2208, 0, 1},
      {1241, 2207, 0, 1},
      {1080, 1920, 0, 1},
      {828, 1472, 0, 1},
      {750, 1334, 0, 1},
      {640, 1136, 0, 1},
      {414, 736, 0, 1},
      {375, 667, 0, 1},
      {1000, 1777, 0, 1},
      {1242, 1000, 0, 1},
      {517, 919, 0, 1},
      {200, 300, 0, 1},
      {90, 2208, 0, 1},
      {64, 64, 0, 1},
      {32, 32, 0, 1},
      {1, 1, 0, 1},
      {1440, 2560, 0, 1},
      // Under a budget that holds the flat decode and little more: read in
      // bands, the same pixels.
      {1242, 2208, 16, 2},
      {1242, 2208, 13, 2},
      // Under one the flat decode alone nearly fills: refused, saying why.
      {1242, 2208, 12, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.boxW) + " x " + std::to_string(c.boxH) + " under " +
                 std::to_string(c.budgetMiB) + " MiB");
    ui::detail::setDecodeBudget(c.budgetMiB ? c.budgetMiB * kMiB
                                            : ui::detail::kDefaultDecodeBudget);
    const uint64_t rowsBefore = ui::Image::decoderRowsRead();
    auto fromInterlaced = ui::Image::decodeFitting(interlaced, c.boxW, c.boxH);
    const uint64_t rowsRead = ui::Image::decoderRowsRead() - rowsBefore;
    if (c.reads == 0) {
      ASSERT_FALSE(fromInterlaced.ok());
      EXPECT_EQ(fromInterlaced.error().localizedDescription().rfind("The image needs ", 0), 0u)
          << fromInterlaced.error().localizedDescription();
      continue;
    }
    ASSERT_TRUE(fromInterlaced.ok()) << fromInterlaced.error().localizedDescription();
    if (c.reads == 1) {
      EXPECT_EQ(rowsRead, passRows);
    } else {
      EXPECT_GT(rowsRead, passRows);
    }
    EXPECT_EQ(ui::detail::decodeBudgetInUse(), 0u);
    auto fromFlat = ui::Image::decodeFitting(flat, c.boxW, c.boxH);
    ASSERT_TRUE(fromFlat.ok()) << fromFlat.error().localizedDescription();
    EXPECT_EQ(fromInterlaced.value()->pixelWidth(), fromFlat.value()->pixelWidth());
    EXPECT_EQ(fromInterlaced.value()->pixelHeight(), fromFlat.value()->pixelHeight());
    EXPECT_TRUE(*fromInterlaced.value()->wholePixels() == *fromFlat.value()->wholePixels());
  }
}

TEST_F(ImageCodecBox, APictureFitsItsBoxOnce) {
  // Fitting the fitted size again keeps it: the box's fit is what comes out
  // of a decode, not a fit of the fit.
  auto png = [](int w, int h) {
    return rgbPng(w, h, false, [](int x, int y, int c) { return (x + y + c) & 0xff; });
  };
  auto image = ui::Image::withData(png(568, 153));
  ASSERT_TRUE(image);
  auto fitted = image->pixelsFitting(64, 64);
  ASSERT_TRUE(fitted.ok());
  EXPECT_EQ(fitted.value().width, 64);
  EXPECT_EQ(fitted.value().height, 17);
  // Many shapes into many boxes: one side touches its box, the other keeps
  // the aspect to the nearest pixel.
  int checked = 0;
  for (int w = 37; w < 700; w += 61)
    for (int h = 29; h < 700; h += 53) {
      const std::string bytes = png(w, h);
      for (auto [boxW, boxH] : {std::pair{64, 64}, {17, 90}, {120, 33}, {320, 568}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " into " +
                     std::to_string(boxW) + " x " + std::to_string(boxH));
        auto r = ui::Image::decodeFitting(bytes, boxW, boxH);
        ASSERT_TRUE(r.ok());
        const int fw = r.value()->pixelWidth(), fh = r.value()->pixelHeight();
        const auto [ew, eh] = ui::detail::fittedSize(w, h, boxW, boxH);
        EXPECT_EQ(fw, ew);
        EXPECT_EQ(fh, eh);
        if (w <= boxW && h <= boxH) {
          EXPECT_EQ(fw, w);
          EXPECT_EQ(fh, h);
          continue;
        }
        // Within the box, touching it on a side whose scale puts the other
        // side within half a pixel of the picture's aspect.
        EXPECT_LE(fw, boxW);
        EXPECT_LE(fh, boxH);
        const bool byWidth = fw == boxW && std::abs(fh - static_cast<double>(h) * boxW / w) <= 0.5;
        const bool byHeight = fh == boxH && std::abs(fw - static_cast<double>(w) * boxH / h) <= 0.5;
        const bool thin = (fw == 1 && w * boxH < h) || (fh == 1 && h * boxW < w);
        EXPECT_TRUE(byWidth || byHeight || thin) << fw << " x " << fh;
        // Fitted again, the same.
        EXPECT_EQ(ui::detail::fittedSize(w, h, fw, fh), std::pair(fw, fh));
        ++checked;
      }
    }
  EXPECT_GT(checked, 100);
}

}  // namespace
