#pragma once
// Console output plus the time per run of each benchmark (and of each
// aggregate of repeated runs), so a program can print the ratio of our code
// to its floor measured in the same run.

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  enum class Time { kCpu, kReal };
  struct Comparison {
    double ours;
    double floor;
    double ratio() const { return ours / floor; }
  };

  explicit RatioReporter(Time time) : time_(time) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // Aggregates of repeated runs are kept under their own names
      // ("BM_X/repeats:7_min").
      if (!run.error_occurred) {
        cpuTimes_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        realTimes_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Both times by benchmark name; nullopt when either did not run (or
  // failed) or the floor took no time.
  std::optional<Comparison> compare(const std::string& ours, const std::string& floor) const {
    return compare(ours, floor, time_);
  }
  // The same by the time named here rather than the reporter's.
  std::optional<Comparison> compare(const std::string& ours,
                                    const std::string& floor,
                                    Time time) const {
    const auto& times = time == Time::kCpu ? cpuTimes_ : realTimes_;
    const auto o = times.find(ours);
    const auto f = times.find(floor);
    if (o == times.end() || f == times.end() || f->second <= 0)
      return std::nullopt;
    return Comparison{o->second, f->second};
  }

 private:
  Time time_;
  std::map<std::string, double> cpuTimes_;
  std::map<std::string, double> realTimes_;
};

// The common body of a benchmark program's main: runs the benchmarks the
// command line selects into `reporter`; false on an unknown argument.
inline bool runBenchmarks(int& argc, char** argv, RatioReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}
