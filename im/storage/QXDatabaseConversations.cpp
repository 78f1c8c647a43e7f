// Conversation rows and the per-conversation aggregates of the message
// table: newest message, message count and unread count.

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "im/runtime/QXUtils.h"
#include "im/storage/Connection.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXConversationPrivate.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXDatabaseNames.h"
#include "im/storage/QXMessage.h"
#include "im/storage/Statement.h"

namespace quillon {

using Lock = std::lock_guard<std::recursive_mutex>;
using namespace dbnames;

namespace {

// Unread = messages + stored offset - read messages, within 0..messages.
int32_t unreadFrom(int64_t total, int64_t offset, int64_t read) {
  int64_t unread = total + offset - read;
  unread = std::clamp<int64_t>(unread, 0, total);
  return static_cast<int32_t>(unread);
}

}  // namespace

namespace {

// A conversation's row values, read under its own lock before the database
// lock is taken: the conversation's loading takes the two the other way round.
std::vector<QXAttributeValue> conversationRow(const QXConversation& c) {
  return {QXAttributeValue(c.conversationId()), QXAttributeValue(c.conversationType()),
          QXAttributeValue(c.extField())};
}

// A conversation's message count and read count.
const std::string& countsSql() {
  static const std::string& sql = *new std::string(
      compose("SELECT COUNT(*) AS totalCount, SUM(%s) AS readCount FROM %s WHERE %s=? GROUP BY %s",
              {kIsRead, kMessage, kConversationCol, kConversationCol}));
  return sql;
}

// The values of one conversation row.
struct StoredRow {
  std::string id;
  int32_t type;
  std::string ext;
  int32_t unreadCount;

  std::shared_ptr<QXConversation> make() const {
    auto c = std::make_shared<QXConversation>(id, type, "");
    c->getPrivate().ext = ext;
    c->getPrivate().extraUnread = unreadCount;
    return c;
  }
};

const std::string& insertConversationSql() {
  // Made once and never destroyed: the IM client's worker threads may still use
  // it while the process's statics are destroyed at its end.
  static const std::string& sql =
      *new std::string(compose("INSERT OR IGNORE INTO %s (%s, %s, %s) VALUES (?, ?, ?);",
                               {kConversation, kId, kType, kExt}));
  return sql;
}

}  // namespace

bool QXDatabase::insertConversation(const std::shared_ptr<QXConversation>& conversation) {
  if (!conversation)
    return false;
  const auto row = conversationRow(*conversation);
  Lock lk(mutex_);
  if (!connection_)
    return false;
  return connection_->executeUpdate(insertConversationSql(), row) == kDone;
}

bool QXDatabase::insertConversations(const ConversationList& conversations) {
  std::vector<std::vector<QXAttributeValue>> rows;
  rows.reserve(conversations.size());
  for (const auto& c : conversations) {
    if (!c)
      return false;
    rows.push_back(conversationRow(*c));
  }
  Lock lk(mutex_);
  if (!connection_)
    return false;
  if (rows.empty())
    return true;
  DbBatch batch(*connection_);
  for (const auto& row : rows) {
    if (connection_->executeUpdate(insertConversationSql(), row) != kDone)
      return false;
  }
  return batch.commit();
}

bool QXDatabase::removeConversation(const std::string& conversationId, bool removeMessages) {
  Lock lk(mutex_);
  if (!connection_ || conversationId.empty())
    return false;
  static const std::string& sql =
      *new std::string(compose("DELETE FROM %s WHERE %s = ? COLLATE NOCASE", {kConversation, kId}));
  if (connection_->executeUpdate(sql, {QXAttributeValue(conversationId)}) != kDone)
    return false;
  if (removeMessages)
    removeConversationMessages(conversationId);
  return true;
}

bool QXDatabase::updateConversationExt(const std::string& conversationId, const std::string& ext) {
  Lock lk(mutex_);
  if (!connection_ || conversationId.empty())
    return false;
  static const std::string& sql = *new std::string(
      compose("UPDATE %s SET %s=? WHERE %s=? COLLATE NOCASE", {kConversation, kExt, kId}));
  return connection_->executeUpdate(
             sql, {QXAttributeValue(ext), QXAttributeValue(conversationId)}) == kDone;
}

bool QXDatabase::updateConversationUnreadCount(const std::string& conversationId,
                                               int32_t unreadCount) {
  Lock lk(mutex_);
  if (!connection_ || conversationId.empty())
    return false;
  static const std::string& sql = *new std::string(
      compose("UPDATE %s SET %s=? WHERE %s=? COLLATE NOCASE", {kConversation, kUnreadCount, kId}));
  return connection_->executeUpdate(
             sql, {QXAttributeValue(unreadCount), QXAttributeValue(conversationId)}) == kDone;
}

bool QXDatabase::loadConversation(QXConversation& conversation) {
  return loadConversation(conversation.getPrivate());
}

bool QXDatabase::loadConversation(QXConversationPrivate& c) {
  Lock lk(mutex_);
  if (!connection_)
    return false;
  bool found = false;
  static const std::string& rowSql =
      *new std::string(compose("SELECT * FROM %s WHERE %s=? COLLATE NOCASE", {kConversation, kId}));
  if (auto stmt = connection_->executeQuery(rowSql, {QXAttributeValue(c.conversationId)})) {
    if (stmt->step() == kRow) {
      c.extraUnread = stmt->intByName(kUnreadCount);
      c.ext = stmt->stringByName(kExt);
      found = true;
    }
  }
  // The counts come from the conversation's read-flag index alone and the
  // newest message from one step down its time index, so the cost follows
  // the conversation, not the store. No row: no messages, nothing changes.
  auto counts = connection_->executeQuery(countsSql(), {QXAttributeValue(c.conversationId)});
  if (counts && counts->step() == kRow) {
    const int64_t total = counts->int64ByName(kTotalCount);
    const int64_t read = counts->int64ByName(kReadCount);
    counts.reset();
    auto row = newestMessageRow(c.conversationId);
    auto newest = row ? messageFromStatement(*row) : nullptr;
    if (!(c.latestMessage && newest && c.latestMessage->msgId() == newest->msgId())) {
      c.latestMessage = newest;
    }
    c.messagesCount = static_cast<int32_t>(total);
    c.unreadCount = unreadFrom(total, c.extraUnread, read);
    found = true;
  }
  return found;
}

std::shared_ptr<QXConversation> QXDatabase::conversationFromStatement(Statement& stmt) {
  auto conversation =
      std::make_shared<QXConversation>(stmt.stringByName(kId), stmt.intByName(kType), "");
  conversation->getPrivate().ext = stmt.stringByName(kExt);
  return conversation;
}

QXDatabase::ConversationList QXDatabase::loadAllConversations(ConversationMap& existing) {
  Lock lk(mutex_);
  ConversationList result;
  if (!connection_)
    return result;
  // The stored rows, read once. Message groups find their row by id without
  // regard to (ASCII) case, as the rows' statements compare; for a repeated
  // id the first row counts.
  std::vector<StoredRow> rows;
  std::unordered_map<std::string, size_t> byFoldedId;
  static const std::string& allSql = *new std::string(compose("SELECT * FROM %s", {kConversation}));
  if (auto stmt = connection_->executeQuery(allSql)) {
    while (stmt->step() == kRow) {
      rows.push_back(StoredRow{stmt->stringByName(kId), stmt->intByName(kType),
                               stmt->stringByName(kExt), stmt->intByName(kUnreadCount)});
      byFoldedId.try_emplace(toLowerString(rows.back().id), rows.size() - 1);
    }
  }
  // One group per message conversation, in id order, counted from the
  // read-flag index alone; each group's newest message is one step down its
  // time index. A group without a conversation row takes its id from the
  // messages and its type from the newest message's chat type.
  std::unordered_set<std::string> listed;
  static const std::string& groupSql = *new std::string(
      compose("SELECT %s, COUNT(*) AS totalCount, SUM(%s) AS readCount FROM %s GROUP BY %s",
              {kConversationCol, kIsRead, kMessage, kConversationCol}));
  if (auto groups = connection_->executeQuery(groupSql)) {
    while (groups->step() == kRow) {
      const std::string messagesId = groups->stringByName(kConversationCol);
      const auto match = byFoldedId.find(toLowerString(messagesId));
      const StoredRow* row = match == byFoldedId.end() ? nullptr : &rows[match->second];
      const std::string id = row ? row->id : toLowerString(messagesId);
      std::shared_ptr<QXConversation> held;
      if (existing.find(id, held) && held) {
        result.push_back(held);
        listed.insert(id);
        continue;
      }
      auto newest = newestMessageRow(messagesId);
      auto c =
          row ? row->make()
              : std::make_shared<QXConversation>(id, newest ? newest->intByName(kMsgType) : 0, "");
      QXConversationPrivate& d = c->getPrivate();
      d.latestMessage = newest ? messageFromStatement(*newest) : nullptr;
      const int64_t total = groups->int64ByName(kTotalCount);
      d.messagesCount = static_cast<int32_t>(total);
      d.unreadCount = unreadFrom(total, d.extraUnread, groups->int64ByName(kReadCount));
      result.push_back(c);
      listed.insert(id);
      listed.insert(c->conversationId());
    }
  }
  // The stored conversations without messages, in id order.
  std::map<std::string, const StoredRow*> rest;
  for (const auto& row : rows)
    rest.try_emplace(row.id, &row);
  for (const auto& [id, row] : rest) {
    if (!listed.count(id))
      result.push_back(row->make());
  }
  return result;
}

}  // namespace quillon
