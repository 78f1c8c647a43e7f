#pragma once
// Console output plus the time per run of each benchmark (and of each
// aggregate of repeated runs), so a program can print the ratio of our code
// to its floor measured in the same run, in the one result line every
// benchmark prints (printResult, read by scripts/bench).

#include <benchmark/benchmark.h>

#include <cstdio>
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
    std::string unit;  // of both times: "ns", "us", "ms" or "s"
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
        units_[run.benchmark_name()] = benchmark::GetTimeUnitString(run.time_unit);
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
    const std::string unit = units_.at(ours);
    double floorTime = f->second;
    if (units_.at(floor) != unit) floorTime *= secondsPer(units_.at(floor)) / secondsPer(unit);
    return Comparison{o->second, floorTime, unit};
  }

 private:
  static double secondsPer(const std::string& unit) {
    return unit == "ns" ? 1e-9 : unit == "us" ? 1e-6 : unit == "ms" ? 1e-3 : 1.0;
  }

  Time time_;
  std::map<std::string, double> cpuTimes_;
  std::map<std::string, double> realTimes_;
  std::map<std::string, std::string> units_;
};

// The result line of one comparison with a target, in the form every
// benchmark shares:
//   result: <what> | ours <t> <unit> | floor <t> <unit> | ratio <r>x | target <= <t>x | <within|ABOVE>
// `what` holds no "|".
inline void printResult(const std::string& what, double ours, double floor,
                        const std::string& unit, double target) {
  const double ratio = ours / floor;
  // Both times in the unit that puts ours between 1 and 1000.
  static const char* const kUnits[] = {"ns", "us", "ms", "s"};
  int u = 0;
  while (u < 3 && unit != kUnits[u]) ++u;
  while (u < 3 && ours >= 1000) {
    ours /= 1000;
    floor /= 1000;
    ++u;
  }
  while (u > 0 && ours < 1) {
    ours *= 1000;
    floor *= 1000;
    --u;
  }
  // A line of its own: the console reporter may leave a colour code behind.
  std::printf("\nresult: %s | ours %.3f %s | floor %.3f %s | ratio %.2fx | target <= %.2fx | %s\n",
              what.c_str(), ours, kUnits[u], floor, kUnits[u], ratio, target,
              ratio <= target ? "within" : "ABOVE");
  std::fflush(stdout);
}

inline void printResult(const std::string& what, const RatioReporter::Comparison& c,
                        double target) {
  printResult(what, c.ours, c.floor, c.unit, target);
}

// For a pair that did not run (filtered out, or failed): says so in the
// same form, so a missing figure is never taken for a good one.
inline void printNoResult(const std::string& what) {
  std::printf("\nresult: %s | no result\n", what.c_str());
  std::fflush(stdout);
}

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
