// Frames out of preset movie files: the frame at a time, turned by the
// track's transform when asked, and no frame for files without one.

#include <gtest/gtest.h>

#include <numbers>

#include "platform/av/AssetImageGenerator.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"
#include "tests/support/TempDir.h"

namespace {

// Presets belong to URLAsset as a class, not to one asset, so TearDown clears them; otherwise a
// frame set by one test could turn up in the next. The folder is made afresh for each test.
class AssetImageGeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ovtest::makeTempDir("av-asset");
    movie = dir + "/clip.mp4";
    // These bytes are no movie. The file just has to exist, while frame, duration and transform
    // come from the preset.
    ASSERT_TRUE(ns::FileManager::writeAtomically(movie, "movie bytes"));
  }
  void TearDown() override {
    av::URLAsset::resetPresets();
    ovtest::removeTempDir(dir);
  }

  // 3 x 2: red marks the top left pixel, the rest is blue.
  static std::shared_ptr<ui::Image> marked() {
    std::vector<uint8_t> px(3 * 2 * 4, 0);
    for (size_t i = 0; i < px.size(); i += 4) {
      // First pass: blue and alpha to 255 in all six pixels, four bytes a pixel.
      px[i + 2] = 255;
      px[i + 3] = 255;
    }
    // Turns pixel (0, 0) red by swapping its blue for red; its alpha stays at 255 from the loop.
    px[0] = 255;
    px[2] = 0;
    return ui::Image::withPixels(3, 2, std::move(px));
  }
  // Where the red pixel ended up.
  static std::pair<int, int> redAt(const ui::Image& image) {
    // Scans row by row and looks at the red byte alone, which is 0 in the blue pixels. It needs
    // exactly 255, so a pixel blended while turning would not be found and the answer would be
    // (-1, -1).
    for (int y = 0; y < image.pixelHeight(); ++y)
      for (int x = 0; x < image.pixelWidth(); ++x)
        if ((*image.wholePixels())[(static_cast<size_t>(y) * image.pixelWidth() + x) * 4] == 255)
          return {x, y};
    return {-1, -1};
  }

  std::string dir, movie;
};

TEST_F(AssetImageGeneratorTest, FrameIsTurnedByTheTrackTransformOnlyWhenAsked) {
  // A portrait recording: stored landscape, shown turned clockwise.
  av::URLAsset::presetMovie(
      movie, {marked(), 5.0, ui::AffineTransform::rotation(std::numbers::pi / 2).translated(2, 0)});
  auto asset = av::URLAsset::assetWithPath(movie);
  ASSERT_TRUE(asset->hasVideoTrack());
  EXPECT_EQ(asset->duration().value, 5 * av::URLAsset::kDurationTimescale);

  av::AssetImageGenerator generator(asset);
  av::Time actual;
  // 10 units at 10 a second is 1.0 s, well inside the 5 s movie; the time of the frame comes back
  // through the second argument.
  auto stored = generator.copyCGImageAtTime(av::Time::make(10, 10), &actual);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(actual.seconds(), 1.0);
  EXPECT_EQ(stored.value()->pixelWidth(), 3);
  EXPECT_EQ(redAt(*stored.value()), std::make_pair(0, 0));

  // The setting acts on later copies from the same generator. The quarter turn swaps 3 x 2 for 2 x
  // 3, and a pixel at column x, row y lands at column 1 - y, row x, so (0, 0) goes to (1, 0).
  generator.setAppliesPreferredTrackTransform(true);
  auto upright = generator.copyCGImageAtTime(av::Time::make(10, 10));
  ASSERT_TRUE(upright.ok());
  EXPECT_EQ(upright.value()->pixelWidth(), 2);
  EXPECT_EQ(upright.value()->pixelHeight(), 3);
  EXPECT_EQ(redAt(*upright.value()), std::make_pair(1, 0));  // top left turned to top right
}

TEST_F(AssetImageGeneratorTest, NoFrameIsAnError) {
  struct Case {
    const char* name;
    std::string path;
    // Empty means that no preset is registered at all, which differs from a preset whose image is
    // null.
    std::optional<av::MoviePreset> preset;
    av::Time at;
  };
  // The request is for 1 s throughout. It lies past the end in the 0.5 s movie alone; the other
  // presets last 5 s, so their failure has another cause. The missing file fails although its
  // preset has a frame.
  const std::vector<Case> cases = {
      {"no preset", movie, std::nullopt, av::Time::make(10, 10)},
      {"preset without a frame", movie, av::MoviePreset{nullptr, 5.0, {}}, av::Time::make(10, 10)},
      {"past the end", movie, av::MoviePreset{marked(), 0.5, {}}, av::Time::make(10, 10)},
      {"missing file", dir + "/gone.mp4", av::MoviePreset{marked(), 5.0, {}},
       av::Time::make(10, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three cases share one path, so a preset left from the round before would decide the next
    // one.
    av::URLAsset::resetPresets();
    if (c.preset)
      av::URLAsset::presetMovie(c.path, *c.preset);
    av::AssetImageGenerator generator(av::URLAsset::assetWithPath(c.path));
    generator.setAppliesPreferredTrackTransform(true);
    auto frame = generator.copyCGImageAtTime(c.at);
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().code, av::kAssetImageErrorNoFrame);
  }
}

}  // namespace
