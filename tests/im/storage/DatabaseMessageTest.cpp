/*
 * Runs a chat message store through its public calls and checks the outcome on two sides: the
 * objects that `db` hands back, and the rows that `RawDb` reads straight from the same database
 * file. Loading the id of a message that a test still holds returns that very object, so tests
 * that want a row parsed drop their pointers first or reopen the database. Failures are provoked
 * through `RawDb`, with triggers that refuse a write or with rows inserted by hand, and what the
 * store logs is read from a LogCollector. The last tests also cover the folders and files that
 * belong to a conversation.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "im/storage/QXCallback.h"
#include "im/storage/QXMessagePrivate.h"
#include "tests/im/storage/DatabaseFixture.h"

namespace quillon {
namespace {

using testing::DatabaseFixture;
using testing::LogCollector;
using testing::RawDb;
using testing::textMessage;
using testing::writeFile;

using MessageDb = DatabaseFixture;

TEST_F(MessageDb, StoringTwiceKeepsTheFirstVersionAndTellsItApart) {
  auto first = textMessage("m1", "bob", "bob", "first", 100);
  bool inserted = false;
  ASSERT_TRUE(db->insertMessage(first, &inserted));
  EXPECT_TRUE(inserted);
  // Text and time both differ from the first, so a msgtime of 100 in the row shows which of the
  // two was kept.
  auto second = textMessage("m1", "bob", "bob", "second", 200);
  // A duplicate id counts as success, since the message is in the store afterwards. Only
  // `inserted` tells a caller whether this call added the row.
  EXPECT_TRUE(db->insertMessage(second, &inserted));
  EXPECT_FALSE(inserted);
  RawDb raw(dbFile());
  EXPECT_EQ(raw.number("SELECT count(*) FROM message"), 1);
  EXPECT_EQ(raw.text("SELECT msgtime FROM message"), "100");
  // The cache keeps the stored object, not the ignored one.
  EXPECT_EQ(db->loadMessage("m1"), first);
}

TEST_F(MessageDb, RowColumnsAndStatusRules) {
  // The arguments land in the columns as msgid m1, conversation bob, msgtime 100 and servertime
  // 150. The two times differ so that swapped columns would show.
  auto m = textMessage("m1", "bob", "bob", "x", 100, 150);
  m->setStatus(QXMessage::DELIVERING);
  m->setChatType(QXMessage::GROUPCHAT);
  m->setIsListened(true);
  m->setIsDeliverAcked(true);
  m->setAttribute("k", int32_t{5});
  ASSERT_TRUE(db->insertMessage(m));
  // A message with no body and no direction set checks what the columns hold by default. Its times
  // come from the object itself, so the expected row reads them back from it instead of naming
  // numbers.
  auto bare = std::make_shared<QXMessage>("m2");
  bare->setConversationId("bob");
  ASSERT_TRUE(db->insertMessage(bare));
  RawDb raw(dbFile());
  EXPECT_EQ(raw.rows("SELECT msgid, msgtime, msgdirection, conversation, isread, isacked, "
                     "isdelivered, islistened, status, msgtype, bodytype, servertime FROM message "
                     "ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{
                {"m1", "100", "1", "bob", "0", "0", "1", "1", "0", "1", "0", "150"},
                {"m2", bare->localTime() == 0 ? "0" : std::to_string(bare->localTime()), "0", "bob",
                 "0", "0", "0", "0", "0", "0", "0", std::to_string(bare->timestamp())}}));
  // Drops the last reference, so the load below has to parse the row. With `m` still held it would
  // return the same object, and its status would still be DELIVERING.
  m.reset();
  auto loaded = db->loadMessage("m1");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->status(), QXMessage::NEW);  // "delivering" is never stored
  EXPECT_EQ(loaded->chatType(), QXMessage::GROUPCHAT);
  EXPECT_TRUE(loaded->isListened());
  EXPECT_TRUE(loaded->isDeliverAcked());
  EXPECT_EQ(loaded->timestamp(), 150);
  EXPECT_EQ(loaded->ext().at("k")->int32Value(), 5);
  loaded->setStatus(QXMessage::DELIVERING);
  // Insert and update treat this status differently: the insert above left 0 in the row for a
  // delivering message, while the update leaves 1.
  ASSERT_TRUE(db->updateMessage(loaded));
  EXPECT_EQ(raw.text("SELECT status FROM message WHERE msgid='m1'"), "1");
  // bodytype follows the body: 1 for an image here, 0 for the text message above, and also 0 for
  // the message that had no body.
  auto image = std::make_shared<QXMessage>("m3");
  image->setConversationId("bob");
  image->addBody(std::make_shared<QXImageMessageBody>());
  ASSERT_TRUE(db->insertMessage(image));
  EXPECT_EQ(raw.text("SELECT bodytype FROM message WHERE msgid='m3'"), "1");
}

// An update writes only the indexed columns whose value changes; each
// change, alone or with the others, must reach the row and every index.
TEST_F(MessageDb, AnUpdateWritesEachChangedColumnIntoTheRowAndItsIndexes) {
  // `change` edits the object in memory only. The row follows when updateMessage is called.
  struct Case {
    const char* name;
    std::function<void(QXMessage&)> change;
  };
  // The first case leaves the columns of the three indexes alone, the middle ones change one of
  // them at a time, and the last changes them all in one update.
  const std::vector<Case> cases = {
      {"status only", [](QXMessage& m) { m.setStatus(QXMessage::SUCCESS); }},
      {"time", [](QXMessage& m) { m.setLocalTime(500); }},
      {"conversation", [](QXMessage& m) { m.setConversationId("carol"); }},
      {"read", [](QXMessage& m) { m.setIsRead(true); }},
      {"server time", [](QXMessage& m) { m.setTimestamp(700); }},
      {"all", [](QXMessage& m) {
         m.setLocalTime(500);
         m.setConversationId("carol");
         m.setIsRead(true);
         m.setTimestamp(700);
         m.setStatus(QXMessage::FAIL);
       }},
  };
  RawDb raw(dbFile());
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh row per case, u0 to u5, so that no case starts from values an earlier one left
    // behind.
    const std::string id = "u" + std::to_string(n++);
    auto m = textMessage(id, "bob", "bob", "x", 100, 150);
    ASSERT_TRUE(db->insertMessage(m));
    c.change(*m);
    // Set in every case, so a column outside the three indexes has to be written along with
    // whatever the case changed.
    m->setIsDeliverAcked(true);
    ASSERT_TRUE(db->updateMessage(m));
    const std::string conv = m->conversationId();
    // Expected values come from the changed object. For "time" that gives msgtime 500 with
    // conversation bob and servertime 150 as inserted, so a column that should have stayed put is
    // checked too.
    EXPECT_EQ(raw.rows("SELECT msgtime, conversation, isread, servertime, status, isdelivered "
                       "FROM message WHERE msgid='" + id + "'"),
              (std::vector<std::vector<std::string>>{
                  {std::to_string(m->localTime()), conv, m->isRead() ? "1" : "0",
                   std::to_string(m->timestamp()), std::to_string(m->status()), "1"}}));
    // Found through each index by its new values.
    for (const std::string& q :
         {"SELECT count(*) FROM message INDEXED BY message_conversation_msgtime WHERE "
          "conversation='" + conv + "' AND msgtime=" + std::to_string(m->localTime()),
          "SELECT count(*) FROM message INDEXED BY message_conversation_servertime WHERE "
          "conversation='" + conv + "' AND servertime=" + std::to_string(m->timestamp()),
          "SELECT count(*) FROM message INDEXED BY message_conversation_isread WHERE "
          "conversation='" + conv + "' AND isread=" + (m->isRead() ? "1" : "0") +
              " AND msgid='" + id + "'"}) {
      // INDEXED BY makes SQLite use the named index or fail the statement, so an entry left at the
      // old values would count 0. At least one is asked for, not exactly one, because rows of
      // earlier cases can match: "time" and "read" both leave bob with servertime 150.
      EXPECT_GE(raw.number(q), 1) << q;
    }
    // Compares the table with its indexes as a whole, which also catches stale entries that the
    // lookups by new values would miss.
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
  }
  // No row: nothing to write, still finished.
  EXPECT_TRUE(db->updateMessage(textMessage("none", "bob", "bob", "x", 1)));
}

TEST_F(MessageDb, LiveObjectsAreReturnedUntilDropped) {
  auto m = textMessage("m1", "bob", "bob", "x", 100);
  ASSERT_TRUE(db->insertMessage(m));
  // The row still says 100, so reading 999 below proves that the object was returned and not a
  // fresh copy parsed from the file.
  m->setLocalTime(999);  // in memory only
  EXPECT_EQ(db->loadMessage("m1"), m);
  EXPECT_EQ(db->loadMessage("m1")->localTime(), 999);
  // Paging goes through the same live objects as a load by id. Otherwise two copies of one message
  // could drift apart.
  EXPECT_EQ(db->loadMoreConversationMessages("bob", "", 5, 0).at(0), m);
  // Watches the object without keeping it alive, to show whether the store itself holds a strong
  // reference.
  std::weak_ptr<QXMessage> weak = m;
  // After this nothing may own the message: `weak` must expire, and the next load builds a new
  // object from the row, where the time is 100 and the unsaved 999 is gone.
  m.reset();
  auto again = db->loadMessage("m1");
  ASSERT_TRUE(again);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(again->localTime(), 100);
}

TEST_F(MessageDb, RemovingAHeldMessageHandsItTheSinkCallback) {
  LogCollector log;
  auto m = textMessage("m1", "bob", "bob", "x", 100);
  ASSERT_TRUE(db->insertMessage(m));
  QXCallbackObserverHandle owner;
  // Both handlers answer false, so a true from onSuccess after the removal can only come from a
  // callback that took this one's place.
  m->setCallback(std::make_shared<QXCallback>(
      owner, [] { return false; }, [](std::shared_ptr<QXError>) { return false; }));
  bool removed = false;
  ASSERT_TRUE(db->removeMessage("m1", &removed));
  EXPECT_TRUE(removed);
  ASSERT_TRUE(m->callback());
  EXPECT_TRUE(m->callback()->onSuccess());  // the sink answers true
  EXPECT_TRUE(log.saw("remove message: m1"));
  // `m` is still alive here, so a null result shows that removal takes the message out of the live
  // objects as well as out of the table.
  EXPECT_EQ(db->loadMessage("m1"), nullptr);
  EXPECT_TRUE(db->removeMessage("m1", &removed));  // no row: still finished
  EXPECT_FALSE(removed);
}

TEST_F(MessageDb, RemovingAConversationsMessagesLeavesOthers) {
  auto a = textMessage("a1", "ann", "ann", "x", 1);
  auto b = textMessage("b1", "ben", "ben", "y", 2);
  ASSERT_TRUE(db->insertMessages({a, b}));
  const std::string folderA = db->conversationFolder("ann");
  // A file in the folder makes sure that the removal also copes with a folder that is not empty.
  writeFile(folderA + "/pic.jpg", "jpg");
  ASSERT_TRUE(db->removeConversationMessages("ann"));
  EXPECT_FALSE(fileExists(folderA));
  // `a` is still held, so its live entry must have been dropped together with its row. `b` belongs
  // to another conversation and stays the same object.
  EXPECT_EQ(db->loadMessage("a1"), nullptr);
  EXPECT_EQ(db->loadMessage("b1"), b);
}

TEST_F(MessageDb, IdChangesReadFlagsAndExistence) {
  auto m = textMessage("local1", "bob", "bob", "x", 1);
  auto n = textMessage("local2", "bob", "bob", "y", 2);
  ASSERT_TRUE(db->insertMessages({m, n}));
  // The rename has to reach both the row and the live lookup: the same object answers to server9,
  // and local1 no longer exists under either.
  ASSERT_TRUE(db->updateMessageId("local1", "server9"));
  EXPECT_EQ(db->loadMessage("server9"), m);
  EXPECT_FALSE(db->messageExists("local1"));
  // An empty old id names no message and is refused.
  EXPECT_FALSE(db->updateMessageId("", "x"));

  EXPECT_TRUE(db->markMessageAsRead("never-stored", true));  // no row matched
  ASSERT_TRUE(db->markAllMessagesAsRead("bob", true));
  EXPECT_TRUE(m->isRead());  // live objects follow
  EXPECT_TRUE(n->isRead());
  RawDb raw(dbFile());
  // Both flags are 1 in the file too, so the change did not stop at the objects in memory.
  EXPECT_EQ(raw.number("SELECT sum(isread) FROM message"), 2);

  // A live object whose row went elsewhere still counts as existing.
  ASSERT_TRUE(raw.exec("DELETE FROM message WHERE msgid='local2'"));
  EXPECT_TRUE(db->messageExists("local2"));
  // With the row deleted and the last reference gone, nothing is left to vouch for the message, so
  // it no longer exists.
  n.reset();
  EXPECT_FALSE(db->messageExists("local2"));
}

// A sent message's outcome: the server's id, status and time land together
// or not at all, and a row already under the server's id is updated in place.
TEST_F(MessageDb, ASentMessagesOutcomeIsStoredInOneTransaction) {
  RawDb raw(dbFile());
  const std::string rowSql = "SELECT msgid, status, servertime FROM message ORDER BY rowid";
  auto sent = textMessage("local1", "bob", "me", "x", 1, 1, QXMessage::SEND);
  sent->setStatus(QXMessage::DELIVERING);
  ASSERT_TRUE(db->insertMessage(sent));
  // The object already carries its new id while its row is still stored under local1. That is why
  // updateSentMessage takes the old id as a separate argument.
  sent->setMsgId("server9");
  sent->setStatus(QXMessage::SUCCESS);
  sent->setTimestamp(500);

  // A failing write (here a trigger refusing it) leaves the row as it was and
  // the message found under the id its row kept.
  ASSERT_TRUE(raw.exec("CREATE TRIGGER refuse BEFORE UPDATE OF status ON message "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  // ABORT undoes only the refused statement and leaves the transaction open. Finding local1 with
  // status 0 and time 1 therefore shows that nothing the call had written before the refusal was
  // kept.
  EXPECT_FALSE(db->updateSentMessage("local1", sent));
  EXPECT_EQ(raw.rows(rowSql), (std::vector<std::vector<std::string>>{{"local1", "0", "1"}}));
  // The lookup must agree with the row and not with the object's own id, which is server9 by now.
  // Otherwise the message could not be found again for the retry below.
  EXPECT_EQ(db->loadMessage("local1"), sent);
  EXPECT_FALSE(db->messageExists("server9"));

  ASSERT_TRUE(raw.exec("DROP TRIGGER refuse"));
  ASSERT_TRUE(db->updateSentMessage("local1", sent));
  EXPECT_EQ(raw.rows(rowSql), (std::vector<std::vector<std::string>>{{"server9", "2", "500"}}));
  EXPECT_EQ(db->loadMessage("server9"), sent);
  EXPECT_FALSE(db->messageExists("local1"));

  // Renamed already (an answer after its send had ended): updated in place.
  sent->setStatus(QXMessage::FAIL);
  // No row is called local1 any more, so the call has to fall back to the row under the message's
  // own id. The result is still one row, now with status 3.
  ASSERT_TRUE(db->updateSentMessage("local1", sent));
  EXPECT_EQ(raw.rows(rowSql), (std::vector<std::vector<std::string>>{{"server9", "3", "500"}}));
  EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
}

TEST_F(MessageDb, SeveralSentOutcomesAreStoredTogetherAndOneRefusedLeavesTheOthers) {
  RawDb raw(dbFile());
  // A row that already holds the server id the fourth answer names.
  auto other = textMessage("server4", "bob", "bob", "y", 1);
  // Inserted first, so it has the lowest rowid and leads the expected rows below.
  ASSERT_TRUE(db->insertMessage(other));
  std::vector<QXDatabase::SentOutcome> outcomes;
  for (const char* n : {"1", "2", "3", "4"}) {
    auto m = textMessage(std::string("local") + n, "bob", "me", "x", 1, 1, QXMessage::SEND);
    m->setStatus(QXMessage::DELIVERING);
    ASSERT_TRUE(db->insertMessage(m));
    m->setMsgId(std::string("server") + n);
    m->setStatus(QXMessage::SUCCESS);
    m->setTimestamp(500);
    // Pairs the id the row was stored under with the object, which by now carries the server's id,
    // status and time.
    outcomes.emplace_back(std::string("local") + n, m);
  }
  // NEW.msgid is the row's id as this update leaves it, so the trigger hits the second message
  // only once its row has, or is being given, the id server2. The other three pass it.
  ASSERT_TRUE(raw.exec("CREATE TRIGGER refuse BEFORE UPDATE OF status ON message "
                       "WHEN NEW.msgid = 'server2' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  // Returns true although two of the four outcomes cannot be stored. A caller can't tell from the
  // result which ones were left out.
  EXPECT_TRUE(db->updateSentMessages(outcomes));
  // server1 and server3 took their outcomes. local2 was refused by the trigger, and local4 could
  // not be renamed because server4 is taken, so both keep status 0 and time 1. The older server4
  // row is not overwritten.
  EXPECT_EQ(raw.rows("SELECT msgid, status, servertime FROM message ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"server4", "2", "1"},
                                                   {"server1", "2", "500"},
                                                   {"local2", "0", "1"},
                                                   {"server3", "2", "500"},
                                                   {"local4", "0", "1"}}));
  EXPECT_EQ(db->loadMessage("server1"), outcomes[0].second);
  EXPECT_EQ(db->loadMessage("local2"), outcomes[1].second);
  EXPECT_EQ(db->loadMessage("server3"), outcomes[2].second);
  // The fourth object names server4 as its own id, yet it must be found under local4, where its
  // row is. Looking up server4 has to give the other message.
  EXPECT_EQ(db->loadMessage("local4"), outcomes[3].second);
  EXPECT_EQ(db->loadMessage("server4"), other);
  EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
}

TEST_F(MessageDb, UnreadableRowIsSkippedWithALog) {
  LogCollector log;
  // Passed as temporaries, so no live object remains and the page below has to parse the rows.
  ASSERT_TRUE(db->insertMessage(textMessage("m1", "bob", "bob", "x", 1)));
  ASSERT_TRUE(db->insertMessage(textMessage("m3", "bob", "bob", "z", 3)));
  RawDb raw(dbFile());
  // Goes around the store, which would write well-formed JSON. Time 2 puts the bad row between the
  // two good ones, so the page has to carry on past it.
  ASSERT_TRUE(raw.exec(
      "INSERT INTO message (msgid, msgtime, conversation, msgbody, servertime) VALUES ('m2', 2, "
      "'bob', '{not json', 2)"));
  EXPECT_EQ(db->loadMessage("m2"), nullptr);
  EXPECT_TRUE(log.saw("skipping stored message m2"));
  auto page = db->loadMoreConversationMessages("bob", "", 10, 0);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0]->msgId(), "m1");
  EXPECT_EQ(page[1]->msgId(), "m3");
  EXPECT_EQ(raw.number("SELECT count(*) FROM message"), 3);  // nothing dropped
}

// Rows whose text holds a value made to crash or mislead the reader (a long
// exponent, a number past the largest double) stay in the file as they are;
// the page reads the others. Text that does not decode (invalid UTF-8, a
// lone surrogate escape) is no reason to hide a row: it reads repaired.
TEST_F(MessageDb, RowsWithHostileTextStayAndThePageReadsTheRest) {
  LogCollector log;
  ASSERT_TRUE(db->insertMessage(textMessage("m1", "bob", "bob", "first", 1)));
  RawDb raw(dbFile());
  // Upper-case hex in the form that SQLite's own hex() returns, so the same helper builds the
  // inserts and checks the stored bytes. Reading the bytes as unsigned matters: 0xFF gives
  // digits[15] twice, where a signed char would give a negative index.
  const auto hex = [](const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  };
  // The common start of each body, left open so that every entry below closes it with its own
  // "ext" list.
  const std::string bodies = R"({"from":"bob","to":"me","bodies":[{"type":"txt","msg":"x"}],)";
  // Position gives the id, h0 to h6. Entries 1 to 3 are the ones not readable: the largest double
  // is about 1.798e308, so 2e308 and -1.8e308 both lie beyond it. 0e309 is zero whatever its
  // exponent, so it reads. The entry with the byte FF is an ordinary literal because a raw string
  // takes no escapes.
  const std::vector<std::string> hostile = {
      bodies + R"("ext":[{"valid_before":0.00000000001e-2147483639}]})",  // reads: 0
      bodies + R"("ext":[{"k":2e308}]})",
      bodies + R"("ext":[{"k":-1.8e308}]})",
      bodies + R"("ext":[{"k":1e2147483647}]})",
      bodies + "\"ext\":[{\"k\":\"a\xFF\"}]}",  // reads: "a" U+FFFD
      bodies + R"("ext":[{"k":"\udc00"}]})",    // reads: U+FFFD
      bodies + R"("ext":[{"k":0e309}]})",       // reads: 0
  };
  for (size_t i = 0; i < hostile.size(); ++i) {
    // The hex literal cast to TEXT puts the exact bytes into the row, invalid UTF-8 and quotes
    // included, with no SQL escaping. Times run from 2 to 8, between m1 at 1 and m9 at 100.
    ASSERT_TRUE(
        raw.exec("INSERT INTO message (msgid, msgtime, conversation, msgbody, servertime) "
                 "VALUES ('h" +
                 std::to_string(i) + "', " + std::to_string(i + 2) + ", 'bob', CAST(X'" +
                 hex(hostile[i]) + "' AS TEXT), " + std::to_string(i + 2) + ")"))
        << raw.lastError;
  }
  ASSERT_TRUE(db->insertMessage(textMessage("m9", "bob", "bob", "last", 100)));

  // The limit of 20 is above the nine stored rows, so a message absent from the page was skipped
  // and not cut off.
  auto page = db->loadMoreConversationMessages("bob", "", 20, 0);
  std::vector<std::string> ids;
  for (const auto& m : page)
    ids.push_back(m->msgId());
  EXPECT_EQ(ids, (std::vector<std::string>{"m1", "h0", "h4", "h5", "h6", "m9"}));
  EXPECT_EQ(db->loadMessage("h0")->ext().at("valid_before")->doubleValue(), 0.0);
  EXPECT_EQ(db->loadMessage("h4")->ext().at("k")->stringValue(), "a\xEF\xBF\xBD");
  EXPECT_EQ(db->loadMessage("h5")->ext().at("k")->stringValue(), "\xEF\xBF\xBD");
  EXPECT_EQ(db->loadMessage("h6")->ext().at("k")->doubleValue(), 0.0);
  for (size_t i = 1; i <= 3; ++i) {
    const std::string id = "h" + std::to_string(i);
    EXPECT_EQ(db->loadMessage(id), nullptr) << id;
    EXPECT_TRUE(log.saw("skipping stored message " + id)) << id;
  }
  EXPECT_TRUE(log.saw("Number too big"));
  for (const char* id : {"h0", "h4", "h5", "h6"})
    EXPECT_FALSE(log.saw(std::string("skipping stored message ") + id)) << id;
  // Nothing dropped or changed.
  EXPECT_EQ(raw.number("SELECT count(*) FROM message"), static_cast<int64_t>(hostile.size() + 2));
  // Reading repairs the text in memory only. The hex of each row must still equal the bytes that
  // were inserted.
  for (size_t i = 0; i < hostile.size(); ++i) {
    EXPECT_EQ(raw.text("SELECT hex(msgbody) FROM message WHERE msgid='h" + std::to_string(i) + "'"),
              hex(hostile[i]));
  }
}

// Received texts were once stored as they came off the wire, whatever their
// bytes: a character cut short, an encoded surrogate. After a restart every
// row of the chat pages in, with U+FFFD where a text does not decode, and
// the file keeps the bytes.
TEST_F(MessageDb, ReceivedTextsThatDoNotDecodePageInAfterARestart) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Text as stored, then text as read. E4 announces three bytes but only BD follows, and the cut
  // sequence becomes one U+FFFD. ED B0 80 encodes a surrogate, which UTF-8 does not allow, and
  // each of its three bytes becomes a U+FFFD of its own.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"before", "before"},
      {"half \xE4\xBD", "half " + fffd},
      {"\xED\xB0\x80", fffd + fffd + fffd},
      {"after", "after"},
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    auto m = textMessage("r" + std::to_string(i), "bob", "bob", texts[i].first,
                         static_cast<int64_t>(i + 1));
    ASSERT_TRUE(db->insertMessage(m));
  }
  db->close();
  // A new database object on the same paths starts with no live messages, so everything below is
  // parsed from the file.
  db = std::make_shared<QXDatabase>(paths);
  db->setConfigManager(config);
  db->open(kUser);
  ASSERT_TRUE(db->isOpen());

  auto page = db->loadMoreConversationMessages("bob", "", 10, 0);
  ASSERT_EQ(page.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(page[i]->msgId(), "r" + std::to_string(i));
    ASSERT_EQ(page[i]->bodies().size(), 1u);
    EXPECT_EQ(static_cast<const QXTextMessageBody&>(*page[i]->bodies()[0]).text(), texts[i].second)
        << i;
  }
  // Read one by one and by the newest first, the same.
  EXPECT_EQ(static_cast<const QXTextMessageBody&>(*db->loadMessage("r2")->bodies()[0]).text(),
            texts[2].second);
  EXPECT_EQ(db->latestMessage("bob")->msgId(), "r3");
  RawDb raw(dbFile());
  // E4 BD followed by 22, the closing quote, shows that the row still holds the cut character as
  // it arrived and not its replacement.
  EXPECT_NE(raw.text("SELECT hex(msgbody) FROM message WHERE msgid='r1'").find("E4BD22"),
            std::string::npos);
}

TEST_F(MessageDb, FailingBatchStoresNothingAndKeepsEarlierRows) {
  ASSERT_TRUE(db->insertMessage(textMessage("old", "bob", "bob", "x", 1)));
  RawDb raw(dbFile());
  // Refuses one id only. With "bad" in the middle of the batch, n1 is written before the failure,
  // and its absence afterwards shows a rollback.
  ASSERT_TRUE(
      raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON message WHEN NEW.msgid = 'bad' BEGIN SELECT "
               "RAISE(ABORT, 'refused'); END"));
  auto m1 = textMessage("n1", "bob", "bob", "x", 2);
  EXPECT_FALSE(db->insertMessages(
      {m1, textMessage("bad", "bob", "bob", "x", 3), textMessage("n2", "bob", "bob", "x", 4)}));
  EXPECT_EQ(raw.rows("SELECT msgid FROM message"),
            (std::vector<std::vector<std::string>>{{"old"}}));
  // An empty batch has nothing that could fail and counts as success.
  EXPECT_TRUE(db->insertMessages({}));
  // The database stays usable after the rollback.
  EXPECT_TRUE(db->insertMessages({m1}));
  EXPECT_EQ(raw.number("SELECT count(*) FROM message"), 2);
}

// Attachment removal is confined to the message's conversation folder.
TEST_F(MessageDb, AttachmentRemovalStaysInsideTheConversationFolder) {
  // One folder name is the start of the other, so comparing paths as plain text prefixes would
  // wrongly let files in "abc" pass as being inside "ab".
  const std::string ab = db->conversationFolder("ab");
  const std::string abc = db->conversationFolder("abc");
  const std::string outside = dir.file("Documents");
  makeDirectory(outside);
  struct Case {
    std::string path;
    bool removed;
  };
  // Paths are judged by where they lead: ab/sub/../voice.mp3 ends up in ab and is removed, while
  // ab/../abc/climb.jpg starts with ab but ends up outside and stays.
  const std::vector<Case> cases = {
      {ab + "/thumb.jpg", true},         {ab + "/sub/../voice.mp3", true},
      {abc + "/other.jpg", false},        // a sibling folder sharing the prefix
      {ab + "/../abc/climb.jpg", false},  // climbing out
      {outside + "/picked.jpg", false},   // a file the user picked elsewhere
      {ab + "/../ab-not/x.jpg", false},
  };
  // The system walks through every directory a path names, even one followed by "..", so sub has
  // to exist before voice.mp3 can be written by way of it.
  makeDirectory(ab + "/sub");
  makeDirectory(dir.path() + "/appdata/alice/ab-not");
  auto m = std::make_shared<QXMessage>("m1");
  m->setConversationId("ab");
  for (const auto& c : cases) {
    writeFile(c.path, "data");
    auto body = std::make_shared<QXFileMessageBody>(c.path);
    m->addBody(body);
  }
  // One body with two files: the full image lies outside the folder and the thumbnail inside. Each
  // path is decided on its own, so only the thumbnail goes.
  auto image = std::make_shared<QXImageMessageBody>();
  image->setLocalPath(outside + "/full.jpg");
  image->setThumbnailLocalPath(ab + "/t2.jpg");
  writeFile(outside + "/full.jpg", "x");
  writeFile(ab + "/t2.jpg", "x");
  m->addBody(image);
  // Works from the object's bodies alone; the message was not inserted.
  db->removeMessageAttachments(m);
  for (const auto& c : cases)
    EXPECT_EQ(fileExists(c.path), !c.removed) << c.path;
  EXPECT_TRUE(fileExists(outside + "/full.jpg"));
  EXPECT_FALSE(fileExists(ab + "/t2.jpg"));
  EXPECT_TRUE(fileExists(ab));  // the folder itself stays
}

TEST(ConversationFolderTest, IdsBecomeOnePlainPathLevel) {
  // Separators, NUL and the names "." and ".." are percent-encoded, while "..." is an ordinary
  // name and stays. The percent sign is encoded too, which keeps ids apart: "a/b" becomes a%2Fb,
  // and an id spelled a%2Fb becomes a%252Fb. The NUL case passes its length, as the literal would
  // otherwise end after "a".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bob", "bob"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"a/b", "a%2Fb"},
      {"a\\b", "a%5Cb"},
      {"100%", "100%25"},
      {std::string("a\0b", 3), "a%00b"},
      {"...", "..."},
  };
  for (const auto& [id, name] : cases)
    EXPECT_EQ(QXDatabase::conversationFolderName(id), name);
  // Nor does any id take the folder of the downloads under way.
  EXPECT_NE(QXDatabase::conversationFolderName(QXDatabase::kDownloadsFolderName),
            QXDatabase::kDownloadsFolderName);
}

// A stored message's download states are read against what is true now: a
// download said to be under way is none once no live object holds the
// message, and a received file missing from its path is to be fetched
// again. Both load as pending, which the chat fetches when it shows them.
TEST_F(MessageDb, StoredDownloadStatesLoadAsWhatIsTrueNow) {
  using S = QXMessageBody::DownloadStatus;
  const std::string folder = db->conversationFolder("bob");
  // Only `present` is written, so `missing` names a file that does not exist.
  const std::string present = folder + "/present", missing = folder + "/missing";
  writeFile(present, "x");
  // `status` is what gets stored and `loaded` what the load must report. Only a received message
  // is turned back to pending for a missing file: a sent one keeps SUCCEEDED. A failed download
  // stays failed.
  struct Case {
    const char* what;
    QXMessage::Direction direction;
    S status;
    std::string path;
    S loaded;
  } cases[] = {
      {"whole", QXMessage::RECEIVE, QXMessageBody::SUCCEEDED, present, QXMessageBody::SUCCEEDED},
      {"gone", QXMessage::RECEIVE, QXMessageBody::SUCCEEDED, missing, QXMessageBody::PENDING},
      {"cut off", QXMessage::RECEIVE, QXMessageBody::DOWNLOADING, missing, QXMessageBody::PENDING},
      {"failed", QXMessage::RECEIVE, QXMessageBody::FAILED, missing, QXMessageBody::FAILED},
      {"sent, moved away", QXMessage::SEND, QXMessageBody::SUCCEEDED, missing,
       QXMessageBody::SUCCEEDED},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "m" + std::to_string(++n);
    {
      // The inner block ends the life of the message and its bodies before the load. While they
      // were held, the load would return them with their states untouched.
      auto m = std::make_shared<QXMessage>(id);
      m->setConversationId("bob");
      m->setMsgDirection(c.direction);
      // The same path and state go on three kinds of body: the thumbnail of an image, the
      // thumbnail of a video, and the voice file itself.
      auto image = std::make_shared<QXImageMessageBody>();
      image->setThumbnailLocalPath(c.path);
      image->setThumbnailDownloadStatus(c.status);
      auto video = std::make_shared<QXVideoMessageBody>();
      video->setThumbnailLocalPath(c.path);
      video->setThumbnailDownloadStatus(c.status);
      auto voice = std::make_shared<QXVoiceMessageBody>();
      voice->setLocalPath(c.path);
      voice->setDownloadStatus(c.status);
      for (const auto& body : std::vector<std::shared_ptr<QXMessageBody>>{image, video, voice})
        m->addBody(body);
      ASSERT_TRUE(db->insertMessage(m));
    }
    const auto loaded = db->loadMessage(id);
    ASSERT_TRUE(loaded);
    // Bodies come back in the order they were added, which the casts by position below depend on.
    const auto bodies = loaded->bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(static_cast<QXImageMessageBody&>(*bodies[0]).thumbnailDownloadStatus(), c.loaded);
    EXPECT_EQ(static_cast<QXVideoMessageBody&>(*bodies[1]).thumbnailDownloadStatus(), c.loaded);
    EXPECT_EQ(static_cast<QXVoiceMessageBody&>(*bodies[2]).downloadStatus(), c.loaded);
  }
  // A message a download under way holds is that same object, as it is.
  auto held = std::make_shared<QXMessage>("held");
  held->setConversationId("bob");
  held->setMsgDirection(QXMessage::RECEIVE);
  auto voice = std::make_shared<QXVoiceMessageBody>();
  // Parsed from its row, this state would load as PENDING. It must stay as it is here, or a
  // running download would look as if it had to be started again.
  voice->setDownloadStatus(QXMessageBody::DOWNLOADING);
  held->addBody(voice);
  ASSERT_TRUE(db->insertMessage(held));
  EXPECT_EQ(db->loadMessage("held"), held);
  EXPECT_EQ(voice->downloadStatus(), QXMessageBody::DOWNLOADING);
}

TEST_F(MessageDb, RemovingMessagesOfADotConversationKeepsTheUserFolder) {
  writeFile(db->conversationFolder("bob") + "/keep.jpg", "x");
  // Used unencoded as a folder name, these ids would lead to the parent folder, the user's folder
  // itself or bob's folder, and removing their messages would delete far more than one
  // conversation.
  for (const char* id : {"..", ".", "../bob", "/"}) {
    ASSERT_TRUE(db->insertMessage(textMessage(std::string("m") + id, id, "x", "y", 1)));
    ASSERT_TRUE(db->removeConversationMessages(id)) << id;
  }
  EXPECT_TRUE(fileExists(db->conversationFolder("bob") + "/keep.jpg"));
  EXPECT_TRUE(fileExists(dbFile()));
}

// A batch that rolls back caches none of its objects: a held message whose
// row was undone is not reported as stored.
TEST_F(MessageDb, RolledBackBatchLeavesNoCachedObjects) {
  RawDb raw(dbFile());
  ASSERT_TRUE(
      raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON message WHEN NEW.msgid = 'bad' BEGIN SELECT "
               "RAISE(ABORT, 'refused'); END"));
  // Comes before "bad" in the batch, so its own insert works and is then undone. It stays held
  // throughout, which would keep a wrongly made live entry visible.
  auto kept = textMessage("n1", "bob", "bob", "x", 2);
  // Starts at a value that no result here can have, so the 0 below shows that the count is written
  // on failure too.
  size_t count = 7;
  EXPECT_FALSE(db->insertMessages({kept, textMessage("bad", "bob", "bob", "x", 3)}, &count));
  EXPECT_EQ(count, 0u);
  // A live object alone is enough for messageExists to answer true, so false means that neither
  // the row nor a live entry outlived the rollback.
  EXPECT_FALSE(db->messageExists("n1"));
  EXPECT_EQ(db->loadMessage("n1"), nullptr);
  ASSERT_TRUE(db->insertMessages({kept}, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(db->loadMessage("n1"), kept);
}

// Each row of a batch holds exactly its own message JSON, also after a row
// much larger than the others.
TEST_F(MessageDb, BatchRowsHoldTheirOwnJson) {
  // The longest body goes first: if the rows shared a buffer that was not cut back to size, the
  // tail of this one would show up in those after it.
  auto big = textMessage("b", "bob", "bob", std::string(100000, 'q'), 1);
  // The quotes must be escaped in the JSON, and the attribute adds a part that the other messages
  // in the batch lack.
  auto small = textMessage("s", "bob", "bob", "tiny \"quoted\"", 2);
  small->setAttribute("k", std::string("v"));
  auto bare = std::make_shared<QXMessage>("e");
  bare->setConversationId("bob");
  ASSERT_TRUE(db->insertMessages({big, small, bare}));
  ASSERT_TRUE(db->insertMessage(textMessage("t", "bob", "bob", "after", 3)));
  RawDb raw(dbFile());
  for (const auto& [id, m] : std::vector<std::pair<std::string, std::shared_ptr<QXMessage>>>{
           {"b", big}, {"s", small}, {"e", bare}}) {
    // Compared as whole strings with the JSON made from the same object, so a single leftover or
    // lost character fails the test.
    EXPECT_EQ(raw.text("SELECT msgbody FROM message WHERE msgid='" + id + "'"),
              QXMessagePrivate::bodiesToJson(*m, true))
        << id;
  }
  EXPECT_EQ(raw.text("SELECT bodytype FROM message WHERE msgid='e'"), "0");
  // A single insert after the batch must not carry anything over either: its JSON stays under 100
  // characters, against more than 100000 for the first row.
  EXPECT_EQ(raw.number("SELECT length(msgbody) < 100 FROM message WHERE msgid='t'"), 1);
}

}  // namespace
}  // namespace quillon
