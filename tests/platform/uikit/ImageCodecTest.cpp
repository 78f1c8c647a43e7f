// Images from untrusted bytes and back: JPEG encoding, the decoding cap, bad
// and hostile input, every kind of picture the decoders take, decoding into
// a box, and the crop view's rectangle.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/uikit/CropView.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageCodecs.h"
#include "tests/platform/uikit/UiFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/LibraryPictures.h"
#include "tests/support/PngChunks.h"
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

using ovtest::bigEndian32;

// A 16-bit RGB PNG of w x h whose samples are `sample(x, y, channel)`.
template <class F>
std::string rgb16Png(uint32_t w, uint32_t h, F sample) {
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
  return ovtest::pngFile(ovtest::pngHeaderChunk(w, h, 16, 2), ovtest::zlibOf(raw));
}

std::vector<int> pixelAt(const ui::Image& i, int x, int y) {
  const auto pWhole = i.wholePixels();
  const uint8_t* p = &(*pWhole)[(static_cast<size_t>(y) * i.pixelWidth() + x) * 4];
  return std::vector<int>(p, p + 4);
}

// The filtered rows (filter byte 0) of an 8-bit RGB ramp: red x, green y.
std::vector<std::string> rampRows(int w, int h) {
  std::vector<std::string> rows;
  for (int y = 0; y < h; ++y) {
    std::string row;
    for (int x = 0; x < w; ++x)
      row += std::string{static_cast<char>(x * 7), static_cast<char>(y * 5), '\x40'};
    rows.push_back(row);
  }
  return rows;
}

std::string rampPng(int w, int h, bool interlaced) {
  const auto rows = rampRows(w, h);
  std::string raw;
  if (interlaced) {
    raw = ovtest::adam7Of(rows, w, 3);
  } else {
    for (const auto& row : rows)
      raw += '\0' + row;
  }
  return ovtest::pngFile(ovtest::pngHeaderChunk(w, h, 8, 2, interlaced ? 1 : 0),
                         ovtest::zlibOf(raw));
}

// A picture's filtered rows hiding `hidden` zero bytes after them in one
// zlib stream: a PNG whose data inflates beyond what its header needs.
std::string pngHiding(uint32_t w, uint32_t h, int depth, int colorType, uint64_t hidden,
                      bool interlaced = false) {
  static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
  const size_t rowBytes = (static_cast<size_t>(w) * kChannels[colorType] * depth + 7) / 8;
  std::string raw;
  if (interlaced) {
    raw = ovtest::adam7Of(std::vector<std::string>(h, std::string(w * ((depth * kChannels[colorType] + 7) / 8), '\x33')), w,
                          (depth * kChannels[colorType] + 7) / 8);
  } else {
    for (uint32_t y = 0; y < h; ++y)
      raw += '\0' + std::string(rowBytes, '\x33');
  }
  return ovtest::pngFile(ovtest::pngHeaderChunk(w, h, depth, colorType, interlaced ? 1 : 0),
                         ovtest::zlibWithHiddenZeros(raw, hidden));
}

// A sequential JPEG cut at `fraction` of its scan's data (its tables and
// the scan's header kept whole).
std::string jpegCutAt(const std::string& jpeg, double fraction) {
  const size_t scan = jpeg.find("\xff\xda");
  const size_t data = scan + 2 + (static_cast<uint8_t>(jpeg[scan + 2]) << 8 | static_cast<uint8_t>(jpeg[scan + 3]));
  return jpeg.substr(0, data + static_cast<size_t>(static_cast<double>(jpeg.size() - data) * fraction));
}

// `png` with the CRC of its first chunk of `type` off by one bit.
std::string withBadCrc(std::string png, const char* type) {
  const size_t at = png.find(type);
  const uint32_t length = static_cast<uint8_t>(png[at - 4]) << 24 | static_cast<uint8_t>(png[at - 3]) << 16 |
                          static_cast<uint8_t>(png[at - 2]) << 8 | static_cast<uint8_t>(png[at - 1]);
  png[at + 4 + length + 3] ^= 1;
  return png;
}

// This thread's CPU time in seconds: the time bounds below compare work
// done, which other processes on a loaded machine do not stretch.
double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds a bare zlib inflate of `png`'s first IDAT takes, all of it.
double bareInflateSeconds(const std::string& png) {
  const size_t at = png.find("IDAT");
  const uint32_t n = static_cast<uint8_t>(png[at - 4]) << 24 | static_cast<uint8_t>(png[at - 3]) << 16 |
                     static_cast<uint8_t>(png[at - 2]) << 8 | static_cast<uint8_t>(png[at - 1]);
  const double start = threadCpuSeconds();
  z_stream z{};
  inflateInit(&z);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(png.data() + at + 4));
  z.avail_in = n;
  std::vector<Bytef> out(1 << 20);
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    r = inflate(&z, Z_NO_FLUSH);
  }
  inflateEnd(&z);
  return threadCpuSeconds() - start;
}

class ImageCodec : public UiTest {
 protected:
  void TearDown() override {
    ui::Image::setMaxDecodedPixels(ui::Image::kDefaultMaxDecodedPixels);
    ui::Image::holdDecodes(false);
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
  EXPECT_NEAR((*back->wholePixels())[(45 * 120 + 100) * 4], 100, 12);
  EXPECT_NEAR((*back->wholePixels())[(45 * 120 + 100) * 4 + 1], 45, 12);

  EXPECT_EQ(ramp(120, 90)->jpegData(0.5), half);
  auto full = image->jpegData(1.0);
  ASSERT_TRUE(full);
  EXPECT_NE(full, half);
  EXPECT_GT(full->size(), half->size());
  // Out-of-range qualities are clamped, not refused.
  EXPECT_EQ(image->jpegData(7), full);
  EXPECT_TRUE(image->jpegData(-1));
  // Nothing to encode, or a side longer than a JPEG holds.
  EXPECT_FALSE(std::make_shared<ui::Image>()->jpegData(1));
  EXPECT_FALSE(ramp(ui::Image::kMaxJpegSide + 1, 1)->jpegData(1));
  EXPECT_TRUE(ramp(ui::Image::kMaxJpegSide, 1)->jpegData(1));
  // PNG keeps every pixel, and the same pixels give the same bytes.
  EXPECT_EQ((*ui::Image::withData(*image->pngData())->wholePixels()), (*image->wholePixels()));
  EXPECT_EQ(ramp(120, 90)->pngData(), image->pngData());
}

TEST_F(ImageCodec, HeaderOverThePixelCapIsRefusedBeforeDecoding) {
  // 10000 x 10000 would take 400 MB of pixels, 60000 x 60000 14.4 GB, and
  // 2^31 - 1 square more than 64 bits of bytes.
  for (uint32_t side : {10000u, 60000u, 0x7fffffffu}) {
    SCOPED_TRACE(side);
    const std::string huge = withAnnouncedSize(*ramp(4, 4), side, side);
    auto refused = ui::Image::decode(huge);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ui::Image::kErrorTooManyPixels);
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
      // libjpeg fills what is missing of a JPEG cut in its lower half with
      // grey; it still has its full size.
      EXPECT_EQ(r.value()->pixelWidth(), 16);
      continue;
    }
    EXPECT_EQ(r.error().code, 1);
    EXPECT_FALSE(r.error().localizedDescription().empty());
    // Bytes whose header is sound make a picture; its pixels are refused.
    auto held = ui::Image::withData(bytes);
    if (!ui::Image::info(bytes).ok()) {
      EXPECT_EQ(held, nullptr);
      continue;
    }
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->wholePixels(), nullptr);
    EXPECT_EQ(held->pixelsFitting(4, 4).error().code, 1);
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
  const auto lastWhole = png16.value()->wholePixels();
  const uint8_t* last = &(*lastWhole)[(1 * 3 + 2) * 4];
  EXPECT_EQ(std::vector<int>(last, last + 4), (std::vector<int>{0x29, 0x2a, 0x2b, 255}));

  // A 2 x 2 GIF: black and white.
  const std::string gif(
      "GIF89a\x02\0\x02\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0,\0\0\0\0"
      "\x02\0\x02\0\0\x02\x02\x84Q\0;",
      43);
  auto fromGif = ui::Image::decode(gif);
  ASSERT_TRUE(fromGif.ok()) << fromGif.error().localizedDescription();
  EXPECT_EQ(fromGif.value()->pixelWidth(), 2);

  // A small JPEG decodes at full scale, as libjpeg decodes it whole (a
  // reduced scale would still cover 3 x 2 pixels).
  const std::string small = ovtest::libjpegPicture(3, 2, 3, false, [](int x, int y, int c) {
    return (x * 80 + y * 120 + c * 30) & 0xff;
  });
  EXPECT_EQ((*ui::Image::decode(small).value()->wholePixels()), ovtest::libjpegRgba(small));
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
    for (const auto& info : {ui::Image::info(c.bytes), ui::Image::infoOfFile(path)}) {
      ASSERT_TRUE(info.ok()) << info.error().localizedDescription();
      EXPECT_EQ(info.value().width, c.width);
      EXPECT_EQ(info.value().height, c.height);
    }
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
    const auto pWhole = i.wholePixels();
    const uint8_t* p = &(*pWhole)[(static_cast<size_t>(y) * i.pixelWidth() + x) * 4];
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
  EXPECT_EQ((*ui::Image::decodeFitting(small, 12, 9).value()->wholePixels()),
            (*ui::Image::decode(small).value()->wholePixels()));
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

  // Refused from the header.
  auto refused = ui::Image::decodeFitting(withAnnouncedSize(*ramp(4, 4), 10000, 10000), 750, 1334,
                                          [] { return false; });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ui::Image::kErrorTooManyPixels);
  EXPECT_EQ(ui::Image::decodeFitting("not a picture", 10, 10).error().code,
            ui::Image::kErrorNotAnImage);
}

TEST_F(ImageCodec, ADecodeItsCallerWalksAwayFromEndsByItself) {
  const std::string big = ovtest::stripedPng(5000, 5000);
  // A caller gone before the decode began.
  EXPECT_EQ(ui::Image::decodeFitting(big, 750, 1334, [] { return true; }).error().code,
            ui::Image::kErrorAbandoned);
  // One that walks away while the decoder works gets its answer then, while
  // the decode is still under way (held at a row here), not when it ends.
  ui::Image::holdDecodes(true);
  std::promise<void> answered;
  // Let go of the hold even if the answer waited for the decode's end, so
  // that such a fault fails the checks below instead of hanging.
  std::thread release([done = answered.get_future()] {
    done.wait_for(ovtest::kFarLimit);
    ui::Image::holdDecodes(false);
  });
  const uint64_t before = ui::Image::decoderRowsRead();
  auto walkedAway = ui::Image::decodeFitting(big, 750, 1334, [before] {
    return ui::Image::decoderRowsRead() > before;
  });
  const int underWay = ui::Image::decodesUnderWay();
  const uint64_t rowsAtTheAnswer = ui::Image::decoderRowsRead() - before;
  const uint64_t budgetHeld = ui::detail::decodeBudgetInUse();
  answered.set_value();
  release.join();
  ASSERT_FALSE(walkedAway.ok());
  EXPECT_EQ(walkedAway.error().code, ui::Image::kErrorAbandoned);
  EXPECT_EQ(underWay, 1);
  EXPECT_LT(rowsAtTheAnswer, 5000u);
  // Until it stops it keeps its share of the decode budget; it then reads
  // no more than the row it was held at, and gives the share back.
  EXPECT_GT(budgetHeld, uint64_t{750} * 750 * 4);
  ASSERT_TRUE(ovtest::eventually([] { return ui::Image::decodesUnderWay() == 0; }, ovtest::kFarLimit));
  EXPECT_LE(ui::Image::decoderRowsRead() - before, rowsAtTheAnswer + 1);
  EXPECT_EQ(ui::detail::decodeBudgetInUse(), 0u);
  // That decode ends by itself, at its next row: the next, which waits for
  // it to end, gets its picture.
  auto next = ui::Image::decodeFitting(big, 750, 1334, [] { return false; });
  ASSERT_TRUE(next.ok()) << next.error().localizedDescription();
  EXPECT_EQ(next.value()->pixelWidth(), 750);
  EXPECT_EQ(next.value()->pixelHeight(), 750);
  EXPECT_NEAR((*next.value()->wholePixels())[749 * 4], 255, 1);
  EXPECT_EQ(ui::Image::decodesUnderWay(), 0);
}

TEST_F(ImageCodec, EveryKindOfPictureDecodesToRgba) {
  using Px = std::vector<int>;
  struct Probe {
    int x, y;
    Px rgba;
  };
  struct Case {
    const char* name;
    std::string bytes;
    int width, height;
    std::vector<Probe> probes;
    int tolerance = 0;
  };
  auto png = [](uint32_t w, uint32_t h, int depth, int type, const std::string& raw,
                const std::string& before = "") {
    return ovtest::pngFile(ovtest::pngHeaderChunk(w, h, depth, type), ovtest::zlibOf(raw), before);
  };
  const std::string plte = ovtest::pngChunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60\x70\x80\x90", 9));
  // A GIF's first frame (2 x 2 at 1, 1 on a 4 x 3 screen, interlaced),
  // whose colour 1 is transparent; the screen around it is clear.
  ovtest::GifFrame frame{4, 3, 1, 1, 2, 2, true, 1, {{255, 0, 0}, {0, 255, 0}}, {0, 1, 1, 0}};
  auto grey = [](int x, int y, int) { return x * 3 + y; };
  const Case cases[] = {
      {"grey, 1 bit", png(3, 2, 1, 0, std::string("\0\xa0\0\x40", 4)), 3, 2,
       {{0, 0, {255, 255, 255, 255}}, {1, 0, {0, 0, 0, 255}}, {1, 1, {255, 255, 255, 255}}}},
      {"grey, 16 bits, tRNS", png(2, 1, 16, 0, std::string("\0\x12\x34\xab\xcd", 5),
                                   ovtest::pngChunk("tRNS", "\x12\x34")),
       2, 1, {{0, 0, {0x12, 0x12, 0x12, 0}}, {1, 0, {0xab, 0xab, 0xab, 255}}}},
      {"grey and alpha", png(1, 1, 8, 4, std::string("\0\x0a\xc8", 3)), 1, 1,
       {{0, 0, {10, 10, 10, 200}}}},
      {"palette, 4 bits, tRNS", png(3, 1, 4, 3, std::string("\0\x01\x20", 3), plte + ovtest::pngChunk("tRNS", std::string("\0\x80", 2))),
       3, 1,
       {{0, 0, {0x10, 0x20, 0x30, 0}}, {1, 0, {0x40, 0x50, 0x60, 0x80}}, {2, 0, {0x70, 0x80, 0x90, 255}}}},
      {"RGBA, 16 bits", png(1, 1, 16, 6, std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08", 9)),
       1, 1, {{0, 0, {1, 3, 5, 7}}}},
      {"GIF, a frame smaller than its screen", ovtest::giflibPicture(frame), 4, 3,
       {{0, 0, {0, 0, 0, 0}}, {1, 1, {255, 0, 0, 255}}, {2, 1, {0, 0, 0, 0}}, {2, 2, {255, 0, 0, 255}}}},
      {"grey JPEG", ovtest::libjpegPicture(16, 8, 1, false, grey), 16, 8,
       {{15, 7, {52, 52, 52, 255}}}, 3},
      {"CMYK JPEG: no ink, then cyan", ovtest::libjpegPicture(16, 16, 4, false, [](int x, int, int c) {
         return x >= 8 && c == 0 ? 0 : 255;
       }),
       16, 16, {{2, 8, {255, 255, 255, 255}}, {13, 8, {0, 255, 255, 255}}}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = ui::Image::decode(c.bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().localizedDescription();
    ASSERT_EQ(decoded.value()->pixelWidth(), c.width);
    ASSERT_EQ(decoded.value()->pixelHeight(), c.height);
    for (const auto& p : c.probes) {
      const Px got = pixelAt(*decoded.value(), p.x, p.y);
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], p.rgba[i], c.tolerance) << "pixel " << p.x << ", " << p.y;
    }
  }

  // Interlaced PNGs (Adam7, every pass present or not) decode to the same
  // pixels as the same picture not interlaced, whole and into a box.
  for (auto [w, h] : {std::pair{1, 1}, {3, 5}, {9, 9}, {33, 17}, {200, 120}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    auto plain = ui::Image::decode(rampPng(w, h, false));
    auto interlaced = ui::Image::decode(rampPng(w, h, true));
    ASSERT_TRUE(plain.ok() && interlaced.ok()) << interlaced.error().localizedDescription();
    EXPECT_EQ((*interlaced.value()->wholePixels()), (*plain.value()->wholePixels()));
    auto plainBox = ui::Image::decodeFitting(rampPng(w, h, false), 7, 4);
    auto interlacedBox = ui::Image::decodeFitting(rampPng(w, h, true), 7, 4);
    ASSERT_TRUE(plainBox.ok() && interlacedBox.ok());
    EXPECT_EQ((*interlacedBox.value()->wholePixels()), (*plainBox.value()->wholePixels()));
  }

  // A progressive JPEG in a file named .png decodes by what it is.
  const std::string dir = ovtest::makeTempDir("image-kinds");
  ASSERT_FALSE(dir.empty());
  struct Cleanup {
    std::string dir;
    ~Cleanup() { ovtest::removeTempDir(dir); }
  } cleanup{dir};
  const std::string named = dir + "/photo.png";
  std::ofstream(named, std::ios::binary) << ovtest::libjpegPicture(
      64, 48, 3, true, [](int x, int y, int c) { return c == 0 ? x * 4 : c == 1 ? y * 5 : 64; });
  auto photo = ui::Image::withContentsOfFile(named);
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->pixelWidth(), 64);
  EXPECT_EQ(photo->pixelHeight(), 48);
  EXPECT_NEAR(pixelAt(*photo, 40, 30)[0], 160, 6);
  EXPECT_NEAR(pixelAt(*photo, 40, 30)[1], 150, 6);
  EXPECT_EQ(ui::Image::infoOfFile(named).value().width, 64);
}

TEST_F(ImageCodec, PicturesWithNoDataOrMoreThanTheirSizeNeedsAreRefusedWithoutTheWork) {
  const std::string jpeg = ovtest::libjpegPicture(64, 64, 3, false, [](int x, int y, int c) {
    return (x * 3 + y * 5 + c * 40) & 0xff;
  });
  const std::string progressive = ovtest::libjpegPicture(64, 64, 3, true, [](int x, int y, int c) {
    return (x * 3 + y * 5 + c * 40) & 0xff;
  });
  // A frame header for 64 x 64 and nothing after it: 23 bytes.
  const std::string frameOnly("\xff\xd8\xff\xc0\x00\x11\x08\x00\x40\x00\x40\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xff\xd9", 23);
  const std::string striped = ovtest::stripedPng(40, 30);
  const size_t idat = striped.find("IDAT") - 4;
  ovtest::GifFrame frame{8, 8, 0, 0, 8, 8, false, -1, {{1, 2, 3}, {4, 5, 6}},
                         std::vector<uint8_t>(64, 1)};
  const std::string gif = ovtest::giflibPicture(frame);
  ovtest::GifFrame outside{4, 4, 2, 2, 8, 8, false, -1, {{1, 2, 3}, {4, 5, 6}},
                           std::vector<uint8_t>(64, 1)};
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t hidden = 0;  // zero bytes after the rows, for the time bound
  };
  const Case cases[] = {
      {"JPEG frame header alone", frameOnly},
      {"JPEG with no scan data", jpeg.substr(0, jpeg.find("\xff\xda") + 14)},
      {"JPEG cut in its upper half", jpegCutAt(jpeg, 0.4)},
      {"progressive JPEG cut in its first scan", progressive.substr(0, progressive.find("\xff\xda") + 18)},
      {"PNG without IDAT", ovtest::pngSignature() + ovtest::pngHeaderChunk(40, 30, 8, 2) +
                               ovtest::pngChunk("IEND", "")},
      {"PNG whose data ends at half its rows",
       ovtest::pngFile(ovtest::pngHeaderChunk(40, 30, 8, 2), ovtest::zlibOf(std::string(15 * 121, '\0')))},
      {"PNG cut in its IDAT", striped.substr(0, idat + 20)},
      {"PNG whose IDAT's CRC is wrong", withBadCrc(striped, "IDAT")},
      {"PNG whose IHDR's CRC is wrong", withBadCrc(striped, "IHDR")},
      {"GIF with no frame", gif.substr(0, 13 + 6) + ";"},
      {"GIF cut in its frame", gif.substr(0, gif.size() - 6)},
      {"GIF whose frame reaches past its screen", ovtest::giflibPicture(outside)},
      // Hiding data: the first two are refused from the chunks' lengths,
      // the others by the decoder after the rows, without inflating it.
      {"1 x 1 hiding 1 GiB", pngHiding(1, 1, 8, 0, 1ull << 30), 1ull << 30},
      {"64 x 64 RGBA hiding 300 MiB", pngHiding(64, 64, 8, 6, 300ull << 20), 300ull << 20},
      {"1 x 1 hiding 48 MiB", pngHiding(1, 1, 8, 0, 48ull << 20), 48ull << 20},
      {"1 x 1 hiding a byte", pngHiding(1, 1, 8, 0, 1), 1},
      {"1000 x 1000 RGBA hiding 1 GiB", pngHiding(1000, 1000, 8, 6, 1ull << 30), 1ull << 30},
      {"16-bit 300 x 200 hiding 100 MiB and 7", pngHiding(300, 200, 16, 6, (100ull << 20) + 7),
       (100ull << 20) + 7},
      {"interlaced 500 x 300 hiding 512 MiB", pngHiding(500, 300, 8, 2, 512ull << 20, true),
       512ull << 20},
      {"palette 1000 x 1 hiding 2 GiB",
       ovtest::pngSignature() + ovtest::pngHeaderChunk(1000, 1, 8, 3) +
           ovtest::pngChunk("PLTE", std::string(3, '\x7f')) +
           ovtest::pngChunk("IDAT", ovtest::zlibWithHiddenZeros(std::string(1001, '\0'), 2ull << 30)) +
           ovtest::pngChunk("IEND", ""),
       2ull << 30},
  };
  // What inflating hidden zeros costs on this machine now, a byte.
  const double inflateSecondsPerByte =
      bareInflateSeconds(pngHiding(1, 1, 8, 0, 256ull << 20)) / static_cast<double>(256ull << 20);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double start = threadCpuSeconds();
    auto decoded = ui::Image::decode(c.bytes);
    const double seconds = threadCpuSeconds() - start;
    ASSERT_FALSE(decoded.ok()) << decoded.value()->pixelWidth();
    EXPECT_EQ(decoded.error().code, ui::Image::kErrorNotAnImage);
    EXPECT_FALSE(decoded.error().localizedDescription().empty());
    auto fitted = ui::Image::decodeFitting(c.bytes, 750, 1334, [] { return false; });
    ASSERT_FALSE(fitted.ok());
    EXPECT_EQ(fitted.error().code, ui::Image::kErrorNotAnImage);
    // What was hidden is not inflated: the refusal takes a fraction of what
    // inflating it alone takes.
    if (c.hidden >= (64u << 20)) {
      EXPECT_LT(seconds, inflateSecondsPerByte * static_cast<double>(c.hidden) / 4)
          << decoded.error().localizedDescription();
    }
  }
  // The JPEG frame header alone still says its size: only decoding needs data.
  EXPECT_EQ(ui::Image::info(frameOnly).value().width, 64);
}

TEST_F(ImageCodec, NoUnsetMemoryBecomesAPixel) {
  // Cut pictures that are shown (libjpeg's grey for what is missing) decode
  // to the same pixels whatever the heap held before.
  const std::string jpeg = ovtest::libjpegPicture(96, 96, 3, false, [](int x, int y, int c) {
    return (x * 5 + y * 3 + c * 60) & 0xff;
  });
  const std::string progressive = ovtest::libjpegPicture(96, 96, 3, true, [](int x, int y, int c) {
    return (x * 5 + y * 3 + c * 60) & 0xff;
  });
  // Blocks of the sizes a decode asks for, filled and given back, so the
  // next allocations get them.
  auto primedWith = [](int garbage) {
    for (size_t size : {size_t{4} << 10, size_t{40} << 10, size_t{96} << 10, size_t{1} << 20}) {
      void* junk = std::malloc(size);
      std::memset(junk, garbage, size);
      asm volatile("" : : "r"(junk) : "memory");
      std::free(junk);
    }
  };
  int shown = 0;
  for (const auto& [name, bytes] : {std::pair{"sequential", jpeg}, {"progressive", progressive}}) {
    for (double fraction : {0.55, 0.7, 0.85, 0.95}) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(fraction));
      const std::string cut = bytes.substr(0, static_cast<size_t>(bytes.size() * fraction));
      primedWith(0xa5);
      auto first = ui::Image::decode(cut);
      primedWith(0x5a);
      auto second = ui::Image::decode(cut);
      ASSERT_EQ(first.ok(), second.ok());
      if (!first.ok())
        continue;
      ++shown;
      EXPECT_EQ(first.value()->pixelWidth(), 96);
      EXPECT_EQ((*first.value()->wholePixels()), (*second.value()->wholePixels()));
      auto fitted = ui::Image::decodeFitting(cut, 40, 40);
      primedWith(0xff);
      EXPECT_EQ((*fitted.value()->wholePixels()), (*ui::Image::decodeFitting(cut, 40, 40).value()->wholePixels()));
    }
  }
  EXPECT_GE(shown, 4);
}

// What a decode into a box costs a process is measured in
// ImageDecodeBudgetTest.cpp.
TEST_F(ImageCodec, DecodingIntoABoxReadsWhatTheBoxNeeds) {
  auto big = ui::Image::decodeFitting(ovtest::stripedPng(7000, 7000), 750, 1334);
  ASSERT_TRUE(big.ok()) << big.error().localizedDescription();
  EXPECT_EQ(big.value()->pixelWidth(), 750);
  EXPECT_NEAR(pixelAt(*big.value(), 375, 700)[0], 128, 1);

  // A 6000 x 4000 JPEG into 750 x 500 is decoded at 2/8 (1500 x 1000, the
  // smallest scale leaving 3 : 2 to average): 1000 rows read, not 4000,
  // then averaged; its stripes survive.
  const std::string photo = ovtest::libjpegPicture(6000, 4000, 3, false, [](int x, int, int c) {
    return c == 0 ? x * 255 / 5999 : 90;
  });
  const uint64_t rowsBefore = ui::Image::decoderRowsRead();
  auto fitted = ui::Image::decodeFitting(photo, 750, 1334);
  ASSERT_TRUE(fitted.ok()) << fitted.error().localizedDescription();
  EXPECT_EQ(fitted.value()->pixelWidth(), 750);
  EXPECT_EQ(fitted.value()->pixelHeight(), 500);
  EXPECT_EQ(ui::Image::decoderRowsRead() - rowsBefore, 1000u);
  EXPECT_NEAR(pixelAt(*fitted.value(), 375, 250)[0], 128, 4);
  EXPECT_NEAR(pixelAt(*fitted.value(), 375, 250)[1], 90, 4);
  // Into a box between two DCT scales: 6/8 gives 4500 x 3000, averaged to
  // 2000 x 1333.
  auto between = ui::Image::decodeFitting(photo, 2000, 2000);
  ASSERT_TRUE(between.ok());
  EXPECT_EQ(between.value()->pixelWidth(), 2000);
  EXPECT_EQ(between.value()->pixelHeight(), 1333);

  // Long and thin, and either side of the cap (7071 x 7071 is just under 50
  // million pixels, 7072 x 7071 just over).
  struct Case {
    const char* name;
    uint32_t w, h;
    int fittedW, fittedH;  // 0: refused for its size
  };
  const Case cases[] = {
      {"100000 x 1", 100000, 1, 750, 1},
      {"1 x 100000", 1, 100000, 1, 1334},
      {"just under the cap", 7071, 7071, 750, 750},
      {"just over the cap", 7072, 7071, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string png = ovtest::stripedPng(c.w, c.h);
    auto r = ui::Image::decodeFitting(png, 750, 1334, [] { return false; });
    if (c.fittedW == 0) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().code, ui::Image::kErrorTooManyPixels);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().localizedDescription();
    EXPECT_EQ(r.value()->pixelWidth(), c.fittedW);
    EXPECT_EQ(r.value()->pixelHeight(), c.fittedH);
  }
  auto wide = ui::Image::decode(ovtest::stripedPng(100000, 1));
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(wide.value()->pixelWidth(), 100000);
  EXPECT_EQ(pixelAt(*wide.value(), 99999, 0), (std::vector<int>{255, 64, 128, 255}));
}

TEST_F(ImageCodec, CropViewAnswersThePixelsOfItsRectangle) {
  auto view = std::make_shared<ui::CropView>(ui::Rect(0, 0, 375, 667));
  view->setImage(ramp(40, 30));
  EXPECT_EQ(view->cropRect(), ui::Rect(0, 0, 40, 30));
  // Fitted to the width, centred vertically.
  EXPECT_EQ(view->imageFrame(), ui::Rect(0, 333.5 - 140.625, 375, 281.25));

  auto pixelAt = [](const ui::Image& i, int x, int y) {
    const auto pWhole = i.wholePixels();
    const uint8_t* p = &(*pWhole)[(static_cast<size_t>(y) * i.pixelWidth() + x) * 4];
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
    const auto pWhole = i.wholePixels();
    const uint8_t* p = &(*pWhole)[(static_cast<size_t>(y) * i.pixelWidth() + x) * 4];
    return std::make_pair(static_cast<int>(p[0]), static_cast<int>(p[1]));
  };
  auto drawn = ramp(4, 2)->drawnInPixelCanvas(6, 4, ui::Rect(-2, 1, 8, 4));
  ASSERT_EQ(drawn->pixelWidth(), 6);
  ASSERT_EQ(drawn->pixelHeight(), 4);
  EXPECT_EQ(drawn->scale(), 1);
  EXPECT_EQ((*drawn->wholePixels())[3], 0);  // row 0: nothing drawn
  EXPECT_EQ(pixelAt(*drawn, 0, 1), std::make_pair(1, 0));
  EXPECT_EQ(pixelAt(*drawn, 5, 1), std::make_pair(3, 0));
  EXPECT_EQ(pixelAt(*drawn, 2, 3), std::make_pair(2, 1));
  // A fractional rectangle is made integral first (rounded outward).
  EXPECT_EQ((*ramp(4, 2)->drawnInPixelCanvas(6, 4, ui::Rect(-1.5, 0.5, 7.2, 3.4))->wholePixels()),
            (*ramp(4, 2)->drawnInPixelCanvas(6, 4, ui::Rect(-2, 0, 8, 4))->wholePixels()));
  // The whole canvas is what scaling gives.
  EXPECT_EQ((*ramp(4, 2)->drawnInPixelCanvas(7, 3, ui::Rect(0, 0, 7, 3))->wholePixels()),
            (*ramp(4, 2)->scaledToPixelSize(7, 3)->wholePixels()));
  EXPECT_EQ(ramp(4, 2)->drawnInPixelCanvas(0, 3, ui::Rect(0, 0, 7, 3))->pixelWidth(), 0);
}

}  // namespace
