#pragma once
// One prepared SQLite statement and its result columns, read by index or by
// name. Always held through shared ownership; used only while the database
// mutex is held.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace quillon {

class ConnectionPool;

class Statement {
 public:
  // A column of the current row; index -1 names a column the result lacks.
  struct Column {
    sqlite3_stmt* stmt = nullptr;
    int index = -1;
  };

  Statement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<ConnectionPool> pool = nullptr);
  virtual ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLite's step code: 100 row, 101 done, anything else an error.
  int step();

  Column column(int index) const { return Column{stmt_, index}; }
  // Index of the first result column with that name, or -1.
  int columnIndex(const std::string& name);
  Column columnNamed(const std::string& name) { return column(columnIndex(name)); }

  // Raw text; none for NULL or index -1.
  static const char* columnText(const Column& c);
  static int32_t columnInt(const Column& c);
  static int64_t columnInt64(const Column& c);
  // Owned text; NULL and index -1 give empty text.
  static std::string columnString(const Column& c);
  // The text in place, valid until the next step; NULL and -1 give empty.
  static std::string_view columnView(const Column& c);
  static bool columnIsNull(const Column& c);

  // Shorthands by name.
  std::string stringByName(const std::string& name) { return columnString(columnNamed(name)); }
  int32_t intByName(const std::string& name) { return columnInt(columnNamed(name)); }
  int64_t int64ByName(const std::string& name) { return columnInt64(columnNamed(name)); }

  sqlite3_stmt* handle() const { return stmt_; }
  sqlite3* database() const { return db_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::unique_ptr<std::unordered_map<std::string, int>> names_;
  std::shared_ptr<ConnectionPool> pool_;
};

}  // namespace quillon
