/*
 * Tests the conversation side of the database class directly, without a manager: how counts and
 * the latest message are worked out from message rows, how conversation rows are matched, and how
 * the full list is put together. Messages are stored first, then fresh conversation objects are
 * loaded, so what they show comes from the file. The unread count is the number of unread rows
 * plus the row's stored offset, limited to the number of messages.
 */
#include <gtest/gtest.h>

#include "tests/im/storage/DatabaseFixture.h"

namespace quillon {
namespace {

using testing::DatabaseFixture;
using testing::RawDb;
using testing::textMessage;

using ConversationDb = DatabaseFixture;

// Ten messages in "bob", the first three read; m9 is the newest.
void storeTen(QXDatabase& db) {
  QXDatabase::MessageList list;
  for (int i = 0; i < 10; ++i) {
    // Local times rise from 100 to 109 while server times fall from 900 to 891, so the two sort
    // orders give opposite newest messages.
    list.push_back(textMessage("m" + std::to_string(i), "bob", "bob", "t", 100 + i, 900 - i,
                               QXMessage::RECEIVE, i < 3));
  }
  // A fatal assertion in a helper leaves only the helper; the calling test carries on.
  ASSERT_TRUE(db.insertMessages(list));
}

TEST_F(ConversationDb, LoadComputesCountsFromRowsAndOffset) {
  storeTen(*db);
  auto c = std::make_shared<QXConversation>("Bob", 0, "");
  ASSERT_TRUE(db->insertConversation(c));
  struct Case {
    int offset;
    int unread;
  };
  // Seven rows are unread: offset 0 gives 7, offset 2 gives 9, and offset 9 would give 16 but is
  // capped at the 10 messages.
  for (const Case& k : {Case{0, 7}, Case{2, 9}, Case{9, 10}}) {
    ASSERT_TRUE(db->updateConversationUnreadCount("BOB", k.offset));
    auto fresh = std::make_shared<QXConversation>("bob", 0, "");
    ASSERT_TRUE(db->loadConversation(*fresh));
    EXPECT_EQ(fresh->messagesCount(), 10);
    EXPECT_EQ(fresh->unreadMessagesCount(), k.unread) << k.offset;
    EXPECT_EQ(fresh->getPrivate().extraUnread, k.offset);
    EXPECT_EQ(fresh->latestMessage()->msgId(), "m9");
  }
  // The sort setting takes effect on the open database at the next load. By server time m0, at
  // 900, is newer than m9, at 891.
  config->byServerTime = true;
  auto fresh = std::make_shared<QXConversation>("bob", 0, "");
  ASSERT_TRUE(db->loadConversation(*fresh));
  EXPECT_EQ(fresh->latestMessage()->msgId(), "m0");
  // No row and no messages: nothing found, nothing changed.
  auto none = std::make_shared<QXConversation>("nobody", 0, "");
  EXPECT_FALSE(db->loadConversation(*none));
  EXPECT_EQ(none->messagesCount(), 0);
}

TEST_F(ConversationDb, RowsExtAndCaseInsensitiveMatching) {
  auto c = std::make_shared<QXConversation>("alice2", 1, "{\"a\":1}");
  ASSERT_TRUE(db->insertConversation(c));
  // Inserting an id that already has a row succeeds but leaves that row as it was, so type 1 and
  // its ext survive. The offset column stays NULL until it is first updated.
  ASSERT_TRUE(db->insertConversation(std::make_shared<QXConversation>("alice2", 2, "other")));
  RawDb raw(dbFile());
  EXPECT_EQ(raw.rows("SELECT id, type, ext, unreadcount FROM conversation"),
            (std::vector<std::vector<std::string>>{{"alice2", "1", "{\"a\":1}", "NULL"}}));
  ASSERT_TRUE(db->updateConversationExt("ALICE2", "new"));
  EXPECT_EQ(raw.text("SELECT ext FROM conversation"), "new");

  // Rows match in any case, message rows only exactly.
  ASSERT_TRUE(db->insertMessage(textMessage("x1", "Alice2", "a", "t", 1)));
  ASSERT_TRUE(db->insertMessage(textMessage("x2", "alice2", "a", "t", 2)));
  // The row "alice2" goes although the case differs, but of the messages only x1, stored under
  // exactly "Alice2", is deleted.
  ASSERT_TRUE(db->removeConversation("Alice2", true));
  EXPECT_EQ(raw.number("SELECT count(*) FROM conversation"), 0);
  EXPECT_EQ(raw.rows("SELECT msgid FROM message"), (std::vector<std::vector<std::string>>{{"x2"}}));
  // An empty id is refused, even with message removal asked for.
  EXPECT_FALSE(db->removeConversation("", true));
}

TEST_F(ConversationDb, LoadAllListsConversationsWithAndWithoutRows) {
  storeTen(*db);                                                            // messages, no row
  ASSERT_TRUE(db->insertMessage(textMessage("c1", "cat", "cat", "t", 5)));  // messages and row
  ASSERT_TRUE(db->insertConversations({std::make_shared<QXConversation>("cat", 0, "e"),
                                       std::make_shared<QXConversation>("zed", 1, ""),
                                       std::make_shared<QXConversation>("amy", 2, "")}));
  ASSERT_TRUE(db->updateConversationUnreadCount("cat", 4));
  QXDatabase::ConversationMap held;
  auto heldCat = std::make_shared<QXConversation>("cat", 0, "");
  held.set("cat", heldCat);
  auto all = db->loadAllConversations(held);
  ASSERT_EQ(all.size(), 4u);
  std::map<std::string, std::shared_ptr<QXConversation>> byId;
  for (const auto& c : all)
    byId[c->conversationId()] = c;
  EXPECT_EQ(byId.at("cat"), heldCat);  // the held object, as it is
  // The held object is handed back without a reload, so it still shows 0 messages although the
  // database has one for cat.
  EXPECT_EQ(heldCat->messagesCount(), 0);
  EXPECT_EQ(byId.at("bob")->messagesCount(), 10);
  EXPECT_EQ(byId.at("bob")->unreadMessagesCount(), 7);
  EXPECT_EQ(byId.at("bob")->latestMessage()->msgId(), "m9");
  // Stored conversations without messages come last, in id order.
  EXPECT_EQ(all[2]->conversationId(), "amy");
  EXPECT_EQ(all[3]->conversationId(), "zed");
  EXPECT_EQ(all[3]->conversationType(), 1);
  EXPECT_EQ(all[3]->messagesCount(), 0);

  // With nothing held, cat is now built from the file: 1 unread row plus the offset of 4 makes 5,
  // capped at its single message.
  held.clear();
  for (const auto& c : db->loadAllConversations(held)) {
    if (c->conversationId() == "cat") {
      EXPECT_EQ(c->messagesCount(), 1);
      EXPECT_EQ(c->unreadMessagesCount(), 1);  // capped at the message count
      EXPECT_EQ(c->extField(), "e");
    }
  }
}

}  // namespace
}  // namespace quillon
