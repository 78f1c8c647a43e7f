#include "im/storage/WalWriteBuffer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "tests/im/runtime/TempDir.h"

namespace quillon {
namespace {

// A raw handle on `path`, through the gathering layer or SQLite's own files.
struct Handle {
  Handle(const std::string& path, bool gathered) {
    rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                         gathered ? walWriteBufferVfs() : nullptr);
  }
  ~Handle() { sqlite3_close(db); }
  bool exec(const std::string& sql) {
    char* err = nullptr;
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK;
    if (err) {
      ADD_FAILURE() << sql << ": " << err;
      sqlite3_free(err);
    }
    return ok;
  }
  std::string text(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out = "<none>";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      out = t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(st, 0))) : "NULL";
    }
    sqlite3_finalize(st);
    return out;
  }
  sqlite3* db = nullptr;
  int rc = SQLITE_ERROR;
};

class WalWriteBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(walWriteBufferVfs(), nullptr);
    ASSERT_EQ(writer.rc, SQLITE_OK);
    ASSERT_EQ(writer.text("PRAGMA journal_mode=WAL"), "wal");
    ASSERT_TRUE(writer.exec("PRAGMA synchronous=FULL"));
    ASSERT_TRUE(writer.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
    ASSERT_TRUE(writer.exec("CREATE INDEX t_v ON t (v)"));
  }

  testing::TempDir dir;
  std::string path = dir.file("db");
  Handle writer{path, true};
};

// Each commit is in the file before it counts as committed: a connection
// through SQLite's own files (another process would read the same) sees it
// at once, rows written in pieces larger than the gathering buffer included.
TEST_F(WalWriteBufferTest, EveryCommitIsReadAtOnceByAnotherConnection) {
  Handle reader(path, false);
  ASSERT_EQ(reader.rc, SQLITE_OK);
  for (int i = 1; i <= 40; ++i) {
    ASSERT_TRUE(writer.exec("INSERT INTO t (v) VALUES ('row " + std::to_string(i) + "')"));
    ASSERT_EQ(reader.text("SELECT count(*) FROM t"), std::to_string(i));
  }
  // 300 rows of 5,000 characters in one transaction, ended by `end`.
  auto large = [this](const char* end) {
    ASSERT_TRUE(writer.exec("BEGIN"));
    for (int i = 0; i < 300; ++i)
      ASSERT_TRUE(writer.exec("INSERT INTO t (v) VALUES (hex(randomblob(2500)))"));
    ASSERT_TRUE(writer.exec(end));
  };
  // About 1.5 MB in one commit: many buffers' worth of frames.
  large("COMMIT");
  EXPECT_EQ(reader.text("SELECT count(*) FROM t"), "340");
  EXPECT_EQ(reader.text("SELECT sum(length(v)) FROM t WHERE length(v) = 5000"), "1500000");
  // A transaction rolled back after its pages spilled into the log leaves nothing.
  ASSERT_TRUE(writer.exec("PRAGMA cache_size=10"));
  large("ROLLBACK");
  EXPECT_EQ(reader.text("SELECT count(*) FROM t"), "340");
  EXPECT_EQ(writer.text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
}

// Pages a transaction spilled into the log before it rolled back are the
// layer's until the write lock goes: another connection's commit after that
// takes the same place in the log and is never overwritten by them.
TEST_F(WalWriteBufferTest, PagesOfARolledBackTransactionNeverOverwriteALaterCommit) {
  Handle other(path, false);
  ASSERT_EQ(other.rc, SQLITE_OK);
  ASSERT_TRUE(writer.exec("PRAGMA cache_size=5"));
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(writer.exec("BEGIN"));
    for (int i = 0; i < 12; ++i)
      ASSERT_TRUE(writer.exec("INSERT INTO t (v) VALUES (hex(randomblob(1500)))"));
    ASSERT_TRUE(writer.exec("ROLLBACK"));
    const std::string row = "other " + std::to_string(round);
    ASSERT_TRUE(other.exec("INSERT INTO t (v) VALUES ('" + row + "')"));
    // The writer reads (and writes) the log again.
    EXPECT_EQ(writer.text("SELECT v FROM t WHERE v = '" + row + "'"), row);
    ASSERT_TRUE(writer.exec("INSERT INTO t (v) VALUES ('writer')"));
    EXPECT_EQ(other.text("SELECT count(*) FROM t WHERE v LIKE 'other %'"),
              std::to_string(round + 1));
    EXPECT_EQ(other.text("PRAGMA integrity_check"), "ok");
  }
}

// Checkpoints copy the log into the database and the log starts over; the
// file reopened without the layer holds every row.
TEST_F(WalWriteBufferTest, CheckpointsAndRestartsOfTheLogKeepEveryRow) {
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 200; ++i)
      ASSERT_TRUE(writer.exec("INSERT INTO t (v) VALUES (hex(randomblob(150)))"));
    ASSERT_EQ(writer.text("PRAGMA wal_checkpoint(TRUNCATE)"), "0");
  }
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(writer.exec("INSERT INTO t (v) VALUES ('after')"));
  sqlite3_close(writer.db);
  writer.db = nullptr;
  Handle plain(path, false);
  EXPECT_EQ(plain.text("SELECT count(*) FROM t"), "610");
  EXPECT_EQ(plain.text("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace quillon
