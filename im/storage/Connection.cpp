/*
 * Runs SQL text with bound values on one SQLite handle and reuses compiled statements. A query
 * takes a parked statement from the pool or compiles one, binds the values and hands the result
 * out with a share of the pool, which lets a statement come back even after the connection is
 * gone. The pool sorts what returns into parked or finalized by comparing it with the current
 * handle, so closing or reopening needs no list of the statements still out.
 */
#include "im/storage/Connection.h"

#include <sqlite3.h>

#include <utility>

#include "im/runtime/QXLog.h"
#include "im/storage/Statement.h"
#include "im/storage/WalWriteBuffer.h"

namespace quillon {

ConnectionPool::~ConnectionPool() {
  close();
}

sqlite3_stmt* ConnectionPool::take(const std::string& sql) {
  auto it = parked_.find(std::string_view(sql));
  if (it == parked_.end() || !it->second)
    return nullptr;
  // Leaves null in the entry, so a second query with the same text, made while this statement is
  // out, compiles its own instead of sharing a cursor.
  return std::exchange(it->second, nullptr);
}

void ConnectionPool::giveBack(sqlite3_stmt* stmt) {
  if (!stmt)
    return;
  const char* sql = sqlite3_sql(stmt);
  // After a close or a reopen the statement belongs to an older handle and must not be parked for
  // the new one.
  if (!db || sqlite3_db_handle(stmt) != db || !sql) {
    sqlite3_finalize(stmt);
    return;
  }
  auto it = parked_.find(std::string_view(sql));
  if (it == parked_.end()) {
    // Entries are dropped only by close(), so once 64 texts are known a 65th is compiled on each
    // use, while the known ones are still reused.
    if (parked_.size() >= kMaxParked) {
      sqlite3_finalize(stmt);
      return;
    }
    it = parked_.emplace(sql, nullptr).first;
  }
  if (it->second) {
    // The text already has a parked statement.
    sqlite3_finalize(stmt);
    return;
  }
  // The reset ends a half-read query, which would otherwise keep its read transaction open. It
  // leaves bindings in place, so they are cleared separately. Its result only repeats the last
  // step's error.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  it->second = stmt;
}

void ConnectionPool::close() {
  for (auto& [sql, stmt] : parked_)
    if (stmt)
      sqlite3_finalize(stmt);
  parked_.clear();
  if (db) {
    // Statements still held elsewhere keep the handle alive until they are
    // finalized.
    sqlite3_close_v2(db);
    // With db null, a late giveBack() finalizes its statement and a second close() does nothing.
    db = nullptr;
  }
}

Connection::Connection() : pool_(std::make_shared<ConnectionPool>()) {}

Connection::~Connection() {
  pool_->close();
}

bool Connection::open(const std::string& path) {
  int rc = sqlite3_initialize();
  if (rc != SQLITE_OK) {
    QXLog::getInstance().getLogStream() << "Failed to initialize sqlite3 library: " << rc;
    return false;
  }
  // Reopening drops the old handle and its parked statements first. When the initialization above
  // fails, they stay as they were.
  pool_->close();
  sqlite3* db = nullptr;
  // The handle and its statements are only ever used under the owner's
  // mutex (the statement pool relies on it too), so SQLite's own locking of
  // every call (each step and each column read) is left out.
  rc = sqlite3_open_v2(path.c_str(), &db,
                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                       walWriteBufferVfs());
  // A handle returned with an error stays here and is closed with the
  // connection.
  pool_->db = db;
  if (rc != SQLITE_OK) {
    QXLog::getInstance().getLogStream() << "Failed to open conn: " << rc;
    return false;
  }
  return true;
}

bool Connection::isOpen() const {
  return pool_->db != nullptr;
}

sqlite3* Connection::handle() const {
  return pool_->db;
}

int Connection::changes() const {
  return pool_->db ? sqlite3_changes(pool_->db) : 0;
}

std::shared_ptr<Statement> Connection::executeQuery(const std::string& sql,
                                                    const std::vector<QXAttributeValue>& values) {
  sqlite3* db = pool_->db;
  sqlite3_stmt* stmt = pool_->take(sql);
  if (!stmt) {
    int rc = sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    // An empty text or a lone comment compiles to SQLITE_OK with no statement, so both are tested.
    if (rc != SQLITE_OK || !stmt) {
      QXLog::getInstance().getLogStream()
          << "sqlite failed to prepare statement (" << sql << "): " << rc << ", "
          << (db ? sqlite3_errmsg(db) : "no database handle");
      if (stmt)
        sqlite3_finalize(stmt);
      return nullptr;
    }
  }
  for (size_t i = 0; i < values.size(); ++i) {
    // SQLite numbers parameters from 1: values[0] goes to position 1. Parameters beyond the list
    // stay NULL, while a value beyond the last parameter fails to bind.
    if (!values[i].bindToStatement(stmt, static_cast<int>(i) + 1)) {
      QXLog::getInstance().getLogStream() << "Failed to bind type: " << values[i].type()
                                          << " to position " << i << ", " << sqlite3_errmsg(db);
      // The pool entry, if there is one, stays null, so the next query with this text compiles
      // afresh.
      sqlite3_finalize(stmt);
      return nullptr;
    }
  }
  return std::make_shared<Statement>(db, stmt, pool_);
}

std::shared_ptr<Statement> Connection::executeQuery(const std::string& sql) {
  return executeQuery(sql, {});
}

int Connection::executeUpdate(const std::string& sql, const std::vector<QXAttributeValue>& values) {
  auto stmt = executeQuery(sql, values);
  if (!stmt)
    return SQLITE_ERROR;
  // One step runs a plain INSERT, UPDATE or DELETE to its end.
  return stmt->step();
}

int Connection::executeUpdate(const std::string& sql) {
  return executeUpdate(sql, {});
}

void Connection::runWithCallback(const std::function<void(Connection&)>& fn) {
  fn(*this);
}

}  // namespace quillon
