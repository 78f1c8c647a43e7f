// The sandbox IM sync server spoken to with raw frames.

#include <gtest/gtest.h>

#include "im/protocol/generated/mucbody.pb.h"
#include "tests/tools/sandbox/RawImClient.h"
#include "tools/sandbox/ImSyncServer.h"

using namespace sandbox;
namespace pb = quillon::pb;

namespace {

using sandbox_test::RawClient;

std::string mucUpload(int operation, const std::vector<std::string>& tos) {
  pb::MUCBody body;
  body.mutable_muc_id()->set_name("g1");
  body.set_operation(static_cast<pb::MUCBody_Operation>(operation));
  for (const auto& to : tos)
    body.add_tos()->set_name(to);
  pb::CommSyncUL ul;
  ul.mutable_meta()->set_id(1);
  ul.mutable_meta()->set_ns(pb::Meta_NameSpace_MUC);
  ul.mutable_meta()->set_payload(body.SerializeAsString());
  return ul.SerializeAsString();
}

class ImSyncServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()); }
  ImSyncServer server;
};

TEST_F(ImSyncServerTest, ProvisionRepliesFollowTheScriptAndTheTokens) {
  server.setToken("alice", "right");
  {
    RawClient c(server.port());
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.provision("alice", "wrong").status().error_code(), 2);
  }
  {
    RawClient c(server.port());
    const pb::Provision ok = c.provision("alice", "right");
    EXPECT_FALSE(ok.has_status());
    EXPECT_EQ(ok.compress_type_size(), 0);
  }
  server.setProvisionReply({5, "moved", {{"127.0.0.1", 7000}}, 0});
  RawClient c(server.port());
  const pb::Provision moved = c.provision("bob", "");
  EXPECT_EQ(moved.status().error_code(), 5);
  ASSERT_EQ(moved.status().redirect_info_size(), 1);
  EXPECT_EQ(moved.status().redirect_info(0).port(), 7000u);
  EXPECT_EQ(server.received(ImSyncServer::kCommandProvision).back().auth, "");
}

TEST_F(ImSyncServerTest, UnreadListsTheQueueAndSyncPagesIt) {
  server.setPageSize(2);
  server.setClockSkew(std::chrono::milliseconds(-60000));
  for (int i = 0; i < 3; ++i) {
    pb::Meta meta;
    meta.set_ns(pb::Meta_NameSpace_CHAT);
    server.deliver("alice", meta);
  }
  RawClient c(server.port());
  c.provision("alice", "");
  c.send(1, "");
  pb::CommUnreadDL unread;
  ASSERT_TRUE(unread.ParseFromString(c.read().payload()));
  ASSERT_EQ(unread.unread_size(), 1);
  EXPECT_EQ(unread.unread(0).n(), 3u);
  EXPECT_GT(unread.timestamp(), 0u);

  pb::CommSyncUL request;
  *request.mutable_queue() = unread.unread(0).queue();
  c.send(0, request.SerializeAsString());
  pb::CommSyncDL page;
  ASSERT_TRUE(page.ParseFromString(c.read().payload()));
  EXPECT_EQ(page.metas_size(), 2);
  EXPECT_FALSE(page.is_last());
  ASSERT_NE(page.next_key(), 0u);
  request.set_key(page.next_key());
  c.send(0, request.SerializeAsString());
  ASSERT_TRUE(page.ParseFromString(c.read().payload()));
  EXPECT_EQ(page.metas_size(), 1);
  EXPECT_TRUE(page.is_last());
  EXPECT_EQ(server.queueSize("alice"), 0u);

  // A meta for a connected user comes with a NOTICE.
  pb::Meta meta;
  meta.set_ns(pb::Meta_NameSpace_CHAT);
  server.deliver("alice", meta);
  const pb::MSync notice = c.read();
  EXPECT_EQ(notice.command(), pb::MSync_Command_NOTICE);
}

TEST_F(ImSyncServerTest, FramesBeforeTheProvisionAreIgnored) {
  pb::CommSyncUL upload;
  upload.mutable_meta()->set_id(42);
  upload.mutable_meta()->set_ns(pb::Meta_NameSpace_CHAT);
  upload.mutable_meta()->mutable_to()->set_name("bob");
  RawClient c(server.port());
  c.send(0, upload.SerializeAsString());  // no user yet: neither answered nor routed
  c.send(1, "");
  c.send(3, pb::Provision().SerializeAsString(), "alice", "");
  EXPECT_EQ(c.read().command(), pb::MSync_Command_PROVISION);  // the first frame answered
  EXPECT_EQ(server.queueSize("bob"), 0u);
  EXPECT_EQ(server.received(ImSyncServer::kCommandSync).size(), 1u);

  c.send(0, upload.SerializeAsString());
  pb::CommSyncDL ack;
  ASSERT_TRUE(ack.ParseFromString(c.read().payload()));
  EXPECT_EQ(ack.meta_id(), 42u);
  EXPECT_EQ(server.queueSize("bob"), 1u);
}

TEST_F(ImSyncServerTest, MucUploadsChangeMembershipAndAreAcknowledged) {
  RawClient c(server.port());
  c.provision("alice", "");
  c.send(0, mucUpload(0, {"bob", "carol"}));  // CREATE
  pb::CommSyncDL ack;
  ASSERT_TRUE(ack.ParseFromString(c.read().payload()));
  EXPECT_EQ(ack.meta_id(), 1u);
  EXPECT_NE(ack.server_id(), 0u);
  EXPECT_FALSE(ack.has_status());
  EXPECT_EQ(server.members("g1"), (std::set<std::string>{"alice", "bob", "carol"}));
  EXPECT_EQ(server.queueSize("bob"), 1u);  // the CREATE event

  server.scriptUploadStatus(7, "no");
  c.read();                           // the NOTICE of alice's own CREATE event
  c.send(0, mucUpload(10, {"bob"}));  // KICK, refused
  ASSERT_TRUE(ack.ParseFromString(c.read().payload()));
  EXPECT_EQ(ack.status().error_code(), 7);
  EXPECT_EQ(server.members("g1").count("bob"), 1u);
  c.send(0, mucUpload(10, {"bob"}));
  ASSERT_TRUE(ack.ParseFromString(c.read().payload()));
  EXPECT_EQ(server.members("g1"), (std::set<std::string>{"alice", "carol"}));

  server.reset();
  EXPECT_TRUE(server.members("g1").empty());
  EXPECT_TRUE(server.received().empty());
}

TEST_F(ImSyncServerTest, OnlyTheGroupOwnerRemovesMembers) {
  // The answer to an upload, past any NOTICE frames.
  auto answer = [](RawClient& c) {
    pb::CommSyncDL ack;
    for (int i = 0; i < 4; ++i) {
      const pb::MSync m = c.read();
      if (m.command() == pb::MSync_Command_SYNC) {
        ack.ParseFromString(m.payload());
        break;
      }
    }
    return ack;
  };
  RawClient alice(server.port());
  alice.provision("alice", "");
  alice.send(0, mucUpload(0, {"bob", "carol"}));  // CREATE: alice owns g1
  answer(alice);
  RawClient bob(server.port());
  bob.provision("bob", "");
  const size_t carolQueued = server.queueSize("carol");

  // A member's KICK: refused ("no permission"), nobody removed or told.
  bob.send(0, mucUpload(10, {"carol"}));
  EXPECT_EQ(answer(bob).status().error_code(), 7);
  EXPECT_EQ(server.members("g1"), (std::set<std::string>{"alice", "bob", "carol"}));
  EXPECT_EQ(server.queueSize("carol"), carolQueued);

  // The owner's KICK goes through.
  alice.send(0, mucUpload(10, {"carol"}));
  EXPECT_FALSE(answer(alice).has_status());
  EXPECT_EQ(server.members("g1"), (std::set<std::string>{"alice", "bob"}));
}

TEST_F(ImSyncServerTest, FaultKnobsShapeTheNextFrames) {
  RawClient c(server.port());
  c.provision("alice", "");
  server.setFault(ImFault::kDuplicateFrame, 1, ImSyncServer::kCommandUnread);
  c.send(1, "");
  EXPECT_EQ(c.read().command(), pb::MSync_Command_UNREAD);
  EXPECT_EQ(c.read().command(), pb::MSync_Command_UNREAD);

  server.setFault(ImFault::kDropAnswer);
  c.send(1, "");
  c.send(1, "");
  EXPECT_EQ(c.read().command(), pb::MSync_Command_UNREAD);
  ASSERT_TRUE(server.waitForFrames(ImSyncServer::kCommandUnread, 3));

  server.setFault(ImFault::kCloseMidFrame);
  c.send(1, "");
  EXPECT_FALSE(c.read().has_command());  // half a frame, then the end
  EXPECT_TRUE(server.waitFor([&] { return !server.isConnected("alice"); }));
}

}  // namespace
