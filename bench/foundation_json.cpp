// bench-links: ov_foundation
// ns::JSON::parse of a 10 KB API reply beside a bare RapidJSON DOM parse of
// the same text doing the same work (numbers to the nearest double with
// RapidJSON's full-precision conversion where ours takes them as text for
// from_chars, UTF-8 validation, iterative parser). Each is timed in short runs interleaved at
// random with the other's and the fastest run of each compared, in
// processor time of the calling thread: single runs swung 1.5-2.05x on the
// idle machine, the floor alone 45-62 us from one process to the next.
// Prints the ratio; target: at most 2x.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "bench/RepeatedRuns.h"
#include "platform/foundation/JSON.h"

namespace {

// A reply shaped like the app's list replies: an envelope, a list of records
// with ids, times, texts (some Chinese), flags, nulls, scores and nested arrays.
std::string makeReply() {
  std::string s = R"({"result":"success","message":"","total":120,"data":{"list":[)";
  for (int i = 0; s.size() < 10 * 1024 - 400; ++i) {
    if (i)
      s += ',';
    s += R"({"id":)" + std::to_string(100000 + i) + R"(,"homework_id":"HW_2015_)" +
         std::to_string(i) + R"(","createTime":)" + std::to_string(1441296741000LL + i) +
         R"(,"subject":"数学","title":"第)" + std::to_string(i) + R"(课 练习","finished":)" +
         (i % 2 ? "true" : "false") + R"(,"score":)" + std::to_string(60 + i % 40) +
         R"(.5,"teacher":null,"tags":["a","b"]})";
  }
  s += R"(],"page":1,"img_domain":"https:\/\/img.example.org\/"}})";
  return s;
}

const std::string& reply() {
  static const std::string r = makeReply();
  return r;
}

constexpr unsigned kFlags = rapidjson::kParseFullPrecisionFlag |
                            rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

void BM_RapidJsonDom(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<kFlags>(text.data(), text.size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
constexpr bench::RepeatedRuns kRuns;

void repeated(benchmark::internal::Benchmark* b) {
  kRuns.apply(b);
}

BENCHMARK(BM_RapidJsonDom)->Apply(repeated);

void BM_ValueParse(benchmark::State& state) {
  const std::string& text = reply();
  for (auto _ : state) {
    auto r = ns::JSON::parse(text);
    benchmark::DoNotOptimize(r.ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ValueParse)->Apply(repeated);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = bench::withRandomInterleaving(argc, argv);
  int count = static_cast<int>(args.size());
  std::printf("reply size: %zu bytes\n", reply().size());
  RatioReporter reporter(RatioReporter::Time::kCpu);
  if (!runBenchmarks(count, args.data(), reporter))
    return 1;
  const char* what = "ns::JSON::parse of a reply, floor RapidJSON DOM parse";
  if (const auto c = reporter.compare(kRuns.fastestName("BM_ValueParse"),
                                      kRuns.fastestName("BM_RapidJsonDom")))
    printResult(what, *c, 2.0);
  else
    printNoResult(what);
  return 0;
}
