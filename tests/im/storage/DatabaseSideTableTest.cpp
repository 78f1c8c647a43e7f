/*
 * Tests the tables beside the messages: contacts, blacklist, groups, chatrooms and the user's
 * profile row. Values go in through QXDatabase and are read back either through it or through
 * RawDb, which also changes rows and adds a trigger behind its back. Group and chatroom loads also
 * take a map of live objects, so that a row refreshes an object still in use instead of producing
 * a second one. The last test has two threads saving to the same profile row.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/im/storage/DatabaseFixture.h"

namespace quillon {
namespace {

using testing::DatabaseFixture;
using testing::RawDb;
using testing::textMessage;
using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

using SideDb = DatabaseFixture;

TEST_F(SideDb, ContactsAndBlacklist) {
  db->addContact("ann");
  db->addContact("ann");  // duplicate: no second row
  db->addContact("");
  // Merges into the stored contacts: the empty name is skipped, "ann" is already there, and "ben"
  // and "cat" are added.
  db->saveContacts(QXVector<std::string>{"ben", "", "ann", "cat"});
  EXPECT_EQ(db->loadContacts(), (Names{"ann", "ben", "cat"}));
  db->removeContact("ben");
  EXPECT_EQ(db->loadContacts(), (Names{"ann", "cat"}));
  EXPECT_TRUE(db->clearContacts());
  EXPECT_TRUE(db->loadContacts().empty());

  db->addToBlackList("x");
  // Unlike saveContacts, this replaces the stored list: "x" is gone afterwards, and the repeated
  // "y" is kept once.
  db->saveBlackList(QXVector<std::string>{"y", "z", "y"});
  EXPECT_EQ(db->loadBlackList(), (Names{"y", "z"}));
  db->removeFromBlackList("y");
  EXPECT_EQ(db->loadBlackList(), (Names{"z"}));
  EXPECT_TRUE(db->clearBlackList());
  EXPECT_TRUE(db->loadBlackList().empty());
}

TEST_F(SideDb, GroupRowsAndObjects) {
  auto plain = std::make_shared<QXGroup>("g1");
  plain->getPrivate().setSubject("Class 1");
  plain->getPrivate().setMembers(std::make_unique<Names>(Names{"a", "b"}));
  plain->getPrivate().setMembersCount(2);
  ASSERT_TRUE(db->saveGroup(plain));
  RawDb raw(dbFile());
  // The group was given no settings, so style 0 and a limit of 200 are written as defaults.
  // Members are joined with commas, and the ban list that was never set is stored as empty text.
  EXPECT_EQ(raw.rows("SELECT groupid, groupsubject, groupstyle, maxuserscount, members, "
                     "bannedlist, isblocked, memberscount FROM 'group'"),
            (Rows{{"g1", "Class 1", "0", "200", "a,b", "", "0", "2"}}));

  // The map holds weak references, so it does not keep a group alive. loadAllGroups looks up each
  // id here before it makes a new object.
  QXDatabase::GroupMap live;
  live.set("g1", plain);  // the manager still holds g1
  ASSERT_TRUE(
      raw.exec("UPDATE 'group' SET groupsubject='Renamed', groupstyle=3, "
               "maxuserscount=500"));
  auto groups = db->loadAllGroups(live);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0], plain);  // the same object, refreshed
  EXPECT_EQ(plain->groupSubject(), "Renamed");
  EXPECT_EQ(plain->groupSetting()->style, 3);
  EXPECT_EQ(plain->groupSetting()->maxUsers, 500);
  EXPECT_EQ(*plain->groupMembers(), (Names{"a", "b"}));
  ASSERT_TRUE(plain->groupBans());
  EXPECT_TRUE(plain->groupBans()->empty());  // empty text: an empty list

  ASSERT_TRUE(raw.exec("UPDATE 'group' SET bannedlist=NULL"));
  // `groups` and `plain` hold the strong references. Both must be let go before the map's entry
  // for g1 expires.
  std::weak_ptr<QXGroup> weak = plain;
  groups.clear();
  plain.reset();
  // The entry is now dead, so the load builds a new group and puts it in the map, as the lock()
  // below shows.
  auto again = db->loadAllGroups(live);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(again[0]->groupBans());  // NULL: no list at all
  EXPECT_EQ(live.get("g1")->lock(), again[0]);

  again[0]->getPrivate().setMessageBlocked(true);
  ASSERT_TRUE(db->updateGroup(again[0]));
  EXPECT_EQ(raw.text("SELECT isblocked FROM 'group'"), "1");
}

// The flag true removes the conversation row together with the group. The message belongs to that
// conversation, yet it stays, so deleting history is a separate step.
TEST_F(SideDb, RemovingAGroupWithItsConversationRowKeepsMessages) {
  ASSERT_TRUE(db->saveGroup(std::make_shared<QXGroup>("G1")));
  ASSERT_TRUE(db->insertConversation(std::make_shared<QXConversation>("G1", 1, "")));
  ASSERT_TRUE(db->insertMessage(textMessage("m", "g1", "x", "y", 1)));
  EXPECT_TRUE(db->removeGroup("G1", true));
  RawDb raw(dbFile());
  EXPECT_EQ(raw.number("SELECT count(*) FROM 'group'"), 0);
  EXPECT_EQ(raw.number("SELECT count(*) FROM conversation"), 0);
  EXPECT_EQ(raw.number("SELECT count(*) FROM message"), 1);
  EXPECT_FALSE(db->removeGroup("", false));
}

TEST_F(SideDb, FailedGroupSaveKeepsTheStoredGroups) {
  ASSERT_TRUE(db->saveGroups(QXVector<std::shared_ptr<QXGroup>>{
      std::make_shared<QXGroup>("old1"), std::make_shared<QXGroup>("old2")}));
  RawDb raw(dbFile());
  // The trigger is stored in the file, so it also applies to the connection inside `db`. It makes
  // the insert of "bad" fail and lets other ids through.
  ASSERT_TRUE(
      raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON 'group' WHEN NEW.groupid = 'bad' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  // "new1" comes before "bad", so the failure strikes part-way through the list. The whole
  // replacement must be undone: the old groups return and "new1" leaves no trace.
  EXPECT_FALSE(db->saveGroups(QXVector<std::shared_ptr<QXGroup>>{
      std::make_shared<QXGroup>("new1"), std::make_shared<QXGroup>("bad")}));
  EXPECT_EQ(raw.rows("SELECT groupid FROM 'group' ORDER BY groupid"), (Rows{{"old1"}, {"old2"}}));
  EXPECT_FALSE(db->insertGroups(QXVector<std::shared_ptr<QXGroup>>{
      std::make_shared<QXGroup>("new1"), std::make_shared<QXGroup>("bad")}));
  // Still the two old groups: insertGroups also keeps nothing of a list that fails.
  EXPECT_EQ(raw.number("SELECT count(*) FROM 'group'"), 2);
  EXPECT_TRUE(db->saveGroups(QXVector<std::shared_ptr<QXGroup>>{std::make_shared<QXGroup>("n")}));
  EXPECT_EQ(raw.rows("SELECT groupid FROM 'group'"), (Rows{{"n"}}));
}

TEST_F(SideDb, Chatrooms) {
  auto room = QXDatabase::createChatroom("r1", "Room", "desc", "owner");
  ASSERT_TRUE(db->saveChatroom(room));
  // Saving an id that is already stored reports success but changes nothing.
  ASSERT_TRUE(db->saveChatroom(QXDatabase::createChatroom("r1", "Other", "", "")));
  ASSERT_TRUE(db->insertChatrooms(
      QXVector<std::shared_ptr<QXChatroom>>{QXDatabase::createChatroom("r2", "Two", "", "o2")}));
  QXDatabase::ChatroomMap live;
  live.set("r1", room);
  auto rooms = db->loadAllChatrooms(live);
  ASSERT_EQ(rooms.size(), 2u);
  EXPECT_EQ(rooms[0], room);
  EXPECT_EQ(room->chatroomSubject(), "Room");  // the first save stays
  EXPECT_EQ(rooms[1]->chatroomOwner(), "o2");
  // The map still refers to the live r1, but the load follows the table's rows, so one room comes
  // back.
  EXPECT_TRUE(db->removeChatroom("r1"));
  EXPECT_EQ(db->loadAllChatrooms(live).size(), 1u);
}

TEST_F(SideDb, ProfileRow) {
  std::string token = "unset";
  int64_t time = -1;
  // With no profile row the call returns false and leaves both output arguments untouched.
  EXPECT_FALSE(db->loadToken(kUser, token, time));
  EXPECT_EQ(token, "unset");
  // Saving the roster version creates the row, so loadToken now succeeds with an empty token. A
  // true result does not mean that a token is stored.
  ASSERT_TRUE(db->saveRosterVersion("v1"));
  ASSERT_TRUE(db->loadToken(kUser, token, time));
  EXPECT_EQ(token, "");
  EXPECT_EQ(time, -1);
  // Stored under the open user whatever name is passed.
  ASSERT_TRUE(db->saveToken("someone-else", "tok", 1234));
  ASSERT_TRUE(db->loadToken(kUser, token, time));
  EXPECT_EQ(token, "tok");
  EXPECT_EQ(time, 1234);
  // saveToken wrote to the same row and must leave the roster version as it was.
  EXPECT_EQ(db->loadRosterVersion(), "v1");
  EXPECT_FALSE(db->loadToken("someone-else", token, time));
  EXPECT_FALSE(db->loadToken("", token, time));
}

// Both threads write to one row but to different columns. If a save read the row and wrote it back
// whole without a lock, it could restore an old value over the other thread's newer one.
TEST_F(SideDb, ConcurrentTokenAndRosterSavesKeepBothValues) {
  constexpr int kRounds = 200;
  std::thread tokens([&] {
    for (int i = 0; i < kRounds; ++i)
      db->saveToken(kUser, "t" + std::to_string(i), i);
  });
  std::thread rosters([&] {
    for (int i = 0; i < kRounds; ++i)
      db->saveRosterVersion("v" + std::to_string(i));
  });
  tokens.join();
  rosters.join();
  std::string token;
  int64_t time = 0;
  ASSERT_TRUE(db->loadToken(kUser, token, time));
  // With 200 rounds the last values are "t199", time 199 and "v199". An older value here would
  // mean that a save was lost or overwritten.
  EXPECT_EQ(token, "t" + std::to_string(kRounds - 1));
  EXPECT_EQ(time, kRounds - 1);
  EXPECT_EQ(db->loadRosterVersion(), "v" + std::to_string(kRounds - 1));
}

}  // namespace
}  // namespace quillon
