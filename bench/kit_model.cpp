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

#include "bench/RatioReporter.h"
#include "kit/OVModel.h"
#include "kit/OfficialAccountArticleModel.h"

namespace {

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

const std::string& articles() {
  static const std::string text = makeArticles();
  return text;
}

struct PlainArticle {
  std::string imgUrl, articleTitle, bundleId, updateTime, articleUrl;
};

constexpr unsigned kFlags = rapidjson::kParseFullPrecisionFlag |
                            rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

void fill(std::string& field, const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  if (it != object.MemberEnd() && it->value.IsString())
    field.assign(it->value.GetString(), it->value.GetStringLength());
}

void BM_RapidJsonPlainStructs(benchmark::State& state) {
  const std::string& text = articles();
  // One pool buffer for every run, so the floor pays no page faults for its DOM.
  std::vector<char> buffer(1 << 20);
  rapidjson::MemoryPoolAllocator<> pool(buffer.data(), buffer.size());
  for (auto _ : state) {
    pool.Clear();
    rapidjson::Document d(&pool);
    d.Parse<kFlags>(text.data(), text.size());
    std::vector<PlainArticle> out;
    if (!d.HasParseError() && d.IsArray()) {
      out.reserve(d.Size());
      for (const auto& e : d.GetArray()) {
        if (!e.IsObject())
          continue;
        PlainArticle a;
        fill(a.imgUrl, e, "imgUrl");
        fill(a.articleTitle, e, "articleTitle");
        fill(a.bundleId, e, "bundleId");
        fill(a.updateTime, e, "updateTime");
        fill(a.articleUrl, e, "articleUrl");
        out.push_back(std::move(a));
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 200));
}
BENCHMARK(BM_RapidJsonPlainStructs);

void BM_ModelArrayWithClass(benchmark::State& state) {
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
  if (const auto c = reporter.compare("BM_ModelArrayWithClass", "BM_RapidJsonPlainStructs"))
    std::printf("model mapping / RapidJSON DOM + plain structs = %.2fx (target <= 3.00x)\n",
                c->ratio());
  return 0;
}
