#pragma once
// Short repeated runs for the read benchmarks: each benchmark is timed in
// `runs` short runs, interleaved at random with the others so that a busy
// machine's bursts fall on both sides of a ratio, and the fastest run of
// each is compared. Also the floor's reading of one SQLite row.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct RepeatedRuns {
  int runs = 9;
  double seconds = 0.2;

  static double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
  }
  // Applies the runs to a benchmark, reporting only their aggregates.
  void apply(benchmark::internal::Benchmark* b) const {
    b->MinTime(seconds)->Repetitions(runs)->ComputeStatistics("min", fastest)->ReportAggregatesOnly(
        true);
  }
  // The reported name of the fastest run of `name`.
  std::string fastestName(const std::string& name) const {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "/min_time:%.3f/repeats:%d_min", seconds, runs);
    return name + suffix;
  }
};

// The command line with random interleaving switched on first, so the
// command line itself can still switch it off.
inline std::vector<char*> withRandomInterleaving(int argc, char** argv) {
  static std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  args.insert(args.begin() + 1, interleave.data());
  return args;
}

// Reads every column of the current row, as handing out the message needs.
inline void readRow(sqlite3_stmt* st) {
  for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
    if (sqlite3_column_type(st, i) == SQLITE_TEXT) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, i));
      benchmark::DoNotOptimize(sqlite3_column_bytes(st, i));
    } else {
      benchmark::DoNotOptimize(sqlite3_column_int64(st, i));
    }
  }
}

}  // namespace bench
