// bench-links: ov_uikit
// A picture shown at a view's size: decoded into a phone screen's box at
// scale 2 (750 x 1334 pixels) through `ui::Image::decodeFitting`, as the
// advert's check and the chat's pictures do, beside the bare library's own
// scaled decode of the same picture into the same box:
//  - a phone's 4032 x 3024 baseline JPEG: ours at the smallest DCT scale
//    leaving 3 : 2 to average, then averaged by area; the floor
//    libjpeg-turbo with scale_num / scale_denom at that scale, its rows
//    averaged by area in a plain loop of floats;
//  - a 7000 x 7000 PNG: ours row by row into a row of sums; the floor bare
//    libpng's sequential reader row by row into one row buffer, averaged
//    the same way;
//  - a 6000 x 4000 progressive JPEG (4:2:0), whose 69 MiB of coefficients
//    both sides keep, as information on the decode budget's largest case.
// Time is the calling thread's processor time. The peak memory of each
// side, `peak_MiB`, is measured apart: one decode in a process of its own
// (forked), the rise of its peak resident size over where it began.
// Prints ours against the floor for each (target: at most 1.2x).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/BarePictures.h"
#include "bench/RatioReporter.h"
#include "platform/uikit/Image.h"
#include "tests/support/LibraryPictures.h"
#include "tests/support/StripedPng.h"

namespace {

constexpr int kBoxW = 750, kBoxH = 1334;

const std::string& bigPng() {
  static const std::string png = ovtest::stripedPng(7000, 7000);
  return png;
}

std::string photo(int w, int h, bool progressive) {
  return ovtest::libjpegPicture(w, h, 3, progressive, [w, h](int x, int y, int c) {
    return c == 0 ? x * 255 / (w - 1) : c == 1 ? y * 255 / (h - 1) : (x ^ y) & 0xff;
  });
}

const std::string& phoneJpeg() {
  static const std::string jpeg = photo(4032, 3024, false);
  return jpeg;
}

const std::string& progressiveJpeg() {
  static const std::string jpeg = photo(6000, 4000, true);
  return jpeg;
}

// The rise of the peak resident size, in MiB, while `work` runs in a forked
// copy of this process (whose peak starts at its size when forked).
double peakMiBOf(const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0)
    return -1;
  const pid_t child = fork();
  if (child == 0) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    work();
    getrusage(RUSAGE_SELF, &after);
    const long kib = after.ru_maxrss - before.ru_maxrss;
    (void)!write(fds[1], &kib, sizeof kib);
    _exit(0);
  }
  close(fds[1]);
  long kib = -1024;
  if (read(fds[0], &kib, sizeof kib) != sizeof kib)
    kib = -1024;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<double>(kib) / 1024;
}

void ours(const std::string& bytes) {
  auto picture = ui::Image::decodeFitting(bytes, kBoxW, kBoxH);
  if (!picture.ok()) {
    std::fprintf(stderr, "%s\n", picture.error().localizedDescription().c_str());
    std::abort();
  }
  benchmark::DoNotOptimize(picture.value()->wholePixels()->data());
}

void run(benchmark::State& state, const std::function<void()>& decode) {
  state.counters["peak_MiB"] = peakMiBOf(decode);
  for (auto _ : state)
    decode();
}

void BM_PhoneJpegIntoBox(benchmark::State& state) {
  run(state, [] { ours(phoneJpeg()); });
}
BENCHMARK(BM_PhoneJpegIntoBox)->Unit(benchmark::kMillisecond);

void BM_BareLibjpegScaledPhoneJpeg(benchmark::State& state) {
  run(state, [] {
    benchmark::DoNotOptimize(bare::libjpegScaledDecode(phoneJpeg(), kBoxW, kBoxH).data());
  });
}
BENCHMARK(BM_BareLibjpegScaledPhoneJpeg)->Unit(benchmark::kMillisecond);

void BM_PngIntoBox(benchmark::State& state) {
  run(state, [] { ours(bigPng()); });
}
BENCHMARK(BM_PngIntoBox)->Unit(benchmark::kMillisecond);

void BM_BareLibpngRowsIntoBox(benchmark::State& state) {
  run(state,
      [] { benchmark::DoNotOptimize(bare::libpngRowsIntoBox(bigPng(), kBoxW, kBoxH).data()); });
}
BENCHMARK(BM_BareLibpngRowsIntoBox)->Unit(benchmark::kMillisecond);

void BM_ProgressiveJpegIntoBox(benchmark::State& state) {
  run(state, [] { ours(progressiveJpeg()); });
}
BENCHMARK(BM_ProgressiveJpegIntoBox)->Unit(benchmark::kMillisecond);

void BM_BareLibjpegScaledProgressive(benchmark::State& state) {
  run(state, [] {
    benchmark::DoNotOptimize(bare::libjpegScaledDecode(progressiveJpeg(), kBoxW, kBoxH).data());
  });
}
BENCHMARK(BM_BareLibjpegScaledProgressive)->Unit(benchmark::kMillisecond);

void compare(const RatioReporter& reporter, const char* what, const char* ours, const char* floor) {
  if (const auto c = reporter.compare(ours, floor))
    printResult(what, *c, 1.2);
  else
    printNoResult(what);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // Made before any run, so every forked measurement starts alike.
  std::printf(
      "pictures: a 4032 x 3024 JPEG of %zu bytes, a 7000 x 7000 PNG of %zu bytes, a 6000 x 4000 "
      "progressive JPEG of %zu bytes\n",
      phoneJpeg().size(), bigPng().size(), progressiveJpeg().size());
  RatioReporter reporter(RatioReporter::Time::kCpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  compare(reporter, "4032 x 3024 JPEG into a 750 x 1334 box, floor bare libjpeg scaled decode",
          "BM_PhoneJpegIntoBox", "BM_BareLibjpegScaledPhoneJpeg");
  compare(reporter, "7000 x 7000 PNG into a 750 x 1334 box, floor bare libpng rows averaged",
          "BM_PngIntoBox", "BM_BareLibpngRowsIntoBox");
  compare(reporter,
          "6000 x 4000 progressive JPEG into a 750 x 1334 box, floor bare libjpeg scaled decode",
          "BM_ProgressiveJpegIntoBox", "BM_BareLibjpegScaledProgressive");
  return 0;
}
