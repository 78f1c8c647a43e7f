// The chatroom manager inside a core client against the sandbox's IM
// servers: registry, listing, join and leave with their pending and owner
// rules, the leaving after a login (connected or not), and the server's
// chatroom events.

#include "im/groups/QXChatroomManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/groups/data/QXGroupPrivate.h"
#include "im/protocol/generated/jid.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "im/protocol/generated/mucbody.pb.h"
#include "im/runtime/QXError.h"
#include "im/runtime/QXSemaphoreTracker.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXChatManager.h"
#include "tests/im/chatclient/CoreClientFixture.h"
#include "tests/support/Eventually.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using ovtest::eventually;
using Names = std::vector<std::string>;

constexpr const char* kChatroomsPath = "/org/app/chatrooms";
// A group or chatroom operation's time limit for its answer.
constexpr std::chrono::milliseconds kOperationLimit{QXGroupPrivate::kOperationWaitMs};

// Listener calls as "leave:<id>:<reason>", "in:<id>:<member>", "out:<id>:<member>".
class RoomCalls : public QXChatroomManagerListener {
 public:
  void onLeaveChatroom(const std::shared_ptr<QXChatroom>& c,
                       QXChatroom::QXChatroomLeaveReason r) override {
    add("leave:" + c->chatroomId() + ":" + std::to_string(r));
  }
  void onMemberJoinedChatroom(const std::shared_ptr<QXChatroom>& c, const std::string& m) override {
    add("in:" + c->chatroomId() + ":" + m);
  }
  void onMemberLeftChatroom(const std::shared_ptr<QXChatroom>& c, const std::string& m) override {
    add("out:" + c->chatroomId() + ":" + m);
  }
  Names all() { return log_.all(); }

 private:
  void add(const std::string& c) { log_.add(c); }
  CallLog log_;
};

class ChatroomManagerTest : public CoreClientFixture {
 protected:
  void SetUp() override {
    CoreClientFixture::SetUp();
    for (const char* id : {"r1", "r2", "r3"}) {
      sandbox::ImGroup room;
      room.id = id;
      room.name = std::string("room ") + id;
      room.owner = "bob";
      room.members = {"bob"};
      server->model().putChatroom(room);
    }
    rooms().addListener(&calls);
    rooms().setJoinedChatroomsCallback([this](const QXChatroomManager::ChatroomList& list) {
      std::lock_guard<std::mutex> lk(mu);
      Names ids;
      for (const auto& c : list) ids.push_back(c->chatroomId());
      updates.push_back(ids);
    });
  }

  QXChatroomManager& rooms() { return *client->impl().chatroomManager(); }
  Names storedIds() {
    QXDatabase::ChatroomMap live;
    Names ids;
    for (const auto& c : db().loadAllChatrooms(live)) ids.push_back(c->chatroomId());
    return ids;
  }
  size_t updateCount() {
    std::lock_guard<std::mutex> lk(mu);
    return updates.size();
  }
  std::shared_ptr<QXChatroom> join(const std::string& id, int32_t expected = 0) {
    QXError e;
    auto c = rooms().joinChatroom(id, e);
    EXPECT_EQ(e.code, expected) << id;
    return c;
  }
  void event(int operation, const std::string& id, const std::string& from) {
    pb::MUCBody body;
    body.mutable_muc_id()->set_name(id);
    body.mutable_muc_id()->set_app_key(kAppKey);
    body.set_operation(static_cast<pb::MUCBody_Operation>(operation));
    body.mutable_from()->set_name(from);
    body.mutable_from()->set_app_key(kAppKey);
    body.set_is_chatroom(true);
    pb::Meta meta;
    meta.set_ns(pb::Meta_NameSpace_MUC);
    *meta.mutable_from() = body.muc_id();
    meta.set_payload(body.SerializeAsString());
    sync().deliver(kUser, meta);
  }
  // Waits until the connection news on the callback thread, and the chatroom
  // work that news started (the automatic leave of pending chatrooms), have
  // run: until then a pending leave may be on its way back to the pending set.
  bool settleRoomWork() {
    return drainTaskThread(*client->impl().sessionManager()->callbackThread()) &&
           drainTaskThread(*rooms().taskThread());
  }
  // Brings the dropped connection back (the session's reconnect timer).
  bool reconnect() {
    return eventually([&] {
      dispatch::Clock::advance(1s);
      return client->isConnected();
    });
  }

  RoomCalls calls;
  std::mutex mu;
  std::vector<Names> updates;
};

TEST_F(ChatroomManagerTest, RegistryListingAndCursor) {
  auto first = rooms().chatroomWithId("x");
  EXPECT_EQ(rooms().chatroomWithId("x"), first);
  std::weak_ptr<QXChatroom> weak = first;
  first->getPrivate().setSubject("held");
  first.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(rooms().chatroomWithId("x")->chatroomSubject(), "");

  loggedIn();
  server->script(kChatroomsPath, sandbox::ScriptedReply::json(R"({"data":[
      {"id":"a","name":"N","groupname":"G","owner":"org#app_bob@easemob.com"},
      {"groupid":"b","groupname":"G2"},
      {"id":7,"groupid":"c"},
      {"name":"no id"},
      {"id":""}],"cursor":"next"})"));
  QXError e;
  
  auto page = rooms().fetchChatroomsWithCursor(2, "a b", e);

  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(page->cursor(), "next");
  ASSERT_EQ(page->result().size(), 3u);
  auto a = std::static_pointer_cast<QXChatroom>(page->result()[0]);
  auto b = std::static_pointer_cast<QXChatroom>(page->result()[1]);
  EXPECT_EQ(a->chatroomId(), "a");
  EXPECT_EQ(a->chatroomSubject(), "N");
  EXPECT_EQ(a->chatroomOwner(), "bob");
  EXPECT_EQ(b->chatroomSubject(), "G2");
  EXPECT_EQ(std::static_pointer_cast<QXChatroom>(page->result()[2])->chatroomId(), "c");
  const auto request = server->log().last(kChatroomsPath);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->query, "limit=2&cursor=a%20b");

  // The plain listing: the sandbox's chatrooms, no cursor.
  const auto all = rooms().fetchAllChatroomsFromServer(e);
  EXPECT_EQ(e.code, 0);
  const auto r1 = std::find_if(all.begin(), all.end(),
                               [](const auto& c) { return c->chatroomId() == "r1"; });
  ASSERT_NE(r1, all.end());
  EXPECT_EQ((*r1)->chatroomOwner(), "bob");
  EXPECT_EQ((*r1)->chatroomSubject(), "room r1");
  EXPECT_EQ(rooms().fetchChatroomsWithCursor(0, "", e)->cursor(), "");
  server->script(kChatroomsPath, sandbox::ScriptedReply::json("{\"data\":{}}"));
  EXPECT_TRUE(rooms().fetchAllChatroomsFromServer(e).empty());
  EXPECT_EQ(e.code, 303);
}

TEST_F(ChatroomManagerTest, JoinAndLeaveRules) {
  loggedIn();
  auto r1 = join("r1");
  ASSERT_TRUE(r1);
  EXPECT_EQ(rooms().joinedChatroomById("r1"), r1);
  EXPECT_EQ(storedIds(), Names{"r1"});

  // Leaving while disconnected: 300, pending; sent by itself on reconnect.
  const int port = sync().port();
  sync().stop();
  ASSERT_TRUE(eventually([&] { return !client->isConnected(); }));
  QXError e;
  EXPECT_EQ(rooms().leaveChatroom("r1", e), r1);
  EXPECT_EQ(e.code, 300);
  EXPECT_TRUE(rooms().isPendingLeave("r1"));
  // A join of the joined chatroom answers 701 and cancels the pending leave.
  EXPECT_EQ(join("r1", 701), r1);
  EXPECT_FALSE(rooms().isPendingLeave("r1"));
  EXPECT_EQ(rooms().leaveChatroom("r1", e), r1);
  ASSERT_TRUE(sync().start("127.0.0.1", port));
  ASSERT_TRUE(reconnect());
  // Left by the automatic leave, which takes the chatroom from the joined set
  // and then from the database.
  ASSERT_TRUE(
      eventually([&] { return !rooms().joinedChatroomById("r1") && storedIds().empty(); }));
  EXPECT_TRUE(eventually([&] { return !rooms().isPendingLeave("r1"); }));

  // The owner may not leave when the configs say so: 0, nothing changes.
  configs->isChatroomOwnerLeaveAllowed = false;
  auto r2 = join("r2");
  r2->getPrivate().setOwner("ALICE");
  QXError owner;
  EXPECT_EQ(rooms().leaveChatroom("r2", owner), r2);
  EXPECT_EQ(owner.code, 0);
  EXPECT_EQ(rooms().joinedChatroomById("r2"), r2);
  EXPECT_EQ(storedIds(), Names{"r2"});
  configs->isChatroomOwnerLeaveAllowed = true;

  // A refused join leaves nothing joined; a leave answered 705 counts as left.
  sync().scriptMucStatus(1, 2);
  EXPECT_EQ(join("r3", 603), nullptr);
  EXPECT_FALSE(rooms().joinedChatroomById("r3"));
  EXPECT_EQ(storedIds(), Names{"r2"});
  sync().scriptMucStatus(3, 3);
  QXError gone;
  EXPECT_EQ(rooms().leaveChatroom("r2", gone), r2);
  EXPECT_EQ(gone.code, 705);
  EXPECT_FALSE(rooms().joinedChatroomById("r2"));
  EXPECT_TRUE(storedIds().empty());
  QXError notJoined;
  EXPECT_EQ(rooms().leaveChatroom("r2", notJoined), nullptr);
  EXPECT_EQ(notJoined.code, 702);
}

TEST_F(ChatroomManagerTest, SpecificationOfAChatroomNotJoined) {
  loggedIn();
  QXError e;
  auto r2 = rooms().fetchChatroomSpecification("r2", e);
  EXPECT_EQ(e.code, 0);
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r2->chatroomId(), "r2");
  EXPECT_EQ(r2->chatroomSubject(), "room r2");
  EXPECT_EQ(r2->chatroomOwner(), "bob");
  EXPECT_EQ(rooms().chatroomWithId("r2"), r2);  // the registry's record
  EXPECT_FALSE(rooms().joinedChatroomById("r2"));
  EXPECT_TRUE(storedIds().empty());
  QXError none;
  EXPECT_EQ(rooms().fetchChatroomSpecification("", none), nullptr);
  EXPECT_NE(none.code, 0);
}

// A join or leave waiting for its answer ends with the disconnect's code
// when the connection drops; the join leaves nothing joined, the leave
// leaves the chatroom joined and pending.
TEST_F(ChatroomManagerTest, ADisconnectEndsAPendingJoinOrLeave) {
  loggedIn();
  ASSERT_TRUE(join("r2"));
  const struct {
    const char* name;
    const char* id;
    bool joinIt;
  } rows[] = {{"join", "r1", true}, {"leave", "r2", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sync().setSilent(true);
    auto pending = std::async(std::launch::async, [&] {
      QXError e;
      if (row.joinIt)
        rooms().joinChatroom(row.id, e);
      else
        rooms().leaveChatroom(row.id, e);
      return e.code;
    });
    EndsOnScopeExit<int32_t> ends(pending, kOperationLimit);
    ASSERT_TRUE(eventually([&] {
      return rooms().chatroomWithId(row.id)->getPrivate().tracker()->waiterCount() == 1;
    }));
    sync().closeUser(kUser);
    const int32_t code = pending.get();
    sync().setSilent(false);
    ASSERT_TRUE(settleRoomWork());
    EXPECT_NE(code, 0);
    EXPECT_NE(code, QXError::SERVER_TIMEOUT);  // not the answer's time limit
    // The join left nothing joined; the leave keeps the chatroom joined,
    // pending until the connection is back.
    EXPECT_FALSE(rooms().joinedChatroomById("r1"));
    EXPECT_EQ(storedIds(), Names{"r2"});
    EXPECT_TRUE(rooms().joinedChatroomById("r2"));
    EXPECT_EQ(rooms().isPendingLeave("r2"), !row.joinIt);
    ASSERT_TRUE(reconnect());
  }
  // Back online, the pending leave is sent by itself.
  EXPECT_TRUE(
      eventually([&] { return !rooms().joinedChatroomById("r2") && storedIds().empty(); }));
}

// A second operation on a chatroom while one waits (the automatic leave a
// restored connection starts, beside the user's own) is refused as busy at
// once; the first stays the disconnect's to end, not its time limit's.
TEST_F(ChatroomManagerTest, ASecondOperationRefusedAsBusyLeavesTheFirstToTheDisconnect) {
  loggedIn();
  ASSERT_TRUE(join("r2"));
  sync().setSilent(true);
  auto first = std::async(std::launch::async, [&] {
    QXError e;
    rooms().leaveChatroom("r2", e);
    return e.code;
  });
  EndsOnScopeExit<int32_t> ends(first, kOperationLimit);
  ASSERT_TRUE(eventually([&] {
    return rooms().chatroomWithId("r2")->getPrivate().tracker()->waiterCount() == 1;
  }));
  QXError second;
  rooms().leaveChatroom("r2", second);
  EXPECT_EQ(second.code, QXError::SERVER_BUSY);

  sync().closeUser(kUser);
  ASSERT_EQ(first.wait_for(ovtest::kFarLimit), std::future_status::ready)
      << "the disconnect did not end the first leave";
  const int32_t code = first.get();
  ASSERT_TRUE(settleRoomWork());
  EXPECT_NE(code, 0);
  EXPECT_NE(code, QXError::SERVER_TIMEOUT);  // not the answer's time limit
  EXPECT_TRUE(rooms().joinedChatroomById("r2"));
  EXPECT_TRUE(rooms().isPendingLeave("r2"));
  sync().setSilent(false);
  ASSERT_TRUE(reconnect());
  // Back online, the pending leave is sent by itself.
  EXPECT_TRUE(eventually([&] { return !rooms().joinedChatroomById("r2"); }));
}

// The automatic leave a restored connection starts runs on the manager's
// task thread; destroying the client while it waits for its answer ends it
// at once instead of blocking the destruction for its time limit, and the
// chatroom the app still holds outlives the client safely.
TEST_F(ChatroomManagerTest, DestroyingTheClientEndsAnAutomaticLeaveWaitingForItsAnswer) {
  loggedIn();
  ASSERT_TRUE(join("r2"));
  sync().closeUser(kUser);
  ASSERT_TRUE(eventually([&] { return !client->isConnected(); }));
  QXError offline;
  rooms().leaveChatroom("r2", offline);
  ASSERT_TRUE(rooms().isPendingLeave("r2"));
  sync().setMucEvents(false);  // the leave is never answered
  ASSERT_TRUE(reconnect());
  auto r2 = rooms().chatroomWithId("r2");
  ASSERT_TRUE(eventually([&] { return r2->getPrivate().tracker()->waiterCount() == 1; }));

  auto destroyed = std::async(std::launch::async, [&] { client.reset(); });
  EndsOnScopeExit<void> ends(destroyed, kOperationLimit);
  ASSERT_EQ(destroyed.wait_for(ovtest::kFarLimit), std::future_status::ready)
      << "the destruction waited for the leave's answer";
  EXPECT_EQ(r2->getPrivate().tracker()->waiterCount(), 0u);
  // The chatroom the test still holds has no channel into the protocol
  // client that went with the client.
  EXPECT_FALSE(r2->getPrivate().hasChannel());
}

TEST_F(ChatroomManagerTest, ALogoutDuringAJoinLeavesNothingJoined) {
  loggedIn();
  sync().setMucEvents(false);
  auto joining = std::async(std::launch::async, [&] {
    QXError e;
    auto c = rooms().joinChatroom("r1", e);
    return std::make_pair(c, e.code);
  });
  EndsOnScopeExit<std::pair<std::shared_ptr<QXChatroom>, int32_t>> ends(joining, kOperationLimit);
  ASSERT_TRUE(eventually([&] {
    return rooms().chatroomWithId("r1")->getPrivate().tracker()->waiterCount() == 1;
  }));
  client->logout();
  auto [chatroom, code] = joining.get();
  EXPECT_EQ(chatroom, nullptr);
  EXPECT_EQ(code, 201);
  EXPECT_FALSE(rooms().joinedChatroomById("r1"));
}

TEST_F(ChatroomManagerTest, StoredChatroomsAreLeftAfterALogin) {
  loggedIn();
  join("r1");
  join("r2");
  ASSERT_EQ(storedIds(), (Names{"r1", "r2"}));
  client->logout();
  const size_t before = updateCount();
  loggedIn();
  ASSERT_TRUE(eventually([&] { return storedIds().empty(); }));
  rooms().taskThread()->addTask([] {});
  ASSERT_TRUE(eventually([&] { return rooms().taskThread()->pendingCount() == 0; }));
  EXPECT_FALSE(rooms().joinedChatroomById("r1"));
  EXPECT_FALSE(server->model().chatroom("r1")->hasMember(kUser));
  EXPECT_FALSE(server->model().chatroom("r2")->hasMember(kUser));
  EXPECT_EQ(updateCount(), before);
}

TEST_F(ChatroomManagerTest, StoredChatroomsAreReportedJoinedAfterALoginWhileDisconnected) {
  loggedIn();
  join("r1");
  join("r2");
  ASSERT_EQ(storedIds(), (Names{"r1", "r2"}));
  client->logout();
  // An automatic login goes through without the sync server: logged in,
  // not connected, once its connection wait has run out.
  const int port = sync().port();
  sync().stop();
  const size_t before = updateCount();
  auto login = std::async(std::launch::async, [&] { return client->autoLogin(kUser, kPassword); });
  ASSERT_TRUE(eventually([&] {
    dispatch::Clock::advance(1s);
    return login.wait_for(0s) == std::future_status::ready;
  }));
  ASSERT_EQ(login.get()->code, 0);
  EXPECT_FALSE(client->isConnected());
  // Reported joined through the callback, kept pending until a connection.
  ASSERT_TRUE(eventually([&] { return updateCount() > before; }));
  {
    std::lock_guard<std::mutex> lk(mu);
    EXPECT_EQ(updates.back(), (Names{"r1", "r2"}));
  }
  EXPECT_TRUE(rooms().joinedChatroomById("r1"));
  EXPECT_TRUE(rooms().isPendingLeave("r1"));
  EXPECT_TRUE(rooms().isPendingLeave("r2"));
  EXPECT_EQ(storedIds(), (Names{"r1", "r2"}));

  // The connection sends the leaves; each answered leave drops the row.
  ASSERT_TRUE(sync().start("127.0.0.1", port));
  ASSERT_TRUE(reconnect());
  ASSERT_TRUE(eventually([&] { return storedIds().empty(); }));
  EXPECT_TRUE(eventually([&] { return !rooms().joinedChatroomById("r1"); }));
  EXPECT_FALSE(rooms().joinedChatroomById("r2"));
  EXPECT_FALSE(rooms().isPendingLeave("r1"));
}

TEST_F(ChatroomManagerTest, EventsOfOthersReachTheListeners) {
  loggedIn();
  join("r1");
  join("r2");
  event(17, "r3", "carol");  // PRESENCE in a chatroom not joined
  event(17, "r1", "carol");
  event(18, "r1", "carol");
  event(10, "r1", "bob");  // KICK
  event(1, "r2", "bob");   // DESTROY
  ASSERT_TRUE(eventually([&] { return calls.all().size() >= 4; }));
  EXPECT_EQ(calls.all(), (Names{"in:r1:carol", "out:r1:carol", "leave:r1:0", "leave:r2:1"}));
  EXPECT_TRUE(storedIds().empty());
  EXPECT_FALSE(rooms().joinedChatroomById("r1"));
  EXPECT_FALSE(rooms().joinedChatroomById("r2"));
}

}  // namespace
}  // namespace quillon::testing
