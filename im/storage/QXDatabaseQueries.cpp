// Time-ordered reads of the message table: the newest message, the newest
// one from others, and the paged loads by reference message, body type,
// keyword and time range. User text used in LIKE patterns is escaped the
// way the stored message JSON writes it, LIKE-escaped and bound.

#include <algorithm>
#include <cstring>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "im/runtime/QXLog.h"
#include "im/storage/Connection.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXDatabaseNames.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBodyPrivate.h"
#include "im/storage/Statement.h"

namespace quillon {

using Lock = std::lock_guard<std::recursive_mutex>;
using namespace dbnames;

namespace {

constexpr const char* kEscapeClause = " ESCAPE '\\'";

// The text as the message JSON writer puts it between quotes.
std::string jsonEscaped(const std::string& text) {
  rapidjson::StringBuffer buffer;
  QXJsonWriter writer(buffer);
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  std::string out(buffer.GetString(), buffer.GetSize());
  if (out.size() >= 2)
    return out.substr(1, out.size() - 2);
  return std::string();
}

std::string likeEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_')
      out += '\\';
    out += c;
  }
  return out;
}

std::string fromPattern(const std::string& user) {
  return "%\"from\":\"" + likeEscaped(jsonEscaped(user)) + "\"%";
}

std::string typePattern(int32_t type) {
  const char* word =
      type >= QXMessageBody::TEXT && type <= QXMessageBody::COMMAND
          ? QXMessageBodyPrivate::typeName(static_cast<QXMessageBody::BodyType>(type))
          : "txt";
  return std::string("%\"type\":\"") + word + "\"%";
}

std::string keywordPattern(const std::string& keyword) {
  return "%\"msg\":\"%" + likeEscaped(jsonEscaped(keyword)) + "%\"%";
}

// "msgbody LIKE ? ESCAPE '\'".
std::string likeClause() {
  return std::string(kMsgBody) + " LIKE ?" + kEscapeClause;
}

// Starts the WHERE text of a filtered page with the conversation and the
// sender, each only when given, and binds their values in the same order.
void whereConversationAndSender(const std::string& conversationId,
                                const std::string& sender,
                                std::string& where,
                                std::vector<QXAttributeValue>& values) {
  if (!conversationId.empty()) {
    where += compose("%s=? AND ", {kConversationCol});
    values.emplace_back(conversationId);
  }
  if (!sender.empty()) {
    where += likeClause() + " AND ";
    values.emplace_back(fromPattern(sender));
  }
}

// One page of messages past a time, older (direction 0: newest first) or
// newer (oldest first); the time and the page size are the last two values.
std::string pageSql(const std::string& where, const char* timeColumn, bool older) {
  const char* op = older ? "<" : ">";
  const char* order = older ? "DESC" : "ASC";
  return compose("SELECT * FROM %s WHERE %s%s%s? ORDER BY %s %s, rowid %s LIMIT 0,?",
                 {kMessage, where.c_str(), timeColumn, op, timeColumn, order, order});
}

// A page of one conversation that continues from a reference message's
// place in the order every page follows (time, then rowid, both read from
// the reference's row): older pages end right before it, newer ones start
// right after it, so messages sharing the reference's time come on the side
// they stand on. One statement: the row-value comparison seeks the
// (conversation, time) index to the reference's time and steps past the
// rows of that time on the far side; a reference that is not stored makes
// the comparison NULL and the page empty.
std::string pageFromReferenceSql(const char* timeColumn, bool older) {
  const char* op = older ? "<" : ">";
  const char* order = older ? "DESC" : "ASC";
  return compose(
      "SELECT * FROM %s WHERE %s=? AND (%s, rowid) %s (SELECT %s, rowid FROM %s WHERE %s=?) "
      "ORDER BY %s %s, rowid %s LIMIT 0,?",
      {kMessage, kConversationCol, timeColumn, op, timeColumn, kMessage, kMsgId, timeColumn, order,
       order});
}

const std::string& pageFromReference(const char* timeColumn, bool older) {
  // Made once and never destroyed: the IM client's worker threads may still use
  // it while the process's statics are destroyed at its end.
  static const std::string& olderByServer =
      *new std::string(pageFromReferenceSql(kServerTime, true));
  static const std::string& newerByServer =
      *new std::string(pageFromReferenceSql(kServerTime, false));
  static const std::string& olderByLocal = *new std::string(pageFromReferenceSql(kMsgTime, true));
  static const std::string& newerByLocal = *new std::string(pageFromReferenceSql(kMsgTime, false));
  if (std::strcmp(timeColumn, kServerTime) == 0)
    return older ? olderByServer : newerByServer;
  return older ? olderByLocal : newerByLocal;
}

// The newest-first read of one conversation by a time column, at most
// `limit` rows (a number or "?").
std::string newestFirstSql(const char* timeColumn, const char* limit) {
  return compose("SELECT * FROM %s WHERE %s=? ORDER BY %s DESC, rowid DESC LIMIT 0,%s",
                 {kMessage, kConversationCol, timeColumn, limit});
}

// The texts above for the conversation's newest message and for a page,
// composed once per time column.
const std::string& newestOneSql(const char* timeColumn) {
  static const std::string& byServer = *new std::string(newestFirstSql(kServerTime, "1"));
  static const std::string& byLocal = *new std::string(newestFirstSql(kMsgTime, "1"));
  return std::strcmp(timeColumn, kServerTime) == 0 ? byServer : byLocal;
}

const std::string& newestPageSql(const char* timeColumn) {
  static const std::string& byServer = *new std::string(newestFirstSql(kServerTime, "?"));
  static const std::string& byLocal = *new std::string(newestFirstSql(kMsgTime, "?"));
  return std::strcmp(timeColumn, kServerTime) == 0 ? byServer : byLocal;
}

}  // namespace

std::shared_ptr<Statement> QXDatabase::newestMessageRow(const std::string& conversationId) {
  const std::string& sql = newestOneSql(timeColumn());
  auto stmt = connection_->executeQuery(sql, {QXAttributeValue(conversationId)});
  if (!stmt || stmt->step() != kRow)
    return nullptr;
  return stmt;
}

std::shared_ptr<QXMessage> QXDatabase::latestMessage(const std::string& conversationId) {
  Lock lk(mutex_);
  if (!connection_ || conversationId.empty())
    return nullptr;
  auto stmt = newestMessageRow(conversationId);
  return stmt ? messageFromStatement(*stmt) : nullptr;
}

std::shared_ptr<QXMessage> QXDatabase::latestMessageFromOthers(const std::string& conversationId) {
  Lock lk(mutex_);
  if (!connection_ || conversationId.empty())
    return nullptr;
  const std::string sql =
      compose("SELECT * FROM %s WHERE %s=? AND NOT %s ORDER BY %s DESC, rowid DESC LIMIT 0,1",
              {kMessage, kConversationCol, likeClause().c_str(), timeColumn()});
  auto stmt = connection_->executeQuery(
      sql, {QXAttributeValue(conversationId), QXAttributeValue(fromPattern(openUser_))});
  if (!stmt || stmt->step() != kRow)
    return nullptr;
  return messageFromStatement(*stmt);
}

QXDatabase::MessageList QXDatabase::loadMoreConversationMessages(const std::string& conversationId,
                                                                 const std::string& refMsgId,
                                                                 int32_t count,
                                                                 int32_t direction) {
  QXLog::getInstance().getDebugLogStream()
      << "loadMoreConversationMessages with msg id: " << refMsgId;
  Lock lk(mutex_);
  MessageList list;
  if (connection_ && !conversationId.empty()) {
    const bool older = direction == 0;
    const char* t = timeColumn();
    std::shared_ptr<Statement> stmt;
    if (!refMsgId.empty()) {
      stmt = connection_->executeQuery(
          pageFromReference(t, older),
          {QXAttributeValue(conversationId), QXAttributeValue(refMsgId), QXAttributeValue(count)});
    } else if (older) {
      stmt = connection_->executeQuery(newestPageSql(t),
                                       {QXAttributeValue(conversationId), QXAttributeValue(count)});
    }
    if (stmt)
      list = collectMessages(*stmt, older, count);
  }
  QXLog::getInstance().getLogStream() << " sql result: " << list.size();
  return list;
}

QXDatabase::MessageList QXDatabase::loadMoreConversationMessages(const std::string& conversationId,
                                                                 int64_t timestamp,
                                                                 QXMessageBody::BodyType type,
                                                                 int32_t count,
                                                                 const std::string& sender,
                                                                 int32_t direction) {
  QXLog::getInstance().getDebugLogStream()
      << "loadMoreConversationMessages with type: " << static_cast<int32_t>(type);
  Lock lk(mutex_);
  MessageList list;
  if (connection_) {
    const bool older = direction == 0;
    std::string where;
    std::vector<QXAttributeValue> values;
    whereConversationAndSender(conversationId, sender, where, values);
    where += likeClause() + " AND ";
    values.emplace_back(typePattern(type));
    values.emplace_back(timestamp);
    values.emplace_back(count);
    const std::string sql = pageSql(where, timeColumn(), older);
    if (auto stmt = connection_->executeQuery(sql, values))
      list = collectMessages(*stmt, older, count);
  }
  QXLog::getInstance().getLogStream() << " sql result: " << list.size();
  return list;
}

QXDatabase::MessageList QXDatabase::loadMoreConversationMessages(const std::string& conversationId,
                                                                 int64_t timestamp,
                                                                 const std::string& keyword,
                                                                 int32_t count,
                                                                 const std::string& sender,
                                                                 int32_t direction) {
  QXLog::getInstance().getDebugLogStream()
      << "loadMoreConversationMessages with keyword: " << keyword;
  Lock lk(mutex_);
  MessageList list;
  if (connection_) {
    const bool older = direction == 0;
    std::string where;
    std::vector<QXAttributeValue> values;
    whereConversationAndSender(conversationId, sender, where, values);
    // Length of the statement as if the raw user text stood in it.
    size_t inlineText = 0;
    size_t patterns = 0;
    if (!sender.empty()) {
      inlineText += sender.size() + std::strlen("'%\"from\":\"\"%'");
      ++patterns;
    }
    if (!keyword.empty()) {
      where += likeClause() + " AND ";
      values.emplace_back(keywordPattern(keyword));
      inlineText += keyword.size() + std::strlen("'%\"msg\":\"%%\"%'");
      ++patterns;
    }
    values.emplace_back(timestamp);
    values.emplace_back(count);
    const std::string sql = pageSql(where, timeColumn(), older);
    const size_t composedLength =
        sql.size() - patterns * (1 + std::strlen(kEscapeClause)) + inlineText;
    if (composedLength <= kMaxKeywordStatement) {
      if (auto stmt = connection_->executeQuery(sql, values))
        list = collectMessages(*stmt, older, count);
    }
  }
  QXLog::getInstance().getLogStream() << " sql result: " << list.size();
  return list;
}

QXDatabase::MessageList QXDatabase::loadMoreConversationMessages(const std::string& conversationId,
                                                                 int64_t startTime,
                                                                 int64_t endTime,
                                                                 int32_t count) {
  QXLog::getInstance().getDebugLogStream()
      << "loadMoreConversationMessages with duration: start: " << startTime << " end: " << endTime;
  Lock lk(mutex_);
  MessageList list;
  if (connection_) {
    const char* t = timeColumn();
    const std::string sql = compose(
        "SELECT * FROM %s WHERE %s=? AND %s>? AND %s<? ORDER BY %s DESC, rowid DESC LIMIT 0,?",
        {kMessage, kConversationCol, t, t, t});
    auto stmt = connection_->executeQuery(
        sql, {QXAttributeValue(conversationId), QXAttributeValue(startTime),
              QXAttributeValue(endTime), QXAttributeValue(count)});
    if (stmt)
      list = collectMessages(*stmt, true, count);
  }
  QXLog::getInstance().getLogStream() << " sql result: " << list.size();
  return list;
}

}  // namespace quillon
