// Group events pushed by the sandbox's IM server to a logged-in core client:
// the user's own actions and other users', what they change in the joined
// groups, the database and the conversations, and what the listeners hear
// in which order.

#include <gtest/gtest.h>

#include <algorithm>

#include "im/protocol/MUCBody.h"
#include "im/session/QXChatManager.h"
#include "tests/im/groups/GroupManagerFixture.h"

namespace quillon::testing {
namespace {

using Ids = std::vector<std::string>;
using Calls = std::vector<std::string>;
using Op = pb::MUCBody_Operation;

// Takes a copy and sorts it, so that database rows can be compared without relying on the order
// they come back in.
Ids sorted(Ids ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Each test starts with alice logged in and holding two groups. run() pushes events through the
// sandbox server and returns what the listener heard, as texts such as "leave:theirs:1", in order.
class GroupEventsTest : public GroupManagerFixture {
 protected:
  void SetUp() override {
    GroupManagerFixture::SetUp();
    loginAlice();
    // Held: "mine" (alice owns it) and "theirs" (bob's, alice a member).
    server->model().putGroup(group("mine", kUser, {kUser, "carol"}));
    server->model().putGroup(group("theirs", "bob", {"bob", kUser}));
    QXError error;
    groups().fetchAllMyGroups(error);
    ASSERT_EQ(error.code, 0);
    // Callbacks of the login and the fetch have to run out before the listener is added, or they
    // would show up in the first test's calls.
    alice->drainCallbacks();
    groups().addListener(&events);
  }
  void TearDown() override {
    // The manager was given a plain pointer to a member of this fixture, so it has to be taken
    // back before the fixture is destroyed.
    groups().removeListener(&events);
    GroupManagerFixture::TearDown();
  }
  QXGroupManager& groups() { return alice->groups(); }

  // Builds the message the server would push: the group goes into the body's id and also into the
  // sender of the envelope, while the acting user is the body's from. The operation is a plain int
  // so that the protocol handler's tests can share the same values.
  static pb::Meta event(int operation, const std::string& group, const std::string& from,
                        const Ids& tos = {}, const std::string& reason = {}) {
    pb::MUCBody body;
    body.mutable_muc_id()->set_name(group);
    body.mutable_muc_id()->set_app_key(kAppKey);
    body.set_operation(static_cast<Op>(operation));
    body.mutable_from()->set_name(from);
    body.mutable_from()->set_app_key(kAppKey);
    for (const auto& to : tos) body.add_tos()->set_name(to);
    if (!reason.empty()) body.set_reason(reason);
    pb::Meta meta;
    meta.set_ns(pb::Meta_NameSpace_MUC);
    *meta.mutable_from() = body.muc_id();
    meta.set_payload(body.SerializeAsString());
    return meta;
  }
  // The same with a status of the given code (-1: a status without one).
  static pb::Meta withStatus(pb::Meta meta, int code) {
    // The payload is already serialized, so the body has to be parsed, changed and written back.
    pb::MUCBody body;
    body.ParseFromString(meta.payload());
    // Merely touching the status makes the field present without a code, which is a different
    // message from one that has no status at all.
    if (code >= 0)
      body.mutable_status()->set_error_code(static_cast<pb::MUCBody_Status_ErrorCode>(code));
    else
      body.mutable_status();
    meta.set_payload(body.SerializeAsString());
    return meta;
  }

  // Pushes the events, then a marker the listeners hear last; the calls
  // heard meanwhile, without the marker.
  Calls run(const std::vector<pb::Meta>& metas) {
    // The number makes the marker differ from run to run, so an earlier run's rejection cannot end
    // the wait too soon.
    const std::string marker = "m" + std::to_string(++markers_);
    auto page = metas;
    // A declined application suits as a marker: it is heard even for a group nobody holds and
    // leaves the joined groups as they are. Being last in the page, it is heard after the events
    // under test.
    page.push_back(event(Op::MUCBody_Operation_APPLY_DECLINE, marker, "bob"));
    // Counted before the delivery, since calls may start to arrive as soon as the page is out.
    const size_t before = events.all().size();
    box->imSync().deliver(kUser, page);
    const std::string last = "rejection:" + marker + ":";
    EXPECT_TRUE(ovtest::eventually([&] { return events.heard(last); })) << marker;
    // Lets callbacks still under way finish, so that they land in this run and not in the next
    // one.
    alice->drainCallbacks();
    auto calls = events.all();
    // Cuts off the calls of earlier runs, then the marker's own, which leaves just what these
    // events caused.
    calls.erase(calls.begin(), calls.begin() + static_cast<long>(before));
    std::erase(calls, last);
    return calls;
  }

  GroupEvents events;
  int markers_ = 0;
};

TEST_F(GroupEventsTest, InvitationsWithAndWithoutAutoAccept) {
  server->model().putGroup(group("g1", "bob", {"bob"}));
  // Without auto-accept an invitation is only reported: the groups stay the same and no answer
  // goes to the server. The second event has no group id and is dropped silently.
  alice->configs->isAutoAcceptGroupInvitation = false;
  EXPECT_EQ(run({event(Op::MUCBody_Operation_INVITE, "g1", "bob", {kUser}, "come"),
                 event(Op::MUCBody_Operation_INVITE, "", "bob", {kUser}, "no id")}),
            (Calls{"invite:g1:bob:come"}));
  EXPECT_EQ(alice->myIds(), (Ids{"mine", "theirs"}));
  EXPECT_TRUE(mucUploads(kUser).empty());

  // Accepted by itself: joined, then the list update.
  alice->configs->isAutoAcceptGroupInvitation = true;
  EXPECT_EQ(run({event(Op::MUCBody_Operation_INVITE, "g1", "bob", {kUser}, "come")}),
            (Calls{"joined:g1:bob:come", "list:g1,mine,theirs"}));
  EXPECT_EQ(alice->myIds(), (Ids{"g1", "mine", "theirs"}));
  EXPECT_TRUE(holds(alice->rowIds(), "g1"));
  // The server lists alice as a member too, so the acceptance really reached it and the join is
  // not only local.
  EXPECT_EQ(box->imSync().members("g1"), (std::set<std::string>{"bob", kUser}));
  EXPECT_EQ(groups().myGroupWithId("g1")->groupOwner(), "bob");

  // A refused acceptance raises nothing.
  server->model().putGroup(group("g2", "bob", {"bob"}));
  // Makes the server refuse the next upload, which is the acceptance. The group must then not be
  // joined, and the invitation is not reported either.
  box->imSync().scriptUploadStatus(1);
  EXPECT_EQ(run({event(Op::MUCBody_Operation_INVITE, "g2", "bob", {kUser}, "come")}), Calls{});
  EXPECT_EQ(groups().myGroupWithId("g2"), nullptr);
}

TEST_F(GroupEventsTest, KicksAndDestroys) {
  auto& chat = *alice->client->impl().chatManager();
  auto m = QXMessage::createReceiveMessage("bob", "theirs",
                                           std::make_shared<QXTextMessageBody>("hi"),
                                           QXMessage::GROUPCHAT, "777");
  m->setConversationId("theirs");
  // Gives "theirs" a stored message and a conversation, so the test can see both disappear when
  // the group is destroyed.
  chat.storeMessage(m, true);
  std::vector<std::string> stateAtLeave;
  // Looks at the database and the conversations at the very moment a leave is heard; a check after
  // run() could not tell which came first. The false keeps the lookup from creating the
  // conversation it asks about.
  events.onLeave = [&](const std::shared_ptr<QXGroup>& g) {
    // Message 777 is the conversation "theirs"'s.
    stateAtLeave.push_back(g->groupId() + (alice->db().messageExists("777") ? " message" : "") +
                           (chat.conversationWithType(g->groupId(), 1, false) ? " conversation"
                                                                              : ""));
  };

  // The kick names only others, so alice stays in the group and hears nothing.
  EXPECT_EQ(run({event(Op::MUCBody_Operation_KICK, "mine", "bob", {"carol", "dave"})}), Calls{});
  EXPECT_EQ(alice->myIds(), (Ids{"mine", "theirs"}));
  // Kicked from a group not held: the leave without a list update.
  EXPECT_EQ(run({event(Op::MUCBody_Operation_KICK, "gone", "bob", {"carol", kUser})}),
            (Calls{"leave:gone:0"}));
  // Destroyed by its owner: the list first; the conversation and its
  // messages are gone before the leave is heard.
  EXPECT_EQ(run({event(Op::MUCBody_Operation_DESTROY, "theirs", "bob")}),
            (Calls{"list:mine", "leave:theirs:1"}));
  // At the first leave, for "gone", message 777 was still stored. At the second, for "theirs",
  // both the message and the conversation had been removed.
  EXPECT_EQ(stateAtLeave, (Ids{"gone message", "theirs"}));
  EXPECT_FALSE(holds(alice->rowIds(), "theirs"));
  // The kick takes away the last group, so the list update is empty. The final number tells the
  // cases apart: 0 for a kick, 1 for a destroyed group.
  EXPECT_EQ(run({event(Op::MUCBody_Operation_KICK, "mine", "bob", {kUser})}),
            (Calls{"list:", "leave:mine:0"}));
  EXPECT_TRUE(alice->rowIds().empty());
}

TEST_F(GroupEventsTest, TheUsersOwnActionsFromAnotherDevice) {
  // The object exists before the join event and has an owner. The join has to take over this
  // object, which the owner still being "bob" further down confirms.
  auto held = groups().groupWithId("joined");
  held->getPrivate().setOwner("bob");
  // A leave the user carried out elsewhere gives only the list update and no leave call.
  EXPECT_EQ(run({event(Op::MUCBody_Operation_LEAVE, "theirs", kUser)}), (Calls{"list:mine"}));
  EXPECT_EQ(run({event(Op::MUCBody_Operation_CREATE, "made", kUser),
                 event(Op::MUCBody_Operation_JOIN, "joined", kUser)}),
            (Calls{"list:made,mine", "list:joined,made,mine"}));
  // The create event itself names no owner; the acting user becomes it.
  EXPECT_EQ(groups().myGroupWithId("made")->groupOwner(), kUser);
  EXPECT_EQ(groups().myGroupWithId("joined")->groupOwner(), "bob");
  EXPECT_TRUE(groups().myGroupWithId("made")->getPrivate().hasChannel());
  EXPECT_EQ(sorted(alice->rowIds()), (Ids{"joined", "made", "mine"}));

  // Not carried out by the server: nothing changes.
  EXPECT_EQ(run({withStatus(event(Op::MUCBody_Operation_JOIN, "x1", kUser), 1),
                 withStatus(event(Op::MUCBody_Operation_CREATE, "x2", kUser), -1),
                 withStatus(event(Op::MUCBody_Operation_LEAVE, "mine", kUser), 7),
                 event(Op::MUCBody_Operation_INVITE, "x3", kUser)}),
            Calls{});
  // Code 1, code 7 and a status without a code all stop an event, so "x1" and "x2" are not added
  // and "mine" is kept. The user's own invitation for "x3" has no effect either.
  EXPECT_EQ(alice->myIds(), (Ids{"joined", "made", "mine"}));
  // Others' joins, leaves and updates change nothing either.
  EXPECT_EQ(run({event(Op::MUCBody_Operation_JOIN, "mine", "dave"),
                 event(Op::MUCBody_Operation_LEAVE, "mine", "carol"),
                 event(Op::MUCBody_Operation_UPDATE, "mine", "carol")}),
            Calls{});
}

TEST_F(GroupEventsTest, AnswersApplicationsAndDirectJoins) {
  // These three exist on the server only, after the fetch in SetUp, so the client does not hold
  // them when the events arrive.
  server->model().putGroup(group("open", kUser, {kUser}));
  server->model().putGroup(group("bobs", "bob", {"bob"}));
  server->model().putGroup(group("direct", "bob", {"bob", kUser}));
  const int32_t count = groups().myGroupWithId("mine")->groupMembersCount();
  const Calls calls =
      run({event(Op::MUCBody_Operation_INVITE_ACCEPT, "mine", "dave"),
           event(Op::MUCBody_Operation_INVITE_ACCEPT, "bobs", "dave"),
           event(Op::MUCBody_Operation_INVITE_DECLINE, "mine", "dave", {}, "busy"),
           event(Op::MUCBody_Operation_INVITE_DECLINE, "bobs", "dave", {}, "busy"),
           event(Op::MUCBody_Operation_APPLY, "theirs", "dave", {}, "me too"),
           event(Op::MUCBody_Operation_APPLY, "open", "dave", {}, "let me"),
           event(Op::MUCBody_Operation_APPLY, "bobs", "dave", {}, "let me"),
           event(Op::MUCBody_Operation_APPLY, "", "dave", {}, "no id")});
  // Answers to invitations count only for held groups, so those for "bobs" are dropped. An
  // application is heard for the held "theirs" and also for "open", which is not held but belongs
  // to alice on the server. "bobs" is neither, and the empty id is dropped.
  EXPECT_EQ(calls, (Calls{"accepted:mine:dave", "declined:mine:dave:busy",
                          "apply:theirs:dave:me too", "apply:open:dave:let me"}));
  // One more member for the accepted invitation; the declined one does not count.
  EXPECT_EQ(groups().myGroupWithId("mine")->groupMembersCount(), count + 1);
  // Asking the server about "open" must not add it to the joined groups.
  EXPECT_EQ(alice->myIds(), (Ids{"mine", "theirs"}));

  // A newly joined group is first in the list update and then announced. "mine" was already held,
  // so its direct join is announced without a list update.
  EXPECT_EQ(run({event(Op::MUCBody_Operation_APPLY_ACCEPT, "bobs", "bob", {kUser}),
                 event(Op::MUCBody_Operation_DIRECT_JOINED, "direct", "bob", {}, "welcome"),
                 event(Op::MUCBody_Operation_DIRECT_JOINED, "mine", kUser, {}, "again")}),
            (Calls{"list:bobs,mine,theirs", "acception:bobs", "list:bobs,direct,mine,theirs",
                   "joined:direct:bob:welcome", "joined:mine:alice:again"}));
  EXPECT_EQ(groups().myGroupWithId("bobs")->groupOwner(), "bob");
  EXPECT_EQ(sorted(alice->rowIds()), (Ids{"bobs", "direct", "mine", "theirs"}));
}

TEST_F(GroupEventsTest, EventsWhileLoggedOutRaiseNothingThatNeedsTheServer) {
  server->model().putGroup(group("direct", "bob", {"bob", kUser}));
  // The listener stays registered, so silence below comes from the missing login and not from a
  // missing listener.
  alice->client->logout();
  const protocol::JID from("bob");
  // A logged-out client gets no pushes, so run() is no use here and the bodies go straight to the
  // manager.
  auto handle = [&](int operation, const std::string& id) {
    protocol::MUCBody body(protocol::JID(id, kAppKey, "", ""), operation, from, nullptr, "why");
    groups().handleMucEvent(body);
  };
  // "direct" is not held, so this event and the next would need the group from the server, and
  // neither is reported.
  handle(Op::MUCBody_Operation_DIRECT_JOINED, "direct");
  handle(Op::MUCBody_Operation_APPLY, "direct");
  // A declined application carries everything the listener is told, so it is heard without a
  // login.
  handle(Op::MUCBody_Operation_APPLY_DECLINE, "other");
  alice->drainCallbacks();
  EXPECT_EQ(events.all(), (Calls{"rejection:other:why"}));
}

}  // namespace
}  // namespace quillon::testing
