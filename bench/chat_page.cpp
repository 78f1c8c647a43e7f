// bench-links: orvanta_app qx_client
// A 10-message page of a 100,000-message conversation loaded into the chat
// screen's rows: the page read through the interface conversation, then
// formatted (time rows by the 60-second rule and a row model per message),
// as a pull-down page does on the screen's serial queue; beside the floor,
// the same page read alone through the interface conversation. The store is
// built once per process in a memory folder, ordered by server time, its
// messages ten seconds apart so a page carries several time rows.
// Prints the ratio of the calling thread's processor time (target: at most
// 2x the floor, a first guess to revisit once measured).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BareMessageInsert.h"
#include "bench/ConversationPageStore.h"
#include "bench/RatioReporter.h"
#include "bench/RepeatedRuns.h"
#include "chat/QuilMessageViewController.h"
#include "im/client/QXConversation.h"
#include "im/client/QXMessage.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXUtils.h"
#include "im/storage/QXConfigManagerInterface.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXConversationManager.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "im/storage/QXMessagePrivate.h"

namespace {

constexpr int kMessages = 100000;
constexpr int kPage = 10;
constexpr int64_t kSpacingMs = 10000;

bench::ConversationPageStore& store() {
  static bench::ConversationPageStore s(kMessages, kSpacingMs);
  return s;
}

// The newest page into rows, as the first pull-down page: the tag starts
// over, the page is read and formatted.
void BM_PageRows(benchmark::State& state) {
  QXConversation& conversation = *store().conversation;
  auto screen = QuilMessageViewController::initWithConversationChatter("bench", 1);
  size_t rows = 0;
  for (auto _ : state) {
    screen->setMessageTimeIntervalTag(-1);
    auto page = conversation.loadMoreMessagesFromId("", kPage, QXMessageSearchDirectionUp);
    auto formatted = screen->formatMessages(page);
    rows = formatted.size();
    benchmark::DoNotOptimize(formatted);
  }
  if (rows <= static_cast<size_t>(kPage))
    state.SkipWithError("no time rows");
}

// The floor: the same page read alone through the interface.
void BM_PageRead(benchmark::State& state) {
  QXConversation& conversation = *store().conversation;
  for (auto _ : state) {
    auto page = conversation.loadMoreMessagesFromId("", kPage, QXMessageSearchDirectionUp);
    if (page.size() != static_cast<size_t>(kPage) || !page.back()->body())
      state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
  }
}

// Short runs interleaved with the others, the fastest of each compared.
constexpr bench::RepeatedRuns kRuns;

void repeated(benchmark::internal::Benchmark* b) {
  kRuns.apply(b);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_PageRows)->Apply(repeated);
BENCHMARK(BM_PageRead)->Apply(repeated);

}  // namespace

int main(int argc, char** argv) {
  // Each page writes one information line; keep it off the console.
  quillon::QXLog::getInstance().setLogLevel(1);
  std::vector<char*> args = bench::withRandomInterleaving(argc, argv);
  int count = static_cast<int>(args.size());
  store();
  RatioReporter reporter(RatioReporter::Time::kCpu);
  if (!runBenchmarks(count, args.data(), reporter))
    return 1;
  const auto name = [](const char* bench) { return kRuns.fastestName(bench); };
  std::printf("processor time of the calling thread, fastest of %d runs\n", kRuns.runs);
  const std::string what = "10-message page of " + std::to_string(kMessages) +
                           " messages into chat rows, floor the page read";
  if (const auto c = reporter.compare(name("BM_PageRows"), name("BM_PageRead")))
    printResult(what, *c, 2.0);
  else
    printNoResult(what);
  return 0;
}
