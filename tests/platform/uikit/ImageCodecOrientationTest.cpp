// Photos upright: a JPEG's EXIF orientation (1 to 8, mirrored ones too, in
// either byte order) turns its size, its whole pixels and its boxes as the
// picture shows, and a re-encoded photo is upright with no orientation left.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/uikit/Image.h"
#include "platform/uikit/ImageCodecs.h"
#include "tests/platform/uikit/UiFixture.h"
#include "tests/support/LibraryPictures.h"
#include "tests/support/TempDir.h"

namespace {

// RGBA pixels with their size.
struct Raster {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  const uint8_t* at(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
};

Raster rasterOf(const ui::Image& image) {
  return {image.pixelWidth(), image.pixelHeight(), *image.wholePixels()};
}

// Each pixel of `r` moved by `to`, a w x h raster into one of outW x outH.
Raster moved(const Raster& r,
             int outW,
             int outH,
             const std::function<std::pair<int, int>(int, int)>& to) {
  Raster out{outW, outH, std::vector<uint8_t>(r.px.size())};
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      const auto [ox, oy] = to(x, y);
      std::copy_n(r.at(x, y), 4, &out.px[(static_cast<size_t>(oy) * outW + ox) * 4]);
    }
  return out;
}
Raster mirroredLeftRight(const Raster& r) {
  return moved(r, r.w, r.h, [&](int x, int y) { return std::pair{r.w - 1 - x, y}; });
}
Raster turnedClockwise(const Raster& r) {
  return moved(r, r.h, r.w, [&](int x, int y) { return std::pair{r.h - 1 - y, x}; });
}

// The stored pixels shown upright, by the orientation's meaning: 2 mirrored,
// 3 turned half round, 4 mirrored top to bottom, 5 mirrored and turned a
// quarter anticlockwise, 6 turned a quarter clockwise, 7 mirrored and
// turned a quarter clockwise, 8 turned a quarter anticlockwise.
Raster upright(const Raster& r, int orientation) {
  auto cw = [](const Raster& s, int quarters) {
    Raster t = s;
    for (int i = 0; i < quarters; ++i)
      t = turnedClockwise(t);
    return t;
  };
  switch (orientation) {
    case 2:
      return mirroredLeftRight(r);
    case 3:
      return cw(r, 2);
    case 4:
      return cw(mirroredLeftRight(r), 2);
    case 5:
      return cw(mirroredLeftRight(r), 3);
    case 6:
      return cw(r, 1);
    case 7:
      return cw(mirroredLeftRight(r), 1);
    case 8:
      return cw(r, 3);
    default:
      return r;
  }
}

// An APP1 EXIF segment whose IFD0 holds a maker tag and the orientation.
std::string exifSegment(int orientation, bool bigEndian) {
  std::string tiff;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
      tiff += static_cast<char>((v >> shift) & 0xff);
    }
  };
  tiff += bigEndian ? "MM" : "II";
  put(42, 2);
  put(8, 4);
  put(2, 2);  // two entries
  put(0x010f, 2), put(2, 2), put(4, 4), tiff += std::string("Ovt", 4);
  put(0x0112, 2), put(3, 2), put(1, 4), put(static_cast<uint32_t>(orientation), 2), put(0, 2);
  put(0, 4);  // no next IFD
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const size_t n = payload.size() + 2;
  return std::string("\xff\xe1", 2) + static_cast<char>(n >> 8) + static_cast<char>(n & 0xff) +
         payload;
}

// `jpeg` with `segment` just after its start marker.
std::string withSegment(const std::string& jpeg, const std::string& segment) {
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

class ImageCodecOrientation : public UiTest {};

TEST_F(ImageCodecOrientation, ATaggedPhotoShowsUprightWholeAndInAnyBox) {
  // 60 x 36 stored, every pixel told apart: red across, green down.
  const std::string stored = ovtest::libjpegPicture(60, 36, 3, false, [](int x, int y, int c) {
    return c == 0 ? x * 4 : c == 1 ? y * 7 : (x * y) & 0xff;
  });
  auto plain = ui::Image::decode(stored);
  ASSERT_TRUE(plain.ok());
  const Raster storedPixels = rasterOf(*plain.value());
  for (bool bigEndian : {true, false})
    for (int o = 1; o <= 8; ++o) {
      SCOPED_TRACE(std::string(bigEndian ? "big-endian" : "little-endian") + ", orientation " +
                   std::to_string(o));
      const std::string tagged = withSegment(stored, exifSegment(o, bigEndian));
      const bool swapped = o >= 5;
      const int w = swapped ? 36 : 60, h = swapped ? 60 : 36;
      auto info = ui::Image::info(tagged);
      ASSERT_TRUE(info.ok());
      EXPECT_EQ(info.value().width, w);
      EXPECT_EQ(info.value().height, h);
      auto image = ui::Image::withData(tagged);
      ASSERT_TRUE(image);
      EXPECT_EQ(image->size(), ui::Size(w, h));
      // Whole: the stored pixels libjpeg gives, turned.
      const Raster whole = rasterOf(*image);
      const Raster expected = upright(storedPixels, o);
      ASSERT_EQ(whole.w, expected.w);
      EXPECT_TRUE(whole.px == expected.px);
      // Into boxes: the stored picture into the box turned back, then turned.
      for (auto [boxW, boxH] : {std::pair{24, 24}, {20, 50}, {50, 20}, {7, 3}}) {
        SCOPED_TRACE(std::to_string(boxW) + " x " + std::to_string(boxH));
        auto box = image->pixelsFitting(boxW, boxH);
        ASSERT_TRUE(box.ok()) << box.error().localizedDescription();
        auto storedBox =
            ui::Image::decodeFitting(stored, swapped ? boxH : boxW, swapped ? boxW : boxH);
        ASSERT_TRUE(storedBox.ok());
        const Raster turned = upright(rasterOf(*storedBox.value()), o);
        EXPECT_EQ(box.value().width, turned.w);
        EXPECT_EQ(box.value().height, turned.h);
        EXPECT_TRUE(*box.value().rgba == turned.px);
      }
    }
}

TEST_F(ImageCodecOrientation, ReencodingWritesTheUprightPictureWithNoOrientation) {
  const std::string stored = ovtest::libjpegPicture(64, 40, 3, false, [](int x, int y, int c) {
    return c == 0 ? x * 4 : c == 1 ? y * 6 : 90;
  });
  const std::string tagged = withSegment(stored, exifSegment(6, true));
  // Through a file, as a photo from the album comes.
  const std::string dir = ovtest::makeTempDir("orientation");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/photo.jpg";
  std::ofstream(path, std::ios::binary) << tagged;
  auto info = ui::Image::infoOfFile(path);
  auto image = ui::Image::withContentsOfFile(path);
  ASSERT_TRUE(info.ok() && image);
  EXPECT_EQ(info.value().width, 40);
  EXPECT_EQ(info.value().height, 64);
  ASSERT_TRUE(image->wholePixels());
  const Raster upright6 = rasterOf(*image);
  auto jpeg = image->jpegData(0.95);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->find("Exif"), std::string::npos);
  auto header =
      ui::detail::readPictureHeader(reinterpret_cast<const uint8_t*>(jpeg->data()), jpeg->size());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->orientation, 1);
  auto again = ui::Image::decode(*jpeg);
  ASSERT_TRUE(again.ok());
  const Raster sent = rasterOf(*again.value());
  ASSERT_EQ(sent.w, 40);
  ASSERT_EQ(sent.h, 64);
  // The same picture, within the re-encoding's loss.
  double error = 0;
  for (size_t i = 0; i < sent.px.size(); ++i)
    error += std::abs(sent.px[i] - upright6.px[i]);
  EXPECT_LT(error / static_cast<double>(sent.px.size()), 3);
  ovtest::removeTempDir(dir);
}

TEST_F(ImageCodecOrientation, AnExifSegmentThatLiesLeavesThePictureAsStored) {
  // The orientation of payloads that are well formed, and of ones whose
  // counts, offsets, types and values lie: never read outside the payload.
  auto segmentPayload = [](int o, bool big) { return exifSegment(o, big).substr(4); };
  auto orientationOf = [](const std::string& payload) {
    // A copy of exactly the payload's size: a read past it is a read past
    // the buffer.
    std::vector<uint8_t> bytes(payload.begin(), payload.end());
    return ui::detail::exifOrientation(bytes.data(), bytes.size());
  };
  const std::string good = segmentPayload(6, false);
  auto with = [&](size_t at, std::string bytes) {
    std::string p = good;
    return p.replace(at, bytes.size(), bytes);
  };
  // Offsets in the payload: TIFF at 6, IFD0 at 6 + 8, its entries from 16.
  struct Case {
    const char* name;
    std::string payload;
    int orientation;
  };
  const Case cases[] = {
      {"little-endian 6", good, 6},
      {"big-endian 8", segmentPayload(8, true), 8},
      {"no EXIF signature", with(0, "Exig"), 1},
      {"no byte order", with(6, "IM"), 1},
      {"no TIFF magic", with(8, std::string("\x2b\x00", 2)), 1},
      {"IFD0 past the end", with(10, std::string("\xf0\xff\xff\xff", 4)), 1},
      {"IFD0 inside the TIFF header", with(10, std::string("\x02\x00\x00\x00", 4)), 1},
      {"more entries than the payload holds", with(14, std::string("\xff\xff", 2)), 6},
      {"entries cut short", good.substr(0, 30), 1},
      {"the orientation as a LONG", with(30, std::string("\x04\x00", 2)), 1},
      {"two orientations", with(32, std::string("\x02\x00\x00\x00", 4)), 1},
      {"orientation 0", with(36, std::string("\x00\x00", 2)), 1},
      {"orientation 9", with(36, std::string("\x09\x00", 2)), 1},
      {"empty", "", 1},
      {"the signature alone", std::string("Exif\0\0", 6), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orientationOf(c.payload), c.orientation);
  }

  // In a picture: the first EXIF segment counts, an XMP one before it is
  // passed over, and a picture with a segment that lies shows as stored.
  const std::string stored =
      ovtest::libjpegPicture(30, 20, 1, false, [](int x, int, int) { return x * 8; });
  const std::string xmp = "http://ns.adobe.com/xap/1.0/";
  const std::string xmpSegment =
      std::string("\xff\xe1", 2) + static_cast<char>(0) + static_cast<char>(xmp.size() + 2) + xmp;
  struct Picture {
    const char* name;
    std::string bytes;
    int w, h;
  };
  const Picture pictures[] = {
      {"XMP, then EXIF 8", withSegment(stored, xmpSegment + exifSegment(8, true)), 20, 30},
      {"EXIF 8, then EXIF 1", withSegment(stored, exifSegment(8, true) + exifSegment(1, true)), 20,
       30},
      {"EXIF 3", withSegment(stored, exifSegment(3, false)), 30, 20},
      {"EXIF lying",
       withSegment(stored, std::string("\xff\xe1\x00\x14", 4) +
                               with(10, std::string("\xf0\xff\xff\xff", 4)).substr(0, 18)),
       30, 20},
  };
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.name);
    auto image = ui::Image::decode(p.bytes);
    ASSERT_TRUE(image.ok()) << image.error().localizedDescription();
    EXPECT_EQ(image.value()->pixelWidth(), p.w);
    EXPECT_EQ(image.value()->pixelHeight(), p.h);
  }
}

}  // namespace
