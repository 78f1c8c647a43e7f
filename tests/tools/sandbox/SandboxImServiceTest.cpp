// The sandbox's IM service as the app meets it over several runs and
// restarts: member lists that follow the IM groups, a restart of the IM
// servers, and demo messages delivered once per user across runs sharing a
// state file. The IM side is spoken to with raw frames, the app API over HTTP.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "im/protocol/generated/mucbody.pb.h"
#include "tests/support/TempDir.h"
#include "tests/tools/sandbox/Curl.h"
#include "tests/tools/sandbox/RawImClient.h"
#include "tools/sandbox/RequestSignature.h"
#include "tools/sandbox/Sandbox.h"

using namespace sandbox;
using namespace sandbox_test;
namespace fs = std::filesystem;

namespace im_service_test {

constexpr const char* kParent = "ovp20001";
constexpr const char* kClassGroup = "1200040301";
constexpr const char* kOrgGroup = "1200060001";
constexpr const char* kPublicGroup = "1200050001";

// A signed-in IM connection of a user of the demo model.
struct ImUser {
  ImUser(Sandbox& box, const std::string& user) : client(box.imSync().port()), name(user) {
    const pb::Provision answer = client.provision(user, "$t$" + box.imModel().issueToken(user));
    provisioned = client.connected() && !answer.has_status();
  }
  // A MUC operation of this user on `group` (naming `tos`).
  void muc(const std::string& group, int operation, const std::vector<std::string>& tos = {}) {
    pb::MUCBody body;
    body.mutable_muc_id()->set_name(group);
    body.set_operation(static_cast<pb::MUCBody_Operation>(operation));
    for (const auto& to : tos)
      body.add_tos()->set_name(to);
    pb::CommSyncUL ul;
    ul.mutable_meta()->set_id(++metaId);
    ul.mutable_meta()->set_ns(pb::Meta_NameSpace_MUC);
    ul.mutable_meta()->set_payload(body.SerializeAsString());
    client.send(0, ul.SerializeAsString());
  }
  // Pages the whole queue and acknowledges it, as the app's client does;
  // answers the chat messages taken.
  std::vector<std::string> takeQueue() {
    std::vector<std::string> texts;
    pb::CommSyncUL request;
    request.mutable_queue()->set_name(name);
    for (int pages = 0; pages < 100; ++pages) {
      client.send(0, request.SerializeAsString());
      pb::CommSyncDL page;
      if (!page.ParseFromString(client.readCommand(0).payload()))
        break;
      for (const auto& meta : page.metas())
        if (meta.ns() == pb::Meta_NameSpace_CHAT)
          texts.push_back(meta.payload());
      if (page.metas_size() == 0)
        break;
      request.set_key(page.next_key());
    }
    return texts;
  }
  RawClient client;
  std::string name;
  bool provisioned = false;
  uint64_t metaId = 0;
};

class SandboxImServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ovtest::makeTempDir("ov-sandbox-im");
    ASSERT_FALSE(dir.empty());
    config.stateFile = dir + "/im-state.json";
  }
  void TearDown() override { ovtest::removeTempDir(dir); }

  Reply post(Sandbox& box, const std::string& path, Fields fields) {
    return postForm(box.appApi().baseUrl() + path,
                    signedFields(std::move(fields), kDefaultSigningSalt));
  }
  // The users of a member-list reply's two lists, in order.
  std::vector<std::string> members(Sandbox& box, const std::string& path, const std::string& group) {
    const std::string key = sessionKey(box);
    auto d = parseJson(post(box, "v1/" + path, {{"session_key", key}, {"quil_lon_group_id", group}}).body);
    std::vector<std::string> out;
    for (const char* list : {"teacher_list", "parent_list", "owner_list", "member_list"})
      if (d.IsObject() && d.HasMember(list))
        for (const auto& m : d[list].GetArray())
          out.emplace_back(m["quil_lon_user_id"].GetString());
    return out;
  }
  std::string sessionKey(Sandbox& box) {
    auto d = parseJson(
        post(box, "v1/parent/verify_code_channel_c.vpage", {{"mobile", "13800000000"}, {"verify_code", "1234"}})
            .body);
    return d.IsObject() && d.HasMember("session_key") ? d["session_key"].GetString() : "";
  }
  std::vector<std::string> orgGroups(Sandbox& box) {
    auto d = parseJson(post(box, "v1/parent/qsv/chatgroup/list.vpage",
                            {{"session_key", sessionKey(box)}, {"user_id", "20001"}})
                           .body);
    std::vector<std::string> out;
    for (const auto& g : d["quil_lon_group_list"].GetArray())
      out.emplace_back(g["quil_lon_group_id"].GetString());
    return out;
  }

  std::string dir;
  SandboxConfig config;
};

TEST_F(SandboxImServiceTest, MemberListsAnswerWhatTheImGroupsHoldNow) {
  Sandbox box{SandboxConfig{}};
  ASSERT_TRUE(box.start());
  using V = std::vector<std::string>;
  EXPECT_EQ(members(box, "user/qsv/quillon_user_list.vpage", kClassGroup),
            (V{"ovt60001", "ovt60003", kParent}));
  EXPECT_EQ(members(box, "parent/qsv/chatgroup/memberlist.vpage", kOrgGroup),
            (V{kParent, "ovt60002", "ovt60003"}));
  EXPECT_EQ(members(box, "parent/qsv/chatgroup/memberlist.vpage", kPublicGroup), (V{"ovt60001", "ovt60002"}));

  ImUser parent(box, kParent);
  ASSERT_TRUE(parent.provisioned);
  // The parent joins the public group, and removes a member from the group it owns.
  parent.muc(kPublicGroup, pb::MUCBody_Operation_JOIN);
  parent.muc(kOrgGroup, pb::MUCBody_Operation_KICK, {"ovt60003"});
  ASSERT_TRUE(box.imSync().waitFor([&] {
    return box.imSync().members(kPublicGroup).count(kParent) &&
           !box.imSync().members(kOrgGroup).count("ovt60003");
  }));
  EXPECT_EQ(members(box, "parent/qsv/chatgroup/memberlist.vpage", kPublicGroup),
            (V{"ovt60001", "ovt60002", kParent}));
  EXPECT_EQ(members(box, "parent/qsv/chatgroup/memberlist.vpage", kOrgGroup), (V{kParent, "ovt60002"}));
  EXPECT_EQ(orgGroups(box), V{kOrgGroup});

  // Leaving the organisation group takes it off the parent's list.
  parent.muc(kOrgGroup, pb::MUCBody_Operation_LEAVE);
  ASSERT_TRUE(box.imSync().waitFor([&] { return !box.imSync().members(kOrgGroup).count(kParent); }));
  EXPECT_EQ(orgGroups(box), V{});

  // The blocked check reads the group's bans: the owner bans the parent.
  auto blocked = [&] {
    auto d = parseJson(post(box, "v1/parent/qsv/chatgroup/check/blocked.vpage",
                            {{"session_key", sessionKey(box)},
                             {"quil_lon_user_id", kParent},
                             {"quil_lon_group_id", kPublicGroup}})
                           .body);
    return d["blocked"].GetBool();
  };
  EXPECT_FALSE(blocked());
  ImUser owner(box, "ovt60001");
  ASSERT_TRUE(owner.provisioned);
  owner.muc(kPublicGroup, pb::MUCBody_Operation_BAN, {kParent});
  ASSERT_TRUE(box.imSync().waitFor([&] { return !box.imSync().members(kPublicGroup).count(kParent); }));
  EXPECT_TRUE(blocked());
}

TEST_F(SandboxImServiceTest, ARestartOfTheImServersKeepsTheQueuesAndDeliversNothingAnew) {
  Sandbox box(config);
  ASSERT_TRUE(box.start());
  const size_t demo = box.imSync().queueSize(kParent);
  ASSERT_GT(demo, 0u);
  const int port = box.imSync().port();
  const int restPort = box.imRest().port();

  // Down and up again, three times: each time the ports are held, and
  // each time the service comes back on them.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::string why;
    ASSERT_TRUE(box.stopIm(&why)) << why;
    EXPECT_FALSE(box.imRunning());
    EXPECT_FALSE(RawClient(port).connected());  // refused, as by a server that is down
    // Meanwhile no other socket can take the ports, whatever reuse it asks
    // for, on the loopback address or on every address.
    for (const int held : {port, restPort})
      for (const bool anyAddress : {false, true})
        for (const int reuse : {0, 1, 2, 3}) {
          SCOPED_TRACE(std::to_string(held) + (anyAddress ? " any" : " loopback") + " reuse " +
                       std::to_string(reuse));
          const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
          const int one = 1;
          if (reuse & 1)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
          if (reuse & 2)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
          sockaddr_in a{};
          a.sin_family = AF_INET;
          a.sin_port = htons(static_cast<uint16_t>(held));
          a.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
          const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
          EXPECT_FALSE(bound && ::listen(fd, 1) == 0);
          EXPECT_FALSE(bound);
          ::close(fd);
        }
    ASSERT_TRUE(box.startIm(&why)) << why;
    EXPECT_TRUE(box.imRunning());
    EXPECT_EQ(box.imSync().port(), port);
    EXPECT_EQ(box.imRest().port(), restPort);
    EXPECT_EQ(box.imSync().queueSize(kParent), demo);
    EXPECT_TRUE(RawClient(port).connected());
  }

  // Taken after the restart, the demo messages stay taken by the next restart.
  ImUser parent(box, kParent);
  ASSERT_TRUE(parent.provisioned);
  EXPECT_EQ(parent.takeQueue().size(), demo);
  std::string why;
  ASSERT_TRUE(box.stopIm(&why)) << why;
  ASSERT_TRUE(box.startIm(&why)) << why;
  EXPECT_EQ(box.imSync().queueSize(kParent), 0u);
}

// No two sandboxes share a port: a second one on a port the first listens on
// does not start, and says which server and address. The IM service's own
// restart still takes its ports back, and they stay refused to others.
TEST_F(SandboxImServiceTest, ASecondSandboxOnAPortInUseIsRefusedWithTheServersNameAndPort) {
  Sandbox first(config);
  ASSERT_TRUE(first.start());
  struct Case {
    const char* server;
    int SandboxConfig::*port;
    int inUse;
  };
  const Case cases[] = {
      {"IM sync", &SandboxConfig::imPort, first.imSync().port()},
      {"IM REST", &SandboxConfig::imRestPort, first.imRest().port()},
      {"app API", &SandboxConfig::appApiPort, first.appApi().port()},
      {"registration API", &SandboxConfig::registrationPort, first.registrationApi().port()},
      {"log", &SandboxConfig::logPort, first.logServer().port()},
      {"web", &SandboxConfig::webPort, first.web().port()},
  };
  auto refused = [](const Case& c) {
    SandboxConfig other;
    other.*c.port = c.inUse;
    Sandbox second(other);
    std::string why;
    EXPECT_FALSE(second.start(&why)) << c.server;
    const std::string expected = std::string("the ") + c.server +
                                 " server cannot listen on 127.0.0.1:" + std::to_string(c.inUse) +
                                 ": Address already in use";
    EXPECT_EQ(why, expected) << c.server;
  };
  for (const Case& c : cases)
    refused(c);

  // Down and up again on its ports, the IM service is still the only one there.
  std::string why;
  ASSERT_TRUE(first.stopIm(&why)) << why;
  ASSERT_TRUE(first.startIm(&why)) << why;
  EXPECT_EQ(first.imSync().port(), cases[0].inUse);
  EXPECT_EQ(first.imRest().port(), cases[1].inUse);
  refused(cases[0]);
  refused(cases[1]);
  ImUser parent(first, kParent);
  EXPECT_TRUE(parent.provisioned);
  EXPECT_EQ(get(first.imRest().serverListUrl() +
                "?sdk_version=3.1.3&app_key=orvanta%23orvantaparent&file_version=1")
                .status,
            200);
}

TEST_F(SandboxImServiceTest, DemoMessagesTakenInOneRunAreNotDeliveredInTheNext) {
  size_t demo = 0;
  uint64_t nextId = 0;
  {
    // A run in which nobody signs in: the next run delivers them all again.
    Sandbox first(config);
    ASSERT_TRUE(first.start());
    demo = first.imSync().queueSize(kParent);
    ASSERT_GT(demo, 0u);
  }
  {
    Sandbox second(config);
    ASSERT_TRUE(second.start());
    ASSERT_EQ(second.imSync().queueSize(kParent), demo);
    ImUser parent(second, kParent);
    ASSERT_TRUE(parent.provisioned);
    EXPECT_EQ(parent.takeQueue().size(), demo);
    second.stop();
    nextId = second.imSync().nextServerId();
  }
  Sandbox third(config);
  ASSERT_TRUE(third.start());
  // The parent took them; the teachers, who did not sign in, still get theirs.
  EXPECT_EQ(third.imSync().queueSize(kParent), 0u);
  EXPECT_GT(third.imSync().queueSize("ovt60003"), 0u);
  // Ids go on from where the last run stopped: none repeats one a client holds.
  EXPECT_GE(third.imSync().nextServerId(), nextId);

  // A reset is the start of the demo again: the parent gets them anew.
  third.reset();
  EXPECT_EQ(third.imSync().queueSize(kParent), demo);
}

TEST_F(SandboxImServiceTest, AStateFileThatCannotBeReadStopsTheStartAndIsKept) {
  // An empty one among them, as a power loss could leave before the saves
  // were flushed to the disk.
  for (const char* text : {"", "not json", "[1,2]", R"({"demo_messages_taken":{"ovp20001":[7]}})",
                           R"({"next_server_id":"many"})", R"({"group_members":[]})",
                           R"({"group_members":{"1200060001":"ovp20001"}})",
                           R"({"group_members":{"1200060001":[null]}})"}) {
    SCOPED_TRACE(text);
    {
      std::ofstream(config.stateFile) << text;
    }
    Sandbox box(config);
    std::string why;
    EXPECT_FALSE(box.start(&why));
    EXPECT_NE(why.find("the IM state file " + config.stateFile), std::string::npos) << why;
    box.stop();
    std::ifstream in(config.stateFile);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  }
}

// The groups as the parent left them come back with the next run: a member
// removed stays removed, a group left stays left. A state file of an older
// run, which kept no members, leaves the demo data's.
TEST_F(SandboxImServiceTest, GroupMembersChangedInOneRunAreAsTheyWereLeftInTheNext) {
  using V = std::vector<std::string>;
  {
    Sandbox first(config);
    ASSERT_TRUE(first.start());
    ImUser parent(first, kParent);
    ASSERT_TRUE(parent.provisioned);
    parent.muc(kOrgGroup, pb::MUCBody_Operation_KICK, {"ovt60003"});
    parent.muc(kPublicGroup, pb::MUCBody_Operation_JOIN);
    parent.muc(kClassGroup, pb::MUCBody_Operation_LEAVE);
    ASSERT_TRUE(first.imSync().waitFor([&] {
      return !first.imSync().members(kOrgGroup).count("ovt60003") &&
             first.imSync().members(kPublicGroup).count(kParent) &&
             !first.imSync().members(kClassGroup).count(kParent);
    }));
  }
  {
    Sandbox second(config);
    std::string why;
    ASSERT_TRUE(second.start(&why)) << why;
    EXPECT_EQ(members(second, "parent/qsv/chatgroup/memberlist.vpage", kOrgGroup),
              (V{kParent, "ovt60002"}));
    EXPECT_EQ(members(second, "parent/qsv/chatgroup/memberlist.vpage", kPublicGroup),
              (V{"ovt60001", "ovt60002", kParent}));
    EXPECT_EQ(members(second, "user/qsv/quillon_user_list.vpage", kClassGroup),
              (V{"ovt60001", "ovt60003"}));
    // A restart of the IM service alone keeps them too; a reset is the demo again.
    ASSERT_TRUE(second.stopIm(&why)) << why;
    ASSERT_TRUE(second.startIm(&why)) << why;
    EXPECT_FALSE(second.imSync().members(kOrgGroup).count("ovt60003"));
    second.reset();
    EXPECT_TRUE(second.imSync().members(kOrgGroup).count("ovt60003"));
  }

  // An older file: what it kept is read, and the groups are the demo data's.
  { std::ofstream(config.stateFile) << R"({"next_server_id":9000,"demo_messages_taken":{}})"; }
  Sandbox old(config);
  std::string why;
  ASSERT_TRUE(old.start(&why)) << why;
  EXPECT_GE(old.imSync().nextServerId(), 9000u);
  EXPECT_EQ(members(old, "parent/qsv/chatgroup/memberlist.vpage", kOrgGroup),
            (V{kParent, "ovt60002", "ovt60003"}));
}

// A state file that cannot be written is refused at the start, before
// anything runs, and leaves nothing behind; one that cannot be written at
// the end says so on standard error.
TEST_F(SandboxImServiceTest, AStateFileThatCannotBeWrittenIsRefusedAtTheStartOrReportedAtTheEnd) {
  struct Case {
    std::string file;
    std::string why;
  };
  const Case cases[] = {
      {dir + "/no/such/folder/state.json", "cannot be written: No such file or directory"},
      {dir, "cannot be written: it is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SandboxConfig unwritable = config;
    unwritable.stateFile = c.file;
    Sandbox box(unwritable);
    std::string why;
    EXPECT_FALSE(box.start(&why));
    EXPECT_EQ(why, "the IM state file " + c.file + " " + c.why);
    EXPECT_FALSE(box.imRunning());
  }
  EXPECT_FALSE(fs::exists(dir + "/no"));
  EXPECT_TRUE(fs::is_empty(dir));

  // Writable at the start, gone at the end.
  SandboxConfig later = config;
  fs::create_directory(dir + "/gone");
  later.stateFile = dir + "/gone/state.json";
  Sandbox box(later);
  ASSERT_TRUE(box.start());
  fs::remove_all(dir + "/gone");
  std::string why;
  EXPECT_FALSE(box.stopIm(&why));
  EXPECT_EQ(why, "the IM state file " + later.stateFile +
                     " cannot be written: No such file or directory");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(box.stop());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "orvanta-sandbox: the IM state file " + later.stateFile +
                " cannot be written: No such file or directory\n");
}

}  // namespace im_service_test
