#pragma once
// One open SQLite database handle. Prepares statements from SQL text and a
// list of typed values bound to positions 1, 2, ... Failures are logged and
// reported by the result; nothing is thrown. Used only while the database
// mutex is held.
//
// Prepared statements are kept for reuse, keyed by their SQL text: a
// statement handed back by its last holder is reset and parked, and the next
// call with the same text takes it instead of compiling the text again.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "im/storage/QXAttributeValue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillon {

class Statement;

// The handle and its parked statements, shared by the connection and every
// statement prepared on it so that a statement let go after the connection
// closed is still finalized properly.
class ConnectionPool {
 public:
  static constexpr size_t kMaxParked = 64;

  ~ConnectionPool();
  // A parked statement for the text, or none.
  sqlite3_stmt* take(const std::string& sql);
  // Resets the statement and parks it under its text; finalizes it when the
  // handle is closed, the text already has a parked statement, or
  // kMaxParked texts are known already.
  void giveBack(sqlite3_stmt* stmt);
  // Finalizes the parked statements and closes the handle.
  void close();

  sqlite3* db = nullptr;

 private:
  // Looked up by the statement's own text without copying it.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // A text keeps its entry while its statement is out (null then), so
  // taking and parking again cost no allocation.
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> parked_;
};

class Connection {
 public:
  Connection();
  virtual ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens read-write, creating the file when missing.
  bool open(const std::string& path);

  std::shared_ptr<Statement> executeQuery(const std::string& sql,
                                          const std::vector<QXAttributeValue>& values);
  std::shared_ptr<Statement> executeQuery(const std::string& sql);
  // The code of one step (101 done, 100 row), or 1 when the text does not
  // compile or a value does not bind.
  int executeUpdate(const std::string& sql, const std::vector<QXAttributeValue>& values);
  int executeUpdate(const std::string& sql);

  // Calls `fn` with this connection; an empty callable throws
  // std::bad_function_call (a programming error).
  void runWithCallback(const std::function<void(Connection&)>& fn);

  // Rows changed by the last finished INSERT, UPDATE or DELETE.
  int changes() const;
  bool isOpen() const;
  sqlite3* handle() const;

 private:
  std::shared_ptr<ConnectionPool> pool_;
};

}  // namespace quillon
