/*
 * Supplies the shared setup for storage tests: each test gets its own folder and an open database
 * for one fixed user. Tests write through the database class and then read the same file through a
 * separate SQLite connection, so a mistake in the class cannot hide itself. The sort setting can
 * be switched while the database is open, and the log collector lets a test check for messages
 * that have no other visible effect.
 */
#pragma once
// A per-test IM database in a temporary folder, a raw SQLite handle to look
// at the file independently, message builders and a log line collector.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/groups/data/QXChatroom.h"
#include "im/groups/data/QXGroup.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXPathUtil.h"
#include "im/storage/QXConfigManagerInterface.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXConversationPrivate.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "tests/im/runtime/TempDir.h"

namespace quillon::testing {

// Direct access to a database file, bypassing the layer under test.
class RawDb {
 public:
  explicit RawDb(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  ~RawDb() { sqlite3_close(db_); }
  // A copy would hold the same handle and close it a second time.
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  bool exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (err) {
      // SQLite allocated the message, so it is copied here and given back with sqlite3_free. A
      // later success does not clear lastError.
      lastError = err;
      sqlite3_free(err);
    }
    return rc == SQLITE_OK;
  }
  // Every row's columns as texts ("NULL" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      return out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto* t = sqlite3_column_text(st, i);
        row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return out;
  }
  std::string text(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() || r[0].empty() ? "<none>" : r[0][0];
  }
  int64_t number(const std::string& sql) { return std::stoll(text(sql)); }

  std::string lastError;

 private:
  sqlite3* db_ = nullptr;
};

// A temporary folder in memory when the system has one: database commits
// then cost no disk flush, which keeps the many small writes of the tests
// fast. Removed afterwards.
class MemTempDir {
 public:
  MemTempDir() : path_(ovtest::makeTempDir("qxdb", "/dev/shm")) {
    // An empty path means the in-memory location could not be used; the default location takes its
    // place.
    if (path_.empty())
      path_ = ovtest::makeTempDir("qxdb");
  }
  ~MemTempDir() { removePath(path_); }
  MemTempDir(const MemTempDir&) = delete;
  MemTempDir& operator=(const MemTempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class SortConfig : public QXConfigManagerInterface {
 public:
  bool sortMessageByServerTime() const override { return byServerTime.load(); }
  // Atomic, so a test may switch the order while another thread is reading it.
  std::atomic<bool> byServerTime{false};
};

class LogCollector : public QXLogCallbackInterface {
 public:
  LogCollector() { QXLog::getInstance().addListener(this); }
  ~LogCollector() override { QXLog::getInstance().removeListener(this); }
  void onLogLine(const std::string& line) override {
    // Lines may arrive on a different thread from the one that calls saw().
    std::lock_guard<std::mutex> lk(mu_);
    lines_.push_back(line);
  }
  // True when a line written so far contains the text.
  bool saw(const std::string& text) {
    // Flushing comes before the lock, because delivering the pending lines calls onLogLine, which
    // takes the same mutex; flushing while holding it could deadlock.
    QXLog::getInstance().flush();
    std::lock_guard<std::mutex> lk(mu_);
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos)
        return true;
    }
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

inline std::shared_ptr<QXMessage> textMessage(const std::string& id,
                                              const std::string& conv,
                                              const std::string& from,
                                              const std::string& text,
                                              int64_t localTime,
                                              int64_t serverTime = -1,
                                              QXMessage::Direction dir = QXMessage::RECEIVE,
                                              bool read = false) {
  auto m = std::make_shared<QXMessage>(id);
  m->setConversationId(conv);
  m->setFrom(from);
  m->setTo("me");
  m->addBody(std::make_shared<QXTextMessageBody>(text));
  m->setLocalTime(localTime);
  // A negative server time means "same as local": with a local time of 100 and the default -1,
  // both are 100. Tests that compare the two sort orders pass their own value.
  m->setTimestamp(serverTime < 0 ? localTime : serverTime);
  m->setMsgDirection(dir);
  m->setIsRead(read);
  m->setStatus(QXMessage::SUCCESS);
  return m;
}

class DatabaseFixture : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "alice";

  void SetUp() override {
    paths = std::make_shared<QXPathUtil>(dir.path());
    db = std::make_shared<QXDatabase>(paths);
    config = std::make_shared<SortConfig>();
    db->setConfigManager(config);
    db->open(kUser);
    // A fatal failure during setup keeps the test body from running against a closed database.
    ASSERT_TRUE(db->isOpen());
  }

  // The layout is spelled out here, not asked of QXPathUtil. If it no longer matched, a raw handle
  // would open a new, empty file, since sqlite3_open creates missing ones.
  std::string dbFile() const { return dir.path() + "/quillonDB/" + kUser + ".db"; }
  std::string appData() const { return dir.path() + "/appdata"; }

  // Declared first and so destroyed last: the folder is removed only after the fixture has let go
  // of the database in it.
  MemTempDir dir;
  std::shared_ptr<QXPathUtil> paths;
  std::shared_ptr<QXDatabase> db;
  std::shared_ptr<SortConfig> config;
};

}  // namespace quillon::testing
