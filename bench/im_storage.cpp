// bench-links: qx_storage
// The IM database's hot paths beside their SQLite floor on the same schema:
// storing 100,000 messages in one batch against a bare prepared INSERT of
// the same rows in one transaction, and loading a 20-message page of a
// 100,000-message conversation against the bare SELECT behind it.
// Prints both ratios (targets: at most 1.3x and 1.5x).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXUtils.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "im/storage/QXMessagePrivate.h"

namespace {

using namespace quillon;

constexpr int kMessages = 100000;
constexpr int kPage = 20;

std::string makeTempDir() {
  char tmpl[] = "/tmp/qxbench-XXXXXX";
  const char* made = ::mkdtemp(tmpl);
  return made ? made : "/tmp";
}

std::vector<std::shared_ptr<QXMessage>> makeMessages(const std::string& prefix) {
  std::vector<std::shared_ptr<QXMessage>> list;
  list.reserve(kMessages);
  for (int i = 0; i < kMessages; ++i) {
    auto m = std::make_shared<QXMessage>(prefix + std::to_string(i));
    m->setConversationId("bob");
    m->setFrom("bob");
    m->setTo("alice");
    m->addBody(std::make_shared<QXTextMessageBody>("hello number " + std::to_string(i)));
    m->setLocalTime(1700000000000 + i);
    m->setTimestamp(1700000000000 + i);
    m->setMsgDirection(QXMessage::RECEIVE);
    m->setStatus(QXMessage::SUCCESS);
    list.push_back(std::move(m));
  }
  return list;
}

// A fresh database with the schema, for one run.
struct Store {
  Store() : dir(makeTempDir()), paths(std::make_shared<QXPathUtil>(dir)) {
    db = std::make_shared<QXDatabase>(paths);
    db->open("bench");
  }
  ~Store() {
    db.reset();
    removePath(dir);
  }
  std::string file() const { return paths->databaseFile("bench"); }
  std::string dir;
  std::shared_ptr<QXPathUtil> paths;
  std::shared_ptr<QXDatabase> db;
};

void BM_InsertMessages(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<Store>();
    auto list = makeMessages("m");
    state.ResumeTiming();
    if (!store->db->insertMessages(list))
      state.SkipWithError("insert failed");
    state.PauseTiming();
    list.clear();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

// The same rows, their JSON made beforehand, through one prepared INSERT in
// one transaction; false when a row did not store.
bool floorInsert(sqlite3* db,
                 const std::vector<std::shared_ptr<QXMessage>>& list,
                 const std::vector<std::string>& json) {
  bool ok = true;
  sqlite3_exec(db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT OR IGNORE INTO message (msgid, msgtime, msgdirection, conversation, "
                     "msgbody, isread, isacked, isdelivered, islistened, status, msgtype, "
                     "bodytype, servertime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                     -1, &st, nullptr);
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& m = *list[i];
    const std::string id = m.msgId();
    const std::string conv = m.conversationId();
    sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, m.localTime());
    sqlite3_bind_int(st, 3, m.msgDirection());
    sqlite3_bind_text(st, 4, conv.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, json[i].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 6, m.isRead());
    sqlite3_bind_int(st, 7, m.isReadAcked());
    sqlite3_bind_int(st, 8, m.isDeliverAcked());
    sqlite3_bind_int(st, 9, m.isListened());
    sqlite3_bind_int(st, 10, m.status());
    sqlite3_bind_int(st, 11, m.chatType());
    sqlite3_bind_int(st, 12, 0);
    sqlite3_bind_int64(st, 13, m.timestamp());
    if (sqlite3_step(st) != SQLITE_DONE)
      ok = false;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "END TRANSACTION;", nullptr, nullptr, nullptr);
  return ok;
}

// The floor's inputs: the messages, their JSON, and the store's file opened
// bare.
struct FloorRun {
  FloorRun() : list(makeMessages("m")) {
    json.reserve(list.size());
    for (const auto& m : list)
      json.push_back(QXMessagePrivate::bodiesToJson(*m, true));
    store->db->close();
    sqlite3_open(store->file().c_str(), &db);
  }
  ~FloorRun() { sqlite3_close(db); }
  std::unique_ptr<Store> store = std::make_unique<Store>();
  std::vector<std::shared_ptr<QXMessage>> list;
  std::vector<std::string> json;
  sqlite3* db = nullptr;
};

void BM_InsertFloor(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<FloorRun>();
    state.ResumeTiming();
    if (!floorInsert(run->db, run->list, run->json))
      state.SkipWithError("insert failed");
    state.PauseTiming();
    run.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

// One untimed round of both inserts before any measurement. Whichever
// benchmark runs first in the process otherwise also pays the process's
// first use of that much memory (page faults as the heap and SQLite's page
// cache grow), and the database path always ran first.
void warmUp() {
  {
    Store store;
    store.db->insertMessages(makeMessages("m"));
  }
  FloorRun run;
  floorInsert(run.db, run.list, run.json);
}

// One filled store shared by the page benchmarks.
Store& pageStore() {
  static Store* store = [] {
    auto* s = new Store;
    s->db->insertMessages(makeMessages("p"));  // the objects go when the list does
    return s;
  }();
  return *store;
}

void BM_LoadPage(benchmark::State& state) {
  Store& store = pageStore();
  for (auto _ : state) {
    auto page = store.db->loadMoreConversationMessages("bob", "", kPage, 0);
    if (page.size() != static_cast<size_t>(kPage))
      state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
  }
}

void BM_LoadPageFloor(benchmark::State& state) {
  Store& store = pageStore();
  sqlite3* db = nullptr;
  sqlite3_open(store.file().c_str(), &db);
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT * FROM message WHERE conversation=? ORDER BY msgtime DESC, rowid "
                       "DESC LIMIT 0,?",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, "bob", -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 2, kPage);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(st, 9));
      ++rows;
    }
    sqlite3_finalize(st);
    if (rows != kPage)
      state.SkipWithError("short page");
  }
  sqlite3_close(db);
}

BENCHMARK(BM_InsertMessages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadPageFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The page load writes one information line per call; keep it off the
  // console and away from debug lines.
  quillon::QXLog::getInstance().setLogLevel(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  warmUp();
  RatioReporter reporter(RatioReporter::Time::kReal);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  struct Pair {
    const char* label;
    const char* ours;
    const char* floor;
    double target;
  };
  for (const Pair& p : {Pair{"insert 100000 messages", "BM_InsertMessages/iterations:3",
                             "BM_InsertFloor/iterations:3", 1.3},
                        Pair{"load a 20-message page", "BM_LoadPage", "BM_LoadPageFloor", 1.5}}) {
    const auto c = reporter.compare(p.ours, p.floor);
    if (!c)
      continue;
    std::printf("%s: ours %.3f, floor %.3f, ratio %.2fx (target <= %.1fx)\n", p.label, c->ours,
                c->floor, c->ratio(), p.target);
  }
  return 0;
}
