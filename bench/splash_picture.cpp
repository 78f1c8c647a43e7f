// bench-links: orvanta_app ov_sandbox
// The launch's load of the kept advert picture (OVSplashView::loadKeptPicture:
// the file's header, then the decode of a picture that fits the screen, with
// a cold pixel cache every time, as at a start) for
// the file kept from a 7000 x 7000 answer and for the one kept from the
// sandbox's own picture, beside a bare libjpeg-turbo decode of the first
// from memory (a screen-sized JPEG). Prints ours against the floor (target: at most
// 1.3x) and, as information, the large answer's load against the sandbox
// picture's and what decoding the answer whole, as the launch once did,
// costs.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/OVSplashView.h"
#include "bench/BarePictures.h"
#include "bench/RatioReporter.h"
#include "platform/uikit/Image.h"
#include "tests/support/StripedPng.h"
#include "tools/sandbox/DemoImage.h"

namespace {

namespace fs = std::filesystem;

// The iPhone-sized screen the app starts on: 375 x 667 points at scale 2.
constexpr OVSplashView::PixelBox kScreen{750, 1334};

struct Kept {
  std::string path;   // the kept picture
  std::string bytes;  // its bytes
  int width = 0;
  int height = 0;
};

struct Files {
  std::string dir;
  std::string largeAnswer;  // the 7000 x 7000 PNG answered
  Kept large;               // what the check kept of it
  Kept sandbox;             // what it kept of the sandbox's picture

  Files() {
    char tmpl[] = "/tmp/bench-splash-XXXXXX";
    if (!mkdtemp(tmpl)) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir = tmpl;
    largeAnswer = ovtest::stripedPng(7000, 7000);
    large = keep("large", largeAnswer);
    sandbox = keep("sandbox", sandbox::DemoImage::png("splash_7001", 320, 480));
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The picture's check, as after its download.
  Kept keep(const std::string& name, const std::string& answer) {
    const std::string download = dir + "/" + name + ".download";
    std::ofstream(download, std::ios::binary) << answer;
    Kept k;
    k.path = dir + "/" + name + ".kept";
    if (OVSplashView::keepPicture(download, k.path, kScreen) != OVSplashView::Kept::Kept) {
      std::fprintf(stderr, "the %s picture was not kept\n", name.c_str());
      std::exit(1);
    }
    auto bytes = ui::Image::readFile(k.path);
    auto info = ui::Image::infoOfFile(k.path);
    k.bytes = bytes.value();
    k.width = info.value().width;
    k.height = info.value().height;
    return k;
  }
};

Files& files() {
  static Files f;
  return f;
}

// Each load decodes afresh, as a start does: the decoded-pixel cache is
// emptied before it (outside the timing), and a load that decoded nothing
// (the pixels taken from the cache) is an error, not a result.
void load(benchmark::State& state, const Kept& kept) {
  const std::string download = files().dir + "/unused.download";
  for (auto _ : state) {
    state.PauseTiming();
    ui::Image::purgeDecodedPixels();
    const uint64_t decodes = ui::Image::pictureDecodes();
    state.ResumeTiming();
    auto picture = OVSplashView::loadKeptPicture(kept.path, download, kScreen);
    if (!picture) {
      state.SkipWithError("the kept picture did not load");
      return;
    }
    benchmark::DoNotOptimize((*picture->wholePixels()).data());
    if (ui::Image::pictureDecodes() == decodes) {
      state.SkipWithError("the kept picture came from the pixel cache, not a decode");
      return;
    }
  }
}

void BM_LaunchLoadsPictureKeptFromLargeAnswer(benchmark::State& state) {
  load(state, files().large);
}
BENCHMARK(BM_LaunchLoadsPictureKeptFromLargeAnswer)->Unit(benchmark::kMillisecond);

void BM_LaunchLoadsPictureKeptFromSandbox(benchmark::State& state) {
  load(state, files().sandbox);
}
BENCHMARK(BM_LaunchLoadsPictureKeptFromSandbox)->Unit(benchmark::kMillisecond);

void BM_BareLibjpegDecodeOfScreenSizedPicture(benchmark::State& state) {
  const std::string& bytes = files().large.bytes;
  for (auto _ : state)
    benchmark::DoNotOptimize(bare::libjpegDecode(bytes).data());
}
BENCHMARK(BM_BareLibjpegDecodeOfScreenSizedPicture)->Unit(benchmark::kMillisecond);

// What every start cost before pictures were kept at the screen's size.
void BM_WholeDecodeOfLargeAnswer(benchmark::State& state) {
  for (auto _ : state) {
    auto picture = ui::Image::decode(files().largeAnswer);
    benchmark::DoNotOptimize(picture.ok());
  }
}
BENCHMARK(BM_WholeDecodeOfLargeAnswer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Both sides on memory the allocator keeps: with its default limits, ours
  // (the picture's pixels twice for a moment, the decoder's and the image's)
  // crossed the limit at which freed memory goes back to the system and
  // took new pages at every run, the floor never, which on a virtual machine
  // with costly page faults made ours 15x the floor; the launch, in a young
  // process, takes new pages on both sides.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  std::printf("kept: %d x %d (%zu bytes) from a 7000 x 7000 answer, %d x %d from the sandbox's\n",
              files().large.width, files().large.height, files().large.bytes.size(),
              files().sandbox.width, files().sandbox.height);
  RatioReporter reporter(RatioReporter::Time::kCpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const char* what =
      "launch's load of the picture kept from a 7000 x 7000 answer, floor bare libjpeg decode";
  if (const auto c = reporter.compare("BM_LaunchLoadsPictureKeptFromLargeAnswer",
                                      "BM_BareLibjpegDecodeOfScreenSizedPicture"))
    printResult(what, *c, 1.3);
  else
    printNoResult(what);
  if (const auto c = reporter.compare("BM_LaunchLoadsPictureKeptFromLargeAnswer",
                                      "BM_LaunchLoadsPictureKeptFromSandbox"))
    std::printf("information: the large answer's load is %.2fx the sandbox picture's\n",
                c->ratio());
  if (const auto c = reporter.compare("BM_WholeDecodeOfLargeAnswer/iterations:3",
                                      "BM_LaunchLoadsPictureKeptFromLargeAnswer"))
    std::printf("information: decoding the answer whole costs %.0fx its kept picture's load\n",
                c->ratio());
  return 0;
}
