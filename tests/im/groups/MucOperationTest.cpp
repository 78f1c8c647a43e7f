// Group operations of a record against the sandbox sync server, with a
// logged-in protocol client whose receive steps run on the test thread while
// the operation waits on a worker thread.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "im/groups/data/QXGroupPrivate.h"
#include "im/protocol/MUCMeta.h"
#include "im/runtime/QXSemaphoreTracker.h"
#include "platform/dispatch/Clock.h"
#include "tests/im/protocol/ClientTestKit.h"

namespace {

using namespace protocol_test;
using quillon::QXChatroomPrivate;
using quillon::QXGroupPrivate;
using quillon::QXGroupSetting;
using sandbox::ImSyncServer;
using Names = QXGroupPrivate::NameList;

class MucOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is switched before the server starts and alice logs in, so timing from then on
    // follows the virtual clock. The switch is global, which is why TearDown puts the real clock
    // back for later tests.
    dispatch::Clock::useVirtual();
    ASSERT_TRUE(server.start());
    alice.client.setServer("127.0.0.1", server.port());
    ASSERT_TRUE(alice.login());
  }
  void TearDown() override { dispatch::Clock::useReal(); }

  // Returns a record attached to alice's client but not yet joined. A chatroom's address carries
  // the "conference." domain, while a group's domain is left empty.
  std::unique_ptr<QXGroupPrivate> record(const std::string& id, bool chatroom = false) {
    std::unique_ptr<QXGroupPrivate> r;
    if (chatroom)
      r = std::make_unique<QXChatroomPrivate>(id);
    else
      r = std::make_unique<QXGroupPrivate>(id, 0);
    const std::string domain = chatroom ? std::string("conference.") + kDomain : "";
    r->setMuc(&alice.client, "alice", kDomain, JID(id, kAppKey, domain, ""), nullptr);
    return r;
  }

  // Runs the operation on a worker and receives for the client until it ends.
  int32_t run(const std::function<int32_t()>& operation) {
    // The operation blocks until its answer arrives, and answers arrive only through receive() on
    // this thread, so it needs a thread of its own. A deferred launch would never report ready in
    // the loop below.
    auto result = std::async(std::launch::async, operation);
    // The limit uses the steady clock because virtual time stands still unless a test advances it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline)
      alice.client.receive(10000);
    if (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      ADD_FAILURE() << "operation did not end";
      // No test expects this value, so the caller's comparison fails as well.
      return -1000;
    }
    return result.get();
  }

  // Uploads (SYNC frames carrying a meta) the server has read.
  size_t uploads() const {
    size_t n = 0;
    for (const auto& f : server.received(ImSyncServer::kCommandSync)) {
      quillon::pb::CommSyncUL ul;
      // Adds one for each frame that parses and carries a meta. Parsing must come first because
      // has_meta() reads its result, and sync frames without a meta are not counted.
      n += ul.ParseFromString(f.payload) && ul.has_meta();
    }
    return n;
  }

  // Receives until the record has a registered wait and one thread waits.
  bool untilWaiting(QXGroupPrivate& r) {
    return alice.pumpUntil([&] { return r.tracker()->waiterCount() == 1; });
  }

  // The server is declared before alice, who is built with it. Members are destroyed in reverse
  // order, so it outlives her.
  ImSyncServer server;
  TestUser alice{"alice", server};
};

// While the operation waits, its key is registered; logout ends it with 201
// and the record keeps its state.
TEST_F(MucOperationTest, WaitsUnderItsKeyAndLogoutEndsItAsAFailure) {
  struct Case {
    std::function<int32_t(QXGroupPrivate&)> operation;
    std::string key;
  };
  // The key joins the group id and a number for the operation: 2 for join and 15 for block.
  const std::vector<Case> cases = {
      {[](QXGroupPrivate& r) { return r.join(); }, "muc_1234_2"},
      {[](QXGroupPrivate& r) { return r.block(); }, "muc_1234_15"},
  };
  // With a silent server no answer can end the wait, so the result must come from resetMuc().
  server.setSilent(true);
  for (const auto& c : cases) {
    auto r = record("1234");
    // The lambda holds references to the record and the case. Both stay valid because get() is
    // reached before the loop body ends.
    auto result = std::async(std::launch::async, [&] { return c.operation(*r); });
    // Dropping the channel before the wait is registered would test a different path, and the key
    // check would race with the worker.
    ASSERT_TRUE(untilWaiting(*r));
    EXPECT_TRUE(r->tracker()->hasKey(c.key)) << c.key;
    r->resetMuc();
    EXPECT_EQ(result.get(), 201) << c.key;
    EXPECT_FALSE(r->hasChannel());
    EXPECT_FALSE(r->isMessageBlocked());
  }
}

// The server acknowledges the JOIN but sends no answer body: the JOIN keeps
// waiting, a second operation is refused as busy without sending, and after
// 40 s of virtual time the JOIN ends with 301.
TEST_F(MucOperationTest, AcknowledgedJoinWaitsForItsAnswerAndTimesOut) {
  server.setMucEvents(false);
  auto r = record("1234");
  auto join = std::async(std::launch::async, [&] { return r->join(); });
  ASSERT_TRUE(untilWaiting(*r));
  // Once the server has read the upload, pumping lets the client take in the acknowledgement. The
  // join still being pending afterwards shows that an acknowledgement alone does not finish it.
  ASSERT_TRUE(server.waitForFrames(ImSyncServer::kCommandSync, 1));
  alice.pumpIdle();
  EXPECT_EQ(join.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  // These run directly on the test thread. That works only because a busy record refuses at once;
  // an operation that waited here would have nobody receiving for it.
  EXPECT_EQ(r->block(), 302);
  EXPECT_EQ(r->leave(), 302);
  alice.pumpIdle();
  EXPECT_EQ(uploads(), 1u);

  // Stops one millisecond short of the 40,000 ms limit, so the next step tests the exact boundary.
  dispatch::Clock::advance(std::chrono::milliseconds(39999));
  alice.pumpIdle();
  EXPECT_EQ(join.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  dispatch::Clock::advance(std::chrono::milliseconds(1));
  EXPECT_EQ(join.get(), 301);
  // A wait that times out must also remove its key, or the record would go on looking busy.
  EXPECT_EQ(r->tracker()->size(), 0u);
}

TEST_F(MucOperationTest, JoinOnAJoinedChannelAndNoChannelSendNothing) {
  auto r = record("g1");
  EXPECT_EQ(run([&] { return r->join(); }), 0);
  EXPECT_EQ(uploads(), 1u);
  // Needs no worker, since a channel that is already joined answers 0 without sending or waiting.
  EXPECT_EQ(r->join(), 0);

  // This record was never given a channel, so both operations fail with 201 and the blocked flag
  // stays unset.
  QXGroupPrivate detached("g2", 0);
  EXPECT_EQ(detached.join(), 201);
  EXPECT_EQ(detached.block(), 201);
  EXPECT_FALSE(detached.isMessageBlocked());
  alice.pumpIdle();
  EXPECT_EQ(uploads(), 1u);
}

// The status of the answer body, for a group and a chatroom record.
TEST_F(MucOperationTest, AnswerBodyStatusBecomesTheCode) {
  struct Case {
    int status;  // 0: none scripted; 99: a status without a code
    int32_t group;
    int32_t chatroom;
  };
  // Only status 3 depends on the kind of record, giving 605 for a group and 705 for a chatroom.
  // Statuses 2, 5 and 99 all end in the general 303.
  const std::vector<Case> cases = {
      {0, 0, 0}, {1, 603, 603}, {3, 605, 705}, {4, 204, 204}, {2, 303, 303}, {5, 303, 303},
      {99, 303, 303},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (bool chatroom : {false, true}) {
      // Every run gets a new id, room0 to room13, so no join is affected by a room used in an
      // earlier case.
      auto r = record("room" + std::to_string(n++), chatroom);
      if (c.status != 0)
        server.scriptMucStatus(c.status, 2);
      EXPECT_EQ(run([&] { return r->join(); }), chatroom ? c.chatroom : c.group)
          << "status " << c.status << (chatroom ? " chatroom" : " group");
    }
  }
}

// Here the refusal comes in the acknowledgement of the upload, not in an answer body, and it has
// to end the wait by itself.
TEST_F(MucOperationTest, AcknowledgementStatusBecomesTheCode) {
  struct Case {
    int status;
    std::string reason;
    int32_t group;
    int32_t chatroom;
  };
  // Status 1 is decided by its reason: muc_not_found gives 605 or 705 by the kind of record, and
  // another text gives 303. Status 7 gives 603 with no reason at all.
  const std::vector<Case> cases = {
      {7, "", 603, 603},
      {1, "muc_not_found", 605, 705},
      {1, "refused", 303, 303},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (bool chatroom : {false, true}) {
      auto r = record("room" + std::to_string(n++), chatroom);
      server.scriptUploadStatus(c.status, c.reason);
      EXPECT_EQ(run([&] { return r->block(); }), chatroom ? c.chatroom : c.group)
          << "status " << c.status << " " << c.reason;
      // The flag may change only on success, so a refused block leaves it unset.
      EXPECT_FALSE(r->isMessageBlocked());
    }
  }
}

TEST_F(MucOperationTest, SuccessfulOperationsChangeTheRecord) {
  {
    // KICK lowers the count by the names given only while that stays below it.
    struct Case {
      int32_t count;
      Names members;
      int32_t after;
      Names membersAfter;
    };
    // Two names are kicked each time. With a count of 2 the two are not below the count, so it
    // stays 2 although the list empties. With 5 it drops to 3, even though only "a" was in the
    // list, because the names passed in are what is counted.
    const std::vector<Case> cases = {
        {2, {"a", "b"}, 2, {}},
        {5, {"a", "c"}, 3, {"c"}},
    };
    for (const auto& c : cases) {
      auto r = record("kick");
      r->setMembersCount(c.count);
      r->setMembers(std::make_unique<Names>(c.members));
      EXPECT_EQ(run([&] { return r->kick({"a", "b"}); }), 0);
      EXPECT_EQ(r->membersCount(), c.after);
      EXPECT_EQ(r->members(), c.membersAfter);
    }
  }
  {
    auto r = record("bans");
    r->setBans(std::make_unique<Names>(Names{"a"}));
    r->setMembersCount(10);
    EXPECT_EQ(run([&] { return r->ban({"c", "d"}); }), 0);
    // Newly banned names go in front of the old ones in the order given, and the count falls by
    // two, from 10 to 8.
    EXPECT_EQ(r->bans(), (Names{"c", "d", "a"}));
    EXPECT_EQ(r->membersCount(), 8);
    // Allowing a name that is not banned succeeds and leaves the list alone.
    EXPECT_EQ(run([&] { return r->allow({"q"}); }), 0);
    EXPECT_EQ(r->bans(), (Names{"c", "d", "a"}));
    EXPECT_EQ(run([&] { return r->allow({"d"}); }), 0);
    EXPECT_EQ(r->bans(), (Names{"c", "a"}));
    EXPECT_EQ(run([&] { return r->block(); }), 0);
    EXPECT_TRUE(r->isMessageBlocked());
    EXPECT_EQ(run([&] { return r->changeSubject("Class 3"); }), 0);
    EXPECT_EQ(r->subject(), "Class 3");
  }
  {
    auto r = record("made");
    // Set beforehand so that the check below can see create() clear it.
    r->setMessageBlocked(true);
    EXPECT_EQ(run([&] { return r->create("Class 3", "Parents", QXGroupSetting(2, 300), {"b", "c"}, ""); }),
              0);
    EXPECT_EQ(r->subject(), "Class 3");
    EXPECT_EQ(r->description(), "Parents");
    EXPECT_FALSE(r->isMessageBlocked());
    // The count is 1 although two members were named, and the local list holds b and c without the
    // creator. The server's own set has all three.
    EXPECT_EQ(r->membersCount(), 1);
    ASSERT_TRUE(r->setting());
    EXPECT_EQ(r->setting()->style, 2);
    EXPECT_EQ(r->setting()->maxUsers, 300);
    EXPECT_EQ(r->members(), (Names{"b", "c"}));
    // After create() the ban list is present and empty, not absent as in a fresh record.
    EXPECT_EQ(r->bans(), Names{});
    EXPECT_EQ(server.members("made"), (std::set<std::string>{"alice", "b", "c"}));

    EXPECT_EQ(run([&] { return r->destroy(); }), 0);
    EXPECT_FALSE(r->hasChannel());
  }
  {
    auto r = record("g1");
    EXPECT_EQ(run([&] { return r->join(); }), 0);
    EXPECT_EQ(run([&] { return r->leave(); }), 0);
    EXPECT_FALSE(r->hasChannel());
    // Leaving drops the channel, so the same record cannot rejoin until it is attached again. The
    // call fails at once and needs no worker.
    EXPECT_EQ(r->join(), 201);
  }
}

// A manager attaches and drops channels from inside a group event handler,
// on the thread that is walking the client's handlers.
TEST_F(MucOperationTest, ChannelMadeAndDroppedInsideAnEventHandler) {
  // Covers both ways a channel goes away during the walk: the first record drops its channel
  // explicitly, and the second still has one when it is destroyed at the end of the handler.
  struct Attaching : public quillon::protocol::MucEventHandler {
    ChatClient* client = nullptr;
    int handled = 0;
    void handleMucEvent(const MUCBody& body) override {
      QXGroupPrivate r(body.mucId().name(), 0);
      r.setMuc(client, "alice", kDomain, JID(body.mucId().name(), kAppKey, "", ""), nullptr);
      r.resetMuc();
      QXGroupPrivate kept(body.mucId().name(), 0);
      kept.setMuc(client, "alice", kDomain, JID(body.mucId().name(), kAppKey, "", ""), nullptr);
      // Counted only after both records have been attached, so the wait below cannot succeed on a
      // handler that stopped halfway.
      ++handled;
    }
  } attaching;
  attaching.client = &alice.client;
  alice.client.registerMucEventHandler(&attaching);
  const MUCMeta meta(userJid("alice"), std::make_unique<MUCBody>(JID("g7", kAppKey, "", ""),
                                                                   MUCBody::kInvite,
                                                                   userJid("bob"), nullptr, ""));
  server.deliver("alice", meta.pbMessage());
  EXPECT_TRUE(alice.pumpUntil([&] { return attaching.handled == 1; }));
  // The client was given the address of a local object, so the handler must be removed before the
  // test body ends.
  alice.client.removeMucEventHandler(&attaching);
}

}  // namespace
