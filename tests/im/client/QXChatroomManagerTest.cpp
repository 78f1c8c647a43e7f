// The chatroom interface against the sandbox's IM servers: its own checks
// and the core codes it takes as success, the listing, the chatroom object,
// the asynchronous forms' queue, the adaptor's reasons, and the chat
// screen's road with bob on a second core client.

#include "im/client/QXChatroomManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "im/client/QXChatroom.h"
#include "im/client/QXChatroomManagerListener.h"
#include "im/groups/QXChatroomManagerInterface.h"
#include "im/groups/data/QXChatroom.h"
#include "im/protocol/generated/mucbody.pb.h"
#include "im/runtime/QXError.h"
#include "tests/im/client/PeerFixture.h"

namespace qxtest {
namespace {

using Names = std::vector<std::string>;

constexpr const char* kChatroomsPath = "/org/app/chatrooms";

// Chatroom delegate calls: "in:<room>:<user>", "out:<room>:<user>",
// "kicked:<room>:<reason>", each with "@<queue>" appended.
class RoomDelegate : public QXChatroomManagerDelegate {
 public:
  void didReceiveUserJoinedChatroom(const Chatroom& c, const std::string& user) override {
    record.add("in:" + id(c) + ":" + user + "@" + CallRecord::where());
  }
  void didReceiveUserLeavedChatroom(const Chatroom& c, const std::string& user) override {
    record.add("out:" + id(c) + ":" + user + "@" + CallRecord::where());
  }
  void didReceiveKickedFromChatroom(const Chatroom& c, int32_t reason) override {
    record.add("kicked:" + id(c) + ":" + std::to_string(reason) + "@" + CallRecord::where());
  }
  static std::string id(const Chatroom& c) {
    return c ? c->chatroomId().value_or("(nil)") : "null";
  }

  CallRecord record;
};

// Core chatroom events heard directly (on the session's callback thread).
class CoreRoomEvents : public quillon::QXChatroomManagerListener {
 public:
  void onLeaveChatroom(const std::shared_ptr<quillon::QXChatroom>& c,
                       quillon::QXChatroom::QXChatroomLeaveReason) override {
    record.add("leave:" + c->chatroomId());
  }
  CallRecord record;
};

class ChatroomInterfaceTest : public PeerClientTest {
 protected:
  void SetUp() override {
    PeerClientTest::SetUp();
    for (const char* id : {"r1", "r2"}) {
      sandbox::ImGroup room;
      room.id = id;
      room.name = std::string("room ") + id;
      room.description = std::string("about ") + id;
      room.owner = "carol";
      room.members = {"carol"};
      box->imRest().model().putChatroom(room);
    }
  }

  QXChatroomManager& rooms() { return dynamic_cast<QXChatroomManager&>(*client->roomManager()); }

  // A chatroom event of the server, from `from`, in alice's queue.
  void roomEvent(int operation, const std::string& room, const std::string& from) {
    quillon::pb::MUCBody body;
    body.mutable_muc_id()->set_name(room);
    body.mutable_muc_id()->set_app_key(kAppKey);
    body.set_operation(static_cast<quillon::pb::MUCBody_Operation>(operation));
    body.mutable_from()->set_name(from);
    body.mutable_from()->set_app_key(kAppKey);
    body.set_is_chatroom(true);
    push(quillon::pb::Meta_NameSpace_MUC, room, body.SerializeAsString());
  }
};

// The interface's own checks come first (201, then 700); the core's 701 and
// 702 are no errors; any other core code is the error, with no chatroom.
TEST_F(ChatroomInterfaceTest, ChecksAndTheCodesTakenAsSuccess) {
  EXPECT_EQ(client->roomManager(), nullptr);  // before set-up
  setUp();
  ASSERT_TRUE(client->roomManager());
  EXPECT_EQ(client->roomManager(), client->roomManager());

  struct Case {
    const char* name;
    std::function<std::shared_ptr<QXChatroom>(std::optional<QXError>*)> call;
    int32_t code;
    std::string text;
    std::optional<std::string> room;  // the id of the chatroom answered
  };
  auto join = [&](std::string id) {
    return [this, id](std::optional<QXError>* e) { return rooms().joinChatroom(id, e); };
  };
  auto leave = [&](std::string id) {
    return [this, id](std::optional<QXError>* e) { return rooms().leaveChatroom(id, e); };
  };
  auto run = [](const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      std::optional<QXError> error = QXError(1, "stale");
      auto room = c.call(&error);
      EXPECT_EQ(code(error), c.code) << c.name;
      EXPECT_EQ(error ? error->errorDescription : "", c.text) << c.name;
      EXPECT_EQ(room ? room->chatroomId() : std::nullopt, c.room) << c.name;
    }
  };

  run({
      {"join empty, logged out", join(""), 201, "User not login", {}},
      {"join, logged out", join("r1"), 201, "User not login", {}},
      {"leave empty, logged out", leave(""), 201, "User not login", {}},
  });
  std::optional<QXError> listError;
  EXPECT_EQ(rooms().getAllChatroomsFromServerWithError(&listError), std::nullopt);
  EXPECT_EQ(code(listError), 201);
  EXPECT_EQ(rooms()._getCharroomWithId("r1"), nullptr);

  ASSERT_FALSE(client->loginWithUsername(kUser, kPassword));
  ASSERT_TRUE(eventually([&] { return client->isConnected(); }));
  run({
      {"join empty", join(""), 700, "Chatroom ID invalid", {}},
      {"leave empty", leave(""), 700, "Chatroom ID invalid", {}},
      {"join", join("r1"), 0, "", "r1"},
      {"join again (701)", join("r1"), 0, "", "r1"},
      {"leave", leave("r1"), 0, "", "r1"},
      {"leave again (702)", leave("r1"), 0, "", {}},
      {"leave never joined (702)", leave("r2"), 0, "", {}},
  });
  EXPECT_FALSE(box->imRest().model().chatroom("r1")->hasMember(kUser));

  // A refused join is the core's error with no chatroom.
  box->imSync().scriptMucStatus(1, quillon::pb::MUCBody_Operation_JOIN);
  run({{"join refused", join("r2"), 603, quillon::QXError::defaultDescription(603), {}}});
  // A leave the core cannot send now (no connection) is its error too.
  ASSERT_TRUE(rooms().joinChatroom("r2", nullptr));
  const int port = box->imSync().port();
  box->imSync().stop();
  ASSERT_TRUE(eventually([&] { return !client->isConnected(); }));
  run({{"leave disconnected", leave("r2"), 300, quillon::QXError::defaultDescription(300), {}}});
  ASSERT_TRUE(box->imSync().start("127.0.0.1", port));
}

TEST_F(ChatroomInterfaceTest, ListingAndTheChatroomObject) {
  loggedIn();
  box->imRest().script(kChatroomsPath, sandbox::ScriptedReply::json(R"({"data":[
      {"id":"a","name":"Ann\u00e9e"},{"name":"no id"},{"id":"b"}]})"));
  std::optional<QXError> error = QXError(1, "stale");
  const auto list = rooms().getAllChatroomsFromServerWithError(&error);
  EXPECT_FALSE(error);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0]->chatroomId(), "a");
  EXPECT_EQ((*list)[0]->subject(),
            "Ann\xc3\xa9"
            "e");
  EXPECT_EQ((*list)[0]->description(), "");
  EXPECT_EQ((*list)[0]->maxOccupantsCount(), 0);
  EXPECT_EQ((*list)[1]->chatroomId(), "b");
  // Each answer makes new objects over the one live core chatroom.
  const auto again = rooms().getAllChatroomsFromServerWithError(nullptr);
  ASSERT_TRUE(again);
  const auto r1 = rooms()._getCharroomWithId("r1");
  ASSERT_TRUE(r1);
  EXPECT_NE(rooms()._getCharroomWithId("r1"), r1);
  EXPECT_EQ(rooms()._getCharroomWithId("r1")->impl(), r1->impl());
  EXPECT_EQ(rooms()._getCharroomWithId(""), nullptr);

  // A failed listing is nil with the core's error.
  box->imRest().script(kChatroomsPath, sandbox::ScriptedReply::json("{\"data\":{}}"));
  EXPECT_EQ(rooms().getAllChatroomsFromServerWithError(&error), std::nullopt);
  EXPECT_EQ(code(error), 303);

  // No core chatroom, or texts that are not UTF-8: nil texts.
  const auto empty = QXChatroom::chatroomWithCoreImpl(nullptr);
  EXPECT_EQ(empty->chatroomId(), std::nullopt);
  EXPECT_EQ(empty->subject(), std::nullopt);
  EXPECT_EQ(empty->description(), std::nullopt);
  auto bad = std::make_shared<quillon::QXChatroom>("r\xff");
  bad->getPrivate().setSubject("ok");
  EXPECT_EQ(QXChatroom::chatroomWithCoreImpl(bad)->chatroomId(), std::nullopt);
  EXPECT_EQ(QXChatroom::chatroomWithCoreImpl(bad)->subject(), "ok");
  // The shared client is not logged in: no chatroom by id.
  EXPECT_EQ(QXChatroom::chatroomWithId("r1"), nullptr);
}

TEST_F(ChatroomInterfaceTest, AsynchronousFormsAnswerOnTheGlobalQueue) {
  setUp();
  CallRecord heard;
  auto failure = [&](const QXError& e) {
    heard.add("failed " + std::to_string(e.code) + "@" + CallRecord::where());
  };
  auto room = [&](std::shared_ptr<QXChatroom> c) {
    heard.add("room " + RoomDelegate::id(c) + "@" + CallRecord::where());
  };
  auto next = [&](size_t n) { return eventually([&] { return heard.size() == n; }); };
  rooms().asyncJoinChatroom("r1", room, failure);
  ASSERT_TRUE(next(1));
  ASSERT_FALSE(client->loginWithUsername(kUser, kPassword));
  ASSERT_TRUE(eventually([&] { return client->isConnected(); }));
  rooms().asyncJoinChatroom("r1", room, failure);
  ASSERT_TRUE(next(2));
  rooms().asyncGetAllChatroomsFromServer(
      [&](IQXChatroomManager::ChatroomList list) {
        heard.add(std::string(list.empty() ? "no list" : "list") + "@" + CallRecord::where());
      },
      failure);
  ASSERT_TRUE(next(3));
  rooms().asyncLeaveChatroom("r1", room, nullptr);
  ASSERT_TRUE(next(4));
  // Leaving again: success with no chatroom; an empty id fails.
  rooms().asyncLeaveChatroom("r1", room, failure);
  ASSERT_TRUE(next(5));
  rooms().asyncLeaveChatroom("", room, failure);
  ASSERT_TRUE(next(6));
  EXPECT_EQ(heard.all(), (Names{"failed 201@global", "room r1@global", "list@global",
                                "room r1@global", "room null@global", "failed 700@global"}));
}

// The adaptor: reason 1 only for a destroyed chatroom, 0 for anything else;
// the chatroom always arrives, empty when the core gave none.
TEST_F(ChatroomInterfaceTest, TheAdaptorConvertsTheLeaveReason) {
  qxsdk::QXChatroomManagerListener adaptor;
  ASSERT_TRUE(adaptor.delegates());  // there from the start
  auto delegate = std::make_shared<RoomDelegate>();
  adaptor.addDelegate(delegate, nullptr);
  const auto room = std::make_shared<quillon::QXChatroom>("r9");
  struct Case {
    std::shared_ptr<quillon::QXChatroom> room;
    int32_t reason;
    std::string heard;
  };
  const std::vector<Case> cases = {
      {room, quillon::QXChatroom::DESTROYED, "kicked:r9:1@main"},
      {room, quillon::QXChatroom::BE_KICKED, "kicked:r9:0@main"},
      {room, 7, "kicked:r9:0@main"},
      {nullptr, quillon::QXChatroom::DESTROYED, "kicked:(nil):1@main"},
  };
  for (const auto& c : cases)
    adaptor.onLeaveChatroom(c.room,
                            static_cast<quillon::QXChatroom::QXChatroomLeaveReason>(c.reason));
  adaptor.onMemberJoinedChatroom(room, "dave");
  adaptor.onMemberLeftChatroom(room, "dave");
  pumpMain();
  Names expected;
  for (const auto& c : cases)
    expected.push_back(c.heard);
  expected.push_back("in:r9:dave@main");
  expected.push_back("out:r9:dave@main");
  EXPECT_EQ(delegate->record.all(), expected);

  adaptor.removeDelegate(delegate.get());
  adaptor.onMemberJoinedChatroom(room, "erin");
  pumpMain();
  EXPECT_EQ(delegate->record.size(), expected.size());
}

// The chat screen's road: the join on a background queue, the delegate on
// the main queue hears bob come and go and then its own removal; leaving
// again afterwards is harmless; once the adaptor is unregistered (the
// client's teardown) nothing reaches the delegate.
TEST_F(ChatroomInterfaceTest, TheChatScreensRoadWithASecondClient) {
  loggedIn();
  bobLoggedIn();
  auto screen = std::make_shared<RoomDelegate>();
  rooms().addDelegate(screen, nullptr);
  CallRecord joined;
  rooms().asyncJoinChatroom(
      "r1", [&](std::shared_ptr<QXChatroom> c) { joined.add(RoomDelegate::id(c)); },
      [&](const QXError& e) { joined.add(std::to_string(e.code)); });
  ASSERT_TRUE(eventually([&] { return joined.size() == 1; }));
  ASSERT_EQ(joined.all(), Names{"r1"});

  quillon::QXError error;
  ASSERT_TRUE(bob->getChatroomManager()->joinChatroom("r1", error));
  ASSERT_EQ(error.code, 0);
  ASSERT_TRUE(mainUntil([&] { return screen->record.size() == 1; }));
  bob->getChatroomManager()->leaveChatroom("r1", error);
  ASSERT_EQ(error.code, 0);
  ASSERT_TRUE(mainUntil([&] { return screen->record.size() == 2; }));
  roomEvent(quillon::pb::MUCBody_Operation_KICK, "r1", "carol");
  ASSERT_TRUE(mainUntil([&] { return screen->record.size() == 3; }));
  EXPECT_EQ(screen->record.all(), (Names{"in:r1:bob@main", "out:r1:bob@main", "kicked:r1:0@main"}));

  // The screen closes after the join came back: it leaves, harmlessly.
  std::optional<QXError> leaveError;
  EXPECT_EQ(rooms().leaveChatroom("r1", &leaveError), nullptr);
  EXPECT_FALSE(leaveError);
  ASSERT_TRUE(rooms().joinChatroom("r2", &leaveError));
  EXPECT_TRUE(rooms().leaveChatroom("r2", &leaveError));
  EXPECT_TRUE(!rooms().leaveChatroom("r2", &leaveError) && !leaveError);

  // Unregistered: a destroy still reaches the core's listeners, not the screen.
  ASSERT_TRUE(rooms().joinChatroom("r1", nullptr));
  CoreRoomEvents core;
  client->chatClient()->getChatroomManager()->addListener(&core);
  rooms().removeChatroomListener();
  roomEvent(quillon::pb::MUCBody_Operation_DESTROY, "r1", "carol");
  ASSERT_TRUE(eventually([&] { return core.record.size() == 1; }));
  pumpMain();
  EXPECT_EQ(screen->record.size(), 3u);
  client->chatClient()->getChatroomManager()->removeListener(&core);
}

}  // namespace
}  // namespace qxtest
