#include "im/storage/QXDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstring>

#include "im/groups/data/QXChatroom.h"
#include "im/groups/data/QXGroup.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXUtils.h"
#include "im/storage/Connection.h"
#include "im/storage/QXConfigManagerInterface.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXDatabaseNames.h"
#include "im/storage/Statement.h"

namespace quillon {

using Lock = std::lock_guard<std::recursive_mutex>;
using namespace dbnames;

namespace dbnames {

std::string compose(const char* format, std::initializer_list<const char*> names) {
  std::string out;
  out.reserve(std::strlen(format) + names.size() * 16);
  auto name = names.begin();
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && name != names.end()) {
      out += *name++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace dbnames

DbBatch::DbBatch(Connection& connection) : connection_(connection) {
  open_ = connection_.executeUpdate("SAVEPOINT qxbatch;") == kDone;
}

DbBatch::~DbBatch() {
  if (open_) {
    connection_.executeUpdate("ROLLBACK TO qxbatch;");
    connection_.executeUpdate("RELEASE qxbatch;");
  }
}

bool DbBatch::commit() {
  if (!open_)
    return false;
  open_ = false;
  if (connection_.executeUpdate("RELEASE qxbatch;") == kDone)
    return true;
  // The release failed (the commit could not be written): undo the batch.
  connection_.executeUpdate("ROLLBACK TO qxbatch;");
  connection_.executeUpdate("RELEASE qxbatch;");
  return false;
}

namespace {

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS 'profile' (username TEXT PRIMARY KEY, token TEXT, "
    "token_savedtime INT8, rosterversion TEXT);",
    "CREATE TABLE IF NOT EXISTS message (msgid TEXT NOT NULL UNIQUE, msgtime INT8, msgdirection "
    "INT1, conversation TEXT NOT NULL, isread INT1, isacked INT1, isdelivered INT1, islistened "
    "INT1, status INT1, msgbody TEXT NOT NULL, msgtype INT1, bodytype INT1, servertime INT8);",
    "CREATE INDEX IF NOT EXISTS message_index ON message (msgid, msgtime, conversation);",
    "CREATE TABLE IF NOT EXISTS conversation (id TEXT NOT NULL UNIQUE, type INT1, ext TEXT, "
    "unreadcount INTEGER);",
    "CREATE TABLE IF NOT EXISTS contact (username TEXT PRIMARY KEY);",
    "CREATE TABLE IF NOT EXISTS blacklist (username TEXT PRIMARY KEY);",
    "CREATE TABLE IF NOT EXISTS 'group' (groupid TEXT NOT NULL UNIQUE, groupsubject TEXT, "
    "groupdescription TEXT, groupstyle INTEGER, maxuserscount INTEGER, groupowner TEXT, members "
    "TEXT, bannedlist TEXT, isblocked INTEGER, memberscount INTEGER);",
    "CREATE TABLE IF NOT EXISTS 'chatroom' (chatroomid TEXT NOT NULL UNIQUE, chatroomowner "
    "TEXT, chatroomsubject TEXT, chatroomdescription TEXT);",
};

// Indexes beside the schema that let every per-conversation statement
// search its own rows instead of reading and sorting the whole message table:
// a conversation's messages in either time order (rowid, the last key of
// every index, breaks ties as the statements' ORDER BY does), its messages
// with their read flags (counts read from the index alone), and conversation
// rows by id compared without regard to case, as their statements compare.
// They hold no data of their own: made at every open, so files of earlier
// versions gain them, and a file without them still answers every query.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS message_conversation_msgtime ON message (conversation, msgtime);",
    "CREATE INDEX IF NOT EXISTS message_conversation_servertime ON message (conversation, "
    "servertime);",
    "CREATE INDEX IF NOT EXISTS message_conversation_isread ON message (conversation, isread);",
    "CREATE INDEX IF NOT EXISTS conversation_id_nocase ON conversation (id COLLATE NOCASE);",
};

// The database file is private to the user: 0600 in a 0700 folder. The
// file is made before SQLite opens it so it never exists with wider modes.
void prepareFile(const std::string& path) {
  ::chmod(directoryOfPath(path).c_str(), 0700);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
}

}  // namespace

QXDatabase::QXDatabase(std::shared_ptr<QXPathUtil> pathUtil)
    : pathUtil_(std::move(pathUtil)),
      sinkCallback_(std::make_shared<QXCallback>(
          observerHandle_,
          [] { return true; },
          [](std::shared_ptr<QXError>) { return true; })) {}

QXDatabase::~QXDatabase() {
  close();
}

void QXDatabase::setConfigManager(const std::shared_ptr<QXConfigManagerInterface>& configManager) {
  Lock lk(mutex_);
  configManager_ = configManager;
}

void QXDatabase::open(const std::string& userName) {
  Lock lk(mutex_);
  messageColumns_.clear();
  if (connection_ && userName == openUser_) {
    upgradeSchema();
    createIndexes();
    return;
  }
  connection_.reset();
  messageCache_.clear();
  const std::string path = pathUtil_ ? pathUtil_->databaseFile(userName) : std::string();
  if (path.empty()) {
    QXLog::getInstance().getLogStream() << "Failed to open conn: no database file for the user";
    openUser_.clear();
    return;
  }
  prepareFile(path);
  auto conn = std::make_unique<Connection>();
  if (!conn->open(path)) {
    openUser_.clear();
    return;
  }
  connection_ = std::move(conn);
  useWriteAheadLog();
  connection_->runWithCallback([this](Connection& c) { createTables(c); });
  openUser_ = userName;
  upgradeSchema();
  createIndexes();
}

void QXDatabase::close() {
  Lock lk(mutex_);
  connection_.reset();
  messageCache_.clear();
  messageColumns_.clear();
}

bool QXDatabase::isOpen() const {
  Lock lk(mutex_);
  return connection_ != nullptr;
}

std::string QXDatabase::openUser() const {
  Lock lk(mutex_);
  return openUser_;
}

// Commits append their pages to a write-ahead log instead of copying the
// old pages to a rollback journal made and removed for each transaction:
// a few writes per commit instead of a file created, written, synced and
// unlinked (one write, as the connection's file layer gathers a commit's
// appends). Every commit is still synced (set here, as that layer needs it),
// a killed process or a power cut loses no committed row, and readers see
// the last commit. A file where the log cannot be used (a read-only folder)
// stays with its journal.
void QXDatabase::useWriteAheadLog() {
  connection_->executeUpdate("PRAGMA synchronous=FULL");
  auto stmt = connection_->executeQuery("PRAGMA journal_mode=WAL");
  const bool wal = stmt && stmt->step() == kRow && Statement::columnString(stmt->column(0)) == "wal";
  if (!wal)
    QXLog::getInstance().getLogStream() << "database stays with its rollback journal";
}

void QXDatabase::createTables(Connection& connection) {
  connection.executeUpdate("BEGIN TRANSACTION;");
  for (const char* sql : kSchema)
    connection.executeUpdate(sql);
  connection.executeUpdate("END TRANSACTION;");
}

// After the version step, so a migrated file already has every column the
// indexes name. A failure (a full disk, a read-only file) is logged and the
// file stays open: the queries are the same, only slower.
void QXDatabase::createIndexes() {
  Lock lk(mutex_);
  if (!connection_)
    return;
  for (const char* sql : kIndexes) {
    const int rc = connection_->executeUpdate(sql);
    if (rc != kDone) {
      QXLog::getInstance().getErrorLogStream() << "Failed to create index (" << sql << "): " << rc
                                               << ", " << sqlite3_errmsg(connection_->handle());
    }
  }
}

void QXDatabase::upgradeSchema() {
  Lock lk(mutex_);
  const int32_t v = userVersion();
  if (v == 1) {
    if (addServerTimeColumn())
      setUserVersion(kCurrentVersion);
  } else if (v == 0) {
    setUserVersion(kCurrentVersion);
  }
}

int32_t QXDatabase::userVersion() {
  Lock lk(mutex_);
  if (!connection_)
    return 0;
  auto stmt = connection_->executeQuery("PRAGMA user_version");
  if (!stmt || stmt->step() != kRow)
    return 0;
  return stmt->intByName("user_version");
}

bool QXDatabase::setUserVersion(int32_t version) {
  Lock lk(mutex_);
  if (!connection_)
    return false;
  return connection_->executeUpdate("PRAGMA user_version = " + std::to_string(version)) == kDone;
}

bool QXDatabase::addServerTimeColumn() {
  Lock lk(mutex_);
  if (!connection_)
    return false;
  connection_->executeUpdate(compose("ALTER TABLE %s ADD %s INT8", {kMessage, kServerTime}));
  return connection_->executeUpdate(
             compose("UPDATE %s SET %s = %s", {kMessage, kServerTime, kMsgTime})) == kDone;
}

const char* QXDatabase::timeColumn() const {
  return configManager_ && configManager_->sortMessageByServerTime() ? kServerTime : kMsgTime;
}

std::string QXDatabase::conversationFolderName(const std::string& conversationId) {
  if (conversationId == ".")
    return "%2E";
  if (conversationId == "..")
    return "%2E%2E";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(conversationId.size());
  for (char c : conversationId) {
    if (c == '%' || c == '/' || c == '\\' || c == '\0') {
      const auto u = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string QXDatabase::conversationFolder(const std::string& conversationId) const {
  std::string user;
  {
    Lock lk(mutex_);
    if (!connection_ || !pathUtil_)
      return std::string();
    user = openUser_;
  }
  if (conversationId.empty())
    return std::string();
  // Conversations hold their ids in lower case; so does their folder.
  return pathUtil_->makeSubPath(user, conversationFolderName(toLowerString(conversationId)));
}

std::string QXDatabase::downloadsFolder() const {
  std::string user;
  {
    Lock lk(mutex_);
    if (!connection_ || !pathUtil_)
      return std::string();
    user = openUser_;
  }
  return pathUtil_->makeSubPath(user, kDownloadsFolderName);
}

std::shared_ptr<QXConversation> QXDatabase::createConversation(const std::string& id,
                                                               int32_t type,
                                                               const std::string& ext) {
  return std::make_shared<QXConversation>(id, type, ext);
}

std::shared_ptr<QXGroup> QXDatabase::createGroup(const std::string& id,
                                                 const std::string& subject,
                                                 const std::string& description,
                                                 int32_t style,
                                                 int32_t maxUsers,
                                                 const std::string& owner,
                                                 std::unique_ptr<NameList> members,
                                                 std::unique_ptr<NameList> bans,
                                                 bool isBlocked) {
  auto group = std::make_shared<QXGroup>(id);
  QXGroupPrivate& d = group->getPrivate();
  d.setSubject(subject);
  d.setDescription(description);
  d.setGroupSetting(std::make_unique<QXGroupSetting>(style, maxUsers));
  d.setOwner(owner);
  d.setMembers(std::move(members));
  d.setBans(std::move(bans));
  d.setMessageBlocked(isBlocked);
  return group;
}

std::shared_ptr<QXChatroom> QXDatabase::createChatroom(const std::string& id,
                                                       const std::string& subject,
                                                       const std::string& description,
                                                       const std::string& owner) {
  auto room = std::make_shared<QXChatroom>(id);
  QXChatroomPrivate& d = room->getPrivate();
  d.setSubject(subject);
  d.setDescription(description);
  d.setOwner(owner);
  return room;
}

std::string QXDatabase::joinList(const NameList* list) {
  std::string out;
  if (!list)
    return out;
  for (size_t i = 0; i < list->size(); ++i) {
    if (i)
      out += ',';
    out += (*list)[i];
  }
  return out;
}

std::unique_ptr<QXDatabase::NameList> QXDatabase::splitList(const char* text) {
  if (!text)
    return nullptr;
  auto list = std::make_unique<NameList>();
  splitString(text, ",", *list);
  return list;
}

}  // namespace quillon
