// The sandbox IM sync server spoken to with raw frames.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "im/protocol/generated/mucbody.pb.h"
#include "tests/support/Eventually.h"
#include "tests/tools/sandbox/RawImClient.h"
#include "tools/sandbox/ImModel.h"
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
  // Deliveries are pending only while a signed-in connection could take them.
  EXPECT_FALSE(server.deliveriesPending());
  RawClient c(server.port());
  c.provision("alice", "");
  EXPECT_TRUE(server.deliveriesPending());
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
  EXPECT_EQ(server.queueSize("alice"), 0u);
  EXPECT_TRUE(server.deliveriesPending());  // paged, not yet acknowledged
  // A page with metas names the next key; the last page is the empty one.
  EXPECT_FALSE(page.is_last());
  ASSERT_NE(page.next_key(), 0u);
  request.set_key(page.next_key());
  c.send(0, request.SerializeAsString());
  ASSERT_TRUE(page.ParseFromString(c.read().payload()));
  EXPECT_EQ(page.metas_size(), 0);
  EXPECT_TRUE(page.is_last());
  EXPECT_FALSE(server.deliveriesPending());

  // A meta for a connected user comes with a NOTICE.
  pb::Meta meta;
  meta.set_ns(pb::Meta_NameSpace_CHAT);
  server.deliver("alice", meta);
  const pb::MSync notice = c.read();
  EXPECT_EQ(notice.command(), pb::MSync_Command_NOTICE);
}

TEST_F(ImSyncServerTest, RequestsAreReadByTheirKey) {
  server.setPageSize(2);
  std::vector<uint64_t> ids;
  for (int i = 0; i < 3; ++i) {
    pb::Meta meta;
    meta.set_ns(pb::Meta_NameSpace_CHAT);
    ids.push_back(server.deliver("alice", meta));
  }
  RawClient c(server.port());
  c.provision("alice", "");
  auto ask = [&](uint64_t key) {
    pb::CommSyncUL request;
    request.mutable_queue()->set_name("alice");
    if (key != 0) request.set_key(key);
    c.send(0, request.SerializeAsString());
    pb::CommSyncDL page;
    EXPECT_TRUE(page.ParseFromString(c.read().payload()));
    return page;
  };
  auto idsOf = [](const pb::CommSyncDL& page) {
    std::vector<uint64_t> out;
    for (const auto& m : page.metas()) out.push_back(m.id());
    return out;
  };
  auto unread = [&] {
    c.send(1, "");
    pb::CommUnreadDL answer;
    EXPECT_TRUE(answer.ParseFromString(c.read().payload()));
    return answer.unread_size() == 0 ? 0u : answer.unread(0).n();
  };
  // The first page is lost on the wire: the pings still list the queue, as
  // its messages are not acknowledged.
  server.setFault(ImFault::kDropAnswer, 1, ImSyncServer::kSyncPage);
  pb::CommSyncUL request;
  request.mutable_queue()->set_name("alice");
  c.send(0, request.SerializeAsString());
  ASSERT_TRUE(server.waitForFrames(ImSyncServer::kCommandSync, 1));
  EXPECT_EQ(server.queueSize("alice"), 1u);  // two on their way
  EXPECT_EQ(unread(), 3u);
  // Key 0 begins the queue again: the lost page's messages come again.
  pb::CommSyncDL page = ask(0);
  EXPECT_EQ(idsOf(page), (std::vector<uint64_t>{ids[0], ids[1]}));
  // A next key acknowledges what came before it.
  page = ask(page.next_key());
  EXPECT_EQ(idsOf(page), (std::vector<uint64_t>{ids[2]}));
  EXPECT_EQ(unread(), 1u);  // the last one is not acknowledged yet
  // Asked from the beginning again, the unacknowledged one comes again.
  const uint64_t next = page.next_key();
  page = ask(0);
  EXPECT_EQ(idsOf(page), (std::vector<uint64_t>{ids[2]}));
  page = ask(next);
  EXPECT_EQ(page.metas_size(), 0);
  EXPECT_TRUE(page.is_last());
  EXPECT_EQ(unread(), 0u);
}

// A client that signs in again while its old connection is still open (left
// without being closed) gets at once what was paged to the old one and not
// acknowledged; the old one is paged nothing more.
TEST_F(ImSyncServerTest, ASecondSignInTakesOverTheQueue) {
  for (uint64_t id = 1; id <= 3; ++id) {
    pb::Meta meta;
    meta.set_id(id);
    meta.set_ns(pb::Meta_NameSpace_CHAT);
    server.deliver("alice", meta);
  }
  pb::CommSyncUL request;
  request.mutable_queue()->set_name("alice");
  auto pageOf = [](const pb::MSync& frame) {
    pb::CommSyncDL page;
    EXPECT_TRUE(page.ParseFromString(frame.payload()));
    return page;
  };
  RawClient old(server.port());
  old.provision("alice", "");
  old.send(0, request.SerializeAsString());
  EXPECT_EQ(pageOf(old.readCommand(0)).metas_size(), 3);

  RawClient fresh(server.port());
  fresh.provision("alice", "");
  // The old connection is told, and what it held is waiting again.
  const pb::CommSyncDL told = pageOf(old.readCommand(0));
  ASSERT_EQ(told.metas_size(), 1);
  EXPECT_EQ(told.metas(0).ns(), pb::Meta_NameSpace_STATISTIC);
  EXPECT_EQ(server.queueSize("alice"), 3u);
  fresh.send(1, "");
  pb::CommUnreadDL unread;
  ASSERT_TRUE(unread.ParseFromString(fresh.readCommand(1).payload()));
  ASSERT_EQ(unread.unread_size(), 1);
  EXPECT_EQ(unread.unread(0).n(), 3u);

  // A late request of the old connection takes nothing.
  old.send(0, request.SerializeAsString());
  const pb::CommSyncDL none = pageOf(old.readCommand(0));
  EXPECT_EQ(none.metas_size(), 0);
  EXPECT_TRUE(none.is_last());
  fresh.send(0, request.SerializeAsString());
  EXPECT_EQ(pageOf(fresh.readCommand(0)).metas_size(), 3);
  old.send(1, "");
  ASSERT_TRUE(unread.ParseFromString(old.readCommand(1).payload()));
  EXPECT_EQ(unread.unread_size(), 0);
}

TEST_F(ImSyncServerTest, TheFrameRecordKeepsALatestWindow) {
  server.setFrameWindow(5);
  RawClient c(server.port());
  c.provision("alice", "");
  for (int i = 0; i < 12; ++i) {
    c.send(1, "");
    c.read();
  }
  ASSERT_TRUE(server.waitForFrames(ImSyncServer::kCommandUnread, 12));
  EXPECT_EQ(server.receivedCount(), 13u);  // every frame counts
  const auto kept = server.received();
  ASSERT_EQ(kept.size(), 5u);  // the latest five are kept
  for (const auto& frame : kept) EXPECT_EQ(frame.command, ImSyncServer::kCommandUnread);
  EXPECT_EQ(server.received(ImSyncServer::kCommandProvision).size(), 0u);
  EXPECT_LE(ImSyncServer::kFrameWindow, 20000u);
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

// A one-shot status given a match waits for the upload it is for: others,
// before and after it, are answered as usual.
TEST_F(ImSyncServerTest, AMatchedUploadStatusAnswersOnlyTheUploadItAccepts) {
  server.scriptUploadStatus(1, "blocked", [](const std::string& user, const pb::Meta& meta) {
    return user == "alice" && meta.to().name() == "carol";
  });
  RawClient c(server.port());
  c.provision("alice", "");
  const struct {
    uint64_t id;
    const char* to;
    int code;
  } uploads[] = {{42, "bob", 0}, {43, "carol", 1}, {44, "carol", 0}};
  for (const auto& u : uploads) {
    SCOPED_TRACE(u.id);
    pb::CommSyncUL upload;
    upload.mutable_meta()->set_id(u.id);
    upload.mutable_meta()->set_ns(pb::Meta_NameSpace_CHAT);
    upload.mutable_meta()->mutable_to()->set_name(u.to);
    c.send(0, upload.SerializeAsString());
    pb::CommSyncDL ack;
    ASSERT_TRUE(ack.ParseFromString(c.read().payload()));
    EXPECT_EQ(ack.meta_id(), u.id);
    EXPECT_EQ(ack.status().error_code(), u.code);
  }
  EXPECT_EQ(server.queueSize("bob"), 1u);
  EXPECT_EQ(server.queueSize("carol"), 1u);  // the refused one went nowhere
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

TEST(ImSyncServerModelTest, AGroupOperationIsInTheModelBeforeItsAnswerLeaves) {
  auto model = std::make_shared<ImModel>();
  ImGroup g1;
  g1.id = "g1";
  g1.owner = "alice";
  g1.members = {"alice"};
  model->putGroup(g1);
  ImSyncServer server(model);
  ASSERT_TRUE(server.start());
  RawClient bob(server.port());
  bob.provision("bob", "");

  // The model is kept busy until bob has his answer, or for half a second:
  // an answer read while it is busy left before the JOIN was in the model.
  std::mutex mu;
  std::condition_variable cv;
  bool busy = false, answered = false;
  std::thread holder([&] {
    model->changeGroup("g1", [&](ImGroup&) {
      std::unique_lock lk(mu);
      busy = true;
      cv.notify_all();
      cv.wait_for(lk, std::chrono::milliseconds(500), [&] { return answered; });
      busy = false;
    });
  });
  bool startedBusy;
  {
    std::unique_lock lk(mu);
    startedBusy = cv.wait_for(lk, ovtest::kFarLimit, [&] { return busy; });
  }
  bob.send(0, mucUpload(2, {}));  // JOIN
  const pb::MSync answer = bob.readCommand(pb::MSync_Command_SYNC);
  bool answeredWhileBusy;
  {
    std::lock_guard lk(mu);
    answeredWhileBusy = busy;
    answered = true;
    cv.notify_all();
  }
  holder.join();
  ASSERT_TRUE(startedBusy);
  pb::CommSyncDL ack;
  ASSERT_TRUE(ack.ParseFromString(answer.payload()));
  EXPECT_EQ(ack.meta_id(), 1u);
  EXPECT_FALSE(answeredWhileBusy);
  EXPECT_TRUE(model->group("g1")->hasMember("bob"));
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

  // A held frame is overtaken by later ones until it is released.
  server.setFault(ImFault::kHold, 1, ImSyncServer::kLastPage);
  pb::CommSyncUL request;
  request.mutable_queue()->set_name("alice");
  c.send(0, request.SerializeAsString());
  ASSERT_TRUE(server.waitFor([&] { return server.heldCount() == 1; }));
  c.send(1, "");
  EXPECT_EQ(c.read().command(), pb::MSync_Command_UNREAD);
  EXPECT_EQ(server.releaseHeld(), 1u);
  pb::CommSyncDL last;
  ASSERT_TRUE(last.ParseFromString(c.read().payload()));
  EXPECT_TRUE(last.is_last());

  server.setFault(ImFault::kCloseMidFrame);
  c.send(1, "");
  EXPECT_FALSE(c.read().has_command());  // half a frame, then the end
  EXPECT_TRUE(server.waitFor([&] { return !server.isConnected("alice"); }));
}

}  // namespace
