// The one-time migration of what the previous version of the client stored
// under Library/quillonDB: the auto-login settings (a property list) and the
// per-user SQLite file with conversations, groups, chatrooms and messages.

#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

#include "im/chatclient/QXChatClient.h"
#include "im/client/QXClient.h"
#include "im/client/QXMessage.h"
#include "im/client/QXMessageBody.h"
#include "im/client/QXMessageUtil.h"
#include "im/client/QXOptions.h"
#include "im/client/QXStringUtil.h"
#include "im/groups/data/QXChatroom.h"
#include "im/groups/data/QXGroup.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXUtils.h"
#include "im/storage/Connection.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXDatabaseNames.h"
#include "im/storage/QXMessage.h"
#include "im/storage/Statement.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using quillon::Connection;
using quillon::QXAttributeValue;
using quillon::QXDatabase;
using quillon::Statement;

constexpr const char* kLegacyFolderName = "quillonDB";
constexpr const char* kLegacyConfigFileName = "quillonConfig.plist";
// Keys of the old settings file.
constexpr const char* kLegacyAutoLoginKey = "AutoLogin";
constexpr const char* kLegacyUsernameKey = "username";
constexpr const char* kLegacyPasswordKey = "password";

// Messages are read newest first in batches: batch k is the rows from
// 200 k on, at most 200 (k + 1) of them. Consecutive batches overlap; the
// insert skips ids already stored.
constexpr int64_t kMessageBatchRows = 200;

std::string legacyFolder() {
  return ns::AppHome::library() + "/" + kLegacyFolderName;
}

quillon::QXLogStream log() {
  return quillon::QXLog::getInstance().getLogStream();
}

// Column `index` of the current row; a column the row lacks reads as NULL.
Statement::Column column(Statement& stmt, int index) {
  return stmt.column(index < sqlite3_column_count(stmt.handle()) ? index : -1);
}
std::string text(Statement& stmt, int index) {
  return Statement::columnString(column(stmt, index));
}
int32_t integer(Statement& stmt, int index) {
  return Statement::columnInt(column(stmt, index));
}
int64_t integer64(Statement& stmt, int index) {
  return Statement::columnInt64(column(stmt, index));
}
bool isNull(Statement& stmt, int index) {
  return Statement::columnIsNull(column(stmt, index));
}

// An enciphered list of names separated by ","; empty names are skipped.
std::unique_ptr<QXDatabase::NameList> decipheredNames(const std::string& cipher) {
  auto names = std::make_unique<QXDatabase::NameList>();
  const std::string plain = QXStringUtil::aes256Base64Decrypt(cipher);
  size_t start = 0;
  while (start <= plain.size()) {
    size_t comma = plain.find(',', start);
    if (comma == std::string::npos)
      comma = plain.size();
    if (comma > start)
      names->push_back(plain.substr(start, comma - start));
    start = comma + 1;
  }
  return names;
}

// The old file, open read-write, with the operations of the migration.
class LegacyStore {
 public:
  bool open(const std::string& path) { return connection_.open(path); }

  bool hasTable(const std::string& table) {
    auto stmt = connection_.executeQuery(
        "select count(*) from sqlite_master where type = 'table' and name = ?",
        {QXAttributeValue(table)});
    return stmt && stmt->step() == quillon::dbnames::kRow &&
           Statement::columnInt(stmt->column(0)) > 0;
  }

  // Calls `row` for every row of the statement: false when it cannot be
  // prepared or a step fails (the table cannot be read whole).
  template <class Row>
  bool forEachRow(const std::string& sql, const std::vector<QXAttributeValue>& values, Row row) {
    auto stmt = connection_.executeQuery(sql, values);
    if (!stmt)
      return false;
    int rc;
    while ((rc = stmt->step()) == quillon::dbnames::kRow)
      row(*stmt);
    return rc == quillon::dbnames::kDone;
  }

  // One whole table: the rows are read, `insert` stores what they gave, and
  // the table is dropped once that worked. A missing table is copied (there
  // is nothing to copy); one that cannot be read whole is kept.
  template <class Row, class Insert>
  bool copyTable(const char* table, Row row, Insert insert) {
    if (!hasTable(table))
      return true;
    if (!forEachRow(std::string("select * from '") + table + "'", {}, row)) {
      log() << "migration: table " << table << " could not be read";
      return false;
    }
    if (!insert()) {
      log() << "migration: rows of table " << table << " could not be stored";
      return false;
    }
    return drop(table);
  }

  bool drop(const char* table) {
    return connection_.executeUpdate(std::string("drop table '") + table + "'") ==
           quillon::dbnames::kDone;
  }

  // Deletes the messages with these ids, all or none.
  bool deleteMessages(const std::set<std::string>& ids) {
    quillon::DbBatch batch(connection_);
    for (const auto& id : ids) {
      if (connection_.executeUpdate("delete from 'MessageV1' where messageId = ?",
                                    {QXAttributeValue(id)}) != quillon::dbnames::kDone)
        return false;
    }
    return batch.commit();
  }

  Connection& connection() { return connection_; }

 private:
  Connection connection_;
};

bool copyConversations(LegacyStore& old, QXDatabase& db) {
  QXDatabase::ConversationList list;
  return old.copyTable(
      "Conversation",
      [&](Statement& row) {
        const std::string id = text(row, 0);
        if (!id.empty())
          list.push_back(QXDatabase::createConversation(id, integer(row, 1), text(row, 3)));
      },
      [&] { return db.insertConversations(list); });
}

bool copyGroups(LegacyStore& old, QXDatabase& db) {
  quillon::QXVector<std::shared_ptr<quillon::QXGroup>> list;
  return old.copyTable(
      "Group",
      [&](Statement& row) {
        const std::string id = text(row, 0);
        if (id.empty())
          return;
        list.push_back(QXDatabase::createGroup(
            id, text(row, 1), text(row, 2), integer(row, 3), integer(row, 4),
            QXStringUtil::aes256Base64Decrypt(text(row, 5)), decipheredNames(text(row, 7)),
            decipheredNames(text(row, 8)), false));
      },
      [&] { return db.insertGroups(list); });
}

bool copyChatrooms(LegacyStore& old, QXDatabase& db) {
  quillon::QXVector<std::shared_ptr<quillon::QXChatroom>> list;
  return old.copyTable(
      "Chatroom",
      [&](Statement& row) {
        const std::string id = text(row, 0);
        if (id.empty())
          return;
        list.push_back(QXDatabase::createChatroom(id, text(row, 1), text(row, 2),
                                                  QXStringUtil::aes256Base64Decrypt(text(row, 5))));
      },
      [&] { return db.insertChatrooms(list); });
}

// The first body of an old message's JSON array of body dictionaries; none
// when the text is empty, does not parse or names no body.
std::shared_ptr<QXMessageBody> firstBody(const std::string& bodies) {
  if (bodies.empty())
    return nullptr;
  auto parsed = ns::JSON::parse(bodies);
  if (!parsed || !parsed->isArray() || parsed->count() == 0)
    return nullptr;
  return QXMessageUtil::bodyWithDictionary(parsed->at(0));
}

// The message of one old row; none for a row without id.
std::shared_ptr<quillon::QXMessage> messageFromRow(Statement& row, const std::string& user) {
  const std::string id = text(row, 0);
  if (id.empty())
    return nullptr;
  const int32_t chatType = integer(row, 4);
  std::string sender = text(row, 2);
  if (chatType != 0 && !isNull(row, 5))
    sender = text(row, 5);
  std::shared_ptr<quillon::QXMessageBody> body;
  if (auto first = firstBody(text(row, 9)))
    body = first->getCoreBody();
  auto message = quillon::QXMessage::createSendMessage(
      sender, text(row, 3), body, static_cast<quillon::QXMessage::ChatType>(chatType));
  message->setMsgId(id);
  message->setConversationId(text(row, 1));
  const int64_t time = integer64(row, 11);
  message->setLocalTime(time);
  message->setTimestamp(time);
  message->setStatus(static_cast<quillon::QXMessage::MessageStatus>(integer(row, 8)));
  message->setIsRead(integer(row, 12) != 0);
  message->setIsReadAcked(integer(row, 13) != 0);
  message->setIsDeliverAcked(integer(row, 14) != 0);
  // An extension that is no object is left out.
  const std::string ext = text(row, 10);
  if (!ext.empty()) {
    auto parsed = ns::JSON::parse(ext, {.allowFragments = true});
    if (parsed && parsed->isDictionary())
      QXMessage::setExtOfCoreMessage(*message, *parsed);
  }
  // The core keeps user names in lower case; so did the old store.
  message->setMsgDirection(quillon::toLowerString(sender) == user ? quillon::QXMessage::SEND
                                                                  : quillon::QXMessage::RECEIVE);
  return message;
}

// The messages, newest first, in overlapping batches until one reads no
// row. After a failed batch the messages already copied leave the old table,
// so a later run goes on with the rest.
bool copyMessages(LegacyStore& old, QXDatabase& db, const std::string& user) {
  static constexpr const char* kTable = "MessageV1";
  if (!old.hasTable(kTable))
    return true;
  std::set<std::string> copied;
  bool ok = true;
  for (int64_t k = 0;; ++k) {
    QXDatabase::MessageList batch;
    size_t rows = 0;
    ok = old.forEachRow(
        "select * from 'MessageV1' order by mtimestamp desc limit ?, ?",
        {QXAttributeValue(kMessageBatchRows * k), QXAttributeValue(kMessageBatchRows * (k + 1))},
        [&](Statement& row) {
          ++rows;
          if (auto m = messageFromRow(row, user))
            batch.push_back(std::move(m));
        });
    if (!ok) {
      log() << "migration: messages could not be read";
      break;
    }
    if (rows == 0)
      break;
    if (!db.insertMessages(batch)) {
      log() << "migration: messages could not be stored";
      ok = false;
      break;
    }
    for (const auto& m : batch)
      copied.insert(m->msgId());
  }
  if (ok)
    return old.drop(kTable);
  if (!copied.empty() && !old.deleteMessages(copied))
    log() << "migration: copied messages could not be removed from the old store";
  return false;
}

}  // namespace

void QXOptions::configMigrationTo3() {
  const std::string path = legacyFolder() + "/" + kLegacyConfigFileName;
  if (!ns::FileManager::exists(path))
    return;
  auto plist = ns::PropertyList::readFile(path);
  if (!plist || !plist->isDictionary()) {
    // Kept as it is: nothing is lost, and nothing was taken from it.
    log() << "migration: the old settings file could not be read";
    return;
  }
  const ns::Value& settings = *plist;
  const ns::Value& autoLogin = settings[kLegacyAutoLoginKey];
  if (autoLogin.isNumber()) {
    auto defaults = ns::UserDefaults::standard();
    defaults->setBool(autoLogin.boolValue(), kQXAutoLoginKey);
    defaults->synchronize();
    const std::string username = settings[kLegacyUsernameKey].stringValue();
    const std::string password = settings[kLegacyPasswordKey].stringValue();
    // The password goes to the keychain, like every stored password.
    if (autoLogin.boolValue() && !username.empty() && !password.empty())
      storeLogin(username, QXStringUtil::aes256Base64Decrypt(password));
  }
  ns::FileManager::remove(path);
}

bool QXClient::dataMigrationTo3() {
  auto core = this->core();
  if (!core || !core->isLoggedIn())
    return false;
  auto db = core->getDatabase();
  // The core's login name: checked, trimmed and in lower case.
  const std::string user = db ? db->openUser() : std::string();
  if (user.empty() || !db->isOpen())
    return true;
  const std::string folder = legacyFolder();
  const auto path = ns::confinedPath(folder, user + ".db");
  if (!path || !ns::FileManager::exists(*path))
    return true;
  bool complete = false;
  {
    LegacyStore old;
    if (!old.open(*path))
      return true;
    const bool conversations = copyConversations(old, *db);
    const bool groups = copyGroups(old, *db);
    const bool chatrooms = copyChatrooms(old, *db);
    const bool messages = copyMessages(old, *db, user);
    complete = conversations && groups && chatrooms && messages;
  }
  if (complete) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
      ns::FileManager::remove(*path + suffix);
  }
  return true;
}
