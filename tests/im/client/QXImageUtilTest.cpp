// Image preparation before sending: the resize rectangles, and JPEG
// compression with its pixel cap, checked on the files written.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "im/client/QXImageUtil.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"
#include "tests/im/client/ClientFixture.h"
#include "tests/support/RampImage.h"

namespace {

using ImageUtilTest = qxtest::ClientFixture;

// The pixel checks in the last test rely on this picture holding the column number in its first
// channel and the row number in its second.
const auto& ramp = ovtest::rampImage;

// The quantisation tables of a JPEG file: they are what its quality sets.
std::string quantisationTables(const std::string& jpeg) {
  std::string tables;
  // The walk starts at 2, past the two-byte start-of-image marker. The bound guarantees that the
  // marker and the two length bytes read below are inside the string.
  for (size_t i = 2; i + 4 <= jpeg.size();) {
    if (static_cast<uint8_t>(jpeg[i]) != 0xFF)
      break;
    const auto marker = static_cast<uint8_t>(jpeg[i + 1]);
    // The length is big-endian and counts its own two bytes but not the marker. With a length of
    // 67 the payload is the 65 bytes from i + 4, and the next segment starts at i + 69.
    const size_t length =
        static_cast<uint8_t>(jpeg[i + 2]) * 256u + static_cast<uint8_t>(jpeg[i + 3]);
    if (marker == 0xDB)
      tables += jpeg.substr(i + 4, length - 2);
    // 0xDA starts the scan. Compressed picture data follows it without segment lengths, so the
    // walk cannot go on past this point.
    if (marker == 0xDA)
      break;
    i += 2 + length;
  }
  return tables;
}

// Gives the tables to compare with. They depend on the quality and not on the picture, so a 16 x
// 16 image can stand for a large one. value() throws if the encoding fails.
std::string tablesAtQuality(double quality) {
  return quantisationTables(ramp(16, 16)->jpegData(quality).value());
}

TEST_F(ImageUtilTest, CompressionCapsThePixelsAndEncodesAtTheRatioUsed) {
  const auto photo = ramp(4000, 4000);
  // The ratio is what the caller asks for; the side and quality are what must come out. At 0.9 the
  // picture has 3600 x 3600 = 12,960,000 pixels, under the cap of 14,745,600, so the ratio stays.
  // At 0.99 it would have 15,681,600, and the ratio becomes sqrt(14,745,600 / 16,000,000) = 0.96.
  struct Case {
    double ratio;
    int side;
    double quality;
  };
  // 0.99^2 x 16,000,000 is over 3840 x 3840, so the ratio drops to 0.96.
  const std::vector<Case> cases = {{0.99, 3840, 0.96}, {0.9, 3600, 0.9}};
  // If both qualities gave the same tables, the comparison at the end of the loop could not tell
  // the lowered ratio from the requested one.
  ASSERT_NE(tablesAtQuality(0.96), tablesAtQuality(0.99));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    const std::string path = home + "/out.jpg";
    ui::Size written;
    ASSERT_TRUE(QXImageUtil::compressImage(photo, path, c.ratio, &written));
    EXPECT_EQ(written, (ui::Size{double(c.side), double(c.side)}));
    const auto bytes = ns::FileManager::read(path);
    ASSERT_TRUE(bytes);
    auto decoded = ui::Image::withData(*bytes);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->pixelWidth(), c.side);
    EXPECT_EQ(decoded->pixelHeight(), c.side);
    EXPECT_EQ(quantisationTables(*bytes), tablesAtQuality(c.quality));
  }
}

TEST_F(ImageUtilTest, CompressionRefusesWithoutWritingAnything) {
  const auto image = ramp(40, 30);
  const std::string path = home + "/none.jpg";
  struct Case {
    const char* name;
    std::shared_ptr<ui::Image> image;
    std::string path;
    double ratio;
  };
  // The ratio must lie strictly between 0 and 1. NaN has its own row because every ordered
  // comparison with it is false, so a test for values outside the range would let it through.
  const std::vector<Case> cases = {
      {"ratio 1", image, path, 1.0},
      {"ratio 0", image, path, 0.0},
      {"negative", image, path, -0.5},
      {"above 1", image, path, 1.5},
      {"not a number", image, path, std::numeric_limits<double>::quiet_NaN()},
      {"no image", nullptr, path, 0.5},
      {"no path", image, "", 0.5},
      {"image without pixels", std::make_shared<ui::Image>(), path, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from an impossible size shows that a refused call leaves the caller's variable
    // untouched.
    ui::Size written{-1, -1};
    EXPECT_FALSE(QXImageUtil::compressImage(c.image, c.path, c.ratio, &written));
    // Looks at the common path and not at c.path, so the row with the empty path is checked as
    // well.
    EXPECT_FALSE(ns::FileManager::exists(path));
    EXPECT_EQ(written, (ui::Size{-1, -1}));
  }
  // A small picture keeps the ratio given (and may leave out the size).
  ASSERT_TRUE(QXImageUtil::compressImage(image, path, 0.5));
  auto decoded = ui::Image::withContentsOfFile(path);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->pixelWidth(), 20);
  EXPECT_EQ(decoded->pixelHeight(), 15);
}

TEST_F(ImageUtilTest, ResizeRectanglesRoundOutward) {
  // The canvas is the size of the resulting image. The drawing is where the whole picture goes in
  // canvas coordinates, so a negative origin means that part of it falls outside and is cut.
  struct Case {
    const char* name;
    ui::Size image, target;
    bool preserve, trim;
    ui::Size canvas;
    ui::Rect drawing;
  };
  // Trimming takes the larger of the two scales and fitting the smaller. For 400 x 200 into 100 x
  // 100 these are 0.5, which gives 200 x 100 centred at x = -50, and 0.25, which gives 100 x 50.
  // Fitting 300 x 200 gives a height of 66.67, rounded up to 67.
  const std::vector<Case> cases = {
      // Wider picture than target: the sides are cut.
      {"trim, sides cut", {400, 200}, {100, 100}, true, true, {100, 100}, {-50, 0, 200, 100}},
      // Taller picture: top and bottom are cut.
      {"trim, top cut", {200, 400}, {100, 100}, true, true, {100, 100}, {0, -50, 100, 200}},
      // Drawn 102 wide from (99 - 102) / 2 = -1.5 to 100.5: outward to -2 ... 101.
      {"trim, fractional", {300, 100}, {99, 34}, true, true, {99, 34}, {-2, 0, 103, 34}},
      {"fit to width", {400, 200}, {100, 100}, true, false, {100, 50}, {0, 0, 100, 50}},
      {"fit to height", {200, 400}, {100, 100}, true, false, {50, 100}, {0, 0, 50, 100}},
      {"fit, fractional", {300, 200}, {100, 100}, true, false, {100, 67}, {0, 0, 100, 67}},
      {"stretch", {400, 200}, {100, 100}, false, false, {100, 100}, {0, 0, 100, 100}},
      {"stretch ignores trim", {400, 200}, {10.2, 20.7}, false, true, {11, 21}, {0, 0, 11, 21}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto geometry = QXImageUtil::resizeGeometry(c.image, c.target, c.preserve, c.trim);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->canvas, c.canvas);
    EXPECT_EQ(geometry->drawing, c.drawing);
  }
  // A side below 1, in the picture or in the target, gives no geometry at all.
  for (const auto& [image, target] : std::vector<std::pair<ui::Size, ui::Size>>{
           {{0.5, 10}, {10, 10}}, {{10, 10}, {10, 0.9}}, {{10, 10}, {-4, 10}}}) {
    EXPECT_FALSE(QXImageUtil::resizeGeometry(image, target, true, true));
  }
}

TEST_F(ImageUtilTest, ResizedImageIsTheCanvasWithThePictureDrawnIn) {
  // 8 x 4 into 4 x 4, trimmed: drawn 8 wide at x = -2, so the middle half shows.
  auto resized = QXImageUtil::resizeImage(ramp(8, 4), {4, 4}, true, true);
  ASSERT_NE(resized, nullptr);
  EXPECT_EQ(resized->pixelWidth(), 4);
  EXPECT_EQ(resized->pixelHeight(), 4);
  EXPECT_EQ(resized->scale(), 1);
  EXPECT_EQ((*resized->wholePixels())[0], 2);                    // first column shows x = 2
  // The index is (row * width + column) * 4, with four bytes to a pixel. Row 3, column 3 therefore
  // starts at byte 60, and byte 61 is its second channel.
  EXPECT_EQ((*resized->wholePixels())[(3 * 4 + 3) * 4], 5);      // last column x = 5
  EXPECT_EQ((*resized->wholePixels())[(3 * 4 + 3) * 4 + 1], 3);  // last row y = 3
  EXPECT_EQ(QXImageUtil::resizeImage(nullptr, {4, 4}, true, true), nullptr);
  // A target without width is refused when stretching too, and the caller gets null instead of an
  // empty image.
  EXPECT_EQ(QXImageUtil::resizeImage(ramp(8, 4), {0, 4}, false, false), nullptr);
}

}  // namespace
