#pragma once
// The floor of the message-storing benchmarks: rows of messages whose JSON
// was made beforehand, through one prepared INSERT each in one transaction,
// as bare SQLite does it best; and a file with the database's schema opened
// bare for it.

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXUtils.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"

namespace bench {

// A fresh folder under `parent` for one run's files.
inline std::string makeTempDir(const char* parent = "/tmp") {
  std::string tmpl = std::string(parent) + "/qxbench-XXXXXX";
  const char* made = ::mkdtemp(tmpl.data());
  return made ? made : "/tmp";
}

// A fresh folder in memory when the system has a memory folder, so commits
// cost no disk flush, for our code and the floor alike.
inline std::string makeMemoryTempDir() {
  struct stat st {};
  return ::stat("/dev/shm", &st) == 0 ? makeTempDir("/dev/shm") : makeTempDir();
}

// The floors' INSERT of one message row.
inline constexpr const char* kBareInsertSql =
    "INSERT OR IGNORE INTO message (msgid, msgtime, msgdirection, conversation, msgbody, isread, "
    "isacked, isdelivered, islistened, status, msgtype, bodytype, servertime) VALUES (?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?);";

// Binds message `m`'s row, its JSON made beforehand, to a statement of
// kBareInsertSql, steps it and resets it; false when the row did not store.
inline bool bareInsertRow(sqlite3_stmt* st, const quillon::QXMessage& m, const std::string& json) {
  const std::string id = m.msgId();
  const std::string conv = m.conversationId();
  sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 2, m.localTime());
  sqlite3_bind_int(st, 3, m.msgDirection());
  sqlite3_bind_text(st, 4, conv.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 5, json.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_int(st, 6, m.isRead());
  sqlite3_bind_int(st, 7, m.isReadAcked());
  sqlite3_bind_int(st, 8, m.isDeliverAcked());
  sqlite3_bind_int(st, 9, m.isListened());
  sqlite3_bind_int(st, 10, m.status());
  sqlite3_bind_int(st, 11, m.chatType());
  sqlite3_bind_int(st, 12, 0);
  sqlite3_bind_int64(st, 13, m.timestamp());
  const bool ok = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_reset(st);
  return ok;
}

// Rows `first`..`first + count - 1` of the list, their JSON made
// beforehand, through one prepared INSERT in one transaction; false when a
// row did not store.
inline bool bareInsertMessages(sqlite3* db,
                               const std::vector<std::shared_ptr<quillon::QXMessage>>& list,
                               const std::vector<std::string>& json,
                               size_t first,
                               size_t count) {
  bool ok = true;
  sqlite3_exec(db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, kBareInsertSql, -1, &st, nullptr);
  for (size_t i = first; i < first + count; ++i)
    ok = bareInsertRow(st, *list[i], json[i]) && ok;
  sqlite3_finalize(st);
  sqlite3_exec(db, "END TRANSACTION;", nullptr, nullptr, nullptr);
  return ok;
}

// Every row of the list.
inline bool bareInsertMessages(sqlite3* db,
                               const std::vector<std::shared_ptr<quillon::QXMessage>>& list,
                               const std::vector<std::string>& json) {
  return bareInsertMessages(db, list, json, 0, list.size());
}

// A file with the database's schema in a fresh folder, opened bare.
struct BareStore {
  explicit BareStore(std::string folder = makeTempDir())
      : dir(std::move(folder)), paths(std::make_shared<quillon::QXPathUtil>(dir)) {
    {
      quillon::QXDatabase schema(paths);
      schema.open("floor");
    }
    sqlite3_open(paths->databaseFile("floor").c_str(), &db);
  }
  ~BareStore() {
    sqlite3_close(db);
    quillon::removePath(dir);
  }
  BareStore(const BareStore&) = delete;
  BareStore& operator=(const BareStore&) = delete;
  std::string dir;
  std::shared_ptr<quillon::QXPathUtil> paths;
  sqlite3* db = nullptr;
};

}  // namespace bench
