// MUC operation sender: answer routing, both answer forms, and its life in the
// client's registry.

#include <gtest/gtest.h>

#include "im/protocol/MUC.h"
#include "im/protocol/MUCMeta.h"
#include "im/protocol/MUCOperationHandler.h"
#include "im/protocol/generated/mucbody.pb.h"
#include "tests/im/protocol/ClientTestKit.h"

using namespace protocol_test;
using sandbox::ImFault;
using sandbox::ImSyncServer;

namespace {

// Exercises the MUC sender at two levels: answers and events handed straight to an object without
// a client, and full exchanges between two logged-in users and a local server. RecordingOperations
// turns each callback into a short string in arrival order, so comparing the whole vector also
// catches a callback too many. The fixture tests call a sender method, pump the user's client
// until the callback has run, then look at the recorded strings, the joined flag, the pending
// tracks and the uploads the server kept.
class RecordingOperations : public MUCOperationHandler {
 public:
  // The result decides what happens to the event next: true takes it, false lets it go on to the
  // client's MUC event handlers. A successful JOIN is recorded as "event:2:ok".
  bool onMucOperationEvent(MUC&, int operation, bool success, const MUCBody&) override {
    events.push_back("event:" + std::to_string(operation) + ":" + (success ? "ok" : "failed"));
    return concludes;
  }
  void onMucOperationAck(MUC&, int operation, bool success, const SyncDL&) override {
    events.push_back("ack:" + std::to_string(operation) + ":" + (success ? "ok" : "failed"));
  }
  // Tests set this to false to play a handler that sees an event but does not take it.
  bool concludes = true;
  std::vector<std::string> events;
};

JID groupJid(const std::string& id) {
  return JID(id, kAppKey, "conference.quillon.im", "");
}

// Gives three forms of answer: (true, any) carries REFUSED, (false, true) carries an explicit OK,
// and (false, false) has no status at all. withFailure wins if both are set.
SyncDL answer(bool withFailure, bool withOkStatus = false) {
  pb::CommSyncDL dl;
  dl.set_meta_id(5);
  if (withFailure)
    dl.mutable_status()->set_error_code(pb::Status_ErrorCode_REFUSED);
  else if (withOkStatus)
    dl.mutable_status()->set_error_code(pb::Status_ErrorCode_OK);
  // Going through the serialized text makes SyncDL decode the answer as it would decode received
  // bytes.
  return SyncDL(dl.SerializeAsString());
}

TEST(MUCAnswerTest, SyncAnswersAreReportedPerOperationKind) {
  RecordingOperations handler;
  // The null client is enough here, because the answers are passed in by hand and nothing is sent.
  MUC muc(nullptr, groupJid("g1"), groupJid("g1"), &handler);
  // Operations whose success comes as an event report only failures here.
  const std::set<int> eventConcluded = {0, 1, 2, 3, 14};
  // 17 and 18 lie past the last operation that reports, so the loop also shows that they stay
  // silent in every form.
  for (int op = 0; op <= 18; ++op) {
    if (op == 11)
      continue;  // never sent
    // Form 0 is a failure, form 1 an answer without status and form 2 an explicit OK; the last two
    // must behave alike.
    for (int form = 0; form < 3; ++form) {
      handler.events.clear();
      const bool failed = form == 0;
      muc.onOperationAck(answer(failed, form == 2), op);
      std::vector<std::string> expected;
      // Operation 2 expects "ack:2:failed" for form 0 and nothing for the others, while operation
      // 7 expects "ack:7:ok" for forms 1 and 2. Operation 17 expects nothing even for a failure.
      if (op <= 16 && (failed || !eventConcluded.count(op)))
        expected.push_back("ack:" + std::to_string(op) + ":" + (failed ? "failed" : "ok"));
      EXPECT_EQ(handler.events, expected) << "operation " << op << " form " << form;
    }
  }
  handler.events.clear();
  muc.resetOperationHandler();
  // A failed invite would be reported while a handler is set, so the silence here comes from the
  // reset alone.
  muc.onOperationAck(answer(true), MUCBody::kInvite);
  EXPECT_TRUE(handler.events.empty());
}

TEST(MUCAnswerTest, EventsSetJoinedEvenWithoutHandler) {
  RecordingOperations handler;
  MUC muc(nullptr, groupJid("g1"), groupJid("g1"), &handler);
  const JID me = userJid("alice");
  EXPECT_TRUE(muc.handleEvent(MUCBody(groupJid("g1"), MUCBody::kJoin, me, nullptr, "")));
  EXPECT_TRUE(muc.joined());
  // PRESENCE is not offered to the handler even though it is from the same user; the single entry
  // expected at the end depends on that.
  EXPECT_FALSE(muc.handleEvent(MUCBody(groupJid("g1"), MUCBody::kPresence, me, nullptr, "")));
  muc.resetOperationHandler();
  // With no handler left the event cannot be taken, so the result is false, yet joined must still
  // be cleared.
  EXPECT_FALSE(muc.handleEvent(MUCBody(groupJid("g1"), MUCBody::kLeave, me, nullptr, "")));
  EXPECT_FALSE(muc.joined());
  EXPECT_EQ(handler.events, std::vector<std::string>{"event:2:ok"});
  // Without a client nothing is sent and nothing breaks.
  muc.join(me);
}

// Starts a server and logs in two users for each test. The server is declared before the users
// because their initializers take it, and reverse destruction order then ends the users first.
class MUCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    alice.client.setServer("127.0.0.1", server.port());
    bob.client.setServer("127.0.0.1", server.port());
    ASSERT_TRUE(alice.login());
    ASSERT_TRUE(bob.login());
  }
  // The body of the n-th upload the server received.
  pb::MUCBody uploadedBody(size_t n) {
    // SYNC frames carry uploads as well as requests for a queue, so only frames with a meta are
    // counted. The index n starts at 0 and follows the order of arrival; an n past the end gives
    // an empty body, which shows up as failed field checks.
    std::vector<sandbox::ImFrame> uploads;
    for (const auto& f : server.received(ImSyncServer::kCommandSync)) {
      pb::CommSyncUL ul;
      if (ul.ParseFromString(f.payload) && ul.has_meta())
        uploads.push_back(f);
    }
    pb::CommSyncUL ul;
    pb::MUCBody body;
    if (n < uploads.size() && ul.ParseFromString(uploads[n].payload))
      body.ParseFromString(ul.meta().payload());
    return body;
  }
  ImSyncServer server;
  TestUser alice{"alice", server};
  TestUser bob{"bob", server};
  RecordingOperations handler;
  JID me = userJid("alice");
};

TEST_F(MUCTest, JoinIsConcludedByTheUsersOwnEvent) {
  MUC muc(&alice.client, groupJid("g1"), groupJid("g1"), &handler);
  muc.join(me);
  ASSERT_TRUE(alice.pumpUntil([&] { return !handler.events.empty(); }));
  // The SYNC answer without status reported nothing; the JOIN event did.
  EXPECT_EQ(handler.events, std::vector<std::string>{"event:2:ok"});
  EXPECT_TRUE(muc.joined());
  // The handler took the JOIN event, so it must not also reach the client's general MUC event
  // handlers.
  EXPECT_TRUE(alice.mucEvents.events.empty());
  // The answer was silent but still has to release the track that waited for it.
  EXPECT_EQ(alice.client.pendingTrackCount(), 0u);
  EXPECT_EQ(server.members("g1"), std::set<std::string>{"alice"});

  const pb::MUCBody sent = uploadedBody(0);
  EXPECT_EQ(sent.operation(), pb::MUCBody_Operation_JOIN);
  EXPECT_EQ(sent.muc_id().name(), "g1");
  EXPECT_EQ(sent.from().name(), "alice");
}

TEST_F(MUCTest, FailedJoinIsReportedByItsSyncAnswer) {
  MUC muc(&alice.client, groupJid("g1"), groupJid("g1"), &handler);
  // The status is scripted before the join, so that it is in place when the upload arrives.
  server.scriptUploadStatus(1, "refused");
  muc.join(me);
  ASSERT_TRUE(alice.pumpUntil([&] { return !handler.events.empty(); }));
  // Pumping on after the first report gives a stray second callback the chance to appear in the
  // comparison below.
  alice.pumpIdle();
  EXPECT_EQ(handler.events, std::vector<std::string>{"ack:2:failed"});
  EXPECT_FALSE(muc.joined());
}

TEST_F(MUCTest, InviteIsConcludedByItsSyncAnswerAndTheInviteeGetsTheEvent) {
  MUC muc(&alice.client, groupJid("g1"), groupJid("g1"), &handler);
  muc.invite(me, {userJid("bob")}, "come");
  ASSERT_TRUE(alice.pumpUntil([&] { return !handler.events.empty(); }));
  EXPECT_EQ(handler.events, std::vector<std::string>{"ack:7:ok"});
  ASSERT_TRUE(bob.pumpUntil([&] { return !bob.mucEvents.events.empty(); }));
  // Bob's record has the form operation:sender, so "7:alice" is the invite as it came from alice.
  EXPECT_EQ(bob.mucEvents.events, std::vector<std::string>{"7:alice"});
  EXPECT_EQ(uploadedBody(0).reason(), "come");
}

TEST_F(MUCTest, SendersFillTheBodyAsTheyShould) {
  // Group and target differ here on purpose, to show that the target ends up as the receiver of
  // the meta.
  MUC muc(&alice.client, groupJid("g1"), groupJid("target"), &handler);
  MUCBody::Setting setting;
  setting.setName("Class 3");
  setting.setMaxUsers(40);
  // The three calls must keep this order, because the checks below pick the uploads by index 0, 1
  // and 2.
  muc.kick(me, {userJid("bob"), userJid("carol")});
  muc.create(me, &setting, {userJid("bob")}, "");
  muc.declineApplication(me, userJid("bob"), "full");
  ASSERT_TRUE(server.waitForFrames(ImSyncServer::kCommandSync, 3));

  const pb::MUCBody kick = uploadedBody(0);
  EXPECT_EQ(kick.operation(), pb::MUCBody_Operation_KICK);
  EXPECT_FALSE(kick.has_reason());
  ASSERT_EQ(kick.tos_size(), 2);
  EXPECT_EQ(kick.tos(1).name(), "carol");
  EXPECT_FALSE(kick.has_setting());
  const pb::MUCBody create = uploadedBody(1);
  EXPECT_EQ(create.setting().name(), "Class 3");
  EXPECT_EQ(create.setting().max_users(), 40);
  EXPECT_FALSE(create.has_reason());
  const pb::MUCBody decline = uploadedBody(2);
  EXPECT_EQ(decline.operation(), pb::MUCBody_Operation_APPLY_DECLINE);
  EXPECT_EQ(decline.reason(), "full");
  ASSERT_EQ(decline.tos_size(), 1);

  pb::CommSyncUL ul;
  // This takes the first SYNC frame without filtering, so it relies on the kick being the first
  // SYNC frame sent after login.
  ASSERT_TRUE(ul.ParseFromString(server.received(ImSyncServer::kCommandSync)[0].payload));
  EXPECT_EQ(ul.meta().to().name(), "target");
  EXPECT_EQ(ul.meta().ns(), pb::Meta_NameSpace_MUC);
}

TEST_F(MUCTest, EventsNotTakenByTheOperationReachTheMucEventHandlers) {
  MUC muc(&alice.client, groupJid("g1"), groupJid("g1"), &handler);
  // Builds an event addressed to alice and lets the server push it, so it takes the client's
  // normal receiving path.
  auto deliverEvent = [&](int operation, const std::string& from) {
    const MUCMeta meta(
        me, std::make_unique<MUCBody>(groupJid("g1"), operation, userJid(from), nullptr, ""));
    server.deliver("alice", meta.pbMessage());
  };
  // A PRESENCE from this user, an event from another user, and one the
  // handler does not conclude all pass on.
  deliverEvent(MUCBody::kPresence, "alice");
  deliverEvent(MUCBody::kJoin, "bob");
  ASSERT_TRUE(alice.pumpUntil([&] { return alice.mucEvents.events.size() == 2; }));
  // Switched only after the first two events have arrived, so the order of the records stays
  // fixed.
  handler.concludes = false;
  deliverEvent(MUCBody::kUpdate, "alice");
  ASSERT_TRUE(alice.pumpUntil([&] { return alice.mucEvents.events.size() == 3; }));
  EXPECT_EQ(alice.mucEvents.events, (std::vector<std::string>{"17:alice", "2:bob", "14:alice"}));
  // Only the UPDATE reached the handler; the PRESENCE and bob's JOIN went past it.
  EXPECT_EQ(handler.events, std::vector<std::string>{"event:14:ok"});

  // After the handler is gone, a JOIN event still sets joined and passes on.
  muc.resetOperationHandler();
  deliverEvent(MUCBody::kJoin, "alice");
  ASSERT_TRUE(alice.pumpUntil([&] { return alice.mucEvents.events.size() == 4; }));
  EXPECT_TRUE(muc.joined());
}

TEST_F(MUCTest, DestroyedSenderLeavesNoTracksAndKeepsANewerRegistration) {
  auto first = std::make_unique<MUC>(&alice.client, groupJid("g1"), groupJid("g1"), &handler);
  // The dropped answer keeps the invite's track open, so its later removal can only come from
  // destroying the sender.
  server.setFault(ImFault::kDropAnswer, 1, ImSyncServer::kCommandSync);
  first->invite(me, {userJid("bob")}, "");
  EXPECT_EQ(alice.client.pendingTrackCount(), 1u);

  RecordingOperations secondHandler;
  MUC second(&alice.client, groupJid("g1"), groupJid("g1"), &secondHandler);
  // The second sender has already registered for the same group. Destroying the first must remove
  // its own tracks but leave that newer registration, or the JOIN event below would never reach
  // secondHandler.
  first.reset();
  EXPECT_EQ(alice.client.pendingTrackCount(), 0u);

  second.join(me);
  ASSERT_TRUE(alice.pumpUntil([&] { return !secondHandler.events.empty(); }));
  EXPECT_EQ(secondHandler.events, std::vector<std::string>{"event:2:ok"});
  EXPECT_TRUE(handler.events.empty());
}

}  // namespace
