/*
 * Fetches group member lists from the sandbox's app API and checks the two stores they fill: the
 * whole reply, kept per group in UserDefaults, and one profile per user name. Class and
 * organisation groups use different request paths and list fields but end in the same stores. A
 * case may first script replies or faults for a path, then calls fetch(), which waits for a
 * visible effect, and reads the stores back through manage(), cachedText() and profile().
 */
#include <optional>
#include <string>

#include "chat/ChatUserProfileEntity.h"
#include "chat/ChatUserProfileManage.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/chat/ChatFixture.h"
#include "tools/sandbox/AppApiServer.h"

namespace {

using sandbox::Fault;
using sandbox::ScriptedReply;

// Scripts, faults and log lookups are keyed by these paths, so they must equal the ones the
// manager requests.
constexpr const char* kClassPath = "/v1/user/qsv/quillon_user_list.vpage";
constexpr const char* kOrgPath = "/v1/parent/qsv/chatgroup/memberlist.vpage";

class ChatUserProfileTest : public ChatTest {
 protected:
  static std::shared_ptr<ChatUserProfileManage> manage() {
    return ChatUserProfileManage::shareInstance();
  }
  // Reads the raw stored text under the manager's key, so two states of the cache can be compared
  // without parsing.
  static std::optional<std::string> cachedText(const std::string& group) {
    return ns::UserDefaults::standard()->stringForKey("userProfiles_" + group);
  }
  // Starts a fetch and waits until it changed the group's cache or showed a toast.
  bool fetch(const std::string& group, bool organisation = false) {
    // Both values are taken before the request starts, so an outcome cannot slip in ahead of them.
    // Toasts are compared by count because earlier ones stay in the history.
    const auto before = cachedText(group);
    const size_t shown = toasts().size();
    if (organisation)
      manage()->loadRemoteOrgUserProfiles(group);
    else
      manage()->loadRemoteUserProfiles(group);
    // A successful reply equal to the text already cached changes neither condition, so a repeated
    // fetch of one group needs a different reply or a failure to end the wait.
    return waitFor([&] { return cachedText(group) != before || toasts().size() > shown; });
  }
  // Callers use the result without a null check, relying on an unknown user giving a profile
  // object too.
  static std::shared_ptr<UserProfileEntity> profile(const std::string& user) {
    return ChatUserProfileEntity::getUserProfileWithUsername(user);
  }
};

TEST_F(ChatUserProfileTest, ClassGroupFetchStoresEveryMemberAndTheWholeReply) {
  ASSERT_TRUE(fetch(kClassGroup));
  const auto request = box->appApi().log().last(kClassPath);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->param("quil_lon_group_id"), kClassGroup);

  auto parent = profile("ovp20001");
  EXPECT_EQ(parent->username, "ovp20001");
  EXPECT_EQ(parent->nickname, "林晓");
  EXPECT_EQ(parent->imageUrl, image("ovp20001"));
  EXPECT_EQ(profile("ovt60003")->nickname, "李老师");

  // The cache holds the reply with its envelope.
  const ns::Value cached = manage()->getUserProfilesFromLocal(kClassGroup);
  EXPECT_EQ(cached["result"].stringValue(), "success");
  EXPECT_EQ(cached["teacher_list"].count(), 2u);
  EXPECT_EQ(cached["parent_list"].at(0)["quil_lon_user_id"].stringValue(), "ovp20001");

  // Nothing stored: a profile all the same, with no nickname and no picture.
  auto stranger = profile("ovp99999");
  EXPECT_EQ(stranger->username, "ovp99999");
  EXPECT_EQ(stranger->nickname, std::nullopt);
  EXPECT_EQ(stranger->imageUrl, std::nullopt);
  EXPECT_TRUE(manage()->getUserProfilesFromLocal("1299999999").isNil());
}

TEST_F(ChatUserProfileTest, MemberEntriesAreReadNullSafely) {
  box->appApi().script(kClassPath, ScriptedReply::json(R"({"result":"success",
      "teacher_list":[{"quil_lon_user_id":60009,"name":"赵老师","img_url":"http://t/a.png"},
                      "not a member", null],
      "parent_list":[{"quil_lon_user_id":"ovp1","name":"甲"},
                     {"quil_lon_user_id":"ovp2","name":null,"img_url":null}]})"));
  // The teacher list mixes one member with a string and a null; the fetch must get past those two
  // and still store the parents.
  ASSERT_TRUE(fetch("g1"));
  struct Case {
    const char* user;
    const char* nickname;
    const char* imageUrl;
  };
  const Case cases[] = {
      {"60009", "赵老师", "http://t/a.png"},  // a numeric id under its decimal text
      {"ovp1", "甲", ""},                     // no "img_url"
      {"ovp2", "", ""},                       // JSON nulls
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    // The stored optional must hold a value here: a null or missing field of a listed member is
    // not the same as nullopt, which marks a user without a stored profile.
    EXPECT_EQ(profile(c.user)->nickname, c.nickname);
    EXPECT_EQ(profile(c.user)->imageUrl, c.imageUrl);
  }
  // Entries that are no member write nothing.
  EXPECT_EQ(profile("(null)")->nickname, std::nullopt);
  EXPECT_EQ(profile("")->nickname, std::nullopt);

  // A list that is not an array counts as empty; the other list is kept.
  box->appApi().script(kClassPath, ScriptedReply::json(R"({"result":"success",
      "teacher_list":"","parent_list":[{"quil_lon_user_id":"ovp3","name":"乙"}]})"));
  ASSERT_TRUE(fetch("g2"));
  EXPECT_EQ(profile("ovp3")->nickname, "乙");
  // The cached reply keeps the odd list as it was sent, not turned into an array.
  EXPECT_EQ(manage()->getUserProfilesFromLocal("g2")["teacher_list"].stringValue(), "");
}

TEST_F(ChatUserProfileTest, OneProfilePerUserTheLatestGroupWins) {
  // Builds a reply with the same single parent each time, so only the name tells the two groups
  // apart.
  auto reply = [](const char* name) {
    return ScriptedReply::json(
        std::string(R"({"result":"success","teacher_list":[],"parent_list":[)") +
        R"({"quil_lon_user_id":"ovp7","name":")" + name + R"("}]})");
  };
  box->appApi().script(kClassPath, reply("小红妈妈"));
  box->appApi().script(kClassPath, reply("红红妈妈"));
  // Scripted replies are used up in the order they were queued: gA gets the first name, gB the
  // second.
  ASSERT_TRUE(fetch("gA"));
  ASSERT_TRUE(fetch("gB"));
  // Profiles are keyed by user name without the group, so the fetch for gB replaced what gA had
  // stored.
  EXPECT_EQ(profile("ovp7")->nickname, "红红妈妈");
  // Each group keeps its own reply.
  EXPECT_EQ(manage()->getUserProfilesFromLocal("gA")["parent_list"].at(0)["name"].stringValue(),
            "小红妈妈");
}

TEST_F(ChatUserProfileTest, OrganisationGroupReadsOwnersThenMembers) {
  ASSERT_TRUE(fetch(kOrgGroup, true));
  const auto request = box->appApi().log().last(kOrgPath);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->param("quil_lon_group_id"), kOrgGroup);
  // The organisation fetch must not touch the class path as well.
  EXPECT_EQ(box->appApi().log().count(kClassPath), 0u);
  // One owner and two members make three profiles, and each of the three is read once here.
  EXPECT_EQ(profile("ovp20001")->nickname, "林晓");
  EXPECT_EQ(profile("ovt60002")->nickname, "张老师");
  EXPECT_EQ(profile("ovt60003")->imageUrl, image("ovt60003"));
  const ns::Value cached = manage()->getUserProfilesFromLocal(kOrgGroup);
  EXPECT_EQ(cached["owner_list"].count(), 1u);
  EXPECT_EQ(cached["member_list"].count(), 2u);
}

TEST_F(ChatUserProfileTest, AFailedFetchKeepsBothCaches) {
  ASSERT_TRUE(fetch(kClassGroup));
  const auto cached = cachedText(kClassGroup);
  // Without a cached text the comparison at the end would also hold between two empty optionals.
  ASSERT_TRUE(cached);

  // An error reply and a broken transfer: a toast each, nothing changed.
  box->appApi().script(kClassPath,
                       ScriptedReply::json(R"({"result":"error","message":"群成员加载失败"})"));
  ASSERT_TRUE(fetch(kClassGroup));
  EXPECT_EQ(toasts().back(), "群成员加载失败");
  box->appApi().setFault(kClassPath, Fault{.status = 500}, 1);
  ASSERT_TRUE(fetch(kClassGroup));
  // One toast for each failure; the successful fetch at the start showed none.
  EXPECT_EQ(toasts().size(), 2u);

  // The text itself is compared, so even a rewrite with the same members in another form would
  // fail.
  EXPECT_EQ(cachedText(kClassGroup), cached);
  EXPECT_EQ(profile("ovp20001")->nickname, "林晓");
  EXPECT_EQ(profile("ovp20001")->imageUrl, image("ovp20001"));
}

TEST_F(ChatUserProfileTest, ProfilesAreOverwrittenRemovedAndKeptAcrossLaunches) {
  ChatUserProfileEntity::saveUserProfileWithUsername("u1", "甲", "http://a/1.png");
  // The second save replaces the whole profile rather than merging: the missing picture clears the
  // first address.
  ChatUserProfileEntity::saveUserProfileWithUsername("u1", "乙", std::nullopt);
  // The reads that follow have to come from stored data, not from objects left in memory.
  relaunch();
  EXPECT_EQ(profile("u1")->nickname, "乙");
  EXPECT_EQ(profile("u1")->imageUrl, std::nullopt);
  ChatUserProfileEntity::removeUserProfileWithUsername("u1");
  EXPECT_EQ(profile("u1")->nickname, std::nullopt);

  // A cache that is no JSON object reads as none.
  ns::UserDefaults::standard()->setString("[1,2", "userProfiles_gX");
  // The unterminated array does not parse, and the result is nil, as for a group that was never
  // fetched.
  EXPECT_TRUE(manage()->getUserProfilesFromLocal("gX").isNil());
}

}  // namespace
