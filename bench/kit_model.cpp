// bench-links: ov_kit
// Mapping a 200-entry JSON array of article models (text in, models out,
// each keeping its source as pretty JSON text) beside a bare RapidJSON DOM
// parse of the same text plus a hand-written fill of plain structs. Prints
// the ratio; target: at most 3x.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BareJson.h"
#include "bench/RatioReporter.h"
#include "kit/OVModel.h"
#include "kit/OfficialAccountArticleModel.h"

namespace {

// The literals are raw strings, so each `\/` reaches the JSON text as an escaped slash that both
// parsers must unescape. `i / 8` yields 25 bundle ids, 0 to 24, each shared by eight neighbouring
// entries, and `10 + i % 50` keeps the seconds at two digits, 10 to 59.
std::string makeArticles() {
  std::string s = "[";
  for (int i = 0; i < 200; ++i) {
    if (i)
      s += ',';
    std::string n = std::to_string(i);
    s += R"({"imgUrl":"https:\/\/img.example.org\/oa\/cover_)" + n + R"(.jpg","articleTitle":"第)" +
         n + R"(期 家长课堂：如何陪孩子读书","bundleId":"bundle_)" + std::to_string(i / 8) +
         R"(","updateTime":"2015-09-04 00:12:)" + std::to_string(10 + i % 50) +
         R"(","articleUrl":"https:\/\/m.example.org\/article\/)" + n + R"(?from=oa"})";
  }
  s += "]";
  return s;
}

// Built on the first call and kept for the life of the process. `main` makes that call when it
// prints the size, so neither benchmark pays for building the text.
const std::string& articles() {
  static const std::string text = makeArticles();
  return text;
}

struct PlainArticle {
  std::string imgUrl, articleTitle, bundleId, updateTime, articleUrl;
};

void BM_RapidJsonPlainStructs(benchmark::State& state) {
  const std::string& text = articles();
  // Declared outside the loop so that one object serves every iteration, while `out` starts empty
  // each time.
  bench::PooledDom dom;
  for (auto _ : state) {
    std::vector<PlainArticle> out;
    dom.parse(text, [&](const rapidjson::Document& d) {
      if (d.HasParseError() || !d.IsArray())
        return;
      // With 200 elements this makes one allocation, and the `push_back` calls below never have to
      // move structs already filled.
      out.reserve(d.Size());
      for (const auto& e : d.GetArray()) {
        if (!e.IsObject())
          continue;
        PlainArticle a;
        bench::fill(a.imgUrl, e, "imgUrl");
        bench::fill(a.articleTitle, e, "articleTitle");
        bench::fill(a.bundleId, e, "bundleId");
        bench::fill(a.updateTime, e, "updateTime");
        bench::fill(a.articleUrl, e, "articleUrl");
        out.push_back(std::move(a));
      }
    });
    benchmark::DoNotOptimize(out.data());
  }
  // The count is fixed and must follow the loop bound in `makeArticles`, as must the 200 below and
  // in the printed lines.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 200));
}
BENCHMARK(BM_RapidJsonPlainStructs);

void BM_ModelArrayWithClass(benchmark::State& state) {
  // Wrapped once, before timing starts, so the loop measures the mapping and not the making of the
  // input value.
  const ns::Value text(articles());
  objc::Class* cls = OfficialAccountArticleModel::objcClass();
  for (auto _ : state) {
    ns::Value models = modelArrayWithClassJson(cls, text);
    benchmark::DoNotOptimize(models.count());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 200));
}
BENCHMARK(BM_ModelArrayWithClass);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  std::printf("input: %zu bytes, 200 articles\n", articles().size());
  RatioReporter reporter(RatioReporter::Time::kCpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const char* what = "model mapping of 200 articles, floor RapidJSON DOM + plain structs";
  // The benchmarks are looked up by name, so renaming either function means changing its string
  // here too. Both branches end in exit status 0; a missed target does not fail the run.
  if (const auto c = reporter.compare("BM_ModelArrayWithClass", "BM_RapidJsonPlainStructs"))
    printResult(what, *c, 3.0);
  else
    printNoResult(what);
  return 0;
}
