/*
 * Steps one prepared statement through its rows; the static column readers take a handle and index
 * pair, so a name resolved once can serve for later rows too. A column the result lacks reads like
 * NULL, as zero or empty, instead of failing. Destruction gives the handle back to the pool, or
 * finalizes it when there is no pool.
 */
#include "im/storage/Statement.h"

#include <sqlite3.h>

#include "im/storage/Connection.h"

namespace quillon {

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<ConnectionPool> pool)
    : db_(db), stmt_(stmt), pool_(std::move(pool)) {}

Statement::~Statement() {
  names_.reset();
  if (pool_) {
    pool_->giveBack(stmt_);
  } else if (stmt_) {
    sqlite3_finalize(stmt_);
  }
}

int Statement::step() {
  return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE;
}

int Statement::columnIndex(const std::string& name) {
  if (!stmt_)
    return -1;
  if (!names_) {
    names_ = std::make_unique<std::unordered_map<std::string, int>>();
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
      const char* col = sqlite3_column_name(stmt_, i);
      if (col)
        names_->emplace(col, i);  // the first column of a name wins
    }
  }
  auto it = names_->find(name);
  return it == names_->end() ? -1 : it->second;
}

const char* Statement::columnText(const Column& c) {
  if (!c.stmt || c.index < 0)
    return nullptr;
  return reinterpret_cast<const char*>(sqlite3_column_text(c.stmt, c.index));
}

int32_t Statement::columnInt(const Column& c) {
  if (!c.stmt || c.index < 0)
    return 0;
  return sqlite3_column_int(c.stmt, c.index);
}

int64_t Statement::columnInt64(const Column& c) {
  if (!c.stmt || c.index < 0)
    return 0;
  return sqlite3_column_int64(c.stmt, c.index);
}

std::string Statement::columnString(const Column& c) {
  return std::string(columnView(c));
}

std::string_view Statement::columnView(const Column& c) {
  const char* text = columnText(c);
  if (!text)
    return std::string_view();
  // The length is asked for after the text, since fetching text may convert the value: an integer
  // 42 becomes "42", 2 bytes. Using it keeps text with embedded NUL bytes whole.
  return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(c.stmt, c.index)));
}

bool Statement::columnIsNull(const Column& c) {
  if (!c.stmt || c.index < 0)
    return true;
  return sqlite3_column_type(c.stmt, c.index) == SQLITE_NULL;
}

}  // namespace quillon
