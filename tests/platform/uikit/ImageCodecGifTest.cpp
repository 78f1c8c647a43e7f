// Animated GIFs: only the first frame is decoded, line by line, and only the
// bytes up to its end are read, so a picture of many large frames costs a
// process what its box and its first frame's reading need, not the file.
// Measured as the peak resident size of a child doing the decode against a
// child that reads the picture's header alone.

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/uikit/Image.h"
#include "platform/uikit/ImageCodecs.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PeakResident.h"
#include "tests/support/TempDir.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;
constexpr const char* kChildTest = "ImageCodecGifChild.Decode";

// A w x h GIF of `frames` frames of 64 colours, each frame a different
// scatter of them (which LZW barely shrinks: about 3/4 byte a pixel), every
// frame behind its own graphics control block as an animation's are.
std::string animatedGif(int w, int h, int frames) {
  std::string out;
  auto append = [](GifFileType* gif, const GifByteType* data, int n) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
    return n;
  };
  std::vector<GifColorType> colors(64);
  for (int i = 0; i < 64; ++i)
    colors[i] = {static_cast<GifByteType>(i * 4), static_cast<GifByteType>(255 - i * 4),
                 static_cast<GifByteType>(i * 37 & 0xff)};
  int error = 0;
  GifFileType* gif = EGifOpen(&out, append, &error);
  ColorMapObject* map = GifMakeMapObject(64, colors.data());
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 8, 0, map);
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  uint32_t state = 12345;
  for (int f = 0; f < frames; ++f) {
    GraphicsControlBlock gcb{};
    gcb.DelayTime = 10;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(EGifGCBToExtension(&gcb, ext)),
                     ext);
    EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        state = state * 1664525u + 1013904223u;
        line[x] = static_cast<GifPixelType>((state >> 24) & 63);
      }
      EGifPutLine(gif, line.data(), w);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// The child's part: "<mode> <file>". Modes: header (the picture of the
// file, its header read: the baseline), box (the same decoded into the
// screen's box, as a chat row's picture is), check (the decode check that
// a downloaded picture passes).
TEST(ImageCodecGifChild, Decode) {
  const char* role = ovtest::childRole();
  if (!role)
    GTEST_SKIP() << "run as a measured child only";
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  std::istringstream words(role);
  std::string mode, path;
  words >> mode >> path;
  auto picture = ui::Image::withContentsOfFile(path);
  std::string outcome = picture ? "picture " + std::to_string(picture->pixelWidth()) + " x " +
                                      std::to_string(picture->pixelHeight())
                                : "no picture";
  if (picture && mode == "box") {
    auto box = picture->pixelsFitting(750, 1334);
    outcome = box.ok() ? "decoded " + std::to_string(box.value().width) + " x " +
                             std::to_string(box.value().height)
                       : "refused: " + box.error().localizedDescription();
  } else if (picture && mode == "check") {
    auto refusal = picture->decodeRefusal();
    outcome = refusal ? "refused: " + refusal->localizedDescription() : "decodes";
  }
  ovtest::reportPeakResident(outcome);
}

TEST(ImageCodecGif, AnAnimatedGifCostsItsFirstFrameNotItsFile) {
  const std::string dir = ovtest::makeTempDir("animated-gif");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/animated.gif";
  const std::string gif = animatedGif(2000, 2000, 30);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << gif;
  const auto baseline = ovtest::peakResidentOfChild(kChildTest, "header " + path);
  const auto box = ovtest::peakResidentOfChild(kChildTest, "box " + path);
  const auto check = ovtest::peakResidentOfChild(kChildTest, "check " + path);
  ovtest::removeTempDir(dir);
  ASSERT_TRUE(baseline) << "the header child reported nothing";
  ASSERT_TRUE(box) << "the box child reported nothing";
  ASSERT_TRUE(check) << "the check child reported nothing";
  EXPECT_EQ(baseline->outcome, "picture 2000 x 2000");
  EXPECT_EQ(box->outcome, "decoded 750 x 750");
  EXPECT_EQ(check->outcome, "decodes");
  // The file is about 4 MiB a frame; the box 2.2 MiB, giflib's tables and
  // the first frame's bytes about 4 MiB more.
  EXPECT_GT(gif.size(), 60 * kMiB);
  if (!ovtest::kPeaksMeasureTheProgram)
    return;
  const int64_t boxRise = static_cast<int64_t>(box->bytes) - static_cast<int64_t>(baseline->bytes);
  const int64_t checkRise =
      static_cast<int64_t>(check->bytes) - static_cast<int64_t>(baseline->bytes);
  EXPECT_LT(boxRise, static_cast<int64_t>(10 * kMiB)) << boxRise / kMiB << " MiB";
  EXPECT_LT(checkRise, static_cast<int64_t>(6 * kMiB)) << checkRise / kMiB << " MiB";
}

TEST(ImageCodecGif, AGifFileDecodesItsFirstFrameAsItsBytesDo) {
  const std::string dir = ovtest::makeTempDir("gif-file");
  ASSERT_FALSE(dir.empty());
  const std::string gif = animatedGif(40, 30, 3);
  // Where the first frame's data ends: the walk over its blocks.
  const auto prefix =
      ui::detail::decodedPrefix(reinterpret_cast<const uint8_t*>(gif.data()), gif.size());
  ASSERT_TRUE(prefix);
  EXPECT_GT(*prefix, 40u * 30 / 2);
  EXPECT_LT(*prefix, gif.size() / 2);
  const auto whole = ui::Image::decode(gif);
  ASSERT_TRUE(whole.ok());
  struct Case {
    const char* name;
    std::string bytes;
    bool decodes;
  };
  const Case cases[] = {
      {"three frames", gif, true},
      {"the first frame and no more", gif.substr(0, *prefix), true},
      {"cut in the first frame", gif.substr(0, *prefix - 40), false},
      {"the header alone", gif.substr(0, 13 + 64 * 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + std::to_string(&c - cases) + ".gif";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    auto picture = ui::Image::withContentsOfFile(path);
    ASSERT_TRUE(picture);
    auto pixels = picture->decodeWholePixels();
    ASSERT_EQ(pixels.ok(), c.decodes)
        << (pixels.ok() ? "decoded" : pixels.error().localizedDescription());
    if (c.decodes) {
      EXPECT_TRUE(*pixels.value() == *whole.value()->wholePixels());
    }
  }
  ovtest::removeTempDir(dir);
}

}  // namespace
