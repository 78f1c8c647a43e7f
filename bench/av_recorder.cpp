// bench-links: ov_av
// The recorder feeding the MP3 writer with 60 s of PCM (one file per run,
// buffers handed over on the recorder's queue) beside bare
// lame_encode_buffer plus flush on the same samples with the same settings.
// Prints the ratio; target: at most 1.2x. The recorder works on its own
// thread, so both sides are timed by the CPU time of the whole process,
// which a busy machine inflates less than wall time.

#include <benchmark/benchmark.h>
#include <lame/lame.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "platform/av/AudioRecorder.h"
#include "platform/av/Mp3FileWriter.h"
#include "platform/av/PcmSource.h"
#include "platform/dispatch/Clock.h"

namespace {

constexpr int kSeconds = 60;
constexpr int kBuffers = kSeconds * 2;

const std::vector<int16_t>& samples() {
  static const std::vector<int16_t> pcm = [] {
    std::vector<int16_t> v(static_cast<size_t>(kSeconds) * av::AudioRecorder::kSampleRate);
    av::PcmSource::sine(440)->read(v);
    return v;
  }();
  return pcm;
}

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string tempFile() {
  static const std::string dir = [] {
    std::string d = "/tmp/ov-bench-av-XXXXXX";
    return ::mkdtemp(d.data()) ? d : std::string("/tmp");
  }();
  return dir + "/bench.mp3";
}

void BM_LameEncodeBuffer(benchmark::State& state) {
  const auto& pcm = samples();
  std::vector<unsigned char> out(pcm.size() * 5 / 4 + 7200);
  for (auto _ : state) {
    const double t0 = processCpuSeconds();
    lame_global_flags* gf = lame_init();
    lame_set_num_channels(gf, 1);
    lame_set_in_samplerate(gf, av::AudioRecorder::kSampleRate);
    lame_set_out_samplerate(gf, av::AudioRecorder::kSampleRate);
    lame_set_brate(gf, av::Mp3FileWriter::kBitRateKbps);
    lame_set_mode(gf, static_cast<MPEG_mode>(av::Mp3FileWriter::kMode));
    lame_set_quality(gf, av::Mp3FileWriter::kQuality);
    lame_init_params(gf);
    int n = 0;
    for (size_t at = 0; at < pcm.size(); at += av::AudioRecorder::kBufferSamples)
      n += lame_encode_buffer(gf, pcm.data() + at, pcm.data() + at,
                              av::AudioRecorder::kBufferSamples, out.data() + n,
                              static_cast<int>(out.size()) - n);
    n += lame_encode_flush(gf, out.data() + n, static_cast<int>(out.size()) - n);
    benchmark::DoNotOptimize(n);
    lame_close(gf);
    state.SetIterationTime(processCpuSeconds() - t0);
  }
}
BENCHMARK(BM_LameEncodeBuffer)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RecorderMp3Writer(benchmark::State& state) {
  const std::string file = tempFile();
  for (auto _ : state) {
    const double t0 = processCpuSeconds();
    auto writer = std::make_shared<av::Mp3FileWriter>();
    writer->setFilePath(file);
    auto recorder = av::AudioRecorder::create();
    recorder->setSource(av::PcmSource::samples(samples()));
    recorder->setFileWriter(writer);
    std::promise<void> stopped;
    recorder->setStoppedHandler([&stopped] { stopped.set_value(); });
    recorder->start();
    recorder->pumpBuffers(kBuffers);
    recorder->stop();
    stopped.get_future().wait();
    benchmark::DoNotOptimize(writer->fileSize());
    recorder.reset();  // its thread ends inside the timed part
    state.SetIterationTime(processCpuSeconds() - t0);
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_RecorderMp3Writer)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  // The clock stands still, so the recorder's own timer never interferes:
  // buffers are pumped.
  dispatch::Clock::useVirtual();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter(RatioReporter::Time::kReal);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const char* what = "recorder + MP3 writer on 60 s of PCM, floor bare LAME";
  if (const auto c =
          reporter.compare("BM_RecorderMp3Writer/manual_time", "BM_LameEncodeBuffer/manual_time"))
    printResult(what, *c, 1.2);
  else
    printNoResult(what);
  return 0;
}
