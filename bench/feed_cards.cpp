// bench-links: orvanta_app
// The cards of one 10-item feed reply on a first pass, as the feed screen
// builds them for a new page: the reply text parsed, each item mapped to its
// model, its card built and laid out, and its row height read (the screen's
// own card builder; impression events left out). Beside it the floor in the
// same run: a bare RapidJSON parse of the same text into plain structs plus
// the platform's text measurement of their texts at the cards' widths (the
// text metrics every layout pays). Prints the ratio; target: at most 3x.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BareJson.h"
#include "bench/RatioReporter.h"
#include "feed/FeedStyle.h"
#include "feed/HomeworkDynamicViewController.h"
#include "platform/foundation/JSON.h"
#include "platform/services/StandIns.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextMeasurer.h"

namespace {

// A page like the sandbox's first page of child 30001: every plan and kind,
// without picture links (a card asks the image downloader for those).
std::string makeReply() {
  const std::string lorem = "请家长督促孩子认真完成，并在完成后签字确认。";
  std::string s = R"({"result":"success","sendQuizFlower":true,"list":[)";
  auto homework = [&](int i, const char* plan, const std::string& extra) {
    const std::string n = std::to_string(1000 + i);
    return R"({"type":"homework","buttonUrl":"https:\/\/www.orvanta.com\/pages\/homework.html?hid=HW)" +
           n + R"(","info":{"homeworkId":"HW)" + n +
           R"(","homeworkType":"ENGLISH","homeworkPlan":")" + plan +
           R"(","title":"英语作业：Unit 3 听读练习","teacherName":"王老师","content":")" + lorem +
           lorem + R"(","createTime":)" + std::to_string(1717390800000LL - i * 86400000LL) +
           R"(,"teacherId":60001,"studentId":30001)" + extra + "}}";
  };
  const std::string board =
      R"(,"sentFlag":true,"extInfo":[{"title":"林小雨送出了一朵小红花","context":"本周花榜第二名","redirectUrl":"https:\/\/www.orvanta.com\/pages\/rank.html","redirectTitle":"看看花榜"},{"title":"老师表扬了全班","context":")" +
      lorem + R"("}])";
  const std::vector<std::string> items = {
      homework(0, "NEW", R"(,"had_start":false)"),
      R"({"type":"teacher","buttonUrl":"https:\/\/www.orvanta.com\/pages\/notice.html?id=N201","info":{"title":"家长会通知","teacherName":"王老师","content":"本周五下午三点召开家长会，请各位家长准时参加。)" +
          lorem +
          R"(","createTime":1717387200000,"expireTime":"2024-06-07 15:00","teacherId":60001}})",
      homework(2, "FINISH", board),
      R"({"type":"star","info":{"title":"","teacherName":"张老师","content":"林小雨本周获得3颗星","createTime":1717297200000}})",
      R"({"type":"recommend","info":{"homeworkId":"HW1003","homeworkType":"ENGLISH","title":"老师推荐了同学的朗读","teacherName":"王老师","content":")" +
          lorem +
          R"(","createTime":1717214400000,"selfPraise":false,"interactTab":"","interactDescription":"","recommendRecords":[{"studentId":30011,"studentName":"陈一","imgUrl":"","voices":["https:\/\/www.orvanta.com\/audio\/rec_1.mp3","https:\/\/www.orvanta.com\/audio\/rec_2.mp3"]},{"studentId":30012,"studentName":"赵二","imgUrl":"","voices":["https:\/\/www.orvanta.com\/audio\/rec_3.mp3"]}]}})",
      homework(5, "CHECK_FINISH", R"(,"lastHomework":true,"wrongCount":1)"),
      R"({"type":"homework_common_template","buttonUrl":"https:\/\/www.orvanta.com\/pages\/demo.html","info":{"title":"暑期阅读计划","teacherName":"","content":"每天阅读二十分钟。)" +
          lorem + R"(","createTime":1717041600000}})",
      homework(7, "TIMEOUT", R"(,"had_start":true)"),
      homework(8, "CHECK_UNFINISH", R"(,"lastHomework":false,"wrongCount":4)"),
      homework(9, "FINISH", board),
  };
  for (size_t i = 0; i < items.size(); ++i) {
    if (i)
      s += ',';
    s += items[i];
  }
  return s + "]}";
}

const std::string& reply() {
  static const std::string text = makeReply();
  return text;
}

struct PlainEntry {
  std::string title, context, redirectUrl;
};
struct PlainItem {
  std::string type, buttonUrl, plan, title, teacherName, content, homeworkType;
  long long createTime = 0;
  std::vector<PlainEntry> board;
  double height = 0;
};

void BM_RapidJsonAndTextMetrics(benchmark::State& state) {
  const std::string& text = reply();
  const double width = ui::Screen::main().bounds().width();
  const ui::Font body = ui::Font::systemFontOfSize(feed::kSmallFontSize);
  const ui::Font header = ui::Font::boldSystemFontOfSize(feed::kHeaderFontSize);
  bench::PooledDom dom;
  for (auto _ : state) {
    std::vector<PlainItem> out;
    dom.parse(text, [&](const rapidjson::Document& d) {
      const auto list = d.IsObject() ? d.FindMember("list") : d.MemberEnd();
      if (d.HasParseError() || list == d.MemberEnd() || !list->value.IsArray())
        return;
      out.reserve(list->value.Size());
      for (const auto& e : list->value.GetArray()) {
        PlainItem item;
        bench::fill(item.type, e, "type");
        bench::fill(item.buttonUrl, e, "buttonUrl");
        const auto info = e.FindMember("info");
        if (info != e.MemberEnd() && info->value.IsObject()) {
          const auto& i = info->value;
          bench::fill(item.plan, i, "homeworkPlan");
          bench::fill(item.title, i, "title");
          bench::fill(item.teacherName, i, "teacherName");
          bench::fill(item.content, i, "content");
          bench::fill(item.homeworkType, i, "homeworkType");
          if (auto t = i.FindMember("createTime"); t != i.MemberEnd() && t->value.IsInt64())
            item.createTime = t->value.GetInt64();
          if (auto x = i.FindMember("extInfo"); x != i.MemberEnd() && x->value.IsArray())
            for (const auto& b : x->value.GetArray()) {
              PlainEntry entry;
              bench::fill(entry.title, b, "title");
              bench::fill(entry.context, b, "context");
              bench::fill(entry.redirectUrl, b, "redirectUrl");
              item.board.push_back(std::move(entry));
            }
        }
        item.height = ui::TextMeasurer::sizeOfText(item.title, header).height +
                      ui::TextMeasurer::boundingSize(item.content, body, width - 60).height;
        for (const auto& entry : item.board)
          item.height += ui::TextMeasurer::boundingSize(entry.title, body, width - 130).height +
                         ui::TextMeasurer::boundingSize(entry.context, body, width - 130).height;
        out.push_back(std::move(item));
      }
    });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10));
}
BENCHMARK(BM_RapidJsonAndTextMetrics);

void BM_FeedCardsFirstPass(benchmark::State& state) {
  const std::string& text = reply();
  size_t built = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto parsed = ns::JSON::parse(text);
    const ns::Value& list = parsed.value()["list"];
    double height = 0;
    for (size_t i = 0; i < list.count(); ++i) {
      const auto card = HomeworkDynamicViewController::buildCard(list.at(i), 30001, true, {});
      if (card.cell) {
        height += card.cell->frame().height();
        ++built;
      }
    }
    benchmark::DoNotOptimize(height);
    // The stand-ins record every call (the image downloader's, for one);
    // their records are dropped now and then, outside the timing.
    if (++runs % 256 == 0) {
      state.PauseTiming();
      svc::resetStandInsForTesting();
      state.ResumeTiming();
    }
  }
  if (built != static_cast<size_t>(state.iterations()) * 10)
    state.SkipWithError("not every item gave a card");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10));
}
BENCHMARK(BM_FeedCardsFirstPass);

}  // namespace

int main(int argc, char** argv) {
  std::printf("input: %zu bytes, 10 feed items\n", reply().size());
  RatioReporter reporter(RatioReporter::Time::kCpu);
  if (!runBenchmarks(argc, argv, reporter))
    return 1;
  if (const auto c = reporter.compare("BM_FeedCardsFirstPass", "BM_RapidJsonAndTextMetrics"))
    std::printf("feed cards first pass / RapidJSON + text metrics = %.2fx (target <= 3.00x)\n",
                c->ratio());
  return 0;
}
