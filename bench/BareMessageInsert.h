#pragma once
// The floor of the message-storing benchmarks: rows of messages whose JSON
// was made beforehand, through one prepared INSERT each in one transaction,
// as bare SQLite does it best.

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "im/storage/QXMessage.h"

namespace bench {

// The same rows, their JSON made beforehand, through one prepared INSERT in
// one transaction; false when a row did not store.
inline bool bareInsertMessages(sqlite3* db,
                               const std::vector<std::shared_ptr<quillon::QXMessage>>& list,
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

}  // namespace bench
