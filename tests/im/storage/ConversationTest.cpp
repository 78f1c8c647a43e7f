/*
 * Checks that the counts and latest message a conversation keeps in memory stay in step with the
 * database through inserts, removals, read marks, reloads and concurrent use. Conversations come
 * from a manager on top of the fixture's database, and a raw SQLite handle confirms what was
 * really stored. A recording listener shows when the manager reports list changes, which starts
 * only after the list has been loaded.
 */
#include <gtest/gtest.h>

#include <thread>

#include "im/storage/QXConversationManager.h"
#include "tests/im/storage/DatabaseFixture.h"

namespace quillon {
namespace {

using testing::DatabaseFixture;
using testing::RawDb;
using testing::textMessage;

// Keeps the ids of each reported list in the order given, so a test can compare the whole sequence
// of callbacks at once, including that there were none.
class Listener : public QXConversationManagerListener {
 public:
  void onUpdateConversationList(const std::vector<std::shared_ptr<QXConversation>>& list) override {
    std::vector<std::string> ids;
    for (const auto& c : list)
      ids.push_back(c->conversationId());
    calls.push_back(ids);
  }
  std::vector<std::vector<std::string>> calls;
};

class ConversationTest : public DatabaseFixture {
 protected:
  void SetUp() override {
    // The base has to run first, because it opens the database that the manager receives.
    DatabaseFixture::SetUp();
    manager = std::make_unique<QXConversationManager>(&listener, db);
  }
  // The last two arguments ask to create a missing conversation and to store its row.
  std::shared_ptr<QXConversation> conv(const std::string& id) {
    return manager->conversationWithType(id, QXConversation::CHAT, true, true);
  }
  // The sender is the conversation's own id and the message is unread, so a new one raises both
  // counts.
  static std::shared_ptr<QXMessage> received(const std::string& id,
                                             const std::string& conv,
                                             int64_t time) {
    return textMessage(id, conv, conv, "t", time);
  }
  // Comes from the fixture's user and is already read, so it raises the message count but not the
  // unread count. The -1 makes the server time equal the local time.
  static std::shared_ptr<QXMessage> sent(const std::string& id,
                                         const std::string& conv,
                                         int64_t time) {
    return textMessage(id, conv, "alice", "t", time, -1, QXMessage::SEND, true);
  }

  // Declared before the manager, and so destroyed after it, since the manager is given its
  // address.
  Listener listener;
  std::unique_ptr<QXConversationManager> manager;
};

TEST_F(ConversationTest, InsertCountsAndLatestMessage) {
  auto c = conv("User7");
  EXPECT_EQ(c->conversationId(), "user7");
  auto r1 = received("r1", "user7", 100);
  ASSERT_TRUE(c->insertMessage(r1));
  ASSERT_TRUE(c->insertMessage(sent("s1", "user7", 200)));
  EXPECT_EQ(c->messagesCount(), 2);
  EXPECT_EQ(c->unreadMessagesCount(), 1);
  EXPECT_EQ(c->latestMessage()->msgId(), "s1");
  ASSERT_TRUE(c->insertMessage(received("old", "user7", 50)));  // older: latest stays
  EXPECT_EQ(c->latestMessage()->msgId(), "s1");
  ASSERT_TRUE(c->insertMessage(received("same", "user7", 200)));  // equal time: replaces
  EXPECT_EQ(c->latestMessage()->msgId(), "same");
  // A repeated insert is stored once and counted once.
  ASSERT_TRUE(c->insertMessage(received("r1", "user7", 300)));
  // The four are r1, s1, old and same; all but s1 are unread, which gives 3. The second r1 adds
  // nothing, in spite of its later time.
  EXPECT_EQ(c->messagesCount(), 4);
  EXPECT_EQ(c->unreadMessagesCount(), 3);
  // Another conversation's message is stored but not counted here.
  ASSERT_TRUE(c->insertMessage(received("x", "zed", 400)));
  EXPECT_EQ(c->messagesCount(), 4);
  EXPECT_TRUE(db->messageExists("x"));
  // The same id in other letter case counts, and is stored under this id.
  auto upper = received("u", "USER7", 500);
  // Inserting changes the caller's message too: its conversation id becomes the lower-case
  // "user7".
  ASSERT_TRUE(c->insertMessage(upper));
  EXPECT_EQ(c->messagesCount(), 5);
  EXPECT_EQ(upper->conversationId(), "user7");
  EXPECT_FALSE(c->insertMessage(nullptr));
}

TEST_F(ConversationTest, RemoveMarkAndClear) {
  auto c = conv("bob");
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(c->insertMessage(received("m" + std::to_string(i), "bob", i)));
  ASSERT_TRUE(c->removeMessage("m2"));  // the latest: the next newest takes over
  EXPECT_EQ(c->latestMessage()->msgId(), "m1");
  EXPECT_EQ(c->messagesCount(), 2);
  EXPECT_EQ(c->unreadMessagesCount(), 2);
  // A second removal of the same id finds nothing and must leave the counts alone.
  EXPECT_FALSE(c->removeMessage("m2"));

  ASSERT_TRUE(c->markMessageAsRead("m0", true));
  EXPECT_EQ(c->unreadMessagesCount(), 1);
  EXPECT_FALSE(c->markMessageAsRead("m0", true));  // already read, no offset
  EXPECT_FALSE(c->markMessageAsRead("nope", true));
  ASSERT_TRUE(c->markMessageAsRead("m0", false));
  EXPECT_EQ(c->unreadMessagesCount(), 2);

  ASSERT_TRUE(c->markAllMessagesAsRead(true));
  EXPECT_EQ(c->unreadMessagesCount(), 0);
  // Marking everything unread brings the count to the number of messages, here 2, including any
  // that had been read before.
  ASSERT_TRUE(c->markAllMessagesAsRead(false));
  EXPECT_EQ(c->unreadMessagesCount(), 2);

  ASSERT_TRUE(c->removeMessage("m1"));
  ASSERT_TRUE(c->removeMessage("m0"));
  EXPECT_EQ(c->latestMessage(), nullptr);
  EXPECT_EQ(c->messagesCount(), 0);
  EXPECT_EQ(c->unreadMessagesCount(), 0);

  ASSERT_TRUE(c->insertMessage(received("n", "bob", 9)));
  ASSERT_TRUE(c->clearAllMessages());
  EXPECT_EQ(c->latestMessage(), nullptr);
  EXPECT_EQ(c->messagesCount(), 0);
  ASSERT_TRUE(c->clearAllMessages());
  EXPECT_EQ(c->unreadMessagesCount(), 0);  // never below zero
}

// A conversation's unread count is its unread rows plus an offset stored in its own row. Marking
// an already read message as read lowers that offset, and fails once the offset is 0.
TEST_F(ConversationTest, StoredUnreadOffsetIsUsedUpByRepeatedReadMarks) {
  auto c = conv("bob");
  ASSERT_TRUE(c->insertMessage(received("m0", "bob", 1)));
  ASSERT_TRUE(c->insertMessage(sent("m1", "bob", 2)));
  // Written straight to the database, so the conversation object learns of it only at the reload
  // below: one unread row (m0) plus an offset of 1 gives 2.
  ASSERT_TRUE(db->updateConversationUnreadCount("bob", 1));
  auto m1 = db->loadMessage("m1");
  ASSERT_TRUE(c->updateMessage(m1));  // reloads from the database
  EXPECT_EQ(c->unreadMessagesCount(), 2);
  // m1 was sent and is already read, so no message row changes; the offset drops from 1 to 0 and
  // the count from 2 to 1.
  ASSERT_TRUE(c->markMessageAsRead("m1", true));  // read already: uses the offset
  EXPECT_EQ(c->unreadMessagesCount(), 1);
  EXPECT_EQ(c->getPrivate().extraUnread, 0);
  RawDb raw(dbFile());
  EXPECT_EQ(raw.text("SELECT unreadcount FROM conversation"), "0");
  EXPECT_FALSE(c->markMessageAsRead("m1", true));
}

TEST_F(ConversationTest, ExtAndQueriesGoThroughTheDatabase) {
  auto c = conv("bob");
  ASSERT_TRUE(c->setExtField("{\"top\":true}"));
  EXPECT_EQ(c->extField(), "{\"top\":true}");
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(c->insertMessage(received("m" + std::to_string(i), "bob", 100 + i)));
  // Three messages are older than m3, and the limit cuts them to 2.
  EXPECT_EQ(c->loadMoreMessages("m3", 2, 0).size(), 2u);
  EXPECT_EQ(c->loadMoreMessages(QXMessageBody::TEXT, -1, 10, "", 0).size(), 5u);  // -1: now
  EXPECT_EQ(c->loadMoreMessages("t", -1, 10, "bob", 0).size(), 5u);
  // Both ends of the range are excluded: of the times 100 to 104 only 101, 102 and 103 match.
  EXPECT_EQ(c->loadMoreMessages(int64_t{100}, int64_t{104}, 10).size(), 3u);
  EXPECT_EQ(c->loadMessage("m1")->msgId(), "m1");
  EXPECT_EQ(c->latestMessageFromOthers()->msgId(), "m4");
}

TEST_F(ConversationTest, ManagerFindCreateAndPersist) {
  auto a = conv("user7");
  // An existing conversation is found in any letter case, and the differing type passed here
  // neither prevents the match nor makes a second object.
  EXPECT_EQ(manager->conversationWithType("User7", 2, false, false), a);
  EXPECT_EQ(manager->conversationWithType("nobody", 0, false, true), nullptr);
  // Created without being stored, a conversation is not kept by the manager either, so each call
  // gives a new object.
  auto loose1 = manager->conversationWithType("temp", 0, true, false);
  auto loose2 = manager->conversationWithType("temp", 0, true, false);
  EXPECT_NE(loose1, loose2);
  RawDb raw(dbFile());
  EXPECT_EQ(raw.number("SELECT count(*) FROM conversation WHERE id='temp'"), 0);
  EXPECT_EQ(raw.number("SELECT count(*) FROM conversation WHERE id='user7'"), 1);
  // A conversation only in the database comes back with its state.
  ASSERT_TRUE(db->insertMessage(received("m", "carl", 5)));
  auto carl = manager->conversationWithType("Carl", 0, true, true);
  EXPECT_EQ(carl->messagesCount(), 1);
  EXPECT_EQ(carl->unreadMessagesCount(), 1);
  EXPECT_TRUE(listener.calls.empty());  // not loaded yet: no callbacks
}

TEST_F(ConversationTest, ListenerAfterLoadAndRemoval) {
  conv("bob");
  // Put in the database behind the manager's back, so the load has to combine it with the bob the
  // manager already holds.
  ASSERT_TRUE(db->insertConversation(std::make_shared<QXConversation>("zed", 0, "")));
  auto loaded = manager->loadAllConversationsFromDB();
  EXPECT_EQ(loaded.size(), 2u);
  EXPECT_TRUE(listener.calls.empty());
  conv("amy");
  conv("amy");  // found: no call
  manager->removeConversation("ZED", false);
  manager->removeConversation("ghost", false);  // not held: no call
  // Creating amy gives the first list and removing zed the second. The load itself and the calls
  // that changed nothing add no entry.
  EXPECT_EQ(listener.calls,
            (std::vector<std::vector<std::string>>{{"amy", "bob", "zed"}, {"amy", "bob"}}));
  std::vector<std::string> ids;
  for (const auto& c : manager->getConversations())
    ids.push_back(c->conversationId());
  EXPECT_EQ(ids, (std::vector<std::string>{"amy", "bob"}));  // by id, from memory
  manager->clearConversations();
  EXPECT_FALSE(manager->isLoaded());
  // Clearing empties memory only, so amy and bob come back from their rows. A count of 2 also
  // shows that removing "ZED" deleted the stored row.
  EXPECT_EQ(manager->getConversations().size(), 2u);  // from the database again
}

TEST_F(ConversationTest, RestartGivesTheSameConversationsAndCounts) {
  auto bob = conv("bob");
  auto carl = conv("carl");
  ASSERT_TRUE(bob->insertMessage(received("b1", "bob", 1)));
  ASSERT_TRUE(bob->insertMessage(received("b2", "bob", 2)));
  ASSERT_TRUE(bob->insertMessage(sent("b3", "bob", 3)));
  ASSERT_TRUE(bob->markMessageAsRead("b1", true));
  ASSERT_TRUE(carl->insertMessage(received("c1", "carl", 4)));
  // A message stored without a conversation row still lists its conversation.
  manager->insertMessage(received("d1", "dora", 5));
  // Holds plain values, so the state from before the restart can be compared after the
  // conversation objects are gone.
  struct Snapshot {
    std::string id;
    int32_t messages;
    int32_t unread;
    std::string latest;
    bool operator==(const Snapshot&) const = default;
  };
  auto take = [](const QXConversationManager::ConversationList& list) {
    std::map<std::string, Snapshot> out;
    for (const auto& c : list) {
      out[c->conversationId()] = {c->conversationId(), c->messagesCount(), c->unreadMessagesCount(),
                                  c->latestMessage() ? c->latestMessage()->msgId() : ""};
    }
    return out;
  };
  const auto before = take(manager->loadAllConversationsFromDB());
  // Of bob's three messages b1 was marked read and b3 was sent as read, which leaves b2 as the one
  // unread.
  EXPECT_EQ(before.at("bob"), (Snapshot{"bob", 3, 1, "b3"}));
  EXPECT_EQ(before.at("dora"), (Snapshot{"dora", 1, 1, "d1"}));
  // The handles and the manager are dropped before the database closes, so the comparison below
  // has to be answered from the file and not from objects still in memory.
  bob.reset();
  carl.reset();
  manager.reset();
  db->close();
  db->open(kUser);
  manager = std::make_unique<QXConversationManager>(&listener, db);
  EXPECT_EQ(take(manager->getConversations()), before);
}

// Each of the 4 threads inserts 60 distinct messages spread over 3 conversations, so each
// conversation should end with 4 * 20 = 80 and the total with 240. A lost update or a repeat
// counted twice would make memory differ from the stored rows.
TEST_F(ConversationTest, ConcurrentInsertsKeepExactCounts) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 60;
  const std::vector<std::string> ids = {"a", "b", "c"};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it; the rest may be
    // references since the threads are joined before those variables go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string conversation = ids[i % ids.size()];
        auto c = manager->conversationWithType(conversation, 0, true, true);
        const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
        c->insertMessage(received(id, conversation, i));
        // Every thread also repeats an earlier message: it must not count.
        if (i >= static_cast<int>(ids.size())) {
          // Going back 3, the number of conversations, keeps i % 3 the same, so the repeated id
          // goes to the conversation that already holds it.
          const std::string earlier = "t" + std::to_string(t) + "-" + std::to_string(i - 3);
          c->insertMessage(received(earlier, conversation, i));
        }
      }
    });
  }
  for (auto& th : threads)
    th.join();
  int total = 0;
  for (const auto& id : ids) {
    // Looks up without creating, so a conversation the threads failed to make shows as null
    // instead of as a new empty one.
    auto c = manager->conversationWithType(id, 0, false, false);
    ASSERT_TRUE(c);
    RawDb raw(dbFile());
    const int64_t stored =
        raw.number("SELECT count(*) FROM message WHERE conversation='" + id + "'");
    EXPECT_EQ(c->messagesCount(), stored) << id;
    EXPECT_EQ(c->unreadMessagesCount(), stored) << id;
    total += c->messagesCount();
  }
  EXPECT_EQ(total, kThreads * kPerThread);
}

}  // namespace
}  // namespace quillon
