// bench-links: orvanta_app
// A camera picture's way to upload: the aspect-fill resize of a 3000 x 4000
// photo into 750 x 750 points (750 x 1000 pixels) plus JPEG encoding at
// quality 0.5, beside a bare nearest-pixel scaling loop plus libjpeg-turbo's
// encoder on the same pixels. Prints the ratio; target: at most 1.2x.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/Common/ImageCategory.h"
#include "bench/BarePictures.h"
#include "bench/RatioReporter.h"
#include "platform/uikit/Image.h"

namespace {

// Both sizes are 3 : 4, so one factor of 4 fits both axes (3000 / 750 and 4000 / 1000). Changing
// one size alone would stretch the bare loop's picture.
constexpr int kWidth = 3000, kHeight = 4000;
constexpr int kOutWidth = 750, kOutHeight = 1000;

// Four bytes a pixel, 48,000,000 in all, made once and shared by both benchmarks. Two channels are
// smooth ramps ending at 254 (2999 * 255 / 3000), the third changes from pixel to pixel through `x
// ^ y`, and the fourth is constant at 255.
const std::shared_ptr<ui::Image>& photo() {
  static const std::shared_ptr<ui::Image> image = [] {
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 4];
        p[0] = static_cast<uint8_t>(x * 255 / kWidth);
        p[1] = static_cast<uint8_t>(y * 255 / kHeight);
        p[2] = static_cast<uint8_t>((x ^ y) & 0xff);
        p[3] = 255;
      }
    return ui::Image::withPixels(kWidth, kHeight, std::move(px));
  }();
  return image;
}

void BM_BareScaleAndLibjpeg(benchmark::State& state) {
  // Kept in a local for the whole benchmark, because `src` points into the buffer it holds.
  const auto srcWhole = photo()->wholePixels();
  const uint8_t* src = srcWhole->data();
  for (auto _ : state) {
    // Allocated anew in each iteration, so the floor's time includes getting and zeroing its
    // output buffer.
    std::vector<uint8_t> out(static_cast<size_t>(kOutWidth) * kOutHeight * 4);
    for (int y = 0; y < kOutHeight; ++y) {
      // Samples at the centre of the output row: row 0 reads source row 2 (0.5 * 4), and row 999
      // reads 3998, still below 4000. Columns work alike, from 2 to 2998, so no clamping is
      // needed.
      const int sy = static_cast<int>((y + 0.5) * kHeight / kOutHeight);
      for (int x = 0; x < kOutWidth; ++x) {
        const int sx = static_cast<int>((x + 0.5) * kWidth / kOutWidth);
        std::memcpy(&out[(static_cast<size_t>(y) * kOutWidth + x) * 4],
                    src + (static_cast<size_t>(sy) * kWidth + sx) * 4, 4);
      }
    }
    // 50 on this encoder's scale stands against the 0.5 given to `jpegData` below; change the two
    // together.
    const std::string jpeg = bare::libjpegEncode(out.data(), kOutWidth, kOutHeight, 50);
    benchmark::DoNotOptimize(jpeg.data());
  }
}
BENCHMARK(BM_BareScaleAndLibjpeg)->Unit(benchmark::kMillisecond);

void BM_AspectFillResizeAndJpeg(benchmark::State& state) {
  const ui::Image& image = *photo();
  for (auto _ : state) {
    // Aspect fill takes the larger of 750 / 3000 and 750 / 4000, which is 0.25, so the height
    // becomes 1000 and overflows the 750 asked for. That matches `kOutHeight`, and both sides
    // encode equally many pixels.
    auto resized =
        app::image::resizedImageWithContentMode(image, ui::ContentMode::ScaleAspectFill, {750, 750},
                                                app::image::InterpolationQuality::High);
    auto jpeg = resized.value()->jpegData(0.5);
    benchmark::DoNotOptimize(jpeg->data());
  }
}
BENCHMARK(BM_AspectFillResizeAndJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // An untimed run of the same resize, so the line below prints the size really produced, to be
  // held against `kOutWidth` x `kOutHeight`. It also builds the photo before any benchmark starts.
  auto check =
      app::image::resizedImageWithContentMode(*photo(), ui::ContentMode::ScaleAspectFill,
                                              {750, 750}, app::image::InterpolationQuality::High);
  std::printf("input: %d x %d pixels, resized to %d x %d\n", kWidth, kHeight,
              check.value()->pixelWidth(), check.value()->pixelHeight());
  RatioReporter reporter(RatioReporter::Time::kCpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const char* what = "aspect-fill resize + JPEG, floor bare scaling + libjpeg-turbo";
  if (const auto c = reporter.compare("BM_AspectFillResizeAndJpeg", "BM_BareScaleAndLibjpeg"))
    printResult(what, *c, 1.2);
  else
    printNoResult(what);
  return 0;
}
