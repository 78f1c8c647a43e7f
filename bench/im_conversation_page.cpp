// bench-links: qx_client
// A 20-message page of a 10,000-message conversation as the chat screen
// loads it, through the interface conversation (message wrappers and their
// body objects included), beside the bare floor: the prepared SQLite SELECT
// of the same page over the (conversation, servertime) index, every column
// of each row read; and beside the core conversation's own load of the same
// page, which shows what the wrappers add. The store is built once per
// process in a memory folder, ordered by server time as the app orders it.
// Prints the ratios of the calling thread's processor time (target: the
// interface page at most 1.8x the floor).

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

constexpr int kMessages = 10000;
constexpr int kPage = 20;

bench::ConversationPageStore& store() {
  static bench::ConversationPageStore s(kMessages, 1);
  return s;
}

// The page as the chat screen asks for it: the newest 20, no reference.
void BM_InterfacePage(benchmark::State& state) {
  QXConversation& conversation = *store().conversation;
  for (auto _ : state) {
    auto page = conversation.loadMoreMessagesFromId("", kPage, QXMessageSearchDirectionUp);
    if (page.size() != static_cast<size_t>(kPage) || !page.back()->body())
      state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
  }
}

void BM_CorePage(benchmark::State& state) {
  quillon::QXConversation& core = *store().core;
  for (auto _ : state) {
    auto page = core.loadMoreMessages("", kPage, 0);
    if (page.size() != static_cast<size_t>(kPage))
      state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
  }
}

void BM_PageFloor(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  sqlite3_open(store().paths->databaseFile("bench").c_str(), &db);
  sqlite3_prepare_v2(
      db,
      "SELECT * FROM message WHERE conversation=? ORDER BY servertime DESC, rowid DESC LIMIT 0,?",
      -1, &st, nullptr);
  for (auto _ : state) {
    sqlite3_bind_text(st, 1, bench::ConversationPageStore::kConversationId, -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 2, kPage);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      bench::readRow(st);
      ++rows;
    }
    sqlite3_reset(st);
    if (rows != kPage)
      state.SkipWithError("short page");
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// Short runs interleaved with the others, the fastest of each compared.
constexpr bench::RepeatedRuns kRuns;

void repeated(benchmark::internal::Benchmark* b) {
  kRuns.apply(b);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_InterfacePage)->Apply(repeated);
BENCHMARK(BM_CorePage)->Apply(repeated);
BENCHMARK(BM_PageFloor)->Apply(repeated);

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
  const std::string what = "20-message page of " + std::to_string(kMessages) +
                           " messages through the interface, floor a prepared SELECT";
  if (const auto c = reporter.compare(name("BM_InterfacePage"), name("BM_PageFloor")))
    printResult(what, *c, 1.8);
  else
    printNoResult(what);
  if (const auto c = reporter.compare(name("BM_CorePage"), name("BM_PageFloor"))) {
    std::printf("20-message page of %d messages, core: ours %.3f, floor %.3f, ratio %.2fx\n",
                kMessages, c->ours, c->floor, c->ratio());
  }
  if (const auto c = reporter.compare(name("BM_InterfacePage"), name("BM_CorePage"))) {
    std::printf("interface page against the core page: %.3f against %.3f, ratio %.2fx\n", c->ours,
                c->floor, c->ratio());
  }
  return 0;
}
