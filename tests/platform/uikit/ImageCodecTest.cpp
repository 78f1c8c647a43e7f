// Images from untrusted bytes and back: JPEG encoding, the decoding cap, bad
// input, and the crop view's rectangle.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/uikit/CropView.h"
#include "platform/uikit/Image.h"
#include "tests/platform/uikit/UiFixture.h"
#include "tests/support/RampImage.h"

namespace {

const auto& ramp = ovtest::rampImage;

// The PNG of `image` with the header's width and height replaced.
std::string withAnnouncedSize(const ui::Image& image, uint32_t w, uint32_t h) {
  std::string png = image.pngData().value();
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(h >> (24 - 8 * i));
  }
  return png;
}

class ImageCodec : public UiTest {
 protected:
  void TearDown() override {
    ui::Image::setMaxDecodedPixels(ui::Image::kDefaultMaxDecodedPixels);
    UiTest::TearDown();
  }
};

TEST_F(ImageCodec, JpegRoundTripKeepsTheSizeAndTheSameInputGivesTheSameBytes) {
  auto image = ramp(120, 90);
  auto half = image->jpegData(0.5);
  ASSERT_TRUE(half);
  auto back = ui::Image::withData(*half);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->pixelWidth(), 120);
  EXPECT_EQ(back->pixelHeight(), 90);
  // The colours survive within JPEG's loss.
  EXPECT_NEAR(back->pixels()[(45 * 120 + 100) * 4], 100, 12);
  EXPECT_NEAR(back->pixels()[(45 * 120 + 100) * 4 + 1], 45, 12);

  EXPECT_EQ(ramp(120, 90)->jpegData(0.5), half);
  auto full = image->jpegData(1.0);
  ASSERT_TRUE(full);
  EXPECT_NE(full, half);
  EXPECT_GT(full->size(), half->size());
  // Out-of-range qualities are clamped, not refused.
  EXPECT_EQ(image->jpegData(7), full);
  EXPECT_TRUE(image->jpegData(-1));
  // Nothing to encode.
  EXPECT_FALSE(std::make_shared<ui::Image>()->jpegData(1));
}

TEST_F(ImageCodec, HeaderOverThePixelCapIsRefusedBeforeDecoding) {
  // 10000 x 10000 would take 400 MB of pixels (over the cap), 60000 x 60000
  // 14.4 GB (more than the decoder's header reader accepts at all).
  for (uint32_t side : {10000u, 60000u}) {
    SCOPED_TRACE(side);
    const std::string huge = withAnnouncedSize(*ramp(4, 4), side, side);
    const uint64_t before = ui::Image::decoderAllocatedBytes();
    auto refused = ui::Image::decode(huge);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, side == 10000u ? 2 : 1);
    EXPECT_LT(ui::Image::decoderAllocatedBytes() - before, 64u * 1024);
  }
  EXPECT_EQ(ui::Image::decode(withAnnouncedSize(*ramp(4, 4), 10000, 10000))
                .error()
                .localizedDescription(),
            "The image is 10000 x 10000 pixels, more than the 50000000 allowed");

  // The cap is a setting; its boundary is inclusive.
  const std::string png = ramp(20, 20)->pngData().value();
  ui::Image::setMaxDecodedPixels(399);
  EXPECT_EQ(ui::Image::decode(png).error().code, 2);
  ui::Image::setMaxDecodedPixels(400);
  EXPECT_TRUE(ui::Image::decode(png).ok());
}

TEST_F(ImageCodec, BytesThatAreNoImageAreAClearFailure) {
  const std::string png = ramp(16, 16)->pngData().value();
  const std::string jpeg = ramp(16, 16)->jpegData(0.8).value();
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"text", "not an image at all"},
      {"png signature only", png.substr(0, 8)},
      {"png cut in its header", png.substr(0, 20)},
      {"png cut in its data", png.substr(0, png.size() - 20)},
      {"jpeg cut in half", jpeg.substr(0, jpeg.size() / 2)},
      {"zero width", withAnnouncedSize(*ramp(4, 4), 0, 4)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto r = ui::Image::decode(bytes);
    if (r.ok()) {
      // stb fills a cut-off JPEG with grey; it still has its full size.
      EXPECT_EQ(r.value()->pixelWidth(), 16);
      continue;
    }
    EXPECT_EQ(r.error().code, 1);
    EXPECT_FALSE(r.error().localizedDescription().empty());
    EXPECT_EQ(ui::Image::withData(bytes), nullptr);
  }
}

TEST_F(ImageCodec, CropViewAnswersThePixelsOfItsRectangle) {
  auto view = std::make_shared<ui::CropView>(ui::Rect(0, 0, 375, 667));
  view->setImage(ramp(40, 30));
  EXPECT_EQ(view->cropRect(), ui::Rect(0, 0, 40, 30));
  // Fitted to the width, centred vertically.
  EXPECT_EQ(view->imageFrame(), ui::Rect(0, 333.5 - 140.625, 375, 281.25));

  auto pixelAt = [](const ui::Image& i, int x, int y) {
    const uint8_t* p = &i.pixels()[(static_cast<size_t>(y) * i.pixelWidth() + x) * 4];
    return std::pair<int, int>(p[0], p[1]);
  };
  struct Step {
    const char* name;
    std::function<void(ui::CropView&)> act;
    ui::Rect expected;
  };
  const Step steps[] = {
      {"set",
       [](ui::CropView& v) {
         v.setCropRect({5, 6, 10, 8});
       },
       {5, 6, 10, 8}},
      {"move", [](ui::CropView& v) { v.moveCropRectBy(3, -2); }, {8, 4, 10, 8}},
      {"move stops at the edge",
       [](ui::CropView& v) { v.moveCropRectBy(100, 100); },
       {30, 22, 10, 8}},
      {"resize stays inside",
       [](ui::CropView& v) {
         v.resizeCropRectTo({50, 5});
       },
       {30, 22, 10, 5}},
      {"outside is cut to the image",
       [](ui::CropView& v) {
         v.setCropRect({-10, 25, 20, 20});
       },
       {0, 25, 10, 5}},
      {"never empty",
       [](ui::CropView& v) {
         v.setCropRect({50, 50, 0, 0});
       },
       {39, 29, 1, 1}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.act(*view);
    ASSERT_EQ(view->cropRect(), s.expected);
    auto cropped = view->croppedImage();
    ASSERT_NE(cropped, nullptr);
    EXPECT_EQ(cropped->pixelWidth(), s.expected.width());
    EXPECT_EQ(cropped->pixelHeight(), s.expected.height());
    EXPECT_EQ(pixelAt(*cropped, 0, 0),
              std::make_pair(static_cast<int>(s.expected.x()), static_cast<int>(s.expected.y())));
  }
  // A new picture is selected whole.
  view->setImage(ramp(8, 8));
  EXPECT_EQ(view->croppedImage()->pixelWidth(), 8);
  EXPECT_EQ(std::make_shared<ui::CropView>()->croppedImage(), nullptr);
}

TEST_F(ImageCodec, DrawingIntoACanvasScalesIntoTheRectangleAndCutsWhatLiesOutside) {
  // 4 x 2 source drawn 8 x 4 at (-2, 1) on a 6 x 4 canvas: source column =
  // (x + 2) / 2, row = (y - 1) / 2; row 0 stays transparent.
  auto pixelAt = [](const ui::Image& i, int x, int y) {
    const uint8_t* p = &i.pixels()[(static_cast<size_t>(y) * i.pixelWidth() + x) * 4];
    return std::make_pair(static_cast<int>(p[0]), static_cast<int>(p[1]));
  };
  auto drawn = ramp(4, 2)->drawnInPixelCanvas(6, 4, ui::Rect(-2, 1, 8, 4));
  ASSERT_EQ(drawn->pixelWidth(), 6);
  ASSERT_EQ(drawn->pixelHeight(), 4);
  EXPECT_EQ(drawn->scale(), 1);
  EXPECT_EQ(drawn->pixels()[3], 0);  // row 0: nothing drawn
  EXPECT_EQ(pixelAt(*drawn, 0, 1), std::make_pair(1, 0));
  EXPECT_EQ(pixelAt(*drawn, 5, 1), std::make_pair(3, 0));
  EXPECT_EQ(pixelAt(*drawn, 2, 3), std::make_pair(2, 1));
  // A fractional rectangle is made integral first (rounded outward).
  EXPECT_EQ(ramp(4, 2)->drawnInPixelCanvas(6, 4, ui::Rect(-1.5, 0.5, 7.2, 3.4))->pixels(),
            ramp(4, 2)->drawnInPixelCanvas(6, 4, ui::Rect(-2, 0, 8, 4))->pixels());
  // The whole canvas is what scaling gives.
  EXPECT_EQ(ramp(4, 2)->drawnInPixelCanvas(7, 3, ui::Rect(0, 0, 7, 3))->pixels(),
            ramp(4, 2)->scaledToPixelSize(7, 3)->pixels());
  EXPECT_EQ(ramp(4, 2)->drawnInPixelCanvas(0, 3, ui::Rect(0, 0, 7, 3))->pixelWidth(), 0);
}

}  // namespace
