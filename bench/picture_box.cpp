// bench-links: ov_uikit
// A large picture decoded into the screen's box (750 x 1334 pixels), as the
// advert's check and the chat's pictures do: a 7000 x 7000 PNG (row by row
// into a row of sums) and a 6000 x 4000 JPEG (at 1/8 DCT scale, then
// averaged), each beside the bare library's whole decode to RGBA rows in a
// picture-sized buffer (libpng's sequential reader, libjpeg-turbo). Time is the calling thread's processor time; the peak memory of
// each side, `peak_MiB`, is measured apart: one decode in a process of its
// own (forked), the rise of its peak resident size over where it began.
// Prints ours against the floor for each (target: at most 1.0x, since ours
// does less work).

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

const std::string& bigJpeg() {
  static const std::string jpeg =
      ovtest::libjpegPicture(6000, 4000, 3, false, [](int x, int y, int c) {
        return c == 0 ? x * 255 / 5999 : c == 1 ? y * 255 / 3999 : (x ^ y) & 0xff;
      });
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
  if (!picture.ok())
    std::abort();
  benchmark::DoNotOptimize(picture.value()->pixels().data());
}

void run(benchmark::State& state, const std::function<void()>& decode) {
  state.counters["peak_MiB"] = peakMiBOf(decode);
  for (auto _ : state)
    decode();
}

void BM_PngIntoBox(benchmark::State& state) {
  run(state, [] { ours(bigPng()); });
}
BENCHMARK(BM_PngIntoBox)->Unit(benchmark::kMillisecond);

void BM_BareLibpngWholeDecode(benchmark::State& state) {
  run(state, [] { benchmark::DoNotOptimize(bare::libpngDecode(bigPng()).data()); });
}
BENCHMARK(BM_BareLibpngWholeDecode)->Unit(benchmark::kMillisecond);

void BM_JpegIntoBox(benchmark::State& state) {
  run(state, [] { ours(bigJpeg()); });
}
BENCHMARK(BM_JpegIntoBox)->Unit(benchmark::kMillisecond);

void BM_BareLibjpegWholeDecode(benchmark::State& state) {
  run(state, [] { benchmark::DoNotOptimize(bare::libjpegDecode(bigJpeg()).data()); });
}
BENCHMARK(BM_BareLibjpegWholeDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // Made before any run, so every forked measurement starts alike.
  std::printf("pictures: a 7000 x 7000 PNG of %zu bytes, a 6000 x 4000 JPEG of %zu bytes\n",
              bigPng().size(), bigJpeg().size());
  RatioReporter reporter(RatioReporter::Time::kCpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const char* png = "7000 x 7000 PNG into a 750 x 1334 box, floor bare libpng whole decode";
  if (const auto c = reporter.compare("BM_PngIntoBox", "BM_BareLibpngWholeDecode"))
    printResult(png, *c, 1.0);
  else
    printNoResult(png);
  const char* jpeg = "6000 x 4000 JPEG into a 750 x 1334 box, floor bare libjpeg whole decode";
  if (const auto c = reporter.compare("BM_JpegIntoBox", "BM_BareLibjpegWholeDecode"))
    printResult(jpeg, *c, 1.0);
  else
    printNoResult(jpeg);
  return 0;
}
