// bench-links: orvanta_app
// Row heights of 1,000 mixed chat messages on the first, uncached pass, as
// the chat screen asks for them (QuilBaseMessageCell::cellHeightWithModel:
// the card kind read from the message, face codes turned into images, the
// text measured). Beside it the floor in the same run: bare text
// measurement of the same texts with the same fonts and widths. Prints the
// ratio; target: at most 2x.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "chat/CustomMessageExt.h"
#include "chat/QuilBaseMessageCell.h"
#include "chat/kit/QuilMessageModel.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXFileMessageBody.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXLocationMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXTextMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextMeasurer.h"

namespace {

// Both the number of models built and the item count each pass reports, so the two benchmarks'
// rates are per message even though the floor measures fewer texts than that.
constexpr size_t kMessages = 1000;

// What the floor measures for one message.
struct Measure {
  std::string text;
  double fontSize = 0;
  double width = 0;
};

// The two lists are not parallel: a model can add no measure, one or two, so an index into one
// says nothing about the other. Both are filled in one loop so that the floor covers the texts of
// the same messages.
struct Corpus {
  std::vector<std::shared_ptr<QuilMessageModel>> models;
  std::vector<Measure> measures;
};

std::shared_ptr<QuilMessageModel> modelOf(std::shared_ptr<QXMessageBody> body,
                                          bool sent,
                                          ns::Value ext = {}) {
  auto m = QXMessage::initWithConversationID("1200040301", "parent1", "1200040301",
                                             std::move(body), ext);
  m->setDirection(sent ? QXMessageDirectionSend : QXMessageDirectionReceive);
  return QuilMessageModel::initWithMessage(m);
}

// Built once, on the first call, and shared by both benchmarks. The object is const, but the
// models behind its pointers are not, which lets the row height pass reset their cached heights.
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    const double textWidth = 225;  // 250 - the side margins
    const double hintWidth = ui::Screen::main().bounds().width() - 50;
    const std::vector<std::string> texts = {
        "好的，收到[微笑]",
        "明天上午八点在学校门口集合，请家长提醒孩子带好水杯和雨具。",
        "See you at the school gate tomorrow, 8 am sharp!",
        "作业链接 http://www.orvanta.com/pages/homework.html?hid=HW1001 请查收[鼓掌][鼓掌]",
        "谢谢老师",
        "本周的阅读任务是第三单元，每天朗读二十分钟，并在周五前提交录音。有问题请在群里留言。",
    };
    const char* cards[] = {"type_notify", "type_recommend_radio", "type_common_template",
                           "type_check_hw"};
    // Each turn must add exactly one model, since the loop ends on the model count; i therefore
    // runs from 0 to 999. Every ten messages hold four plain texts, two cards, one hint, one
    // image, one voice message and one file.
    for (size_t i = 0; out.models.size() < kMessages; ++i) {
      // With six texts, a multiple of three picks text 0 or 3, so sent text messages carry just
      // those two.
      const bool sent = i % 3 == 0;
      const std::string& text = texts[i % texts.size()];
      switch (i % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
          out.models.push_back(modelOf(QXTextMessageBody::initWithText(text), sent));
          out.measures.push_back({text, 15, textWidth});
          break;
        case 4:
        case 5: {
          ns::Value ext = ns::Value::dict({{CustomMessageExt::kUiTypeKey, cards[i % 4]},
                                           {CustomMessageExt::kUrlKey, "http://x/card"}});
          out.models.push_back(modelOf(QXTextMessageBody::initWithText(text), sent, ext));
          // A notify card gives the floor nothing to measure, though its row height is still asked
          // for. At i = 4 the kind is cards[0], type_notify, and no measure is added; at i = 14 it
          // is cards[2], and one is. The std::string makes this compare characters, not pointers.
          if (std::string(cards[i % 4]) != "type_notify")
            out.measures.push_back({text, 15, textWidth});
          break;
        }
        case 6: {
          ns::Value ext = ns::Value::dict({{CustomMessageExt::kUiTypeKey, "type_hint_message"}});
          const std::string hint = "林小雨的家长给作业点了赞";
          out.models.push_back(modelOf(QXTextMessageBody::initWithText(hint), false, ext));
          // Hints are measured at their own font size and at a width taken from the screen, not at
          // the text width.
          out.measures.push_back({hint, 14, hintWidth});
          break;
        }
        case 7: {
          auto body = QXImageMessageBody::initWithLocalPath("/nonexistent/p.png", "p.png");
          body->setThumbnailSize({i % 2 ? 400.0 : 200.0, 300});
          out.models.push_back(modelOf(body, sent));
          break;
        }
        case 8:
          out.models.push_back(
              modelOf(QXVoiceMessageBody::initWithLocalPath("/nonexistent/v.mp3", "v"), sent));
          break;
        default: {
          auto model = modelOf(
              QXFileMessageBody::initWithLocalPath("/nonexistent/f.pdf", "三年级下册期末复习资料.pdf"),
              sent);
          // Name and size are taken from the finished model, so the floor measures the strings the
          // model itself holds. A file is the one kind that adds two measures.
          out.measures.push_back({model->fileName, 13, textWidth});
          out.measures.push_back({model->fileSizeDes, 11, textWidth});
          out.models.push_back(model);
          break;
        }
      }
    }
    return out;
  }();
  return c;
}

void BM_BareTextMeasurement(benchmark::State& state) {
  const auto& measures = corpus().measures;
  for (auto _ : state) {
    double sum = 0;
    for (const auto& m : measures)
      sum += ui::TextMeasurer::boundingSize(m.text, ui::Font::systemFontOfSize(m.fontSize), m.width)
                 .height;
    // Uses the sum, so that the compiler cannot drop the measuring as dead work.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_BareTextMeasurement);

void BM_RowHeightsFirstPass(benchmark::State& state) {
  const auto& models = corpus().models;
  for (auto _ : state) {
    double sum = 0;
    for (const auto& m : models) {
      // Without this reset, passes after the first could be answered from the height kept in the
      // model, and the ratio would no longer describe uncached rows.
      m->cellHeight = 0;  // every pass is the first
      sum += QuilBaseMessageCell::cellHeightWithModel(*m);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_RowHeightsFirstPass);

}  // namespace

int main(int argc, char** argv) {
  // This first use builds the corpus before any benchmark starts, keeping its cost out of the
  // timings. It prints 1000 messages and 850 texts: 400 plain, 150 card, 100 hint and 200 file.
  std::printf("input: %zu messages, %zu measured texts\n", corpus().models.size(),
              corpus().measures.size());
  RatioReporter reporter(RatioReporter::Time::kCpu);
  if (!runBenchmarks(argc, argv, reporter))
    return 1;
  const char* what = "chat row heights first pass, floor bare text measurement";
  // The names must match the registered functions exactly; if either was filtered out or failed,
  // there is no comparison to print.
  if (const auto c = reporter.compare("BM_RowHeightsFirstPass", "BM_BareTextMeasurement"))
    printResult(what, *c, 2.0);
  else
    printNoResult(what);
  // Missing the target or having no result still exits with 0; the outcome is told by the result
  // line alone.
  return 0;
}
