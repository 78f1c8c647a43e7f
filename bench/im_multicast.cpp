// bench-links: qx_client
// Delivering events to three delegates on one serial queue through
// QXMulticastDelegate, beside the floor: the same calls run by a bare
// mutex-and-condition-variable queue with one worker thread. The ratio to
// posting the same calls to a dispatch serial queue directly shows what the
// multicast itself adds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "bench/BareQueue.h"
#include "bench/RatioReporter.h"
#include "im/client/QXMulticastDelegate.h"

namespace {

constexpr int kEvents = 100000;
constexpr int kDelegates = 3;
constexpr int kRuns = 7;

class EventDelegate {
 public:
  virtual ~EventDelegate() = default;
  virtual void didReceiveEvent(int64_t /*sequence*/) {}
};

class Counting : public EventDelegate {
 public:
  void didReceiveEvent(int64_t sequence) override { sum += sequence; }
  int64_t sum = 0;  // touched only by the one worker thread
};

std::vector<std::shared_ptr<Counting>> makeDelegates() {
  std::vector<std::shared_ptr<Counting>> delegates;
  for (int i = 0; i < kDelegates; ++i)
    delegates.push_back(std::make_shared<Counting>());
  return delegates;
}

int64_t total(const std::vector<std::shared_ptr<Counting>>& delegates) {
  int64_t sum = 0;
  for (auto& d : delegates)
    sum += d->sum;
  return sum;
}

void BM_Multicast(benchmark::State& state) {
  auto queue = dispatch::Queue::serial("bench-multicast");
  auto delegates = makeDelegates();
  QXMulticastDelegate<EventDelegate> multicast;
  for (auto& d : delegates)
    multicast.addDelegate(d, queue);
  for (auto _ : state) {
    for (int64_t i = 0; i < kEvents; ++i)
      multicast.invoke(&EventDelegate::didReceiveEvent, i);
    queue->sync([] {});
  }
  benchmark::DoNotOptimize(total(delegates));
  state.SetItemsProcessed(state.iterations() * kEvents * kDelegates);
}

void BM_DispatchQueue(benchmark::State& state) {
  auto queue = dispatch::Queue::serial("bench-dispatch");
  auto delegates = makeDelegates();
  for (auto _ : state) {
    for (int64_t i = 0; i < kEvents; ++i)
      for (auto& d : delegates)
        queue->async([d, i] { d->didReceiveEvent(i); });
    queue->sync([] {});
  }
  benchmark::DoNotOptimize(total(delegates));
  state.SetItemsProcessed(state.iterations() * kEvents * kDelegates);
}

void BM_Floor(benchmark::State& state) {
  auto delegates = makeDelegates();
  BareQueue queue;
  for (auto _ : state) {
    for (int64_t i = 0; i < kEvents; ++i)
      for (auto& d : delegates)
        queue.post([d = d.get(), i] { d->didReceiveEvent(i); });
    std::promise<void> done;
    queue.post([&done] { done.set_value(); });
    done.get_future().wait();
  }
  benchmark::DoNotOptimize(total(delegates));
  state.SetItemsProcessed(state.iterations() * kEvents * kDelegates);
}

// Queue hand-offs swing with the machine's load: each program is timed in
// seven runs and the fastest run of each is compared.
double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

void repeated(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(kRuns)
      ->ComputeStatistics("min", fastest)
      ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Floor)->Apply(repeated);
BENCHMARK(BM_DispatchQueue)->Apply(repeated);
BENCHMARK(BM_Multicast)->Apply(repeated);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter(RatioReporter::Time::kReal);
  if (!runBenchmarks(argc, argv, reporter))
    return 1;
  auto fastestOf = [](const char* name) {
    return std::string(name) + "/iterations:1/repeats:" + std::to_string(kRuns) + "_min";
  };
  const auto floor = reporter.compare(fastestOf("BM_Multicast"), fastestOf("BM_Floor"));
  const auto direct = reporter.compare(fastestOf("BM_Multicast"), fastestOf("BM_DispatchQueue"));
  const std::string what = "multicast, " + std::to_string(kEvents) + " events to " +
                           std::to_string(kDelegates) + " delegates, floor a bare queue";
  if (floor)
    printResult(what, *floor, 2.0);
  else
    printNoResult(what);
  if (direct) {
    std::printf("multicast / posting the same calls to the dispatch queue: %.2fx\n",
                direct->ratio());
  }
  return 0;
}
