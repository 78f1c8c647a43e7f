// Group objects as views over core groups, and group options: what each
// property reads, the maximum's floor, the setting handed to the core, and
// groups over no core group.

#include "im/client/QXGroup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "im/client/QXGroupOptions.h"
#include "im/groups/data/QXGroup.h"
#include "im/groups/data/QXGroupSetting.h"
#include "tests/im/client/ClientFixture.h"

namespace qxtest {
namespace {

using Names = std::vector<std::string>;

// Builds a core group that has a setting, installed through getPrivate(). Tests that need a group
// without a setting construct quillon::QXGroup directly, because this helper installs one on every
// call. The defaults, style 0 and maximum 200, are the numbers a fresh QXGroupOptions is expected
// to hold.
std::shared_ptr<quillon::QXGroup> coreGroup(const std::string& id,
                                            int32_t style = 0,
                                            int32_t maxUsers = 200) {
  auto group = std::make_shared<quillon::QXGroup>(id);
  group->getPrivate().setGroupSetting(std::make_unique<quillon::QXGroupSetting>(style, maxUsers));
  return group;
}

TEST(QXGroupOptionsTest, MaximumBelowThreeIsStoredAsThree) {
  QXGroupOptions options;
  EXPECT_EQ(options.style(), 0);
  EXPECT_EQ(options.maxUsersCount(), 200);
  // Pairs of the value given and the value read back. 2, 0 and -5 are raised to 3, while 3 itself
  // passes unchanged. The last pair does not fit in 32 bits, so it shows that the client property
  // keeps the full 64-bit number.
  const std::vector<std::pair<int64_t, int64_t>> cases{
      {2, 3}, {0, 3}, {-5, 3}, {3, 3}, {200, 200}, {5000000123LL, 5000000123LL}};
  for (const auto& [given, stored] : cases) {
    options.setMaxUsersCount(given);
    EXPECT_EQ(options.maxUsersCount(), stored) << given;
  }
}

TEST(QXGroupOptionsTest, CoreSettingTakesStyleAndTheLowBitsOfTheMaximum) {
  // Null options are allowed and give the same defaults as a fresh options object.
  const auto none = QXGroup::translateGroupSetting(nullptr);
  EXPECT_EQ(none.style, 0);
  EXPECT_EQ(none.maxUsers, 200);
  auto options = std::make_shared<QXGroupOptions>();
  options->setStyle(2);
  options->setMaxUsersCount(5000000123LL);
  const auto setting = QXGroup::translateGroupSetting(options);
  EXPECT_EQ(setting.style, 2);
  // The core's maximum is 32 bits wide, so the cast keeps 5000000123 - 4294967296 = 705032827. The
  // client side held the number in full until this step.
  EXPECT_EQ(setting.maxUsers, static_cast<int32_t>(5000000123LL));
}

TEST(QXGroupViewTest, EveryPropertyReadsTheCoreGroupWhenCalled) {
  auto core = coreGroup("g1", 1, 50);
  // Both wrappers are made before the record is filled in. The checks below can pass only if each
  // getter goes to the core group when called, not to a copy taken at wrapping.
  auto a = QXGroup::initWithCoreImpl(core);
  auto b = QXGroup::groupWithCoreImpl(core);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  // A reference, so each set below changes the one group that a and b both hold.
  auto& record = core->getPrivate();
  record.setSubject("Class 2");
  record.setDescription("parents");
  record.setOwner("bob");
  record.setMembersCount(3);
  record.setMessageBlocked(true);
  record.setMembers(std::make_unique<Names>(Names{"carol", "dave"}));
  record.setBans(std::make_unique<Names>(Names{"eve"}));
  for (const auto& group : {a, b}) {
    EXPECT_EQ(group->groupId(), "g1");
    EXPECT_EQ(group->subject(), "Class 2");
    EXPECT_EQ(group->description(), "parents");
    EXPECT_EQ(group->owner(), "bob");
    EXPECT_EQ(group->occupantsCount(), 3);
    EXPECT_TRUE(group->isBlocked());
    EXPECT_EQ(group->members(), (Names{"carol", "dave"}));
    EXPECT_EQ(group->bans(), (Names{"eve"}));
    // The owner comes first, then the members in their order. The banned "eve" is not an occupant.
    EXPECT_EQ(group->occupants(), (Names{"bob", "carol", "dave"}));
    ASSERT_TRUE(group->setting());
    EXPECT_EQ(group->setting()->style(), 1);
    EXPECT_EQ(group->setting()->maxUsersCount(), 50);
  }
  // A new options object every time; the floor applies to the core's value.
  EXPECT_NE(a->setting(), a->setting());
  // The core's setting accepts a maximum of 0; the value is raised to 3 only when it is read
  // through the client options.
  record.setGroupSetting(std::make_unique<quillon::QXGroupSetting>(0, 0));
  EXPECT_EQ(b->setting()->maxUsersCount(), 3);
  // Without an owner text the occupants are the members alone.
  record.setOwner("");
  EXPECT_EQ(a->occupants(), (Names{"carol", "dave"}));
  // Texts that are not UTF-8 read as nothing.
  record.setSubject("\xff\xfe");
  // The byte C3 opens a two-byte UTF-8 sequence that never ends. In a list such a text becomes an
  // empty string, so the other entries keep their positions, while a single text such as the
  // subject becomes nullopt.
  record.setMembers(std::make_unique<Names>(Names{"ok", "\xc3"}));
  EXPECT_EQ(a->subject(), std::nullopt);
  EXPECT_EQ(a->members(), (Names{"ok", ""}));
}

TEST(QXGroupViewTest, PublicForStylesTwoAndThree) {
  // Indexed by style, so the loop below must stay within 0 to 3.
  const bool expected[] = {false, false, true, true};
  for (int32_t style = 0; style < 4; ++style)
    EXPECT_EQ(QXGroup::initWithCoreImpl(coreGroup("g", style))->isPublic(), expected[style])
        << style;
  // Without a setting there is no style to read, and the group counts as not public.
  EXPECT_FALSE(QXGroup::initWithCoreImpl(std::make_shared<quillon::QXGroup>("g"))->isPublic());
}

TEST(QXGroupViewTest, GroupOverNoCoreGroupReadsAsNothing) {
  // The two factories differ on null: groupWithCoreImpl gives no object, initWithCoreImpl gives
  // one whose properties all read as nothing.
  EXPECT_EQ(QXGroup::groupWithCoreImpl(nullptr), nullptr);
  auto group = QXGroup::initWithCoreImpl(nullptr);
  ASSERT_TRUE(group);
  // No group: no texts, told apart from a group whose texts are empty.
  EXPECT_EQ(group->groupId(), std::nullopt);
  EXPECT_EQ(group->subject(), std::nullopt);
  EXPECT_EQ(group->description(), std::nullopt);
  EXPECT_EQ(group->owner(), std::nullopt);
  EXPECT_EQ(group->occupantsCount(), 0);
  EXPECT_EQ(group->setting(), nullptr);
  EXPECT_FALSE(group->members());
  EXPECT_FALSE(group->bans());
  EXPECT_FALSE(group->occupants());
  EXPECT_FALSE(group->isBlocked());
  EXPECT_FALSE(group->isPublic());
  // A core group without lists has none either.
  auto bare = QXGroup::initWithCoreImpl(std::make_shared<quillon::QXGroup>("g2"));
  EXPECT_EQ(bare->subject(), "");
  EXPECT_EQ(bare->owner(), "");
  EXPECT_FALSE(bare->members());
  EXPECT_FALSE(bare->occupants());
  EXPECT_EQ(bare->setting(), nullptr);
  // Lists of groups skip empty entries.
  auto list = QXGroup::groupsWithCoreImpls({coreGroup("a"), nullptr, coreGroup("b")});
  // The null in the middle is dropped and the order of the others is kept, so "b" moves from index
  // 2 to 1.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->groupId(), "a");
  EXPECT_EQ(list[1]->groupId(), "b");
}

using QXGroupClientTest = ClientFixture;

TEST_F(QXGroupClientTest, WithoutALoggedInClientNoGroupByIdAndPushesEnabled) {
  // Looking up by id needs a logged-in client and gives null without one. The push flag instead
  // falls back to enabled.
  EXPECT_EQ(QXGroup::groupWithId("g1"), nullptr);
  EXPECT_TRUE(QXGroup::initWithCoreImpl(coreGroup("g1"))->isPushNotificationEnabled());
}

}  // namespace
}  // namespace qxtest
