// Protocol client against the sandbox IM sync server.

#include <gtest/gtest.h>

#include "im/protocol/RosterBody.h"
#include "im/protocol/Statistics.h"
#include "im/protocol/generated/msync.pb.h"
#include "platform/dispatch/Clock.h"
#include "tests/im/protocol/ClientTestKit.h"

using namespace protocol_test;
using sandbox::ImFault;
using sandbox::ImSyncServer;

namespace {

pb::Meta chatMeta(uint64_t id) {
  pb::Meta meta;
  meta.set_id(id);
  meta.set_ns(pb::Meta_NameSpace_CHAT);
  meta.mutable_to()->set_name("bob");
  return meta;
}

class ChatClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start()); }
  void TearDown() override { dispatch::Clock::useReal(); }
  ImSyncServer server;
};

TEST_F(ChatClientTest, ProvisionThenUnreadPingAndPong) {
  LogCollector logs;
  TestUser alice("alice", server);
  alice.client.logSink().registerLogHandler(0, 0xffffff, &logs);
  // The server answers the PROVISION twice: the second answer changes nothing.
  server.setFault(ImFault::kDuplicateFrame, 1, ImSyncServer::kCommandProvision);
  ASSERT_TRUE(alice.login());
  alice.pumpIdle();
  EXPECT_EQ(alice.listener.events, (std::vector<std::string>{"connect", "pong"}));
  EXPECT_TRUE(alice.client.isProvisioned());

  const auto provisions = server.received(ImSyncServer::kCommandProvision);
  ASSERT_EQ(provisions.size(), 1u);
  EXPECT_EQ(provisions[0].auth, "token-alice");
  EXPECT_FALSE(provisions[0].compressed);
  pb::Provision offered;
  ASSERT_TRUE(offered.ParseFromString(provisions[0].payload));
  EXPECT_EQ(offered.os_type(), 2);
  EXPECT_EQ(offered.version(), "1.0.0");
  EXPECT_EQ(server.received(ImSyncServer::kCommandUnread).size(), 1u);

  alice.client.sendPing();
  ASSERT_TRUE(alice.pumpUntil([&] { return alice.listener.count("pong") == 2; }));
  EXPECT_TRUE(logs.contains("NO unread queue, an response for ping?"));
  // Frames are logged both ways; the token never is.
  EXPECT_TRUE(logs.contains(
      "SEND:\n{ verison : MSYNC_V1, guid : org#app_alice@quillon.im/mobile, auth : ***"));
  EXPECT_TRUE(logs.contains("RECV:\n"));
  for (const auto& line : logs.all())
    EXPECT_EQ(line.text.find("token-alice"), std::string::npos) << line.text;
}

TEST_F(ChatClientTest, ProvisionStatusCodes) {
  struct Case {
    const char* what;
    int code;
    bool wrongToken;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"authentication failed", 2, false, {"disconnect:11"}},
      {"token the server does not know", 0, true, {"disconnect:11"}},
      {"other codes are ignored", 7, false, {}},
  };
  for (const auto& c : cases) {
    server.reset();
    server.setProvisionReply({c.code, "", {}, 0});
    if (c.wrongToken)
      server.setToken("alice", "another");
    TestUser alice("alice", server);
    ASSERT_TRUE(alice.client.connect(false, 5)) << c.what;
    ASSERT_TRUE(server.waitForFrames(ImSyncServer::kCommandProvision, 1)) << c.what;
    if (!c.events.empty())
      alice.pumpUntil([&] { return !alice.listener.events.empty(); });
    alice.pumpIdle();
    EXPECT_EQ(alice.listener.events, c.events) << c.what;
    EXPECT_FALSE(alice.client.isProvisioned()) << c.what;
    // Nothing but the provision goes out on a connection the server has not accepted.
    EXPECT_FALSE(alice.client.send(*alice.textTo("bob", "early"), nullptr, 0, false)) << c.what;
    alice.pumpIdle();
    EXPECT_TRUE(server.received(ImSyncServer::kCommandUnread).empty()) << c.what;
    EXPECT_TRUE(server.received(ImSyncServer::kCommandSync).empty()) << c.what;
  }
}

TEST_F(ChatClientTest, RedirectMovesToAnOfferedServer) {
  ImSyncServer second;
  ASSERT_TRUE(second.start());
  server.setProvisionReply({5, "moved", {{"127.0.0.1", second.port()}}, 0});
  TestUser alice("alice", server);
  ASSERT_TRUE(alice.client.connect(false, 5));
  ASSERT_TRUE(alice.pumpUntil([&] { return !alice.listener.events.empty(); }));
  EXPECT_EQ(alice.listener.events,
            std::vector<std::string>{"redirect:127.0.0.1:" + std::to_string(second.port())});
  // The receive loop is stopped: steps answer 15 until the owner reconnects.
  EXPECT_EQ(alice.client.receive(0), 15);

  alice.client.setServer("127.0.0.1", second.port());
  alice.client.disconnect(14);
  ASSERT_TRUE(alice.login());
  EXPECT_TRUE(second.isConnected("alice"));

  // Several entries: one of them is picked; none: nothing happens.
  TestUser bob("bob", server);
  server.setProvisionReply({5, "", {{"10.0.0.1", 1}, {"10.0.0.2", 2}, {"10.0.0.3", 3}}, 0});
  ASSERT_TRUE(bob.client.connect(false, 5));
  ASSERT_TRUE(bob.pumpUntil([&] { return !bob.listener.events.empty(); }));
  const std::string picked = bob.listener.events[0];
  EXPECT_TRUE(picked == "redirect:10.0.0.1:1" || picked == "redirect:10.0.0.2:2" ||
              picked == "redirect:10.0.0.3:3")
      << picked;
  TestUser carol("carol", server);
  server.setProvisionReply({5, "", {}, 0});
  ASSERT_TRUE(carol.client.connect(false, 5));
  carol.pumpIdle(10);
  EXPECT_TRUE(carol.listener.events.empty());
}

TEST_F(ChatClientTest, CompressionOfferedByTheServerAppliesToLaterFrames) {
  server.setProvisionReply({0, "", {}, 1});
  LogCollector logs;
  TestUser alice("alice", server);
  alice.client.logSink().registerLogHandler(0, 0xffffff, &logs);
  RecordingTracks tracks;
  ASSERT_TRUE(alice.login());
  EXPECT_EQ(alice.client.compressType(), 1);
  const auto unread = server.received(ImSyncServer::kCommandUnread);
  ASSERT_EQ(unread.size(), 1u);
  EXPECT_FALSE(unread[0].compressed);  // an empty payload never compresses
  // The log shows the frame as built, compression mark included.
  bool unreadLogged = false;
  for (const auto& line : logs.all()) {
    unreadLogged = unreadLogged || (line.text.rfind("SEND:", 0) == 0 &&
                                    line.text.find("command : UNREAD") != std::string::npos &&
                                    line.text.find("compress_algorimth : 1") != std::string::npos);
  }
  EXPECT_TRUE(unreadLogged);

  auto message = alice.textTo("bob", std::string(2000, 'k'));
  alice.client.send(*message, &tracks, -1, true);
  ASSERT_TRUE(alice.pumpUntil([&] { return tracks.events.size() == 1; }));
  const auto syncs = server.received(ImSyncServer::kCommandSync);
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_TRUE(syncs[0].compressed);
  pb::CommSyncUL upload;
  ASSERT_TRUE(upload.ParseFromString(syncs[0].payload));
  EXPECT_EQ(upload.meta().id(), message->id());

  // After a reconnect the PROVISION offers type 1 and itself goes plain.
  alice.client.disconnect(14);
  ASSERT_TRUE(alice.client.connect(false, 5));
  ASSERT_TRUE(server.waitForFrames(ImSyncServer::kCommandProvision, 2));
  const auto provisions = server.received(ImSyncServer::kCommandProvision);
  EXPECT_FALSE(provisions[1].compressed);
  pb::Provision offered;
  ASSERT_TRUE(offered.ParseFromString(provisions[1].payload));
  ASSERT_EQ(offered.compress_type_size(), 1);
  EXPECT_EQ(offered.compress_type(0), pb::Provision_CompressType_COMPRESS_ZLIB);
}

TEST_F(ChatClientTest, QueueIsSyncedPageByPage) {
  server.setPageSize(2);
  for (uint64_t id = 1; id <= 5; ++id)
    server.deliver("bob", chatMeta(id));
  TestUser bob("bob", server);
  ASSERT_TRUE(bob.client.connect(false, 5));
  const JID queue("bob", kAppKey, kDomain, "");
  ASSERT_TRUE(bob.pumpUntil([&] { return bob.chats.total() == 5; }));
  // The server names a next key after every page with messages; the last
  // page is an empty one, and it ends the sync of the queue.
  ASSERT_TRUE(bob.pumpUntil([&] { return !bob.client.isQueueInSync(queue); }));
  EXPECT_EQ(bob.chats.batches, (std::vector<std::vector<uint64_t>>{{1, 2}, {3, 4}, {5}}));
  const auto requests = server.received(ImSyncServer::kCommandSync);
  ASSERT_EQ(requests.size(), 4u);
  pb::CommSyncUL first, second;
  ASSERT_TRUE(first.ParseFromString(requests[0].payload));
  ASSERT_TRUE(second.ParseFromString(requests[1].payload));
  EXPECT_FALSE(first.has_key());
  EXPECT_EQ(first.queue().name(), "bob");
  EXPECT_TRUE(second.has_key());
  EXPECT_EQ(server.queueSize("bob"), 0u);
}

TEST_F(ChatClientTest, NoticeAndUnreadAnswersFollowTheTwentySecondRule) {
  dispatch::Clock::useVirtual();
  TestUser alice("alice", server);
  ASSERT_TRUE(alice.login());
  const JID queue("alice", kAppKey, kDomain, "");
  auto pageRequests = [&] { return server.received(ImSyncServer::kCommandSync).size(); };
  // A ping travels behind anything sent before it: once its UNREAD arrived,
  // every earlier request has too.
  auto settle = [&] {
    const size_t pings = server.received(ImSyncServer::kCommandUnread).size();
    alice.client.sendPing();
    ASSERT_TRUE(server.waitForFrames(ImSyncServer::kCommandUnread, pings + 1));
    alice.pumpIdle(3);
  };

  // The server never answers this page request, so the queue stays in sync.
  server.setFault(ImFault::kDropAnswer, 1, ImSyncServer::kCommandSync);
  pb::CommUnreadDL twice;
  twice.set_timestamp(1);
  *twice.add_unread()->mutable_queue() = queue.pbMessage();
  *twice.add_unread()->mutable_queue() = queue.pbMessage();
  server.sendFrame("alice", ImSyncServer::kCommandUnread, twice.SerializeAsString());
  ASSERT_TRUE(alice.pumpUntil([&] { return pageRequests() == 1; }));
  settle();
  EXPECT_EQ(pageRequests(), 1u);

  // A page that is neither last nor continued keeps the queue in sync.
  pb::CommSyncDL open;
  *open.mutable_queue() = queue.pbMessage();
  server.sendFrame("alice", ImSyncServer::kCommandSync, open.SerializeAsString());
  pb::CommNotice notice;
  *notice.mutable_queue() = queue.pbMessage();
  server.sendFrame("alice", ImSyncServer::kCommandNotice, notice.SerializeAsString());
  settle();
  EXPECT_EQ(pageRequests(), 1u);
  EXPECT_TRUE(alice.client.isQueueInSync(queue));

  dispatch::Clock::advance(std::chrono::seconds(20));
  server.sendFrame("alice", ImSyncServer::kCommandNotice, notice.SerializeAsString());
  ASSERT_TRUE(alice.pumpUntil([&] { return pageRequests() == 2; }));

  // A next page is asked for at once, whatever the time.
  pb::CommSyncDL continued = open;
  continued.set_next_key(77);
  server.sendFrame("alice", ImSyncServer::kCommandSync, continued.SerializeAsString());
  ASSERT_TRUE(alice.pumpUntil([&] { return pageRequests() == 3; }));
  pb::CommSyncUL request;
  ASSERT_TRUE(request.ParseFromString(server.received(ImSyncServer::kCommandSync)[2].payload));
  EXPECT_EQ(request.key(), 77u);

  // A disconnect forgets the queues in sync.
  alice.client.disconnect(14);
  EXPECT_FALSE(alice.client.isQueueInSync(queue));
  // A notice read once the connection is gone asks for nothing and leaves
  // the queue free, so the next connection's unread answer syncs it at once.
  alice.client.handleNotice(Notice(notice.SerializeAsString()));
  EXPECT_FALSE(alice.client.isQueueInSync(queue));
}

// The server takes any request for a queue as word that the pages before it
// arrived. A page still on its way is never acknowledged by a second request:
// the connection may end before the page is read.
TEST_F(ChatClientTest, APageOnItsWayIsAskedForAgainOnlyOnceItIsLate) {
  dispatch::Clock::useVirtual();
  TestUser alice("alice", server);
  ASSERT_TRUE(alice.login());
  const JID queue("alice", kAppKey, kDomain, "");
  auto requestsWithKey = [&](uint64_t key) {
    size_t n = 0;
    for (const auto& frame : server.received(ImSyncServer::kCommandSync)) {
      pb::CommSyncUL request;
      n += request.ParseFromString(frame.payload) && !request.has_meta() && request.key() == key;
    }
    return n;
  };
  auto settle = [&] {
    const size_t pings = server.received(ImSyncServer::kCommandUnread).size();
    alice.client.sendPing();
    ASSERT_TRUE(server.waitForFrames(ImSyncServer::kCommandUnread, pings + 1));
  };

  // A slow server: the page request waits on the wire while notices and an
  // UNREAD answer naming the queue come in. Within 20 seconds they wait for
  // the page; past them the page counts as lost and one of them asks again.
  server.deliver("alice", chatMeta(1));
  server.setSilent(true);
  ASSERT_TRUE(alice.pumpUntil([&] { return alice.client.isQueueInSync(queue); }));
  pb::CommNotice notice;
  *notice.mutable_queue() = queue.pbMessage();
  pb::CommUnreadDL unread;
  *unread.add_unread()->mutable_queue() = queue.pbMessage();
  dispatch::Clock::advance(std::chrono::seconds(10));
  server.sendFrame("alice", ImSyncServer::kCommandNotice, notice.SerializeAsString());
  dispatch::Clock::advance(std::chrono::seconds(15));
  server.sendFrame("alice", ImSyncServer::kCommandNotice, notice.SerializeAsString());
  server.sendFrame("alice", ImSyncServer::kCommandUnread, unread.SerializeAsString());
  ASSERT_TRUE(alice.pumpUntil([&] { return alice.listener.count("pong") == 2; }));
  server.setSilent(false);
  settle();
  EXPECT_EQ(requestsWithKey(0), 2u);

  // The connection ends before the page is read: the server pages it again
  // on the next connection.
  alice.client.disconnect(14);
  EXPECT_TRUE(server.waitFor([&] { return server.queueSize("alice") == 1; }))
      << "the unread page was taken as received";
  ASSERT_TRUE(alice.login());
  EXPECT_TRUE(alice.pumpUntil([&] { return alice.chats.total() == 1; }));
  // The reconnection's own sync exchange ends before the fault is armed, so
  // the duplicate falls on the page below.
  settle();
  alice.pumpIdle(3);

  // A page delivered twice asks for its next page once (a second request
  // would have the next page sent twice).
  server.setPageSize(1);
  server.setFault(ImFault::kDuplicateFrame, 1, ImSyncServer::kCommandSync, "alice");
  const uint64_t second =
      server.deliver("alice", std::vector<pb::Meta>{chatMeta(2), chatMeta(3)}) + 1;
  ASSERT_TRUE(alice.pumpUntil([&] { return alice.chats.total() == 4; }))  // page 2 twice
      << alice.chats.total();
  settle();
  alice.pumpIdle(3);
  EXPECT_EQ(requestsWithKey(second), 1u);
  EXPECT_EQ(server.queueSize("alice"), 0u);
}

TEST_F(ChatClientTest, ClockOffsetComesFromQuickPingAnswers) {
  dispatch::Clock::useVirtual();
  TestUser alice("alice", server);
  ASSERT_TRUE(alice.login());  // answered at once by a server with the same clock
  EXPECT_EQ(alice.client.timeDiff(), 0);

  struct Step {
    int64_t skewMs;
    int64_t delayMs;
    int64_t expected;
  };
  const Step steps[] = {
      {-10000, 500, 0},            // too slow: never used
      {-10000, 300, 10000 + 150},  // slowish, taken while nothing was measured
      {-20000, 300, 10150},        // slowish, kept once measured
      {-20000, 150, 20000 + 75},   // quick: always taken
  };
  int pongs = alice.listener.count("pong");
  for (const auto& s : steps) {
    server.setClockSkew(std::chrono::milliseconds(s.skewMs));
    const size_t pings = server.received(ImSyncServer::kCommandUnread).size();
    alice.client.sendPing();
    // The server has answered once it recorded the ping; the answer waits in
    // the socket while time moves on.
    ASSERT_TRUE(server.waitForFrames(ImSyncServer::kCommandUnread, pings + 1));
    dispatch::Clock::advance(std::chrono::milliseconds(s.delayMs));
    ASSERT_TRUE(alice.pumpUntil([&] { return alice.listener.count("pong") == pongs + 1; }));
    ++pongs;
    EXPECT_EQ(alice.client.timeDiff(), s.expected) << "delay " << s.delayMs;
  }
}

TEST_F(ChatClientTest, UploadsAreAnsweredToTheirTracksAndReachTheRecipient) {
  TestUser alice("alice", server);
  TestUser bob("bob", server);
  ASSERT_TRUE(alice.login());
  ASSERT_TRUE(bob.login());
  RecordingTracks tracks;

  auto message = alice.textTo("bob", "hi bob");
  alice.client.send(*message, &tracks, -1, true);
  auto operation = alice.textTo("bob", "second");
  alice.client.send(*operation, &tracks, 7, true);
  EXPECT_EQ(alice.client.pendingTrackCount(), 2u);
  ASSERT_TRUE(alice.pumpUntil([&] { return tracks.events.size() == 2; }));
  EXPECT_EQ(tracks.events,
            (std::vector<std::string>{"meta:-1:" + std::to_string(message->id()), "op:7:-1"}));
  EXPECT_EQ(alice.client.pendingTrackCount(), 0u);

  // The server's NOTICE makes bob sync and get both, under the id alice
  // was answered with.
  ASSERT_TRUE(bob.pumpUntil([&] { return bob.chats.total() == 2; }));
  ASSERT_EQ(tracks.serverIds.size(), 1u);
  EXPECT_NE(tracks.serverIds.front(), message->id());
  EXPECT_EQ(bob.chats.batches.front().front(), tracks.serverIds.front());

  // An answer that never comes leaves the track in place.
  server.setFault(ImFault::kDropAnswer, 1, ImSyncServer::kUploadAnswer, "alice");
  alice.client.send(*alice.textTo("bob", "lost"), &tracks, -1, true);
  alice.client.sendPing();
  const int pongs = alice.listener.count("pong");
  ASSERT_TRUE(alice.pumpUntil([&] { return alice.listener.count("pong") > pongs; }));
  EXPECT_EQ(alice.client.pendingTrackCount(), 1u);

  // Without a connection nothing is sent; the track is kept for later.
  ChatClient offline;
  EXPECT_FALSE(offline.send(*message, &tracks, -1, true));
  EXPECT_EQ(offline.pendingTrackCount(), 1u);
  offline.removeMucOperations(&tracks);
  EXPECT_EQ(offline.pendingTrackCount(), 0u);
}

TEST_F(ChatClientTest, RosterOperationsReachTheOtherUser) {
  TestUser alice("alice", server);
  TestUser bob("bob", server);
  ASSERT_TRUE(alice.login());
  ASSERT_TRUE(bob.login());
  RecordingTracks tracks;
  alice.client.sendRosterOperation({JID("bob", kAppKey, kDomain, "")}, RosterBody::kAdd, "hello",
                                   &tracks, RosterBody::kAdd, false, true);
  ASSERT_TRUE(alice.pumpUntil([&] { return tracks.events.size() == 1; }));
  EXPECT_EQ(tracks.events[0], "op:2:-1");
  ASSERT_TRUE(bob.pumpUntil([&] { return bob.roster.events.size() == 1; }));
  EXPECT_EQ(bob.roster.events[0], "2:alice:hello:");

  pb::CommSyncUL upload;
  ASSERT_TRUE(upload.ParseFromString(server.received(ImSyncServer::kCommandSync)[0].payload));
  EXPECT_EQ(upload.meta().ns(), pb::Meta_NameSpace_ROSTER);
  EXPECT_EQ(upload.meta().to().domain(), "quillon.im");
}

TEST_F(ChatClientTest, StatisticOrdersDisconnectAndTheRestOfThePageIsStillHandled) {
  struct Case {
    int operation;
    std::string event;
  };
  const Case cases[] = {{1, "disconnect:12"}, {2, "disconnect:13"}};
  for (const auto& c : cases) {
    // The last case's connection may still have a request on its way, sent
    // before it closed: the server reads it (and pages the queue to it)
    // before it sees the close, so the queue is filled only after that.
    ASSERT_TRUE(server.waitFor([&] { return !server.isConnected("bob"); }));
    server.reset();
    server.setPageSize(2);
    server.deliverStatistic("bob", c.operation);
    server.deliver("bob", chatMeta(99));
    server.deliver("bob", chatMeta(100));
    TestUser bob("bob", server);
    ASSERT_TRUE(bob.client.connect(false, 5));
    ASSERT_TRUE(bob.pumpUntil([&] { return bob.listener.count(c.event) == 1; }))
        << ::testing::PrintToString(bob.listener.events) << " pages "
        << ::testing::PrintToString(bob.chats.batches) << " frames "
        << server.received(ImSyncServer::kCommandSync).size();
    EXPECT_EQ(bob.chats.batches, (std::vector<std::vector<uint64_t>>{{99}}));
    EXPECT_FALSE(bob.client.isProvisioned());
    // The page's next page was asked for with the connection already gone:
    // the next connection still syncs the queue (99 again: it was never
    // acknowledged).
    ASSERT_TRUE(bob.client.connect(false, 5));
    EXPECT_TRUE(bob.pumpUntil([&] { return bob.chats.total() == 3; })) << c.operation;
  }
}

TEST_F(ChatClientTest, DisconnectReasonsReachListenersExceptTheQuietOne) {
  TestUser alice("alice", server);
  ASSERT_TRUE(alice.login());
  alice.client.disconnect(14);
  EXPECT_EQ(alice.listener.events, (std::vector<std::string>{"connect", "pong"}));
  EXPECT_EQ(alice.client.receive(0), 15);
  ASSERT_TRUE(server.waitFor([&] { return !server.isConnected("alice"); }));

  ASSERT_TRUE(alice.login());
  alice.client.disconnect(7);
  EXPECT_EQ(alice.listener.events.back(), "disconnect:7");

  // connect() reports a refused server through the listener and answers false.
  alice.client.setServer("127.0.0.1", 1);
  EXPECT_FALSE(alice.client.connect(false, 5));
  EXPECT_EQ(alice.listener.events.back(), "disconnect:4");
  alice.client.setServer("", 5222);
  EXPECT_FALSE(alice.client.connect(false, 5));
  EXPECT_EQ(alice.listener.events.back(), "disconnect:4");  // nothing more reported
}

TEST_F(ChatClientTest, PeerFaultsGiveTheirDisconnectReason) {
  std::string overlong(4, '\xff');
  struct Case {
    const char* what;
    std::function<void()> fault;
    std::string event;
  };
  const Case cases[] = {
      {"close mid-frame", [&] { server.setFault(ImFault::kCloseMidFrame, 1, 1); }, "disconnect:3"},
      {"reset", [&] { server.setFault(ImFault::kReset, 1, 1); }, "disconnect:1"},
      {"unusable frame", [&] { server.sendRaw("alice", frame(5, "")); }, "disconnect:1"},
      {"frame above the size limit", [&] { server.sendRaw("alice", overlong); }, "disconnect:1"},
  };
  for (const auto& c : cases) {
    server.reset();
    TestUser alice("alice", server);
    ASSERT_TRUE(alice.login()) << c.what;
    c.fault();
    alice.client.sendPing();
    ASSERT_TRUE(alice.pumpUntil([&] { return alice.listener.count(c.event) == 1; })) << c.what;
    EXPECT_FALSE(alice.client.isProvisioned()) << c.what;
    // A fresh connection starts from an empty parser buffer.
    ASSERT_TRUE(alice.client.connect(false, 5)) << c.what;
    ASSERT_TRUE(alice.pumpUntil([&] { return alice.listener.count("connect") == 2; })) << c.what;
  }
}

TEST_F(ChatClientTest, SilentServerMakesALargeUploadFailOnTheSendTimeLimit) {
  TestUser alice("alice", server);
  ASSERT_TRUE(alice.login());
  server.setSilent(true);
  alice.client.connection()->setSendTimeout(200);
  alice.client.send(*alice.textTo("bob", std::string(8u << 20, 'x')), nullptr, -1, true);
  EXPECT_EQ(alice.listener.events.back(), "disconnect:1");
}

}  // namespace
