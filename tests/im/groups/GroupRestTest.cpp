// A record's details and banned list read over REST from a loopback
// server, through a real configuration manager.

#include <rapidjson/document.h>

#include "im/groups/data/QXGroupPrivate.h"
#include "tests/im/session/SessionFixture.h"

namespace quillon::testing {
namespace {

using sandbox::ScriptedReply;
using Names = QXGroupPrivate::NameList;

// Scripted replies, log lookups and request counts all use these strings, so they must match
// exactly what the record requests for the id "g1".
constexpr const char* kSpecPath = "/org/app/chatgroups/g1";
constexpr const char* kBansPath = "/org/app/chatgroups/g1/blocks/users";

class GroupRestTest : public SessionFixture {
 protected:
  // The base fixture is set up before the manager is made. The owner "teacher" lets a reply's
  // member list show that the owner is left out, and the subject "old" marks a record that no
  // reply has changed.
  void SetUp() override {
    SessionFixture::SetUp();
    makeManager();
    record.setOwner("teacher");
    record.setSubject("old");
  }
  // Wraps raw JSON fields in a reply whose data array holds one record for g1. The comma is added
  // only when there are fields, so an empty argument still gives valid JSON.
  static std::string details(const std::string& fields) {
    return R"({"data":[{"groupid":"g1")" + (fields.empty() ? "" : "," + fields) + "}]}";
  }
  QXGroupPrivate record{"g1", 0};
};

TEST_F(GroupRestTest, DetailsReplies) {
  // Subject and members are what the record must hold after the call, where nullopt means no list
  // at all. The last field is the number of requests the server must have seen.
  struct Case {
    std::string name;
    std::vector<ScriptedReply> replies;
    bool withMembers;
    int32_t code;
    std::string subject;
    std::optional<Names> members;
    size_t requests;
  };
  // The member array mixes in the owner, an empty string and a number. Only "a" and "b" may reach
  // the record.
  const std::string full = details(
      R"("groupname":"Class 3","owner":"teacher","member":["teacher","","a","b",7],"maxusers":200)");
  // A reply about g2 is a success that changes nothing. Unusable bodies give 303, while a 404, or
  // a 400 naming illegal_argument, gives 600. A 401 is tried once more: a good second reply counts
  // as success, and a second 401 ends the call with 202 after two requests.
  const std::vector<Case> cases = {
      {"members asked", {ScriptedReply::json(full)}, true, 0, "Class 3", Names{"a", "b"}, 1},
      {"members not asked", {ScriptedReply::json(full)}, false, 0, "Class 3", std::nullopt, 1},
      {"another record", {ScriptedReply::json(R"({"data":[{"groupid":"g2","groupname":"x"}]})")},
       true, 0, "old", std::nullopt, 1},
      {"data empty", {ScriptedReply::json(R"({"data":[]})")}, false, 303, "old", std::nullopt, 1},
      {"no data", {ScriptedReply::json(R"({"x":1})")}, false, 303, "old", std::nullopt, 1},
      {"not json", {ScriptedReply::json("<html>")}, false, 303, "old", std::nullopt, 1},
      {"400 illegal_argument", {ScriptedReply::json(R"({"error":"illegal_argument"})", 400)},
       false, 600, "old", std::nullopt, 1},
      {"400 other", {ScriptedReply::json(R"({"error":"bad"})", 400)}, false, 303, "old",
       std::nullopt, 1},
      {"404", {ScriptedReply::json("{}", 404)}, false, 600, "old", std::nullopt, 1},
      {"503", {ScriptedReply::json("{}", 503)}, false, 303, "old", std::nullopt, 1},
      {"401 then 200",
       {ScriptedReply::json("{}", 401), ScriptedReply::json(details(R"("groupname":"new")"))}, false,
       0, "new", std::nullopt, 2},
      {"401 twice", {ScriptedReply::json("{}", 401), ScriptedReply::json("{}", 401)}, false, 202,
       "old", std::nullopt, 2},
  };
  for (const auto& c : cases) {
    // All cases share one record and one server, so the log, subject and members are reset each
    // time. Otherwise a case could pass on what the previous one left behind.
    server->log().clear();
    record.setSubject("old");
    record.setMembers(nullptr);
    // Replies to the same path are used up in order, which is how a 401 can be followed by a 200.
    for (const auto& r : c.replies) server->script(kSpecPath, r);
    EXPECT_EQ(record.fetchSpecification(*manager, c.withMembers), c.code) << c.name;
    EXPECT_EQ(record.subject(), c.subject) << c.name;
    EXPECT_EQ(record.members(), c.members) << c.name;
    EXPECT_EQ(requests(kSpecPath), c.requests) << c.name;
    const auto last = server->log().last(kSpecPath);
    ASSERT_TRUE(last) << c.name;
    // When members are not wanted the parameter is left out of the query, not sent as false.
    EXPECT_EQ(last->query, c.withMembers ? "version=v2&needmembers=true" : "version=v2");
    EXPECT_EQ(last->method, "GET");
  }
  // The refused token was fetched once more, and the request carried a token.
  EXPECT_EQ(server->log().last(kSpecPath)->header("Authorization")->rfind("Bearer ", 0), 0u);
}

TEST_F(GroupRestTest, SettingAndFieldsFromTheDetails) {
  struct Case {
    std::string json;
    int32_t style;
    int32_t maxUsers;
  };
  // Without public, allowinvites chooses between style 0 and 1. With public true, membersonly
  // gives 2 and anything else gives 3, whatever allowinvites says. Values of the wrong type count
  // as missing, so the last case falls back to 0 and 0.
  const std::vector<Case> cases = {
      {R"({})", 0, 0},
      {R"({"allowinvites":true,"maxusers":300})", 1, 300},
      {R"({"public":true,"membersonly":true})", 2, 0},
      {R"({"public":true,"membersonly":false,"allowinvites":true})", 3, 0},
      {R"({"public":true,"allowinvites":false})", 3, 0},
      {R"({"public":"true","allowinvites":1,"maxusers":"9"})", 0, 0},
  };
  for (const auto& c : cases) {
    rapidjson::Document doc;
    doc.Parse(c.json.c_str());
    const auto setting = QXGroupPrivate::settingFromJson(doc);
    EXPECT_EQ(setting->style, c.style) << c.json;
    EXPECT_EQ(setting->maxUsers, c.maxUsers) << c.json;
  }

  rapidjson::Document doc;
  doc.Parse(R"({"groupid":"g1","groupname":"Class 3","description":"d","owner":"t2",)"
            R"("shieldgroup":true,"affiliations_count":12,"public":true})");
  ASSERT_TRUE(record.updateFromJson(doc));
  EXPECT_EQ(record.subject(), "Class 3");
  EXPECT_EQ(record.description(), "d");
  EXPECT_EQ(record.owner(), "t2");
  EXPECT_TRUE(record.isMessageBlocked());
  EXPECT_EQ(record.membersCount(), 12);
  // The update also builds the setting: public without membersonly gives style 3.
  EXPECT_EQ(record.setting()->style, 3);
  // Wrong types leave the fields as they are.
  doc.Parse(R"({"groupid":"g1","groupname":5,"shieldgroup":"no","affiliations_count":"3"})");
  // A wrong type in an ordinary field does not fail the update, which still returns true.
  ASSERT_TRUE(record.updateFromJson(doc));
  EXPECT_EQ(record.subject(), "Class 3");
  EXPECT_TRUE(record.isMessageBlocked());
  EXPECT_EQ(record.membersCount(), 12);
  doc.Parse(R"({"groupid":7})");
  // The id is stricter than the other fields: a groupid that is not a string makes the whole
  // update fail.
  EXPECT_FALSE(record.updateFromJson(doc));
}

TEST_F(GroupRestTest, BannedListReplies) {
  struct Case {
    std::string name;
    ScriptedReply reply;
    int32_t code;
    std::optional<Names> bans;
  };
  // Entries that are not strings are skipped, so ["a",3,"b"] becomes a and b. An empty array is a
  // valid answer and replaces the old list with an empty one, while each failure leaves "x" in
  // place. A 503 gives 302 here, but 303 when details are fetched.
  const std::vector<Case> cases = {
      {"names", ScriptedReply::json(R"({"data":["a",3,"b"]})"), 0, Names{"a", "b"}},
      {"data empty", ScriptedReply::json(R"({"data":[]})"), 0, Names{}},
      {"data not a list", ScriptedReply::json(R"({"data":"a"})"), 303, Names{"x"}},
      {"503", ScriptedReply::json("{}", 503), 302, Names{"x"}},
      {"400 illegal_argument", ScriptedReply::json(R"({"error":"illegal_argument"})", 400), 600,
       Names{"x"}},
      {"404", ScriptedReply::json("{}", 404), 600, Names{"x"}},
      {"500", ScriptedReply::json("{}", 500), 303, Names{"x"}},
  };
  for (const auto& c : cases) {
    // Starting each case from "x" tells a list that was kept from one that was replaced or
    // dropped.
    record.setBans(std::make_unique<Names>(Names{"x"}));
    server->script(kBansPath, c.reply);
    EXPECT_EQ(record.fetchBans(*manager), c.code) << c.name;
    EXPECT_EQ(record.bans(), c.bans) << c.name;
  }
}

// The id contains slashes and a parent step. If it were resolved as a path, the request would land
// on the group "b", so the log must show the full id once for each call and nothing under "b".
TEST_F(GroupRestTest, IdsReachThePathEncoded) {
  QXGroupPrivate odd("a/../b", 0);
  // The server knows no such group.
  EXPECT_NE(odd.fetchSpecification(*manager, false), 0);
  EXPECT_NE(odd.fetchBans(*manager), 0);
  EXPECT_EQ(requests("/org/app/chatgroups/a/../b"), 1u);
  EXPECT_EQ(requests("/org/app/chatgroups/a/../b/blocks/users"), 1u);
  EXPECT_EQ(requests("/org/app/chatgroups/b"), 0u);
}

}  // namespace
}  // namespace quillon::testing
