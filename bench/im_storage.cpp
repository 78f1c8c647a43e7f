// bench-links: qx_storage
// The IM database's hot paths beside their SQLite floor on the same file:
// storing 100,000 messages in one batch against a bare prepared INSERT of
// the same rows in one transaction; and, on a store of 1,000,000 messages in
// 1,000 conversations ordered by server time as the app orders them, a
// 20-message page (the newest, and the one older than a message), the
// latest message, marking a conversation read and loading all
// conversations, each against the same question asked of bare SQLite with
// the best index for it. The pages also run on a store of 10,000
// messages with conversations of the same size: their cost follows the
// conversation, not the store. Each store is built once per process.
// Prints the ratios, of real time for the insert and of the calling
// thread's processor time for the reads (targets: insert at most 1.3x; page,
// latest and mark-read at most 1.5x; loading all at most 2x; the page at
// 1,000,000 at most 2x the page at 10,000).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BareMessageInsert.h"
#include "bench/RatioReporter.h"
#include "bench/RepeatedRuns.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXUtils.h"
#include "im/storage/QXConfigManagerInterface.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXConversationPrivate.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "im/storage/QXMessagePrivate.h"

namespace {

using namespace quillon;

constexpr int kMessages = 100000;
constexpr int kPage = 20;
// Every read store holds conversations of this many messages.
constexpr int kConversationSize = 1000;
constexpr int kSmallStore = 10000;
constexpr int kLargeStore = 1000000;

std::string conversationName(int c) {
  return "class" + std::to_string(c);
}

// Messages `first`..`first + count - 1`: message i goes to conversation
// i % conversations (arrivals interleave across conversations), at rising
// times. With one conversation it is "bob".
std::vector<std::shared_ptr<QXMessage>> makeMessages(const std::string& prefix,
                                                     int first = 0,
                                                     int count = kMessages,
                                                     int conversations = 1) {
  std::vector<std::shared_ptr<QXMessage>> list;
  list.reserve(count);
  for (int i = first; i < first + count; ++i) {
    auto m = std::make_shared<QXMessage>(prefix + std::to_string(i));
    const std::string conv = conversations == 1 ? "bob" : conversationName(i % conversations);
    m->setConversationId(conv);
    m->setFrom(i % 7 == 0 ? "alice" : conv);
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

// Orders messages by server time, as the app does.
struct ServerTimeOrder : QXConfigManagerInterface {
  bool sortMessageByServerTime() const override { return true; }
};

// A fresh database with the schema, for one run.
struct Store {
  explicit Store(std::string folder = bench::makeTempDir())
      : dir(std::move(folder)), paths(std::make_shared<QXPathUtil>(dir)) {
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
    if (!bench::bareInsertMessages(run->db, run->list, run->json))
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
  bench::bareInsertMessages(run.db, run.list, run.json);
}

// A read store of `messages` messages in conversations of kConversationSize,
// built once per process in a memory folder (its commits, mark-read, cost no
// disk flush for our code or the floor): every conversation has its row, the newest
// messages of each are unread. Rows are written through the bare insert in
// large transactions (the store's indexes already in place), then the file
// is opened again through the database, ordered by server time.
struct ReadStore {
  explicit ReadStore(int messages)
      : store(bench::makeMemoryTempDir()), conversations(messages / kConversationSize) {
    store.db->setConfigManager(std::make_shared<ServerTimeOrder>());
    QXDatabase::ConversationList rows;
    for (int c = 0; c < conversations; ++c)
      rows.push_back(std::make_shared<QXConversation>(conversationName(c), 1, ""));
    store.db->insertConversations(rows);
    store.db->close();
    sqlite3* raw = nullptr;
    sqlite3_open(store.file().c_str(), &raw);
    sqlite3_exec(raw, "PRAGMA synchronous=OFF; PRAGMA cache_size=-262144;", nullptr, nullptr,
                 nullptr);
    constexpr int kChunk = 50000;
    for (int first = 0; first < messages; first += kChunk) {
      auto list = makeMessages("m", first, std::min(kChunk, messages - first), conversations);
      std::vector<std::string> json;
      json.reserve(list.size());
      for (const auto& m : list) {
        m->setIsRead(first + static_cast<int>(json.size()) < messages - conversations * kPage);
        json.push_back(QXMessagePrivate::bodiesToJson(*m, true));
      }
      bench::bareInsertMessages(raw, list, json);
    }
    sqlite3_close(raw);
    store.db->open("bench");
    // Building churned through a million message objects, which the app
    // never does; hand the freed heap back so the measured rounds allocate
    // from a heap like the app's.
    malloc_trim(0);
  }
  std::string conversation(int64_t k) const {
    return conversationName(static_cast<int>(k % conversations));
  }
  Store store;
  int conversations;
};

ReadStore& readStore(int messages) {
  static std::map<int, std::unique_ptr<ReadStore>> stores;
  auto& s = stores[messages];
  if (!s)
    s = std::make_unique<ReadStore>(messages);
  return *s;
}

// A bare connection to a read store with one statement prepared on it.
struct Bare {
  Bare(const ReadStore& rs, const char* sql) {
    sqlite3_open(rs.store.file().c_str(), &db);
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  }
  ~Bare() {
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
};

// Binds the conversation (and the page size when the statement takes one),
// steps through the rows reading each, resets; the number of rows.
int runBare(sqlite3_stmt* st, const std::string& conversation, int count = 0) {
  sqlite3_bind_text(st, 1, conversation.data(), static_cast<int>(conversation.size()),
                    SQLITE_STATIC);
  if (count)
    sqlite3_bind_int(st, 2, count);
  int rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    bench::readRow(st);
    ++rows;
  }
  sqlite3_reset(st);
  return rows;
}

constexpr const char* kNewestSql =
    "SELECT * FROM message WHERE conversation=? ORDER BY servertime DESC, rowid DESC LIMIT 0,?";

// The newest 20 messages of a conversation, as opening a chat loads them.
void BM_LoadPage(benchmark::State& state) {
  ReadStore& rs = readStore(static_cast<int>(state.range(0)));
  int64_t k = 0;
  for (auto _ : state) {
    auto page = rs.store.db->loadMoreConversationMessages(rs.conversation(k++), "", kPage, 0);
    if (page.size() != static_cast<size_t>(kPage))
      state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
  }
}

void BM_LoadPageFloor(benchmark::State& state) {
  ReadStore& rs = readStore(static_cast<int>(state.range(0)));
  Bare bare(rs, kNewestSql);
  int64_t k = 0;
  for (auto _ : state) {
    if (runBare(bare.st, rs.conversation(k++), kPage) != kPage)
      state.SkipWithError("short page");
  }
}

// The id of the message `fromNewest` places before conversation c's newest
// (each conversation's messages interleave with the others').
std::string messageOf(const ReadStore& rs, int c, int fromNewest) {
  return "m" + std::to_string(c + rs.conversations * (kConversationSize - 1 - fromNewest));
}

// The 20 messages before one a few pages back, as the chat pulls its older
// pages: the reference's place (time, then row) is looked up, then the page.
void BM_LoadOlderPage(benchmark::State& state) {
  ReadStore& rs = readStore(static_cast<int>(state.range(0)));
  int64_t k = 0;
  for (auto _ : state) {
    const int c = static_cast<int>(k++ % rs.conversations);
    auto page = rs.store.db->loadMoreConversationMessages(conversationName(c),
                                                          messageOf(rs, c, 3 * kPage), kPage, 0);
    if (page.size() != static_cast<size_t>(kPage))
      state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
  }
}

// The same question in one bare statement: the reference's place from its
// row, the page before it through the (conversation, servertime) index.
void BM_LoadOlderPageFloor(benchmark::State& state) {
  ReadStore& rs = readStore(static_cast<int>(state.range(0)));
  Bare bare(rs,
            "SELECT * FROM message WHERE conversation=?1 AND (servertime, rowid) < "
            "(SELECT servertime, rowid FROM message WHERE msgid=?2) "
            "ORDER BY servertime DESC, rowid DESC LIMIT 0,?3");
  int64_t k = 0;
  for (auto _ : state) {
    const int c = static_cast<int>(k++ % rs.conversations);
    const std::string conversation = conversationName(c);
    const std::string reference = messageOf(rs, c, 3 * kPage);
    sqlite3_bind_text(bare.st, 1, conversation.data(), static_cast<int>(conversation.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(bare.st, 2, reference.data(), static_cast<int>(reference.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int(bare.st, 3, kPage);
    int rows = 0;
    while (sqlite3_step(bare.st) == SQLITE_ROW) {
      bench::readRow(bare.st);
      ++rows;
    }
    sqlite3_reset(bare.st);
    if (rows != kPage)
      state.SkipWithError("short page");
  }
}

void BM_LatestMessage(benchmark::State& state) {
  ReadStore& rs = readStore(kLargeStore);
  int64_t k = 0;
  for (auto _ : state) {
    auto m = rs.store.db->latestMessage(rs.conversation(k++));
    if (!m)
      state.SkipWithError("no message");
    benchmark::DoNotOptimize(m);
  }
}

void BM_LatestMessageFloor(benchmark::State& state) {
  ReadStore& rs = readStore(kLargeStore);
  Bare bare(rs, kNewestSql);
  int64_t k = 0;
  for (auto _ : state) {
    if (runBare(bare.st, rs.conversation(k++), 1) != 1)
      state.SkipWithError("no message");
  }
}

// Marking a conversation read after its newest 20 messages arrived unread
// (made unread, untimed, through the same connection before each round).
std::vector<std::string> newestIds(const ReadStore& rs, int c) {
  std::vector<std::string> ids;
  for (int i = 0; i < kPage; ++i)
    ids.push_back("m" + std::to_string(c + rs.conversations * (kConversationSize - 1 - i)));
  return ids;
}

void BM_MarkRead(benchmark::State& state) {
  ReadStore& rs = readStore(kLargeStore);
  QXDatabase& db = *rs.store.db;
  std::vector<std::shared_ptr<QXConversation>> conversations;
  for (int c = 0; c < rs.conversations; ++c) {
    auto conv = std::make_shared<QXConversation>(conversationName(c), 1, "");
    conv->getPrivate().setDatabase(rs.store.db);
    db.loadConversation(*conv);
    conversations.push_back(std::move(conv));
  }
  int c = 0;
  for (auto _ : state) {
    state.PauseTiming();
    c = (c + 1) % rs.conversations;
    for (const auto& id : newestIds(rs, c))
      db.markMessageAsRead(id, false);
    state.ResumeTiming();
    if (!conversations[c]->markAllMessagesAsRead(true))
      state.SkipWithError("mark failed");
  }
}

void BM_MarkReadFloor(benchmark::State& state) {
  ReadStore& rs = readStore(kLargeStore);
  Bare bare(rs, "UPDATE message SET isread=1 WHERE conversation=? AND isread IS NOT 1");
  sqlite3_stmt* unread = nullptr;
  sqlite3_prepare_v2(bare.db, "UPDATE message SET isread=0 WHERE msgid=?", -1, &unread, nullptr);
  int c = 0;
  for (auto _ : state) {
    state.PauseTiming();
    c = (c + 1) % rs.conversations;
    for (const auto& id : newestIds(rs, c)) {
      sqlite3_bind_text(unread, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(unread);
      sqlite3_reset(unread);
    }
    state.ResumeTiming();
    const std::string conv = conversationName(c);
    sqlite3_bind_text(bare.st, 1, conv.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(bare.st) != SQLITE_DONE)
      state.SkipWithError("mark failed");
    sqlite3_reset(bare.st);
  }
  sqlite3_finalize(unread);
}

// Every conversation with its counts and latest message, as start-up loads
// them.
void BM_LoadAllConversations(benchmark::State& state) {
  ReadStore& rs = readStore(kLargeStore);
  for (auto _ : state) {
    QXDatabase::ConversationMap none;
    auto all = rs.store.db->loadAllConversations(none);
    if (all.size() != static_cast<size_t>(rs.conversations))
      state.SkipWithError("missing conversations");
    benchmark::DoNotOptimize(all);
  }
}

// Bare: the conversation rows, the counts of each conversation from the
// (conversation, isread) index alone, and each one's newest row.
void BM_LoadAllConversationsFloor(benchmark::State& state) {
  ReadStore& rs = readStore(kLargeStore);
  Bare bare(rs, "SELECT conversation, COUNT(*), SUM(isread) FROM message GROUP BY conversation");
  sqlite3_stmt* rows = nullptr;
  sqlite3_stmt* newest = nullptr;
  sqlite3_prepare_v2(bare.db, "SELECT * FROM conversation", -1, &rows, nullptr);
  sqlite3_prepare_v2(bare.db, kNewestSql, -1, &newest, nullptr);
  for (auto _ : state) {
    while (sqlite3_step(rows) == SQLITE_ROW)
      bench::readRow(rows);
    sqlite3_reset(rows);
    int groups = 0;
    while (sqlite3_step(bare.st) == SQLITE_ROW) {
      const std::string conv = reinterpret_cast<const char*>(sqlite3_column_text(bare.st, 0));
      benchmark::DoNotOptimize(sqlite3_column_int64(bare.st, 1));
      benchmark::DoNotOptimize(sqlite3_column_int64(bare.st, 2));
      groups += runBare(newest, conv, 1);
    }
    sqlite3_reset(bare.st);
    if (groups != rs.conversations)
      state.SkipWithError("missing conversations");
  }
  sqlite3_finalize(rows);
  sqlite3_finalize(newest);
}

// The reads run in short runs interleaved with the others, the fastest of
// each compared.
constexpr bench::RepeatedRuns kReadRuns;

void repeated(benchmark::internal::Benchmark* b) {
  kReadRuns.apply(b);
}

BENCHMARK(BM_InsertMessages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadPage)
    ->Arg(kSmallStore)
    ->Arg(kLargeStore)
    ->Apply(repeated)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadPageFloor)
    ->Arg(kSmallStore)
    ->Arg(kLargeStore)
    ->Apply(repeated)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadOlderPage)
    ->Arg(kSmallStore)
    ->Arg(kLargeStore)
    ->Apply(repeated)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadOlderPageFloor)
    ->Arg(kSmallStore)
    ->Arg(kLargeStore)
    ->Apply(repeated)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LatestMessage)->Apply(repeated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LatestMessageFloor)->Apply(repeated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkRead)->Apply(repeated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkReadFloor)->Apply(repeated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadAllConversations)->Apply(repeated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAllConversationsFloor)->Apply(repeated)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The page load writes one information line per call; keep it off the
  // console and away from debug lines.
  quillon::QXLog::getInstance().setLogLevel(1);
  // Runs of different benchmarks interleave unless the command line says
  // otherwise.
  std::vector<char*> args = bench::withRandomInterleaving(argc, argv);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data()))
    return 1;
  warmUp();
  // Reads compare the calling thread's processor time: every step of a read
  // runs on it, and a loaded machine's waits stay out of the ratio. The
  // insert compares real time, which its commit's disk flush dominates.
  RatioReporter reporter(RatioReporter::Time::kCpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  struct Pair {
    const char* label;
    std::string ours;
    std::string floor;
    double target;
    RatioReporter::Time time = RatioReporter::Time::kCpu;
  };
  // Names of the fastest runs of the read benchmarks.
  const auto read = [](const std::string& name) { return kReadRuns.fastestName(name); };
  const Pair pairs[] = {
      {"insert 100000 messages (real time)", "BM_InsertMessages/iterations:3",
       "BM_InsertFloor/iterations:3", 1.3, RatioReporter::Time::kReal},
      {"20-message page, 1000000 messages", read("BM_LoadPage/1000000"),
       read("BM_LoadPageFloor/1000000"), 1.5},
      {"20-message page, 10000 messages", read("BM_LoadPage/10000"), read("BM_LoadPageFloor/10000"),
       1.5},
      {"20-message page older than a message, 1000000 messages", read("BM_LoadOlderPage/1000000"),
       read("BM_LoadOlderPageFloor/1000000"), 1.5},
      {"20-message page older than a message, 10000 messages", read("BM_LoadOlderPage/10000"),
       read("BM_LoadOlderPageFloor/10000"), 1.5},
      {"latest message", read("BM_LatestMessage"), read("BM_LatestMessageFloor"), 1.5},
      {"mark a conversation read", read("BM_MarkRead"), read("BM_MarkReadFloor"), 1.5},
      {"load all 1000 conversations", read("BM_LoadAllConversations"),
       read("BM_LoadAllConversationsFloor"), 2.0},
  };
  std::printf("reads: processor time of the calling thread, fastest of %d runs\n", kReadRuns.runs);
  for (const Pair& p : pairs) {
    if (const auto c = reporter.compare(p.ours, p.floor, p.time))
      printResult(p.label, *c, p.target);
    else
      printNoResult(p.label);
  }
  // The same page on a store a hundred times larger, conversations alike.
  const char* scale = "20-message page at 1000000 messages, floor the page at 10000";
  if (const auto c = reporter.compare(read("BM_LoadPage/1000000"), read("BM_LoadPage/10000")))
    printResult(scale, *c, 2.0);
  else
    printNoResult(scale);
  return 0;
}
