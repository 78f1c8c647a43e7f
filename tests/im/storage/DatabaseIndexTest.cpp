// The per-conversation reads search one conversation's rows through an
// index: SQLite's own query plans for every statement the storage runs, the
// answers on a store with ties in time against answers worked out from the
// inserted rows, and the indexes' arrival at open (and their failure).

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "tests/im/storage/DatabaseFixture.h"

namespace quillon {
namespace {

using testing::DatabaseFixture;
using testing::LogCollector;
using testing::RawDb;
using testing::textMessage;
using TempDir = testing::MemTempDir;

// --- Statements the storage runs, caught as SQLite starts each one ---

std::mutex gSeenMutex;
std::set<std::string> gSeen;

int onStatement(unsigned, void*, void* stmt, void*) {
  if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))) {
    std::lock_guard<std::mutex> lk(gSeenMutex);
    gSeen.insert(sql);
  }
  return 0;
}

int traceConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, onStatement, nullptr);
  return SQLITE_OK;
}

std::set<std::string> takeSeen() {
  std::lock_guard<std::mutex> lk(gSeenMutex);
  return std::exchange(gSeen, {});
}

// The detail lines of SQLite's plan for a statement (parameters unbound).
std::vector<std::string> planOf(RawDb& raw, const std::string& sql) {
  std::vector<std::string> out;
  for (const auto& row : raw.rows("EXPLAIN QUERY PLAN " + sql))
    out.push_back(row.back());
  return out;
}

// A store of three conversations whose database connection reports every
// statement it runs.
class TracedDb : public DatabaseFixture {
 protected:
  void SetUp() override {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceConnection));
    DatabaseFixture::SetUp();
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(traceConnection));
    QXDatabase::MessageList list;
    for (int i = 0; i < 30; ++i) {
      const std::string conv = i % 3 == 0 ? "bob" : i % 3 == 1 ? "amy" : "cat";
      list.push_back(textMessage("m" + std::to_string(i), conv, i % 2 ? conv : kUser,
                                 "text " + std::to_string(i), 1000 + i, 3000 - i));
    }
    ASSERT_TRUE(db->insertMessages(list));
    ASSERT_TRUE(db->insertConversation(std::make_shared<QXConversation>("bob", 1, "")));
    takeSeen();
  }
  void TearDown() override { takeSeen(); }
};

TEST_F(TracedDb, EveryPerConversationStatementSearchesAnIndexWithoutSorting) {
  const auto bob = std::make_shared<QXConversation>("bob", 1, "");
  bob->getPrivate().setDatabase(db);
  RawDb raw(dbFile());
  // Runs the operation and checks the plan of every statement it ran: each
  // step searches an index (a statement with an ORDER BY the index of its
  // time column), none sorts; a page from a reference message looks the
  // reference up once, as a subquery.
  const auto check = [&](const char* name, const std::function<void()>& run) {
    const std::string order = config->byServerTime ? "servertime" : "msgtime";
    SCOPED_TRACE(std::string(name) + " by " + order);
    run();
    int searched = 0;
    for (const auto& sql : takeSeen()) {
      const auto plan = planOf(raw, sql);
      for (const auto& line : plan) {
        EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << line;
        if (line == "SCALAR SUBQUERY 1" || line == "REUSE SUBQUERY 1")
          continue;
        EXPECT_EQ(line.rfind("SEARCH ", 0), 0u) << sql << "\n" << line;
        if (line.find(" INDEX ") != std::string::npos)
          ++searched;
      }
      if (sql.find(" ORDER BY ") != std::string::npos) {
        EXPECT_NE(sql.find(" ORDER BY " + order), std::string::npos) << sql;
        ASSERT_FALSE(plan.empty()) << sql;
        EXPECT_NE(plan[0].find(" INDEX message_conversation_" + order + " "), std::string::npos)
            << sql << "\n"
            << plan[0];
      }
    }
    EXPECT_GT(searched, 0);
  };
  for (const bool byServerTime : {false, true}) {
    config->byServerTime = byServerTime;
    check("latest", [&] { db->latestMessage("bob"); });
    check("latest from others", [&] { db->latestMessageFromOthers("bob"); });
    check("newest page", [&] { db->loadMoreConversationMessages("bob", "", 5, 0); });
    check("older page", [&] { db->loadMoreConversationMessages("bob", "m15", 5, 0); });
    check("newer page", [&] { db->loadMoreConversationMessages("bob", "m15", 5, 1); });
    check("type page", [&] {
      db->loadMoreConversationMessages("bob", 5000, QXMessageBody::TEXT, 5, "", 0);
      db->loadMoreConversationMessages("bob", 0, QXMessageBody::TEXT, 5, "bob", 1);
    });
    check("keyword page", [&] {
      db->loadMoreConversationMessages("bob", 5000, std::string(), 5, "", 0);
      db->loadMoreConversationMessages("bob", 5000, std::string("text"), 5, "", 0);
      db->loadMoreConversationMessages("bob", 0, std::string("text"), 5, "bob", 1);
    });
    check("time range",
          [&] { db->loadMoreConversationMessages("bob", int64_t{0}, int64_t{5000}, 5); });
    check("load conversation", [&] { db->loadConversation(*bob); });
    check("mark read", [&] {
      bob->markAllMessagesAsRead(true);
      bob->markAllMessagesAsRead(false);
    });
    check("row updates", [&] {
      db->updateConversationExt("Bob", "x");
      db->updateConversationUnreadCount("BOB", 2);
    });
  }
  check("remove", [&] { db->removeConversation("bob", true); });

  // Loading every conversation reads the message table through an index
  // alone and sorts nothing.
  QXDatabase::ConversationMap none;
  EXPECT_EQ(db->loadAllConversations(none).size(), 2u);
  for (const auto& sql : takeSeen()) {
    for (const auto& line : planOf(raw, sql)) {
      EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << line;
      if (line.find("SCAN message") != std::string::npos) {
        EXPECT_NE(line.find("USING COVERING INDEX"), std::string::npos) << sql << "\n" << line;
      }
    }
  }
}

// --- Answers on a store with ties in time, worked out from the rows ---

struct Row {
  std::string id;
  std::string conversation;
  std::string from;
  int64_t localTime;
  int64_t serverTime;
  bool read;
  size_t order;  // insertion order, which is rowid order
};

std::vector<std::string> idsOf(const QXDatabase::MessageList& list) {
  std::vector<std::string> out;
  for (const auto& m : list)
    out.push_back(m ? m->msgId() : "<none>");
  return out;
}

class Expected {
 public:
  Expected(const std::vector<Row>& rows, bool byServerTime)
      : rows_(rows), byServerTime_(byServerTime) {}

  int64_t time(const Row& r) const { return byServerTime_ ? r.serverTime : r.localTime; }
  const Row& row(const std::string& id) const {
    return *std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.id == id; });
  }
  // The conversation's rows that pass the filter, newest first (ties: the
  // last stored first).
  std::vector<const Row*> newestFirst(const std::string& conv,
                                      const std::function<bool(const Row&)>& keep) const {
    std::vector<const Row*> out;
    for (const auto& r : rows_) {
      if (r.conversation == conv && keep(r))
        out.push_back(&r);
    }
    std::sort(out.begin(), out.end(), [&](const Row* a, const Row* b) {
      return time(*a) != time(*b) ? time(*a) > time(*b) : a->order > b->order;
    });
    return out;
  }
  // The newest `count` of them, listed older to newer.
  std::vector<std::string> newestPage(const std::string& conv,
                                      size_t count,
                                      const std::function<bool(const Row&)>& keep) const {
    auto rows = newestFirst(conv, keep);
    rows.resize(std::min(rows.size(), count));
    std::vector<std::string> out;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      out.push_back((*it)->id);
    return out;
  }
  // Whether `a` stands before `b` in the order of the pages.
  bool before(const Row& a, const Row& b) const {
    return time(a) != time(b) ? time(a) < time(b) : a.order < b.order;
  }
  // The oldest `count` that pass the filter, older to newer.
  std::vector<std::string> oldestPage(const std::string& conv,
                                      size_t count,
                                      const std::function<bool(const Row&)>& keep) const {
    auto rows = newestFirst(conv, keep);
    std::reverse(rows.begin(), rows.end());
    rows.resize(std::min(rows.size(), count));
    std::vector<std::string> out;
    for (const Row* r : rows)
      out.push_back(r->id);
    return out;
  }
  std::string latest(
      const std::string& conv,
      const std::function<bool(const Row&)>& keep = [](const Row&) { return true; }) const {
    auto rows = newestFirst(conv, keep);
    return rows.empty() ? "<none>" : rows[0]->id;
  }
  std::pair<int32_t, int32_t> counts(const std::string& conv) const {
    auto rows = newestFirst(conv, [](const Row&) { return true; });
    int32_t unread = 0;
    for (const Row* r : rows)
      unread += r->read ? 0 : 1;
    return {static_cast<int32_t>(rows.size()), unread};
  }

 private:
  const std::vector<Row>& rows_;
  bool byServerTime_;
};

TEST_F(DatabaseFixture, AnswersMatchTheRowsAlsoForTiesInTime) {
  // Four conversations; local times repeat every 7 messages and server times
  // every 5, so both orders have ties that only the storing order breaks.
  std::vector<Row> rows;
  QXDatabase::MessageList list;
  const char* convs[] = {"bob", "amy", "cat", "dan"};
  for (size_t i = 0; i < 60; ++i) {
    const std::string conv = convs[i % 4 == 3 ? 0 : i % 4];  // bob holds half
    Row r{"m" + std::to_string(i),
          conv,
          i % 5 == 0 ? kUser : conv,
          1000 + static_cast<int64_t>(i * 3 % 7),
          5000 - static_cast<int64_t>(i * 2 % 5),
          i % 3 == 0,
          i};
    list.push_back(textMessage(r.id, r.conversation, r.from, "t", r.localTime, r.serverTime,
                               QXMessage::RECEIVE, r.read));
    rows.push_back(r);
  }
  // Half stored as one batch, half one by one.
  ASSERT_TRUE(db->insertMessages({list.begin(), list.begin() + 30}));
  for (size_t i = 30; i < list.size(); ++i)
    ASSERT_TRUE(db->insertMessage(list[i]));
  ASSERT_TRUE(db->insertConversation(std::make_shared<QXConversation>("cat", 1, "e")));
  list.clear();  // rows are read back from the file, not from live objects

  const auto all = [](const Row&) { return true; };
  for (const bool byServerTime : {false, true}) {
    SCOPED_TRACE(byServerTime ? "by server time" : "by local time");
    config->byServerTime = byServerTime;
    const Expected e(rows, byServerTime);
    for (const char* conv : {"bob", "amy", "cat"}) {
      SCOPED_TRACE(conv);
      const auto [total, unread] = e.counts(conv);
      EXPECT_EQ(idsOf(db->loadMoreConversationMessages(conv, "", 7, 0)),
                e.newestPage(conv, 7, all));
      EXPECT_EQ(db->latestMessage(conv)->msgId(), e.latest(conv));
      EXPECT_EQ(db->latestMessageFromOthers(conv)->msgId(),
                e.latest(conv, [](const Row& r) { return r.from != kUser; }));
      // Pages from a message continue from its place, ties in time
      // included on either side.
      for (const char* ref : {"m3", "m4", "m6", "m9", "m21", "m27", "m30", "m44"}) {
        if (e.row(ref).conversation != conv)
          continue;
        const Row& at = e.row(ref);
        EXPECT_EQ(idsOf(db->loadMoreConversationMessages(conv, ref, 4, 0)),
                  e.newestPage(conv, 4, [&](const Row& r) { return e.before(r, at); }))
            << ref;
        EXPECT_EQ(idsOf(db->loadMoreConversationMessages(conv, ref, 4, 1)),
                  e.oldestPage(conv, 4, [&](const Row& r) { return e.before(at, r); }))
            << ref;
      }
      const int64_t start = byServerTime ? 4996 : 1001;
      const int64_t end = byServerTime ? 5000 : 1005;
      EXPECT_EQ(idsOf(db->loadMoreConversationMessages(conv, start, end, 5)),
                e.newestPage(conv, 5,
                             [&](const Row& r) { return e.time(r) > start && e.time(r) < end; }));
      auto c = std::make_shared<QXConversation>(conv, 0, "");
      ASSERT_TRUE(db->loadConversation(*c));
      EXPECT_EQ(c->messagesCount(), total);
      EXPECT_EQ(c->unreadMessagesCount(), unread);
      EXPECT_EQ(c->latestMessage()->msgId(), e.latest(conv));
    }
    // Every conversation at once: the groups in id order, then the stored
    // conversation without messages.
    QXDatabase::ConversationMap none;
    const auto loaded = db->loadAllConversations(none);
    std::vector<std::string> order;
    for (const auto& c : loaded) {
      order.push_back(c->conversationId());
      const auto [total, unread] = e.counts(c->conversationId());
      EXPECT_EQ(c->messagesCount(), total) << c->conversationId();
      EXPECT_EQ(c->unreadMessagesCount(), unread) << c->conversationId();
      EXPECT_EQ(c->latestMessage()->msgId(), e.latest(c->conversationId()));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"amy", "bob", "cat"}));
    EXPECT_EQ(loaded[2]->conversationType(), 1);
    EXPECT_EQ(loaded[2]->extField(), "e");
  }
}

// --- The indexes at open ---

int64_t indexCount(const std::string& file) {
  RawDb raw(file);
  return raw.number(
      "SELECT count(*) FROM sqlite_master WHERE type='index' AND name IN "
      "('message_conversation_msgtime', 'message_conversation_servertime', "
      "'message_conversation_isread', 'conversation_id_nocase')");
}

// A file as earlier versions left it: the schema without the indexes, with
// enough rows that building them needs new pages.
void writeEarlierFile(const std::shared_ptr<QXPathUtil>& paths, int version) {
  {
    QXDatabase db(paths);
    db.open("bob");
    QXDatabase::MessageList list;
    for (int i = 0; i < 3000; ++i) {
      list.push_back(textMessage("m" + std::to_string(i), i % 2 ? "carol" : "dave", "carol",
                                 "a message text of some length " + std::to_string(i), 1000 + i));
    }
    ASSERT_TRUE(db.insertMessages(list));
  }
  RawDb raw(paths->databaseFile("bob"));
  for (const char* index : {"message_conversation_msgtime", "message_conversation_servertime",
                            "message_conversation_isread", "conversation_id_nocase"}) {
    ASSERT_TRUE(raw.exec(std::string("DROP INDEX ") + index));
  }
  if (version == 1) {
    ASSERT_TRUE(raw.exec("ALTER TABLE message DROP COLUMN servertime"));
  }
  ASSERT_TRUE(raw.exec("PRAGMA user_version = " + std::to_string(version)));
  ASSERT_TRUE(raw.exec("VACUUM"));
  // Earlier versions kept a rollback journal.
  ASSERT_EQ(raw.text("PRAGMA journal_mode=DELETE"), "delete");
}

TEST(DatabaseIndexTest, FilesOfEarlierVersionsGainTheIndexesAtOpen) {
  for (int version : {0, 1, 2}) {
    SCOPED_TRACE(version);
    TempDir dir;
    auto paths = std::make_shared<QXPathUtil>(dir.path());
    writeEarlierFile(paths, version);
    const std::string file = paths->databaseFile("bob");
    ASSERT_EQ(indexCount(file), 0);
    LogCollector log;
    QXDatabase db(paths);
    db.open("bob");
    EXPECT_EQ(db.userVersion(), 2);
    EXPECT_EQ(indexCount(file), 4);
    EXPECT_EQ(db.latestMessage("carol")->msgId(), "m2999");
    db.close();
    db.open("bob");  // already there: nothing to do, nothing logged
    EXPECT_EQ(indexCount(file), 4);
    EXPECT_FALSE(log.saw("Failed to create index"));
    RawDb raw(file);
    EXPECT_EQ(raw.number("SELECT count(*) FROM message"), 3000);
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
  }
}

// Files may grow no larger than they are while in scope, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);  // a write past it then fails with EFBIG
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_;
};

TEST(DatabaseIndexTest, AFileThatCannotGrowOpensWithoutTheIndexesAndGainsThemLater) {
  TempDir dir;
  auto paths = std::make_shared<QXPathUtil>(dir.path());
  writeEarlierFile(paths, 2);
  const std::string file = paths->databaseFile("bob");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  LogCollector log;
  QXDatabase db(paths);
  {
    // Room for the journal that turns the file to the write-ahead log and
    // for the log's shared index (32 KiB), not for the new index pages.
    FileSizeLimit full(32 * 1024);
    ASSERT_GT(st.st_size, 32 * 1024);
    db.open("bob");
  }
  EXPECT_TRUE(db.isOpen());
  EXPECT_TRUE(log.saw("Failed to create index (CREATE INDEX IF NOT EXISTS "));
  EXPECT_LT(indexCount(file), 4);
  // Same answers without the indexes.
  EXPECT_EQ(db.latestMessage("carol")->msgId(), "m2999");
  EXPECT_EQ(idsOf(db.loadMoreConversationMessages("dave", "", 2, 0)),
            (std::vector<std::string>{"m2996", "m2998"}));
  EXPECT_EQ(RawDb(file).number("SELECT count(*) FROM message"), 3000);
  db.close();
  db.open("bob");
  EXPECT_EQ(indexCount(file), 4);
}

}  // namespace
}  // namespace quillon
