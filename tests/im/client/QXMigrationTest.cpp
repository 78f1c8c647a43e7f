// Taking over what the previous version of the client stored: its settings
// file (an XML property list) when the options are made, and a user's old
// SQLite file, copied into the current database after login.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "im/chatclient/QXChatClient.h"
#include "im/client/QXMessage.h"
#include "im/client/QXStringUtil.h"
#include "im/groups/data/QXChatroom.h"
#include "im/groups/data/QXGroup.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Keychain.h"
#include "tests/im/client/ClientSandboxFixture.h"

namespace qxtest {
namespace {

// The old settings file and the old per-user databases both sit in this folder, so the settings
// tests and the database tests build their paths from here.
std::string legacyFolder() {
  return ns::AppHome::library() + "/quillonDB";
}

// A text enciphered the way the previous version stored it.
std::string encipher(const std::string& plain) {
  // Base64 is needed because the result goes into an XML string and is bound as zero-terminated
  // text in SQLite. Raw cipher bytes could hold a zero byte or markup characters and be cut short
  // or misread.
  auto cipher =
      ns::crypto::aesEncrypt(plain, kQXDefaultLegacyDecryptionKey, "", ns::crypto::Mode::ECB);
  return ns::crypto::base64Encode(cipher.value());
}

// ---- settings ----

using ConfigMigrationTest = ClientFixture;

std::string configPath() {
  return legacyFolder() + "/quillonConfig.plist";
}

// The entries are pasted unescaped between the dict tags, so a caller passes complete key and
// value elements, or an empty string for an empty dictionary. The assertions leave only this
// helper when they fail; the calling test goes on.
void writeConfig(const std::string& entries) {
  ASSERT_TRUE(ns::FileManager::createDirectory(legacyFolder(), true));
  ASSERT_TRUE(
      ns::FileManager::writeAtomically(configPath(), R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>)" + entries + "</dict></plist>"));
}

// Each case gives a settings file and what must remain of it after a QXOptions has been made. A
// login is stored only when auto-login is on and both a name and a password are present.
TEST_F(ConfigMigrationTest, TheOldSettingsBecomeTheStoredLoginAndTheFileGoes) {
  struct Case {
    const char* name;
    std::string entries;
    const char* autoLogin;  // "qxAutoLogin" as text, "" when not written
    const char* username;
    const char* password;  // in the keychain
  } cases[] = {
      {"auto-login with name and password",
       "<key>AutoLogin</key><true/><key>username</key><string>alice</string>"
       "<key>password</key><string>" +
           encipher("s3cret") + "</string>",
       "1", "alice", "s3cret"},
      {"auto-login off writes only the flag",
       "<key>AutoLogin</key><false/><key>username</key><string>alice</string>"
       "<key>password</key><string>" +
           encipher("s3cret") + "</string>",
       "0", "", ""},
      {"no password", "<key>AutoLogin</key><true/><key>username</key><string>alice</string>", "1",
       "", ""},
      {"flag that is no number", "<key>AutoLogin</key><string>yes</string>", "", "", ""},
      {"empty dictionary", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto defaults = ns::UserDefaults::standard();
    // Without this reset, a case could pass or fail on what the one before it stored: the first
    // leaves alice and her password behind, and the second expects both to be empty.
    QXOptions::removeStoredLogin();
    defaults->removeObjectForKey(kQXAutoLoginKey);
    writeConfig(c.entries);

    // Constructing the options is what triggers the takeover, so the file must be in place before
    // this line and the stored values are read only after it.
    QXOptions options;
    const ns::Value flag = defaults->objectForKey(kQXAutoLoginKey);
    // A flag that was not written counts as an empty string here, which lets one table column
    // cover "1", "0" and absent.
    EXPECT_EQ(flag.isNil() ? "" : flag.stringValue(), c.autoLogin);
    // When no flag was written there is nothing to compare with, so the default of isAutoLogin()
    // is left to the test of damaged files.
    if (!flag.isNil()) {
      EXPECT_EQ(options.isAutoLogin(), flag.boolValue());
    }
    // The "no password" case expects an empty name although its file holds alice: a name alone is
    // not stored.
    EXPECT_EQ(QXOptions::storedUsername(), c.username);
    EXPECT_EQ(QXOptions::storedPassword(), c.password);
    // The password never lands in user defaults.
    EXPECT_TRUE(defaults->objectForKey(kQXPasswordKey).isNil());
    // The file goes even when nothing useful was in it, as with the empty dictionary or the flag
    // "yes". Being readable as a dictionary is enough.
    EXPECT_FALSE(ns::FileManager::exists(configPath()));
  }
}

// The three inputs fail in different ways: a key without a value, a list where a dictionary is
// expected, and bytes that are no XML.
TEST_F(ConfigMigrationTest, ADamagedSettingsFileChangesNothing) {
  // A login stored earlier is the thing at risk here; a damaged file must neither clear nor
  // replace it.
  QXOptions::storeLogin("bob", "kept");
  for (const char* damaged : {"<plist><dict><key>AutoLogin</key></dict></plist>",
                              "<plist><array><true/></array></plist>", "\x01garbage"}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(ns::FileManager::createDirectory(legacyFolder(), true));
    ASSERT_TRUE(ns::FileManager::writeAtomically(configPath(), damaged));
    QXOptions options;
    // The next line shows that no flag is stored, so true is the default here and not a value
    // taken from the file. This relies on the fixture starting without the flag.
    EXPECT_TRUE(options.isAutoLogin());
    EXPECT_TRUE(ns::UserDefaults::standard()->objectForKey(kQXAutoLoginKey).isNil());
    EXPECT_EQ(QXOptions::storedUsername(), "bob");
    EXPECT_EQ(QXOptions::storedPassword(), "kept");
    // Unlike a readable file, one that can't be parsed stays where it is.
    EXPECT_TRUE(ns::FileManager::exists(configPath()));
  }
}

// ---- database ----

// A raw SQLite file for fixtures and checks.
class RawDb {
 public:
  // sqlite3_open creates a missing file, so opening a path that should be gone brings it back as
  // an empty database. Check with FileManager::exists first where absence matters.
  explicit RawDb(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
  }
  // SQLite refuses to close a connection that still has open statements, which is why run() and
  // count() finalize theirs.
  ~RawDb() { sqlite3_close(db_); }
  // Takes several statements separated by semicolons, as the table definitions and the trigger
  // setup need. A failure is reported but does not stop the test.
  void exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
    // SQLite allocates the message, so it is released here, after the expectation has printed it.
    // Freeing a null pointer does nothing.
    sqlite3_free(error);
  }
  // Binds each value (nullptr for NULL, else text; numbers as text are
  // turned into numbers by the column's affinity) and runs the statement.
  void run(const std::string& sql, const std::vector<const char*>& values) {
    sqlite3_stmt* stmt = nullptr;
    // On failure SQLite leaves the statement null, so returning here leaves nothing to finalize.
    ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    for (size_t i = 0; i < values.size(); ++i) {
      // SQLite numbers its parameters from 1, while the vector starts at 0.
      const int at = static_cast<int>(i + 1);
      // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the pointers need to live
      // only until this call returns.
      if (values[i])
        sqlite3_bind_text(stmt, at, values[i], -1, SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(stmt, at);
    }
    // SQLITE_DONE means finished without a row, so run() suits inserts and would report a failure
    // for a select that finds something.
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sql;
    sqlite3_finalize(stmt);
  }
  // Gives the first column of the first row, or -1 when there is no row or the statement can't be
  // prepared. A missing table is such a case, which lets a test tell a dropped table (-1) from an
  // empty one (0).
  int64_t count(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      return -1;
    const int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    // Finalizing also ends the read. A statement left open could keep a lock on a file that the
    // client is about to write.
    sqlite3_finalize(stmt);
    return n;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Enough rows that the copy can't be done in one batch: the expected results below have the first
// 200 stand alone and the other 250 stay or go together.
constexpr int kOldMessages = 450;

// Padding to three digits keeps text order equal to row order up to row 999: row 7 gives "m007".
// The buffer holds seven characters and the final zero.
std::string messageId(int row) {
  char id[8];
  std::snprintf(id, sizeof id, "m%03d", row);
  return id;
}

class DataMigrationTest : public ClientSandboxTest {
 protected:
  // The base class runs first because the path is built from its home folder.
  void SetUp() override {
    ClientSandboxTest::SetUp();
    // The core makes its database folder, but not the work folder above it.
    ASSERT_TRUE(ns::FileManager::createDirectory(home + "/work", true));
  }
  // The name is in lower case whatever case the user logs in with.
  std::string oldPath() const { return legacyFolder() + "/alice.db"; }
  // The client's own database file, opened by the tests through a second connection to count rows
  // or plant a trigger.
  std::string newPath() const { return home + "/work/quillonDB/alice.db"; }
  std::shared_ptr<quillon::QXDatabase> db() { return client->chatClient()->getDatabase(); }

  // The old file of alice: the four tables, 450 messages (row i is the
  // i-th newest, id "m<i>"), NULL texts, enciphered owners and members.
  void writeOldFile() {
    ASSERT_TRUE(ns::FileManager::createDirectory(legacyFolder(), true));
    RawDb old(oldPath());
    // The inserts below name no columns, so values go in by position and their number must match
    // these definitions. Group is an SQL keyword and has to be quoted; SQLite accepts single
    // quotes for a table name here.
    old.exec(
        "create table 'Conversation' (conversationId text, conversationType integer, "
        "unused text, ext text);"
        "create table 'Group' (groupId text, subject text, description text, style integer, "
        "maxUsers integer, owner text, unused text, members text, bans text);"
        "create table 'Chatroom' (chatroomId text, subject text, description text, a text, "
        "b text, owner text);"
        "create table 'MessageV1' (messageId text primary key, conversationId text, "
        "sender text, recipient text, chatType integer, groupSender text, c6 text, c7 text, "
        "status integer, bodies text, ext text, mtimestamp real, isRead integer, "
        "isReadAcked integer, isDeliverAcked integer);");
    // Three kinds of conversation: one with extensions, a group conversation without, and one with
    // a NULL id that the copy has to leave out.
    old.run("insert into 'Conversation' values (?, ?, ?, ?)", {"bob", "0", nullptr, "{\"k\":1}"});
    old.run("insert into 'Conversation' values (?, ?, ?, ?)", {"g1", "1", nullptr, nullptr});
    old.run("insert into 'Conversation' values (?, ?, ?, ?)", {nullptr, "0", nullptr, nullptr});
    // These are named variables because run() receives bare pointers into them. The empty part in
    // "a,,b" must vanish, leaving the members a and b.
    const std::string owner = encipher("alice"), members = encipher("a,,b"), bans = encipher("c");
    old.run("insert into 'Group' values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {"g1", "Class 3", "Parents", "2", "300", owner.c_str(), nullptr, members.c_str(),
             bans.c_str()});
    // A group with almost nothing set: NULL texts and lists, and an empty string for the bans.
    old.run("insert into 'Group' values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {"g2", nullptr, nullptr, "0", "0", nullptr, nullptr, nullptr, ""});
    old.run("insert into 'Chatroom' values (?, ?, ?, ?, ?, ?)",
            {"r1", "Room", nullptr, nullptr, nullptr, owner.c_str()});
    // Bodies and extensions of the first rows; the others have NULL there.
    const std::vector<std::pair<const char*, const char*>> extras = {
        {R"([{"messageBodyType":1,"text":"hello"},{"messageBodyType":1,"text":"second"}])",
         R"({"k":"v","n":3,"on":true,"o":{"a":1}})"},
        {R"([{"messageBodyType":2,"url":"http://files.test/a.jpg","filename":"a.jpg",)"
         R"("length":123,"thumbUrl":"http://files.test/t.jpg"}])",
         "[1,2]"},
        {R"([{"messageBodyType":5,"url":"http://files.test/v.amr","duration":7}])", "\"text\""},
        {"not json", "{broken"},
        {"[]", ""},
        {R"([{"messageBodyType":7,"action":"refresh"}])", nullptr},
        {R"({"messageBodyType":1,"text":"no array"})", nullptr},
        {"[42]", nullptr},
    };
    // One transaction around all 450 inserts; otherwise SQLite would commit each to disk
    // separately, which is far slower.
    old.exec("begin");
    for (int row = 0; row < kOldMessages; ++row) {
      const std::string id = messageId(row);
      // Rows 0 to 7 take their body and extension texts from the list; from row 8 on both are
      // NULL.
      const auto extra = row < static_cast<int>(extras.size())
                             ? extras[static_cast<size_t>(row)]
                             : std::pair<const char*, const char*>{nullptr, nullptr};
      // Time falls by one with each row, from 1000000 for row 0 to 999551 for row 449, which makes
      // a lower row number a newer message.
      const std::string time = std::to_string(1'000'000 - row) + ".0";
      // Even rows alice to bob, odd rows from bob; every tenth a group
      // message whose sender is column 5.
      const bool group = row % 10 == 5;
      // A group row such as 5 has bob in the sender column and carol as groupSender, so a copy
      // that took the wrong column would show. Rows divisible by 3 are unread.
      old.run("insert into 'MessageV1' values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {id.c_str(), group ? "g1" : "bob", row % 2 ? "bob" : "alice",
               group ? "g1" : (row % 2 ? "alice" : "bob"), group ? "1" : "0",
               group ? "carol" : nullptr, nullptr, nullptr, "2", extra.first, extra.second,
               time.c_str(), row % 3 ? "1" : "0", "1", "0"});
    }
    old.exec("commit");
  }

  // Goes through the rows from newest to oldest, so the first id returned is the newest message
  // still in the old file.
  std::vector<std::string> oldMessageIds() {
    std::vector<std::string> ids;
    for (int row = 0; row < kOldMessages; ++row) {
      if (RawDb(oldPath()).count("select count(*) from 'MessageV1' where messageId = '" +
                                 messageId(row) + "'") == 1)
        ids.push_back(messageId(row));
    }
    return ids;
  }
};

TEST_F(DataMigrationTest, BeforeLoginItAnswersNoAndTouchesNothing) {
  writeOldFile();
  EXPECT_FALSE(client->dataMigrationTo3());
  // This is the fixture's helper, not the gtest hook SetUp(). The question is asked once before it
  // and once after, both times with nobody logged in.
  setUp();
  EXPECT_FALSE(client->dataMigrationTo3());
  RawDb old(oldPath());
  EXPECT_EQ(old.count("select count(*) from 'MessageV1'"), kOldMessages);
  EXPECT_EQ(old.count("select count(*) from 'Group'"), 2);
}

TEST_F(DataMigrationTest, WithoutAnOldFileThereIsNothingToDo) {
  loggedIn();
  // True here means that nothing was left to do, not that something was copied.
  EXPECT_TRUE(client->dataMigrationTo3());
  EXPECT_FALSE(ns::FileManager::exists(oldPath()));
}

TEST_F(DataMigrationTest, EverythingIsCopiedOnceAndTheOldFileGoes) {
  writeOldFile();
  loggedIn("Alice");  // the old file is named in lower case
  ASSERT_TRUE(client->dataMigrationTo3());
  EXPECT_FALSE(ns::FileManager::exists(oldPath()));

  auto database = db();
  quillon::QXDatabase::ConversationMap existing;
  auto conversations = database->loadAllConversations(existing);
  std::map<std::string, std::shared_ptr<quillon::QXConversation>> byId;
  for (const auto& c : conversations)
    byId[c->conversationId()] = c;
  // These assertions must come before the lookups with [], which would insert a null pointer for a
  // missing id and then dereference it.
  ASSERT_TRUE(byId.count("bob"));
  ASSERT_TRUE(byId.count("g1"));
  EXPECT_FALSE(byId.count(""));  // a row without id is skipped
  EXPECT_EQ(byId["bob"]->extField(), "{\"k\":1}");
  EXPECT_EQ(byId["g1"]->conversationType(), 1);

  quillon::QXDatabase::GroupMap liveGroups;
  auto groups = database->loadAllGroups(liveGroups);
  ASSERT_EQ(groups.size(), 2u);
  // The groups are told apart by id, so the order in which they are loaded does not matter.
  for (const auto& g : groups) {
    if (g->groupId() == "g1") {
      EXPECT_EQ(g->groupSubject(), "Class 3");
      EXPECT_EQ(g->groupDescription(), "Parents");
      EXPECT_EQ(g->groupOwner(), "alice");
      // Checked first because the next two lines dereference the setting.
      ASSERT_TRUE(g->groupSetting());
      EXPECT_EQ(g->groupSetting()->style, 2);
      EXPECT_EQ(g->groupSetting()->maxUsers, 300);
      // value_or turns an unset list into an empty one, so these checks don't distinguish the two.
      EXPECT_EQ(g->groupMembers().value_or(std::vector<std::string>{}),
                (std::vector<std::string>{"a", "b"}));
      EXPECT_EQ(g->groupBans().value_or(std::vector<std::string>{}),
                (std::vector<std::string>{"c"}));
      // The old table has no column for blocking, so a copied group starts unblocked.
      EXPECT_FALSE(g->isMessageBlocked());
    } else {
      EXPECT_EQ(g->groupId(), "g2");
      // NULL texts of the old file are read back as empty strings.
      EXPECT_EQ(g->groupSubject(), "");
      EXPECT_EQ(g->groupOwner(), "");
      EXPECT_TRUE(g->groupMembers().value_or(std::vector<std::string>{}).empty());
    }
  }

  quillon::QXDatabase::ChatroomMap liveRooms;
  auto rooms = database->loadAllChatrooms(liveRooms);
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0]->chatroomId(), "r1");
  EXPECT_EQ(rooms[0]->chatroomSubject(), "Room");
  EXPECT_EQ(rooms[0]->chatroomOwner(), "alice");

  RawDb stored(newPath());
  EXPECT_EQ(stored.count("select count(*) from message"), kOldMessages);
  // Together with the total above, this shows that no message was copied twice.
  EXPECT_EQ(stored.count("select count(distinct msgid) from message"), kOldMessages);
  // One row of each kind plus the oldest one. Row 0 counts as sent although the login was given as
  // "Alice" and the row says "alice".
  struct Case {
    int row;
    const char* from;
    const char* conversation;
    quillon::QXMessage::Direction direction;
  } cases[] = {
      {0, "alice", "bob", quillon::QXMessage::SEND},
      {1, "bob", "bob", quillon::QXMessage::RECEIVE},
      {5, "carol", "g1", quillon::QXMessage::RECEIVE},
      {449, "bob", "bob", quillon::QXMessage::RECEIVE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    auto m = database->loadMessage(messageId(c.row));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->from(), c.from);
    EXPECT_EQ(m->conversationId(), c.conversation);
    EXPECT_EQ(m->msgDirection(), c.direction);
    // The old table has a single time column, and both times of the new message come from it.
    EXPECT_EQ(m->localTime(), 1'000'000 - c.row);
    EXPECT_EQ(m->timestamp(), 1'000'000 - c.row);
    EXPECT_EQ(m->status(), quillon::QXMessage::SUCCESS);
    EXPECT_EQ(m->isRead(), c.row % 3 != 0);
    EXPECT_TRUE(m->isReadAcked());
    EXPECT_FALSE(m->isDeliverAcked());
  }

  // Bodies: the first of each list; rows whose text is no list of body
  // dictionaries have none. Extensions: only objects become attributes.
  auto body = [&](int row) -> std::shared_ptr<quillon::QXMessageBody> {
    // Null stands for a missing message as well as for one without bodies. The count of 450 above
    // is what rules out the first.
    auto m = database->loadMessage(messageId(row));
    return m && !m->bodies().empty() ? m->bodies().front() : nullptr;
  };
  auto ext = [&](int row) {
    auto m = database->loadMessage(messageId(row));
    return m ? QXMessage::extOfCoreMessage(*m) : ns::Value();
  };
  // The cast gives null for a body of another type, so the assertion checks the type as well as
  // the presence.
  auto text = std::dynamic_pointer_cast<quillon::QXTextMessageBody>(body(0));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "hello");
  // The old list had two bodies, "hello" and "second"; only the first is kept.
  EXPECT_EQ(database->loadMessage(messageId(0))->bodies().size(), 1u);
  auto image = std::dynamic_pointer_cast<quillon::QXImageMessageBody>(body(1));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->remotePath(), "http://files.test/a.jpg");
  auto voice = std::dynamic_pointer_cast<quillon::QXVoiceMessageBody>(body(2));
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->duration(), 7);
  auto command = std::dynamic_pointer_cast<quillon::QXCmdMessageBody>(body(5));
  ASSERT_TRUE(command);
  EXPECT_EQ(command->action(), "refresh");
  // In order: text that is no JSON, an empty list, an object instead of a list, a list holding a
  // number, and NULL.
  for (int row : {3, 4, 6, 7, 8})
    EXPECT_FALSE(body(row)) << row;

  EXPECT_EQ(ext(0)["k"].string(), "v");
  EXPECT_EQ(ext(0)["n"].intValue(), 3);
  EXPECT_TRUE(ext(0)["on"].boolValue());
  EXPECT_EQ(ext(0)["o"]["a"].intValue(), 1);
  // In order: a list, a JSON string, broken JSON, an empty text and NULL. None of them yields an
  // attribute.
  for (int row : {1, 2, 3, 4, 8})
    EXPECT_EQ(ext(row).count(), 0u) << row;
}

TEST_F(DataMigrationTest, AFailedBatchRemovesOnlyWhatWasCopiedAndTheNextRunFinishes) {
  // The current database refuses one message; rows 0-199 are the first
  // batch, 200-449 the second (which also holds 420), 400-449 the third.
  struct Case {
    int refusedRow;
    size_t copied;  // the newest messages, now only in the current database
  } cases[] = {{150, 0}, {250, 200}, {420, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusedRow);
    // Clears a file left by a case whose checks failed; creating the same tables in it again would
    // fail.
    ns::FileManager::remove(oldPath());
    writeOldFile();
    // One login serves all cases. It has to come before the next step, which needs the message
    // table of the current database.
    if (!client->isLoggedIn())
      loggedIn();
    // The trigger is stored in the database file, so it also acts on the client's own connection.
    // Emptying the table first lets the later count start from zero.
    RawDb(newPath()).exec(
        "delete from message; create trigger refuse before insert on message "
        "when new.msgid = '" +
        messageId(c.refusedRow) + "' begin select raise(abort, 'refused'); end;");

    // The answer is true even though a batch failed. Only the old file still being there shows
    // that messages are left.
    ASSERT_TRUE(client->dataMigrationTo3());
    ASSERT_TRUE(ns::FileManager::exists(oldPath()));
    RawDb stored(newPath());
    EXPECT_EQ(stored.count("select count(*) from message"), static_cast<int64_t>(c.copied));
    const auto left = oldMessageIds();
    // With row 250 refused, 200 messages were copied and 250 remain, starting at m200. With row
    // 150 refused, all 450 remain.
    ASSERT_EQ(left.size(), kOldMessages - c.copied);
    EXPECT_EQ(left.front(), messageId(static_cast<int>(c.copied)));
    // The other tables were copied and dropped.
    EXPECT_EQ(RawDb(oldPath()).count("select count(*) from 'Group'"), -1);

    // Lets the next run succeed, and the next case create a trigger of the same name.
    stored.exec("drop trigger refuse");
    ASSERT_TRUE(client->dataMigrationTo3());
    EXPECT_FALSE(ns::FileManager::exists(oldPath()));
    // The second run adds only what was left, so 200 and 250 make 450 again.
    EXPECT_EQ(stored.count("select count(*) from message"), kOldMessages);
  }
}

}  // namespace
}  // namespace qxtest
