// Group and chatroom records: the starting state, the setters' ownership
// rules and the page result.

#include <gtest/gtest.h>

#include "im/groups/data/QXChatroom.h"
#include "im/groups/data/QXCursorResult.h"
#include "im/groups/data/QXGroup.h"
#include "im/runtime/QXSemaphoreTracker.h"

namespace quillon {
namespace {

using Names = QXGroupPrivate::NameList;

// Setting, members and bans start out absent, which is a different state from present but empty.
// The strings simply start empty.
TEST(GroupRecordTest, ARecordFromItsIdAloneIsEmpty) {
  QXGroup group("g1");
  EXPECT_EQ(group.groupId(), "g1");
  EXPECT_EQ(group.groupSubject(), "");
  EXPECT_EQ(group.groupDescription(), "");
  EXPECT_EQ(group.groupOwner(), "");
  EXPECT_EQ(group.groupMembersCount(), 0);
  EXPECT_FALSE(group.isMessageBlocked());
  EXPECT_FALSE(group.groupSetting());
  EXPECT_FALSE(group.groupMembers());
  EXPECT_FALSE(group.groupBans());
  EXPECT_FALSE(group.getPrivate().hasChannel());
  EXPECT_EQ(group.getPrivate().isChatroom(), 0);
  EXPECT_EQ(group.getPrivate().tracker()->size(), 0u);
}

TEST(GroupRecordTest, ChatroomRecordAnswersItsFields) {
  QXChatroom room("r1");
  room.getPrivate().setSubject("Parents");
  room.getPrivate().setDescription("Class 3");
  room.getPrivate().setOwner("teacher");
  EXPECT_EQ(room.chatroomId(), "r1");
  EXPECT_EQ(room.chatroomSubject(), "Parents");
  EXPECT_EQ(room.chatroomDescription(), "Class 3");
  EXPECT_EQ(room.chatroomOwner(), "teacher");
  EXPECT_EQ(room.getPrivate().isChatroom(), 1);
}

// The setters keep the record's own object when they are given a new one,
// drop it when given none, and adopt what is given when the record has none.
TEST(GroupRecordTest, SettersKeepTheRecordsObjectAndTakeTheValues) {
  QXGroupPrivate record("g1", 0);

  // The first call finds no list and adopts this one; the second replaces the values, so "a" is
  // gone and nothing is merged.
  record.setMembers(std::make_unique<Names>(Names{"a"}));
  record.setMembers(std::make_unique<Names>(Names{"b", "c"}));
  EXPECT_EQ(record.members(), (Names{"b", "c"}));
  record.setMembers(nullptr);
  EXPECT_FALSE(record.members());
  // Clearing a record that already has no list must do no harm, so null is passed twice in a row.
  record.setMembers(nullptr);
  EXPECT_FALSE(record.members());

  // An empty list still counts as a list the record owns, so the next call fills it instead of
  // adopting a new one.
  record.setBans(std::make_unique<Names>());
  record.setBans(std::make_unique<Names>(Names{"x"}));
  EXPECT_EQ(record.bans(), Names{"x"});
  record.setBans(nullptr);
  EXPECT_FALSE(record.bans());

  record.setGroupSetting(std::make_unique<QXGroupSetting>(0, 200));
  record.setGroupSetting(std::make_unique<QXGroupSetting>(3, 500));
  // Stops the test here if the setting was dropped, because the next lines read through it.
  ASSERT_TRUE(record.setting());
  EXPECT_EQ(record.setting()->style, 3);
  EXPECT_EQ(record.setting()->maxUsers, 500);
  record.setGroupSetting(nullptr);
  EXPECT_FALSE(record.setting());
}

// The count and the list are kept apart. With no list, adding "a" moves the count from 0 to 1 and
// creates no list. Setting a one-name list leaves the count at 1, and adding "b" then raises it to
// 2 and appends the name.
TEST(GroupRecordTest, AddMemberRaisesTheCountWithOrWithoutAList) {
  QXGroupPrivate record("g1", 0);
  record.addMember("a");
  EXPECT_EQ(record.membersCount(), 1);
  EXPECT_FALSE(record.members());
  record.setMembers(std::make_unique<Names>(Names{"a"}));
  record.addMember("b");
  EXPECT_EQ(record.membersCount(), 2);
  EXPECT_EQ(record.members(), (Names{"a", "b"}));
}

TEST(GroupRecordTest, CursorResultCopiesItsListAndCursor) {
  std::vector<std::shared_ptr<QXBaseObject>> page{std::make_shared<QXGroup>("g1"),
                                                 std::make_shared<QXChatroom>("r1")};
  QXCursorResult result(page, "next-2");
  // Emptying the source after construction proves that the result holds its own vector. The
  // elements are shared pointers, so the result's copies keep the two records alive.
  page.clear();
  ASSERT_EQ(result.result().size(), 2u);
  // The cast shows that a chatroom keeps its real type behind the base pointer. The size check
  // above guards the index.
  EXPECT_EQ(std::dynamic_pointer_cast<QXChatroom>(result.result()[1])->chatroomId(), "r1");
  EXPECT_EQ(result.cursor(), "next-2");
  EXPECT_EQ(QXCursorResult({}, "").cursor(), "");
}

}  // namespace
}  // namespace quillon
