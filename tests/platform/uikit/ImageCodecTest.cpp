// Images from untrusted bytes and back: JPEG encoding, the decoding cap, bad
// input, and the crop view's rectangle.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/uikit/CropView.h"
#include "platform/uikit/Image.h"
#include "tests/platform/uikit/UiFixture.h"
#include "tests/support/RampImage.h"
#include "tests/support/StripedPng.h"
#include "tests/support/TempDir.h"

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

std::string bigEndian32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A 16-bit RGB PNG of w x h whose samples are `sample(x, y, channel)`.
template <class F>
std::string rgb16Png(uint32_t w, uint32_t h, F sample) {
  auto chunk = [](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return bigEndian32(static_cast<uint32_t>(data.size())) + body +
           bigEndian32(static_cast<uint32_t>(crc));
  };
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw += '\0';  // no filter
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint16_t v = sample(x, y, c);
        raw += static_cast<char>(v >> 8);
        raw += static_cast<char>(v & 0xff);
      }
  }
  std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
  uLongf packedSize = static_cast<uLongf>(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
           reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
  packed.resize(packedSize);
  const std::string header = bigEndian32(w) + bigEndian32(h) + std::string("\x10\x02\0\0\0", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) +
         chunk("IEND", "");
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

TEST_F(ImageCodec, OnlyJpegPngAndGifAreDecoded) {
  // 16-bit samples of a kept format keep their high byte.
  auto png16 = ui::Image::decode(rgb16Png(3, 2, [](uint32_t x, uint32_t y, int c) {
    return static_cast<uint16_t>(x * 0x5511 + y * 0x7f22 + c * 0x0133);
  }));
  ASSERT_TRUE(png16.ok()) << png16.error().localizedDescription();
  ASSERT_EQ(png16.value()->pixelWidth(), 3);
  ASSERT_EQ(png16.value()->pixelHeight(), 2);
  const uint8_t* last = &png16.value()->pixels()[(1 * 3 + 2) * 4];
  EXPECT_EQ(std::vector<int>(last, last + 4), (std::vector<int>{0x29, 0x2a, 0x2b, 255}));

  // A 2 x 2 GIF: black and white.
  const std::string gif(
      "GIF89a\x02\0\x02\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0,\0\0\0\0"
      "\x02\0\x02\0\0\x02\x02\x84Q\0;",
      43);
  auto fromGif = ui::Image::decode(gif);
  ASSERT_TRUE(fromGif.ok()) << fromGif.error().localizedDescription();
  EXPECT_EQ(fromGif.value()->pixelWidth(), 2);

  // A JPEG may have fill bytes (0xFF) before its start marker.
  auto jpeg = png16.value()->jpegData(0.8);
  ASSERT_TRUE(jpeg);
  auto filled = ui::Image::decode("\xff\xff\xff" + *jpeg);
  ASSERT_TRUE(filled.ok()) << filled.error().localizedDescription();
  EXPECT_EQ(filled.value()->pixelWidth(), 3);

  // Well-formed pictures of other formats are refused like unreadable bytes.
  // The first is a 16-bit PGM that once made the decoder read past its buffer.
  std::string bmp = "BM" + std::string(12, '\0') + std::string("\x28\0\0\0", 4) +
                    std::string("\x02\0\0\0\x01\0\0\0\x01\0\x18\0", 12) + std::string(24, '\0') +
                    std::string(8, '\x7f');
  bmp[10] = 54;  // pixel data offset
  const std::pair<const char*, std::string> others[] = {
      {"16-bit pgm", std::string("P53 2 552\x96")},
      {"8-bit pgm", std::string("P5 3 2 255\n\0\x32\x64\x96\xc8\xfa", 17)},
      {"ppm", std::string("P6 1 1 255\n\x01\x02\x03")},
      {"bmp", bmp},
      {"hdr", std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n\x80\x80\x80\x80")},
  };
  for (const auto& [name, bytes] : others) {
    SCOPED_TRACE(name);
    auto r = ui::Image::decode(bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ui::Image::kErrorNotAnImage);
    EXPECT_EQ(r.error().localizedDescription(), "The data is not an image");
  }
}

TEST_F(ImageCodec, PictureFilesAreSizeCheckedBeforeTheyAreRead) {
  const std::string dir = ovtest::makeTempDir("image-file");
  ASSERT_FALSE(dir.empty());
  struct Cleanup {
    std::string dir;
    ~Cleanup() { ovtest::removeTempDir(dir); }
  } cleanup{dir};
  auto writeFile = [&dir](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return dir + "/" + name;
  };

  const std::string png = writeFile("small.png", ramp(5, 3)->pngData().value());
  auto read = ui::Image::readFile(png);
  ASSERT_TRUE(read.ok()) << read.error().localizedDescription();
  EXPECT_EQ(read.value(), ramp(5, 3)->pngData().value());
  ASSERT_NE(ui::Image::withContentsOfFile(png), nullptr);
  EXPECT_EQ(ui::Image::withContentsOfFile(png)->pixelWidth(), 5);

  // The byte cap follows the pixel cap; a larger file is refused unread,
  // one at the cap is read whole (sparse files: nothing is written).
  ui::Image::setMaxDecodedPixels(1000);
  const uint64_t cap = ui::Image::maxFileBytes();
  EXPECT_GE(cap, 1000u * 8);
  ui::Image::setMaxDecodedPixels(1);
  EXPECT_LT(ui::Image::maxFileBytes(), cap);
  const uint64_t small = ui::Image::maxFileBytes();
  const std::string atCap = dir + "/at_cap.png", overCap = dir + "/over_cap.png";
  writeFile("at_cap.png", "");
  writeFile("over_cap.png", "");
  std::filesystem::resize_file(atCap, small);
  std::filesystem::resize_file(overCap, small + 1);
  auto whole = ui::Image::readFile(atCap);
  ASSERT_TRUE(whole.ok()) << whole.error().localizedDescription();
  EXPECT_EQ(whole.value().size(), small);
  auto refused = ui::Image::readFile(overCap);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ui::Image::kErrorFileTooLarge);
  EXPECT_EQ(refused.error().localizedDescription(), "The file " + overCap + " is larger than the " +
                                                        std::to_string(small) +
                                                        " bytes a picture may take");
  EXPECT_EQ(ui::Image::withContentsOfFile(overCap), nullptr);

  // What is no plain file is an error at once, a FIFO included (no hang).
  const std::string fifo = dir + "/fifo.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir + "/missing.png", dir, fifo}) {
    SCOPED_TRACE(path);
    auto r = ui::Image::readFile(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ui::Image::kErrorUnreadableFile);
    EXPECT_EQ(ui::Image::withContentsOfFile(path), nullptr);
  }
}

TEST_F(ImageCodec, HeadersAreReadWithoutDecoding) {
  const std::string dir = ovtest::makeTempDir("image-info");
  ASSERT_FALSE(dir.empty());
  struct Cleanup {
    std::string dir;
    ~Cleanup() { ovtest::removeTempDir(dir); }
  } cleanup{dir};
  // A JPEG whose frame header comes after 60 KB of comment: the file's
  // header read skips the comment.
  const std::string jpeg = ramp(30, 20)->jpegData(0.8).value();
  const std::string comment = "\xff\xfe" + std::string("\xea\x62", 2) + std::string(60000, 'c');
  const std::string gif(
      "GIF89a\x02\0\x02\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0,\0\0\0\0"
      "\x02\0\x02\0\0\x02\x02\x84Q\0;",
      43);
  struct Case {
    const char* name;
    std::string bytes;
    int width, height;
  };
  const Case cases[] = {
      {"png", ramp(30, 20)->pngData().value(), 30, 20},
      {"jpeg after a long comment", jpeg.substr(0, 2) + comment + jpeg.substr(2), 30, 20},
      {"gif", gif, 2, 2},
      {"a large png", ovtest::stripedPng(7000, 7000), 7000, 7000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/picture";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    const uint64_t before = ui::Image::decoderAllocatedBytes();
    for (const auto& info : {ui::Image::info(c.bytes), ui::Image::infoOfFile(path)}) {
      ASSERT_TRUE(info.ok()) << info.error().localizedDescription();
      EXPECT_EQ(info.value().width, c.width);
      EXPECT_EQ(info.value().height, c.height);
    }
    // At most the reader's own state (a GIF's is 50 KB), 64 KB a read.
    EXPECT_LT(ui::Image::decoderAllocatedBytes() - before, 2 * 64u * 1024);
  }

  // Refused as decode() refuses: over the cap, no picture, no plain file.
  const struct {
    const char* name;
    std::string bytes;
    int64_t code;
  } refused[] = {
      {"over the cap", withAnnouncedSize(*ramp(4, 4), 10000, 10000),
       ui::Image::kErrorTooManyPixels},
      {"no picture", "<html>Sign in to the hotel Wi-Fi</html>", ui::Image::kErrorNotAnImage},
      {"empty", "", ui::Image::kErrorNotAnImage},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    const std::string path = dir + "/refused";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << r.bytes;
    EXPECT_EQ(ui::Image::info(r.bytes).error().code, r.code);
    EXPECT_EQ(ui::Image::infoOfFile(path).error().code, r.code);
  }
  EXPECT_EQ(
      ui::Image::info(withAnnouncedSize(*ramp(4, 4), 10000, 10000)).error().localizedDescription(),
      "The image is 10000 x 10000 pixels, more than the 50000000 allowed");
  for (const std::string& path : {dir + "/missing.png", dir}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ui::Image::infoOfFile(path).error().code, ui::Image::kErrorUnreadableFile);
  }
}

TEST_F(ImageCodec, DecodingIntoABoxScalesLargerPicturesDownKeepingTheirAspect) {
  auto pixelAt = [](const ui::Image& i, int x, int y) {
    const uint8_t* p = &i.pixels()[(static_cast<size_t>(y) * i.pixelWidth() + x) * 4];
    return std::vector<int>(p, p + 4);
  };
  // 40 x 20 into 10 x 10: 10 x 5, each pixel the mean of a 4 x 4 block
  // (red = x, green = y: the block's middle, rounded).
  auto fitted = ui::Image::decodeFitting(ramp(40, 20)->pngData().value(), 10, 10);
  ASSERT_TRUE(fitted.ok()) << fitted.error().localizedDescription();
  ASSERT_EQ(fitted.value()->pixelWidth(), 10);
  ASSERT_EQ(fitted.value()->pixelHeight(), 5);
  EXPECT_EQ(pixelAt(*fitted.value(), 0, 0), (std::vector<int>{2, 2, 7, 255}));
  EXPECT_EQ(pixelAt(*fitted.value(), 9, 4), (std::vector<int>{38, 18, 7, 255}));

  // One that fits comes out as decode() gives it; box sides below 1 count as 1.
  const std::string small = ramp(12, 9)->pngData().value();
  EXPECT_EQ(ui::Image::decodeFitting(small, 12, 9).value()->pixels(),
            ui::Image::decode(small).value()->pixels());
  auto dot = ui::Image::decodeFitting(small, 0, -3);
  ASSERT_TRUE(dot.ok());
  EXPECT_EQ(dot.value()->pixelWidth(), 1);
  EXPECT_EQ(dot.value()->pixelHeight(), 1);

  // Pictures of three samples a pixel: a 16-bit PNG, and a wide RGB one
  // whose stripes survive the scaling (red rises left to right).
  auto rgb16 = ui::Image::decodeFitting(
      rgb16Png(6, 4, [](uint32_t x, uint32_t, int) { return static_cast<uint16_t>(x << 12); }), 3,
      3);
  ASSERT_TRUE(rgb16.ok());
  EXPECT_EQ(rgb16.value()->pixelWidth(), 3);
  EXPECT_EQ(rgb16.value()->pixelHeight(), 2);
  EXPECT_EQ(pixelAt(*rgb16.value(), 2, 1)[0], 0x48);  // x 4 and 5: 0x40 and 0x50
  auto wide = ui::Image::decodeFitting(ovtest::stripedPng(3000, 1000), 750, 1334);
  ASSERT_TRUE(wide.ok());
  ASSERT_EQ(wide.value()->pixelWidth(), 750);
  ASSERT_EQ(wide.value()->pixelHeight(), 250);
  EXPECT_NEAR(pixelAt(*wide.value(), 0, 0)[0], 0, 1);
  EXPECT_NEAR(pixelAt(*wide.value(), 375, 100)[0], 128, 1);
  EXPECT_NEAR(pixelAt(*wide.value(), 749, 249)[0], 255, 1);
  EXPECT_EQ(pixelAt(*wide.value(), 749, 249)[1], 64);
  EXPECT_EQ(pixelAt(*wide.value(), 749, 249)[2], 128);

  // Refused from the header, nothing decoded.
  const uint64_t before = ui::Image::decoderAllocatedBytes();
  auto refused = ui::Image::decodeFitting(withAnnouncedSize(*ramp(4, 4), 10000, 10000), 750, 1334,
                                          [] { return false; });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ui::Image::kErrorTooManyPixels);
  EXPECT_LT(ui::Image::decoderAllocatedBytes() - before, 64u * 1024);
  EXPECT_EQ(ui::Image::decodeFitting("not a picture", 10, 10).error().code,
            ui::Image::kErrorNotAnImage);
}

TEST_F(ImageCodec, ADecodeItsCallerWalksAwayFromEndsByItself) {
  const std::string big = ovtest::stripedPng(5000, 5000);
  // A caller gone before the decode began.
  EXPECT_EQ(ui::Image::decodeFitting(big, 750, 1334, [] { return true; }).error().code,
            ui::Image::kErrorAbandoned);
  // One that walks away while the decoder works (it has begun to allocate the
  // picture's 75 MB) gets its answer then, not when the decode ends.
  const uint64_t before = ui::Image::decoderAllocatedBytes();
  auto walkedAway = ui::Image::decodeFitting(big, 750, 1334, [before] {
    return ui::Image::decoderAllocatedBytes() - before > (64u << 20);
  });
  ASSERT_FALSE(walkedAway.ok());
  EXPECT_EQ(walkedAway.error().code, ui::Image::kErrorAbandoned);
  // That decode ends by itself: the next, which waits for it to end, gets
  // its picture.
  auto next = ui::Image::decodeFitting(big, 750, 1334, [] { return false; });
  ASSERT_TRUE(next.ok()) << next.error().localizedDescription();
  EXPECT_EQ(next.value()->pixelWidth(), 750);
  EXPECT_EQ(next.value()->pixelHeight(), 750);
  EXPECT_NEAR(next.value()->pixels()[749 * 4], 255, 1);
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
