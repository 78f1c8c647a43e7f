// bench-links: qx_runtime
// Posting and running small tasks through QXTaskQueue (one worker) beside a
// bare mutex-and-condition-variable queue with one worker thread. The ratio of
// the two (target: at most 1.5x) is printed at the end.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>

#include "bench/BareQueue.h"
#include "bench/RatioReporter.h"
#include "im/runtime/QXTaskQueue.h"

namespace {

constexpr int kTasks = 1000000;

// Nanoseconds of each benchmark's latest iteration: every iteration overwrites the value, so
// main() reads the last one. Zero means that side never finished an iteration.
double gBareNs = 0, gQueueNs = 0;

// Needs a queue that runs tasks one at a time in posting order. Then the last task's promise shows
// that all earlier ones have run, and none can touch the by-reference locals after the return.
template <class Post>
void runTasks(Post post) {
  std::atomic<int> counter{0};
  std::promise<void> done;
  // Stops one short: 999,999 plain tasks, and the signalling task below makes 1,000,000.
  for (int i = 0; i < kTasks - 1; ++i) {
    post([&counter] { counter.fetch_add(1, std::memory_order_relaxed); });
  }
  post([&] {
    counter.fetch_add(1, std::memory_order_relaxed);
    done.set_value();
  });
  done.get_future().wait();
  benchmark::DoNotOptimize(counter.load());
}

void BM_BareMutexCvQueue(benchmark::State& state) {
  // Built outside the loop, so the queue's construction stays out of the measured time.
  BareQueue q;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    runTasks([&](std::function<void()> f) { q.post(std::move(f)); });
    gBareNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0)
                  .count();
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_BareMutexCvQueue)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QXTaskQueue(benchmark::State& state) {
  // One worker, as runTasks() relies on tasks not overlapping.
  quillon::QXTaskQueue q(1);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    runTasks([&](std::function<void()> f) { q.addTask(std::move(f)); });
    gQueueNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0)
                   .count();
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_QXTaskQueue)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::string what = "QXTaskQueue, " + std::to_string(kTasks) +
                           " tasks (last run each), floor a bare queue";
  // A side left out by a benchmark filter keeps its zero, and no ratio is printed. Dividing by 1e6
  // turns nanoseconds into milliseconds: 250,000,000 becomes 250.
  if (gBareNs > 0 && gQueueNs > 0)
    printResult(what, gQueueNs / 1e6, gBareNs / 1e6, "ms", 1.5);
  else
    printNoResult(what);
  return 0;
}
