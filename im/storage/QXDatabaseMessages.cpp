// Message rows: store, rewrite, delete, read flags, id changes, loads, and
// the row-to-message step with its cache of live objects.

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "im/runtime/QXLog.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXUtils.h"
#include "im/storage/Connection.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXDatabaseNames.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "im/storage/QXMessagePrivate.h"
#include "im/storage/Statement.h"

namespace quillon {

using Lock = std::lock_guard<std::recursive_mutex>;
using namespace dbnames;

// A JSON writer and its buffer kept by the database (used under its lock),
// so storing a message does not allocate them again. A buffer grown past
// kKeep by a large message is given back afterwards.
struct QXMessageJsonScratch {
  static constexpr size_t kKeep = 64 * 1024;
  rapidjson::StringBuffer buffer;
  QXJsonWriter writer{buffer};
  void release() {
    if (buffer.GetSize() > kKeep) {
      buffer.Clear();
      buffer.ShrinkToFit();
    }
  }
};

namespace {

using DownloadStatus = QXMessageBody::DownloadStatus;

// A download status as its row says it, read against what is true now:
// "downloading" is stale (a download under way holds its message, so a
// message made from its row has none), and a received file that is not at
// its path is to be fetched. Both become "pending", which the chat fetches
// when it shows the message.
DownloadStatus settledStatus(DownloadStatus status, const std::string& path, bool received) {
  if (status == QXMessageBody::DOWNLOADING) return QXMessageBody::PENDING;
  if (status == QXMessageBody::SUCCEEDED && received && !path.empty() && !fileExists(path))
    return QXMessageBody::PENDING;
  return status;
}

void settleDownloads(const QXMessage& message) {
  const bool received = message.msgDirection() == QXMessage::RECEIVE;
  const auto settleThumbnail = [received](auto& body) {
    const auto status = body.thumbnailDownloadStatus();
    if (const auto now = settledStatus(status, body.thumbnailLocalPath(), received); now != status)
      body.setThumbnailDownloadStatus(now);
  };
  for (const auto& body : message.bodies()) {
    const auto type = body->type();
    if (type != QXMessageBody::IMAGE && type != QXMessageBody::VIDEO &&
        type != QXMessageBody::VOICE && type != QXMessageBody::FILE)
      continue;
    auto& file = static_cast<QXFileMessageBody&>(*body);
    const auto status = file.downloadStatus();
    if (const auto now = settledStatus(status, file.localPath(), received); now != status)
      file.setDownloadStatus(now);
    if (type == QXMessageBody::IMAGE)
      settleThumbnail(static_cast<QXImageMessageBody&>(file));
    else if (type == QXMessageBody::VIDEO)
      settleThumbnail(static_cast<QXVideoMessageBody&>(file));
  }
}

const std::string& insertSql() {
  // Made once and never destroyed: the IM client's worker threads may still use
  // it while the process's statics are destroyed at its end.
  static const std::string& sql = *new std::string(compose(
      "INSERT OR IGNORE INTO %s (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s) VALUES (?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
      {kMessage, kMsgId, kMsgTime, kMsgDirection, kConversationCol, kMsgBody, kIsRead, kIsAcked,
       kIsDelivered, kIsListened, kStatus, kMsgType, kBodyType, kServerTime}));
  return sql;
}

// A message update writes every plain column and, of the columns the
// message table's indexes hold, only those whose stored value changes: an
// indexed column named in SET has its index entries rewritten even when the
// value stays, and a status change would otherwise rewrite four indexes.
constexpr const char* kPlainColumns[] = {kIsListened, kMsgBody, kIsAcked, kIsDelivered,
                                         kStatus,     kMsgType, kBodyType};
constexpr const char* kIndexedColumns[] = {kMsgTime, kConversationCol, kIsRead, kServerTime};
constexpr unsigned kMsgTimeBit = 1, kConversationBit = 2, kIsReadBit = 4, kServerTimeBit = 8,
                   kAllIndexedBits = 15;

// The update of the plain columns and of the indexed ones in `indexed` (bit
// i for kIndexedColumns[i]), and first of the id itself when `rename`;
// values in that order, the row's id last.
const std::string& updateSql(unsigned indexed, bool rename) {
  static const auto& sqls = *new auto([] {
    std::array<std::string, 32> out;
    for (unsigned variant = 0; variant < out.size(); ++variant) {
      std::string& sql = out[variant];
      sql = "UPDATE ";
      sql += kMessage;
      sql += " SET ";
      if (variant & 16) {
        sql += kMsgId;
        sql += "=?, ";
      }
      const char* separator = "";
      for (const char* column : kPlainColumns) {
        sql += separator;
        sql += column;
        sql += "=?";
        separator = ", ";
      }
      for (unsigned i = 0; i < 4; ++i) {
        if (variant & (1u << i)) {
          sql += ", ";
          sql += kIndexedColumns[i];
          sql += "=?";
        }
      }
      sql += " WHERE ";
      sql += kMsgId;
      sql += "=?";
    }
    return out;
  }());
  return sqls[(indexed & kAllIndexedBits) | (rename ? 16 : 0)];
}

// Whether a sent message's outcome renames its row: it was stored under an
// id and answered with another.
bool renamesRow(const std::string& sentId, const std::string& msgId) {
  return !sentId.empty() && sentId != msgId;
}

const std::string& selectByIdSql() {
  static const std::string& sql =
      *new std::string(compose("SELECT * FROM %s WHERE %s=?", {kMessage, kMsgId}));
  return sql;
}


// Binds one message's row to the prepared insert, steps it once and resets
// it; true when the step finished. `msgId` receives the message's id. The
// texts are bound without a copy: they outlive the step, and the reset
// happens before they go.
bool insertRow(Statement& stmt, const QXMessage& m, std::string& msgId, QXMessageJsonScratch& js) {
  sqlite3_stmt* st = stmt.handle();
  std::string conversationId;
  int rc = SQLITE_OK;
  int failedAt = -1;
  QXAttributeValue::Type failedType = QXAttributeValue::STRING;
  auto check = [&](int result, int position, QXAttributeValue::Type type) {
    if (result != SQLITE_OK && failedAt < 0) {
      failedAt = position;
      failedType = type;
    }
  };
  {
    std::lock_guard<std::recursive_mutex> ml(m.mutex());
    msgId = m.msgId();
    conversationId = m.conversationId();
    js.buffer.Clear();
    js.writer.Reset(js.buffer);
    QXMessagePrivate::writeJson(m, true, js.writer);
    int32_t status = m.status();
    if (status == QXMessage::DELIVERING)
      status = QXMessage::NEW;
    using T = QXAttributeValue;
    check(sqlite3_bind_text64(st, 1, msgId.data(), msgId.size(), SQLITE_STATIC, SQLITE_UTF8), 0,
          T::STRING);
    check(sqlite3_bind_int64(st, 2, m.localTime()), 1, T::INT64);
    check(sqlite3_bind_int(st, 3, static_cast<int32_t>(m.msgDirection())), 2, T::INT32);
    check(sqlite3_bind_text64(st, 4, conversationId.data(), conversationId.size(), SQLITE_STATIC,
                              SQLITE_UTF8),
          3, T::STRING);
    check(sqlite3_bind_text64(st, 5, js.buffer.GetString(), js.buffer.GetSize(), SQLITE_STATIC,
                              SQLITE_UTF8),
          4, T::STRING);
    check(sqlite3_bind_int(st, 6, m.isRead() ? 1 : 0), 5, T::BOOL);
    check(sqlite3_bind_int(st, 7, m.isReadAcked() ? 1 : 0), 6, T::BOOL);
    check(sqlite3_bind_int(st, 8, m.isDeliverAcked() ? 1 : 0), 7, T::BOOL);
    check(sqlite3_bind_int(st, 9, m.isListened() ? 1 : 0), 8, T::INT32);
    check(sqlite3_bind_int(st, 10, status), 9, T::INT32);
    check(sqlite3_bind_int(st, 11, static_cast<int32_t>(m.chatType())), 10, T::INT32);
    check(sqlite3_bind_int(st, 12, QXMessagePrivate::firstBodyType(m)), 11, T::INT32);
    check(sqlite3_bind_int64(st, 13, m.timestamp()), 12, T::INT64);
  }
  if (failedAt >= 0) {
    QXLog::getInstance().getLogStream() << "Failed to bind type: " << failedType
                                        << " to position " << failedAt << ", "
                                        << sqlite3_errmsg(stmt.database());
  } else {
    rc = sqlite3_step(st);
  }
  sqlite3_reset(st);
  js.release();
  return failedAt < 0 && rc == SQLITE_DONE;
}

QXMessageJsonScratch& scratchOf(std::shared_ptr<QXMessageJsonScratch>& slot) {
  if (!slot)
    slot = std::make_shared<QXMessageJsonScratch>();
  return *slot;
}

}  // namespace

bool QXDatabase::insertMessage(const std::shared_ptr<QXMessage>& message, bool* inserted) {
  if (inserted)
    *inserted = false;
  Lock lk(mutex_);
  if (!connection_ || !message)
    return false;
  auto stmt = connection_->executeQuery(insertSql());
  if (!stmt)
    return false;
  std::string msgId;
  if (!insertRow(*stmt, *message, msgId, scratchOf(jsonScratch_)))
    return false;
  // "OR IGNORE" finishes also for an id already stored; only a new row puts
  // this object in the cache.
  if (connection_->changes() > 0) {
    messageCache_.add(msgId, message);
    if (inserted)
      *inserted = true;
  }
  return true;
}

bool QXDatabase::insertMessages(const MessageList& messages,
                                size_t* insertedCount,
                                std::vector<bool>* newRows) {
  if (insertedCount)
    *insertedCount = 0;
  if (newRows)
    newRows->assign(messages.size(), false);
  Lock lk(mutex_);
  if (!connection_)
    return false;
  if (messages.empty())
    return true;
  DbBatch batch(*connection_);
  // One prepared statement for the whole batch, reset between rows.
  auto stmt = connection_->executeQuery(insertSql());
  if (!stmt)
    return false;
  messageCache_.reserveMore(messages.size());
  // Which messages made new rows (and entered the cache), so that a batch
  // that rolls back takes its objects out of the cache again.
  std::vector<bool> isNew(messages.size(), false);
  size_t count = 0;
  bool ok = true;
  std::string msgId;
  for (size_t i = 0; i < messages.size() && ok; ++i) {
    const auto& m = messages[i];
    ok = m && insertRow(*stmt, *m, msgId, scratchOf(jsonScratch_));
    if (ok && connection_->changes() > 0) {
      messageCache_.add(msgId, m);
      isNew[i] = true;
      ++count;
    }
  }
  stmt.reset();
  if (ok && batch.commit()) {
    if (insertedCount)
      *insertedCount = count;
    if (newRows)
      newRows->swap(isNew);
    return true;
  }
  // The batch rolled back: none of its rows stays, nor their cache entries.
  for (size_t i = 0; i < messages.size(); ++i) {
    if (isNew[i])
      messageCache_.removeIfSame(messages[i]->msgId(), messages[i]);
  }
  return false;
}

bool QXDatabase::writeMessageRow(const std::string& rowId,
                                 const std::string& msgId,
                                 QXMessage& message,
                                 int* changed) {
  std::vector<QXAttributeValue> values;
  values.reserve(13);
  const bool rename = rowId != msgId;
  if (rename)
    values.emplace_back(msgId);
  std::string conversation;
  int64_t localTime = 0, serverTime = 0;
  bool isRead = false;
  {
    std::lock_guard<std::recursive_mutex> ml(message.mutex());
    // In the order of kPlainColumns.
    values.emplace_back(static_cast<int32_t>(message.isListened() ? 1 : 0));
    values.emplace_back(QXMessagePrivate::bodiesToJson(message, true));
    values.emplace_back(message.isReadAcked());
    values.emplace_back(message.isDeliverAcked());
    values.emplace_back(static_cast<int32_t>(message.status()));
    values.emplace_back(static_cast<int32_t>(message.chatType()));
    values.emplace_back(QXMessagePrivate::firstBodyType(message));
    conversation = message.conversationId();
    localTime = message.localTime();
    serverTime = message.timestamp();
    isRead = message.isRead();
  }
  const unsigned indexed = changedIndexedColumns(rowId, localTime, conversation, isRead, serverTime);
  if (indexed & kMsgTimeBit)
    values.emplace_back(localTime);
  if (indexed & kConversationBit)
    values.emplace_back(conversation);
  if (indexed & kIsReadBit)
    values.emplace_back(isRead);
  if (indexed & kServerTimeBit)
    values.emplace_back(serverTime);
  values.emplace_back(rowId);
  if (connection_->executeUpdate(updateSql(indexed, rename), values) != kDone)
    return false;
  if (changed)
    *changed = connection_->changes();
  return true;
}

bool QXDatabase::updateMessage(const std::shared_ptr<QXMessage>& message) {
  Lock lk(mutex_);
  if (!connection_ || !message)
    return false;
  const std::string msgId = message->msgId();
  // Read and rewritten in one transaction, so the row compared is the row
  // written.
  DbBatch batch(*connection_);
  return writeMessageRow(msgId, msgId, *message, nullptr) && batch.commit();
}

bool QXDatabase::storeSentOutcome(const std::string& sentId,
                                  const std::string& msgId,
                                  QXMessage& message) {
  const bool renamed = renamesRow(sentId, msgId);
  // Renamed and rewritten in one statement: a failure changes nothing.
  int changed = 0;
  if (!writeMessageRow(renamed ? sentId : msgId, msgId, message, &changed))
    return false;
  // No row under the id sent with (renamed already): the row under the
  // message's own id takes the columns.
  if (renamed && changed == 0 && !writeMessageRow(msgId, msgId, message, nullptr))
    return false;
  if (renamed)
    messageCache_.rename(sentId, msgId);
  return true;
}

bool QXDatabase::updateSentMessage(const std::string& sentId,
                                   const std::shared_ptr<QXMessage>& message) {
  Lock lk(mutex_);
  if (!connection_ || !message)
    return false;
  const std::string msgId = message->msgId();
  DbBatch batch(*connection_);
  if (!storeSentOutcome(sentId, msgId, *message))
    return false;
  if (batch.commit())
    return true;
  // Rolled back: the cache finds the message under the id its row kept.
  if (renamesRow(sentId, msgId))
    messageCache_.rename(msgId, sentId);
  return false;
}

bool QXDatabase::updateSentMessages(const std::vector<SentOutcome>& outcomes) {
  Lock lk(mutex_);
  if (!connection_)
    return false;
  DbBatch batch(*connection_);
  std::vector<std::pair<const std::string*, std::string>> renamed;
  for (const auto& [sentId, message] : outcomes) {
    if (!message)
      continue;
    const std::string msgId = message->msgId();
    if (storeSentOutcome(sentId, msgId, *message) && renamesRow(sentId, msgId))
      renamed.emplace_back(&sentId, msgId);
  }
  if (batch.commit())
    return true;
  for (const auto& [sentId, msgId] : renamed)
    messageCache_.rename(msgId, *sentId);
  return false;
}

unsigned QXDatabase::changedIndexedColumns(const std::string& msgId,
                                           int64_t localTime,
                                           const std::string& conversation,
                                           bool isRead,
                                           int64_t serverTime) {
  static const std::string& sql = *new std::string(
      compose("SELECT %s, %s, %s, %s FROM %s WHERE %s=?",
              {kMsgTime, kConversationCol, kIsRead, kServerTime, kMessage, kMsgId}));
  auto stmt = connection_->executeQuery(sql, {QXAttributeValue(msgId)});
  if (!stmt || stmt->step() != kRow)
    return kAllIndexedBits;  // nothing to compare with: the update says what it finds
  sqlite3_stmt* st = stmt->handle();
  auto sameInteger = [st](int column, int64_t value) {
    return sqlite3_column_type(st, column) == SQLITE_INTEGER &&
           sqlite3_column_int64(st, column) == value;
  };
  unsigned changed = 0;
  if (!sameInteger(0, localTime))
    changed |= kMsgTimeBit;
  if (sqlite3_column_type(st, 1) != SQLITE_TEXT ||
      Statement::columnView(stmt->column(1)) != conversation)
    changed |= kConversationBit;
  if (!sameInteger(2, isRead ? 1 : 0))
    changed |= kIsReadBit;
  if (!sameInteger(3, serverTime))
    changed |= kServerTimeBit;
  return changed;
}

bool QXDatabase::removeMessage(const std::string& msgId, bool* removed) {
  if (removed)
    *removed = false;
  Lock lk(mutex_);
  if (!connection_ || msgId.empty())
    return false;
  static const std::string& sql =
      *new std::string(compose("DELETE FROM %s WHERE %s = ?", {kMessage, kMsgId}));
  if (connection_->executeUpdate(sql, {QXAttributeValue(msgId)}) != kDone)
    return false;
  if (removed)
    *removed = connection_->changes() > 0;
  if (auto live = messageCache_.take(msgId)) {
    QXLog::getInstance().getLogStream() << "remove message: " << msgId;
    live->setCallback(sinkCallback_);
  }
  return true;
}

bool QXDatabase::removeConversationMessages(const std::string& conversationId) {
  Lock lk(mutex_);
  if (!connection_ || conversationId.empty())
    return false;
  static const std::string& sql =
      *new std::string(compose("DELETE FROM %s WHERE %s = ?", {kMessage, kConversationCol}));
  if (connection_->executeUpdate(sql, {QXAttributeValue(conversationId)}) != kDone)
    return false;
  const std::string folder = conversationFolder(conversationId);
  if (!folder.empty())
    removePath(folder);
  messageCache_.removeConversation(conversationId, sinkCallback_);
  return true;
}

bool QXDatabase::markMessageAsRead(const std::string& msgId, bool isRead) {
  Lock lk(mutex_);
  if (!connection_ || msgId.empty())
    return false;
  static const std::string& sql =
      *new std::string(compose("UPDATE %s SET %s=? WHERE %s=?", {kMessage, kIsRead, kMsgId}));
  return connection_->executeUpdate(sql, {QXAttributeValue(isRead), QXAttributeValue(msgId)}) ==
         kDone;
}

bool QXDatabase::markAllMessagesAsRead(const std::string& conversationId, bool isRead) {
  Lock lk(mutex_);
  if (!connection_ || conversationId.empty())
    return false;
  // Rows that already hold the flag are left alone: they are found in the
  // conversation's read-flag index without reading or rewriting them.
  static const std::string& sql =
      *new std::string(compose("UPDATE %s SET %s=? WHERE %s=? AND %s IS NOT ?",
                               {kMessage, kIsRead, kConversationCol, kIsRead}));
  if (connection_->executeUpdate(sql, {QXAttributeValue(isRead), QXAttributeValue(conversationId),
                                       QXAttributeValue(isRead)}) != kDone) {
    return false;
  }
  messageCache_.markConversationRead(conversationId, isRead);
  return true;
}

bool QXDatabase::updateMessageId(const std::string& oldId, const std::string& newId) {
  Lock lk(mutex_);
  if (!connection_ || oldId.empty() || newId.empty())
    return false;
  static const std::string& sql =
      *new std::string(compose("UPDATE %s SET %s=? WHERE %s=?", {kMessage, kMsgId, kMsgId}));
  if (connection_->executeUpdate(sql, {QXAttributeValue(newId), QXAttributeValue(oldId)}) !=
      kDone) {
    return false;
  }
  messageCache_.rename(oldId, newId);
  return true;
}

bool QXDatabase::failUnfinishedSends() {
  Lock lk(mutex_);
  if (!connection_)
    return false;
  static const std::string& sql =
      *new std::string(compose("UPDATE %s SET %s=? WHERE %s=? AND %s IN (?, ?)",
                               {kMessage, kStatus, kMsgDirection, kStatus}));
  using T = QXAttributeValue;
  const bool done =
      connection_->executeUpdate(sql, {T(static_cast<int32_t>(QXMessage::FAIL)),
                                       T(static_cast<int32_t>(QXMessage::SEND)),
                                       T(static_cast<int32_t>(QXMessage::NEW)),
                                       T(static_cast<int32_t>(QXMessage::DELIVERING))}) == kDone;
  // Messages read before keep what they read: drop them so reads see the rows.
  if (done) messageCache_.clear();
  return done;
}

std::shared_ptr<QXMessage> QXDatabase::loadMessage(const std::string& msgId) {
  Lock lk(mutex_);
  if (!connection_ || msgId.empty())
    return nullptr;
  if (auto live = messageCache_.find(msgId))
    return live;
  auto stmt = connection_->executeQuery(selectByIdSql(), {QXAttributeValue(msgId)});
  if (!stmt || stmt->step() != kRow)
    return nullptr;
  return messageFromStatement(*stmt);
}

bool QXDatabase::messageExists(const std::string& msgId) {
  Lock lk(mutex_);
  if (!connection_ || msgId.empty())
    return false;
  if (messageCache_.find(msgId))
    return true;
  auto stmt = connection_->executeQuery(selectByIdSql(), {QXAttributeValue(msgId)});
  return stmt && stmt->step() == kRow;
}

// Walks the statement's column names once, rather than once per row.
QXDatabase::MessageColumns::MessageColumns(Statement& stmt) {
  const std::array<std::pair<const char*, int&>, 12> slots = {{{kMsgId, msgId},
                                                               {kMsgBody, msgBody},
                                                               {kMsgTime, msgTime},
                                                               {kIsListened, isListened},
                                                               {kConversationCol, conversation},
                                                               {kIsRead, isRead},
                                                               {kIsAcked, isAcked},
                                                               {kIsDelivered, isDelivered},
                                                               {kMsgDirection, direction},
                                                               {kStatus, status},
                                                               {kMsgType, msgType},
                                                               {kServerTime, serverTime}}};
  sqlite3_stmt* st = stmt.handle();
  const int n = st ? sqlite3_column_count(st) : 0;
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(st, i);
    for (auto& [wanted, index] : slots) {
      if (index < 0 && name && std::strcmp(name, wanted) == 0) {
        index = i;
        break;
      }
    }
  }
}

QXDatabase::MessageColumns QXDatabase::messageColumns(Statement& stmt) {
  Lock lk(mutex_);
  const char* sql = stmt.handle() ? sqlite3_sql(stmt.handle()) : nullptr;
  if (!sql)
    return MessageColumns(stmt);
  const std::string_view text(sql);
  if (auto it = messageColumns_.find(text); it != messageColumns_.end())
    return it->second;
  const MessageColumns found(stmt);
  if (messageColumns_.size() < kMaxKnownTexts)
    messageColumns_.emplace(text, found);
  return found;
}

std::shared_ptr<QXMessage> QXDatabase::messageFromStatement(Statement& stmt) {
  return messageFromRow(stmt, messageColumns(stmt));
}

std::shared_ptr<QXMessage> QXDatabase::messageFromRow(Statement& stmt, const MessageColumns& c) {
  Lock lk(mutex_);
  const std::string msgId = Statement::columnString(stmt.column(c.msgId));
  return messageCache_.findOrMake(msgId, [&]() -> std::shared_ptr<QXMessage> {
    auto message = std::make_shared<QXMessage>(msgId, QXMessage::CHAT,
                                               Statement::columnInt64(stmt.column(c.msgTime)),
                                               Statement::columnInt64(stmt.column(c.serverTime)));
    // Held across the whole fill: no other thread sees the message yet, and
    // every setter below then takes the lock again without an atomic step.
    std::lock_guard<std::recursive_mutex> ml(message->mutex());
    // A row whose text does not read stays as it is; the rest of a page reads.
    std::string why;
    if (!QXMessagePrivate::readJson(Statement::columnView(stmt.column(c.msgBody)), *message,
                                    &why)) {
      QXLog::getInstance().getErrorLogStream()
          << "skipping stored message " << msgId << ": its body is not readable message JSON ("
          << why << ")";
      return nullptr;
    }
    const auto integer = [&](int index) { return Statement::columnInt(stmt.column(index)); };
    message->setIsListened(integer(c.isListened) != 0);
    message->setConversationId(Statement::columnString(stmt.column(c.conversation)));
    message->setIsRead(integer(c.isRead) != 0);
    message->setIsReadAcked(integer(c.isAcked) != 0);
    message->setIsDeliverAcked(integer(c.isDelivered) != 0);
    message->setMsgDirection(static_cast<QXMessage::Direction>(integer(c.direction)));
    message->setStatus(static_cast<QXMessage::MessageStatus>(integer(c.status)));
    message->setChatType(static_cast<QXMessage::ChatType>(integer(c.msgType)));
    settleDownloads(*message);
    return message;
  });
}

QXDatabase::MessageList QXDatabase::collectMessages(Statement& stmt, bool toFront, int32_t limit) {
  MessageList list;
  // Room for a page at once; an unlimited or very long read grows as usual.
  list.reserve(static_cast<size_t>(std::clamp<int32_t>(limit, 0, kReservedRows)));
  const MessageColumns columns = messageColumns(stmt);
  while (stmt.step() == kRow) {
    if (auto m = messageFromRow(stmt, columns))
      list.push_back(std::move(m));
  }
  if (toFront)
    std::reverse(list.begin(), list.end());
  return list;
}

void QXDatabase::removeMessageAttachments(const std::shared_ptr<QXMessage>& message) {
  if (!message)
    return;
  const std::string conversationId = message->conversationId();
  if (message->msgId().empty())
    return;
  std::vector<std::string> paths;
  for (const auto& body : message->bodies()) {
    auto* file = dynamic_cast<QXFileMessageBody*>(body.get());
    if (!file)
      continue;
    paths.push_back(file->localPath());
    if (auto* image = dynamic_cast<QXImageMessageBody*>(file)) {
      paths.push_back(image->thumbnailLocalPath());
    } else if (auto* video = dynamic_cast<QXVideoMessageBody*>(file)) {
      paths.push_back(video->thumbnailLocalPath());
    }
  }
  const std::string folder = conversationFolder(conversationId);
  if (folder.empty())
    return;
  // Only files inside the conversation's folder; no "../" climbs out.
  for (const auto& p : paths)
    if (QXPathUtil::isInsideFolder(p, folder))
      removePath(p);
}

}  // namespace quillon
