// Conversation rows and the per-conversation aggregates of the message
// table: newest message, message count and unread count.

#include <algorithm>
#include <map>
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

const std::string& insertConversationSql() {
  static const std::string sql = compose("INSERT OR IGNORE INTO %s (%s, %s, %s) VALUES (?, ?, ?);",
                                         {kConversation, kId, kType, kExt});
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
  static const std::string sql =
      compose("DELETE FROM %s WHERE %s = ? COLLATE NOCASE", {kConversation, kId});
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
  static const std::string sql =
      compose("UPDATE %s SET %s=? WHERE %s=? COLLATE NOCASE", {kConversation, kExt, kId});
  return connection_->executeUpdate(
             sql, {QXAttributeValue(ext), QXAttributeValue(conversationId)}) == kDone;
}

bool QXDatabase::updateConversationUnreadCount(const std::string& conversationId,
                                               int32_t unreadCount) {
  Lock lk(mutex_);
  if (!connection_ || conversationId.empty())
    return false;
  static const std::string sql =
      compose("UPDATE %s SET %s=? WHERE %s=? COLLATE NOCASE", {kConversation, kUnreadCount, kId});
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
  static const std::string rowSql =
      compose("SELECT * FROM %s WHERE %s=? COLLATE NOCASE", {kConversation, kId});
  if (auto stmt = connection_->executeQuery(rowSql, {QXAttributeValue(c.conversationId)})) {
    if (stmt->step() == kRow) {
      c.extraUnread = stmt->intByName(kUnreadCount);
      c.ext = stmt->stringByName(kExt);
      found = true;
    }
  }
  const std::string aggSql = compose(
      "SELECT *, MAX(%s), COUNT(*) AS totalCount, SUM(%s) AS readCount FROM %s WHERE %s=? "
      "GROUP BY %s",
      {timeColumn(), kIsRead, kMessage, kConversationCol, kConversationCol});
  auto stmt = connection_->executeQuery(aggSql, {QXAttributeValue(c.conversationId)});
  if (stmt && stmt->step() == kRow) {
    auto newest = messageFromStatement(*stmt);
    if (!(c.latestMessage && newest && c.latestMessage->msgId() == newest->msgId())) {
      c.latestMessage = newest;
    }
    const int64_t total = stmt->int64ByName(kTotalCount);
    c.messagesCount = static_cast<int32_t>(total);
    c.unreadCount = unreadFrom(total, c.extraUnread, stmt->int64ByName(kReadCount));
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
  // A left join, so conversations whose messages have no conversation row
  // are listed too; such a row takes its id from the messages and its type
  // from the newest message's chat type.
  const std::string aggSql = compose(
      "SELECT *, MAX(%s), COUNT(*) AS totalCount, SUM(%s) AS readCount FROM %s AS a LEFT JOIN %s "
      "AS b ON a.%s=b.%s COLLATE NOCASE GROUP BY %s",
      {timeColumn(), kIsRead, kMessage, kConversation, kConversationCol, kId, kConversationCol});
  std::map<std::string, bool> listed;
  if (auto stmt = connection_->executeQuery(aggSql)) {
    while (stmt->step() == kRow) {
      const bool hasRow = !Statement::columnIsNull(stmt->columnNamed(kId));
      const std::string id =
          hasRow ? stmt->stringByName(kId) : toLowerString(stmt->stringByName(kConversationCol));
      std::shared_ptr<QXConversation> held;
      if (existing.find(id, held) && held) {
        result.push_back(held);
        listed[id] = true;
        continue;
      }
      std::shared_ptr<QXConversation> c;
      if (hasRow) {
        c = conversationFromStatement(*stmt);
      } else {
        c = std::make_shared<QXConversation>(id, stmt->intByName(kMsgType), "");
      }
      QXConversationPrivate& d = c->getPrivate();
      d.latestMessage = messageFromStatement(*stmt);
      const int64_t total = stmt->int64ByName(kTotalCount);
      d.messagesCount = static_cast<int32_t>(total);
      d.extraUnread = stmt->intByName(kUnreadCount);
      d.unreadCount = unreadFrom(total, d.extraUnread, stmt->int64ByName(kReadCount));
      result.push_back(c);
      listed[id] = true;
      listed[c->conversationId()] = true;
    }
  }
  std::map<std::string, std::shared_ptr<QXConversation>> rest;
  static const std::string allSql = compose("SELECT * FROM %s", {kConversation});
  if (auto stmt = connection_->executeQuery(allSql)) {
    while (stmt->step() == kRow) {
      const std::string id = stmt->stringByName(kId);
      if (rest.count(id))
        continue;
      auto c = conversationFromStatement(*stmt);
      c->getPrivate().extraUnread = stmt->intByName(kUnreadCount);
      rest.emplace(id, c);
    }
  }
  for (auto& [id, c] : rest) {
    if (!listed.count(id))
      result.push_back(c);
  }
  return result;
}

}  // namespace quillon
