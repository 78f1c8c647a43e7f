/*
 * Tests the storage layer from the bottom up: first a bare Connection with its statements, then
 * what opening a QXDatabase does to a file. The second group prepares and inspects files through
 * RawDb, apart from the QXDatabase under test, so the checks see what was really stored. The
 * file's user_version steers the upgrade, and kExpectedSchema serves both as the reference for a
 * new file and as the source of the message table in some old ones. The rest covers reopening,
 * failed or refused opens, calls after close, and the static builders, which need no open
 * database.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "im/storage/Connection.h"
#include "im/storage/Statement.h"
#include "tests/im/storage/DatabaseFixture.h"

namespace quillon {
namespace {

using testing::DatabaseFixture;
using testing::LogCollector;
using testing::RawDb;
using TempDir = testing::MemTempDir;
using testing::textMessage;

// The create statements of the current schema as SQLite keeps them.
const std::vector<std::pair<std::string, std::string>> kExpectedSchema = {
    {"profile",
     "CREATE TABLE 'profile' (username TEXT PRIMARY KEY, token TEXT, token_savedtime INT8, "
     "rosterversion TEXT)"},
    {"message",
     "CREATE TABLE message (msgid TEXT NOT NULL UNIQUE, msgtime INT8, msgdirection INT1, "
     "conversation TEXT NOT NULL, isread INT1, isacked INT1, isdelivered INT1, islistened INT1, "
     "status INT1, msgbody TEXT NOT NULL, msgtype INT1, bodytype INT1, servertime INT8)"},
    {"message_index", "CREATE INDEX message_index ON message (msgid, msgtime, conversation)"},
    {"conversation",
     "CREATE TABLE conversation (id TEXT NOT NULL UNIQUE, type INT1, ext TEXT, unreadcount "
     "INTEGER)"},
    {"contact", "CREATE TABLE contact (username TEXT PRIMARY KEY)"},
    {"blacklist", "CREATE TABLE blacklist (username TEXT PRIMARY KEY)"},
    {"group",
     "CREATE TABLE 'group' (groupid TEXT NOT NULL UNIQUE, groupsubject TEXT, groupdescription "
     "TEXT, groupstyle INTEGER, maxuserscount INTEGER, groupowner TEXT, members TEXT, bannedlist "
     "TEXT, isblocked INTEGER, memberscount INTEGER)"},
    {"chatroom",
     "CREATE TABLE 'chatroom' (chatroomid TEXT NOT NULL UNIQUE, chatroomowner TEXT, "
     "chatroomsubject TEXT, chatroomdescription TEXT)"},
    // Indexes for the per-conversation reads.
    {"message_conversation_msgtime",
     "CREATE INDEX message_conversation_msgtime ON message (conversation, msgtime)"},
    {"message_conversation_servertime",
     "CREATE INDEX message_conversation_servertime ON message (conversation, servertime)"},
    {"message_conversation_isread",
     "CREATE INDEX message_conversation_isread ON message (conversation, isread)"},
    {"conversation_id_nocase",
     "CREATE INDEX conversation_id_nocase ON conversation (id COLLATE NOCASE)"},
};

// The message table of a version-1 file, before it had the server time.
const char* kVersion1Message =
    "CREATE TABLE message (msgid TEXT NOT NULL UNIQUE, msgtime INT8, msgdirection INT1, "
    "conversation TEXT NOT NULL, isread INT1, isacked INT1, isdelivered INT1, islistened INT1, "
    "status INT1, msgbody TEXT NOT NULL, msgtype INT1, bodytype INT1);";

// A missing column does not fail loudly: its index is -1, and the by-name getters fall back to 0
// or an empty string. columnText gives null both for a missing column and for a stored NULL, so it
// takes columnIndex to tell the two apart.
TEST(ConnectionTest, ColumnsByNameAndMissingNames) {
  TempDir dir;
  Connection c;
  ASSERT_TRUE(c.open(dir.file("x.db")));
  auto st = c.executeQuery("SELECT 7 AS a, 'x' AS b, 8 AS a, NULL AS n");
  ASSERT_TRUE(st);
  // step() hands back SQLite's own result code: 100 while a row is ready, 101 once there are no
  // more.
  ASSERT_EQ(st->step(), 100);
  EXPECT_EQ(st->columnIndex("a"), 0);  // the first of two equal names
  EXPECT_EQ(st->columnIndex("b"), 1);
  EXPECT_EQ(st->columnIndex("zz"), -1);
  EXPECT_EQ(st->intByName("zz"), 0);
  EXPECT_EQ(st->int64ByName("zz"), 0);
  EXPECT_EQ(st->stringByName("zz"), "");
  EXPECT_EQ(Statement::columnText(st->columnNamed("zz")), nullptr);
  EXPECT_EQ(Statement::columnText(st->columnNamed("n")), nullptr);
  EXPECT_EQ(st->stringByName("n"), "");
  EXPECT_EQ(st->stringByName("b"), "x");
  EXPECT_EQ(st->step(), 101);
}

TEST(ConnectionTest, FailuresAreReportedAndLogged) {
  TempDir dir;
  LogCollector log;
  Connection c;
  ASSERT_TRUE(c.open(dir.file("x.db")));
  // The text fails while it is being prepared, so nothing runs, and the caller gets SQLite's
  // general error code 1.
  EXPECT_EQ(c.executeUpdate("SELEKT nothing"), 1);
  EXPECT_TRUE(log.saw("sqlite failed to prepare statement (SELEKT nothing): 1, "));
  // Two values for one parameter: the second (counted from 0 as 1) fails.
  EXPECT_EQ(c.executeQuery("SELECT ?", {QXAttributeValue("a"), QXAttributeValue("b")}), nullptr);
  EXPECT_TRUE(log.saw("Failed to bind type: 11 to position 1, "));
  // Values bind by kind: integers compare as integers.
  auto st = c.executeQuery(
      "SELECT ? + ?, typeof(?)",
      {QXAttributeValue(int32_t{2}), QXAttributeValue(int64_t{40}), QXAttributeValue(true)});
  ASSERT_TRUE(st);
  ASSERT_EQ(st->step(), 100);
  EXPECT_EQ(Statement::columnInt(st->column(0)), 42);
  // SQLite has no boolean storage class, so the bool arrives as an integer. The sum above would
  // also be 42 with text parameters, because SQLite's + converts text to numbers; typeof shows the
  // real kind.
  EXPECT_EQ(Statement::columnString(st->column(1)), "integer");

  Connection bad;
  // SQLite can create a missing file but not its missing folders, so this open fails with code 14,
  // its "cannot open" result.
  EXPECT_FALSE(bad.open(dir.file("missing/folder/x.db")));
  EXPECT_TRUE(log.saw("Failed to open conn: 14"));
  // An empty callback is not skipped: calling an empty std::function throws, and the exception
  // reaches the caller.
  EXPECT_THROW(c.runWithCallback(nullptr), std::bad_function_call);
}

TEST(ConnectionTest, ReusedStatementsStartClean) {
  TempDir dir;
  Connection c;
  ASSERT_TRUE(c.open(dir.file("x.db")));
  ASSERT_EQ(c.executeUpdate("CREATE TABLE t (v)"), 101);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(c.executeUpdate("INSERT INTO t VALUES (?)", {QXAttributeValue(int32_t{i})}), 101);
  }
  // A statement left mid-way is handed back and reused from its start.
  for (int round = 0; round < 2; ++round) {
    auto st = c.executeQuery("SELECT v FROM t ORDER BY v");
    // One of the three rows is read before `st` goes out of scope. Without a rewind, the second
    // round would find 1 here instead of 0.
    ASSERT_EQ(st->step(), 100);
    EXPECT_EQ(Statement::columnInt(st->column(0)), 0);
  }
  // A statement outliving its connection is still finalized safely.
  auto* held = new Connection;
  ASSERT_TRUE(held->open(dir.file("x.db")));
  auto st = held->executeQuery("SELECT count(*) FROM t");
  // `st` has not been stepped yet, so all its work happens after the Connection object is gone. It
  // must not reach back into that object.
  delete held;
  ASSERT_EQ(st->step(), 100);
  EXPECT_EQ(Statement::columnInt(st->column(0)), 3);
}

TEST_F(DatabaseFixture, NewFileHasTheSchemaVersionTwoAndPrivateModes) {
  RawDb raw(dbFile());
  // SQLite keeps the column list as it was typed, so even a change of spacing or quoting in a
  // create statement fails here.
  for (const auto& [name, sql] : kExpectedSchema) {
    EXPECT_EQ(raw.text("SELECT sql FROM sqlite_master WHERE name='" + name + "'"), sql) << name;
  }
  // Catches extra tables or indexes that the loop above would not notice. The automatic indexes
  // behind UNIQUE and PRIMARY KEY have names starting with sqlite_ and are left out of the count.
  EXPECT_EQ(raw.number("SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"),
            static_cast<int64_t>(kExpectedSchema.size()));
  EXPECT_EQ(raw.number("PRAGMA user_version"), 2);
  EXPECT_EQ(db->userVersion(), 2);
  struct stat st {};
  ASSERT_EQ(::stat(dbFile().c_str(), &st), 0);
  // The mask drops the file type bits. The file is readable and writable by its owner alone, and
  // its folder can be entered by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir.path() + "/quillonDB").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Each case builds an old file by hand with one message row, opens it through QXDatabase and
// checks that the version becomes 2 and the row can still be loaded.
TEST(DatabaseSchemaTest, OldVersionsMigrateWithRowsIntact) {
  struct Case {
    const char* name;
    int version;
    bool hasServerTime;  // a version-1 file that already has the column
  };
  for (const Case& c : {Case{"v0", 0, true}, Case{"v1", 1, false}, Case{"v1col", 1, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto paths = std::make_shared<QXPathUtil>(dir.path());
    const std::string file = paths->databaseFile("bob");
    {
      RawDb raw(file);
      // Index 1 is the message table, so that entry has to keep its place in kExpectedSchema.
      ASSERT_TRUE(raw.exec(c.hasServerTime ? std::string(kExpectedSchema[1].second) + ";"
                                           : std::string(kVersion1Message)));
      // The column list leaves out servertime, so the same insert fits both table shapes, and the
      // value is NULL where the column exists.
      ASSERT_TRUE(raw.exec(
          "INSERT INTO message (msgid, msgtime, msgdirection, conversation, isread, isacked, "
          "isdelivered, islistened, status, msgbody, msgtype, bodytype) VALUES ('m1', 1000, 1, "
          "'carol', 0, 0, 0, 0, 2, '{\"from\":\"carol\",\"to\":\"bob\",\"bodies\":[{\"type\":"
          "\"txt\",\"msg\":\"hi\"}]}', 0, 0)"));
      ASSERT_TRUE(raw.exec("PRAGMA user_version = " + std::to_string(c.version)));
    }
    QXDatabase db(paths);
    db.open("bob");
    EXPECT_EQ(db.userVersion(), 2);
    RawDb raw(file);
    // Version 0 keeps its NULL, while both version-1 files get 1000, the row's msgtime. In v1col
    // the column is already there, and SQLite refuses to add a column twice, so the upgrade has to
    // handle a version-1 file with or without it.
    if (c.version == 0 && c.hasServerTime) {
      EXPECT_EQ(raw.text("SELECT servertime FROM message"), "NULL");  // nothing filled
    } else {
      EXPECT_EQ(raw.text("SELECT servertime FROM message"), "1000");
    }
    auto m = db.loadMessage("m1");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->from(), "carol");
    EXPECT_EQ(m->localTime(), 1000);
    // The file started with the message table alone; opening it added the other six.
    EXPECT_EQ(raw.number("SELECT count(*) FROM sqlite_master WHERE type='table'"), 7);
  }
}

// A version the code does not know is neither lowered to 2 nor a reason to refuse the file. The
// file holds no tables beforehand, so the insert at the end works because open() still created
// them.
TEST(DatabaseSchemaTest, UnknownVersionIsLeftAlone) {
  TempDir dir;
  auto paths = std::make_shared<QXPathUtil>(dir.path());
  {
    RawDb raw(paths->databaseFile("bob"));
    ASSERT_TRUE(raw.exec("PRAGMA user_version = 3"));
  }
  QXDatabase db(paths);
  db.open("bob");
  EXPECT_TRUE(db.isOpen());
  EXPECT_EQ(db.userVersion(), 3);
  EXPECT_TRUE(db.insertMessage(textMessage("m", "c", "x", "t", 1)));
}

// The dropped contact table is a probe: running the schema would bring it back. A count of 0 after
// the first open() and 1 after the second shows which of them ran it.
TEST_F(DatabaseFixture, ReopeningTheSameUserKeepsTheConnection) {
  {
    RawDb raw(dbFile());
    ASSERT_TRUE(raw.exec("DROP TABLE contact"));
  }
  db->open(kUser);  // no reopen, no schema run
  RawDb raw(dbFile());
  EXPECT_EQ(raw.number("SELECT count(*) FROM sqlite_master WHERE name='contact'"), 0);
  db->close();
  db->open(kUser);  // closed: opened anew, schema run again
  EXPECT_EQ(raw.number("SELECT count(*) FROM sqlite_master WHERE name='contact'"), 1);
  EXPECT_EQ(db->openUser(), kUser);
}

TEST(DatabaseSchemaTest, FailedOpenLeavesItClosed) {
  TempDir dir;
  LogCollector log;
  // The work path is a file, so the database folder cannot exist.
  testing::writeFile(dir.file("work"), "x");
  QXDatabase db(std::make_shared<QXPathUtil>(dir.file("work")));
  db.open("bob");
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(db.openUser(), "");
  EXPECT_TRUE(log.saw("Failed to open conn: 14"));
  // Without a connection, writes return false and reads return null or an empty value, so callers
  // see a failure instead of a crash. An empty batch is refused too.
  EXPECT_FALSE(db.insertMessage(textMessage("m", "c", "x", "t", 1)));
  EXPECT_EQ(db.loadMessage("m"), nullptr);
  EXPECT_TRUE(db.loadContacts().empty());
  EXPECT_EQ(db.loadRosterVersion(), "");
  EXPECT_FALSE(db.insertMessages({}));
}

TEST(DatabaseSchemaTest, UserNamesThatAreNotOnePathLevelAreRefused) {
  TempDir dir;
  QXDatabase db(std::make_shared<QXPathUtil>(dir.path()));
  // The user name becomes part of the file's path, so a separator or a dot name could lead to
  // another folder. One object takes all four names, and it must stay closed after each.
  for (const char* user : {"", "..", "a/b", "."}) {
    db.open(user);
    EXPECT_FALSE(db.isOpen()) << user;
  }
}

TEST_F(DatabaseFixture, ClosedDatabaseReportsFailure) {
  auto m = textMessage("m1", "bob", "bob", "hi", 10);
  ASSERT_TRUE(db->insertMessage(m));
  db->close();
  EXPECT_FALSE(db->insertMessage(textMessage("m2", "bob", "bob", "hi", 11)));
  EXPECT_EQ(db->loadMessage("m1"), nullptr);  // the cache went with the file
  // m1 was stored before the close, so false here does not prove that a message is absent.
  EXPECT_FALSE(db->messageExists("m1"));
  EXPECT_TRUE(db->loadMoreConversationMessages("bob", "", 10, 0).empty());
}

// The builders are static and are called without any QXDatabase object. createGroup takes over the
// member list through its unique_ptr.
TEST(DatabaseImportTest, BuildersStoreNothing) {
  auto g = QXDatabase::createGroup(
      "g1", "Class", "desc", 2, 300, "teacher",
      std::make_unique<std::vector<std::string>>(std::vector<std::string>{"a", "b"}), nullptr,
      true);
  EXPECT_EQ(g->groupId(), "g1");
  EXPECT_EQ(g->groupSubject(), "Class");
  ASSERT_TRUE(g->groupSetting());
  EXPECT_EQ(g->groupSetting()->style, 2);
  EXPECT_EQ(g->groupSetting()->maxUsers, 300);
  EXPECT_EQ(*g->groupMembers(), (std::vector<std::string>{"a", "b"}));
  // A null ban list stays null and does not become an empty list.
  EXPECT_FALSE(g->groupBans());
  EXPECT_TRUE(g->isMessageBlocked());
  auto r = QXDatabase::createChatroom("r1", "Room", "d", "o");
  EXPECT_EQ(r->chatroomOwner(), "o");
  EXPECT_EQ(r->getPrivate().isChatroom(), 1);
  auto c = QXDatabase::createConversation("Bob", 1, "{}");
  // The conversation id is put in lower case on the way in: "Bob" becomes "bob".
  EXPECT_EQ(c->conversationId(), "bob");
  EXPECT_EQ(c->extField(), "{}");
}

}  // namespace
}  // namespace quillon
