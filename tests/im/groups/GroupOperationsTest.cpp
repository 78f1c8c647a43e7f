// The group operations of the manager against the sandbox: the checks in
// their order (nothing sent where one fails), the operations' own cases,
// and two core clients driving one group through its life.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>

#include "im/groups/data/QXGroupPrivate.h"
#include "im/runtime/QXSemaphoreTracker.h"
#include "tests/im/groups/GroupManagerFixture.h"
#include "tests/support/Eventually.h"

namespace quillon::testing {
namespace {

using Ids = std::vector<std::string>;
using Names = QXGroupManager::NameList;
// A group or chatroom operation's time limit for its answer.
constexpr std::chrono::milliseconds kOperationLimit{QXGroupPrivate::kOperationWaitMs};

// One call of an operation: the code it set and whether it gave a result.
struct Outcome {
  int32_t code;
  bool result;
};
using Operation = std::function<Outcome(QXGroupManager&, const std::string&)>;

template <class R>
Outcome outcome(const QXError& e, const R& r) {
  return {e.code, static_cast<bool>(r)};
}

// Every operation that takes a group id, called with that id.
const std::vector<std::pair<std::string, Operation>>& operations() {
  static const std::vector<std::pair<std::string, Operation>> ops = {
      {"joinPublicGroup", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.joinPublicGroup(id, e);
         return outcome(e, r);
       }},
      {"applyJoinPublicGroup", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.applyJoinPublicGroup(id, "nick", "let me in", e);
         return outcome(e, r);
       }},
      {"leaveGroup", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.leaveGroup(id, e);
         return outcome(e, r);
       }},
      {"destroyGroup", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.destroyGroup(id, e);
         return outcome(e, r);
       }},
      {"addOccupants", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.addOccupants(id, {"carol"}, "welcome", e);
         return outcome(e, r);
       }},
      {"removeOccupants", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.removeOccupants(id, {"carol"}, e);
         return outcome(e, r);
       }},
      {"blockOccupants", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.blockOccupants(id, {"carol"}, e, "noise");
         return outcome(e, r);
       }},
      {"unblockOccupants", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.unblockOccupants(id, {"carol"}, e);
         return outcome(e, r);
       }},
      {"changeGroupSubject", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.changeGroupSubject(id, "new subject", e);
         return outcome(e, r);
       }},
      {"changeDescription", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.changeDescription(id, "new description", e);
         return outcome(e, r);
       }},
      {"fetchGroupInfo", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.fetchGroupInfo(id, e, true);
         return outcome(e, r);
       }},
      {"fetchGroupBansList", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.fetchGroupBansList(id, e);
         return outcome(e, r);
       }},
      {"searchPublicGroupWithId", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.searchPublicGroupWithId(id, e);
         return outcome(e, r);
       }},
      {"blockGroup", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.blockGroup(id, e);
         return outcome(e, r);
       }},
      {"unblockGroup", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.unblockGroup(id, e);
         return outcome(e, r);
       }},
      {"acceptJoinApplication", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         m.acceptJoinApplication(id, "carol", e);
         return Outcome{e.code, false};
       }},
      {"declineJoinApplication", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         m.declineJoinApplication(id, "carol", "no", e);
         return Outcome{e.code, false};
       }},
      {"acceptInvitationFromGroup", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         auto r = m.acceptInvitationFromGroup(id, "bob", e);
         return outcome(e, r);
       }},
      {"declineInvitationFromGroup", [](QXGroupManager& m, const std::string& id) {
         QXError e;
         m.declineInvitationFromGroup(id, "bob", "no", e);
         return Outcome{e.code, false};
       }},
  };
  return ops;
}

Operation op(const std::string& name) {
  for (const auto& [n, o] : operations())
    if (n == name) return o;
  ADD_FAILURE() << name;
  return {};
}

Outcome create(QXGroupManager& m) {
  QXError e;
  auto r = m.createGroup("s", "d", "w", QXGroupSetting(0, 50), {}, e);
  return outcome(e, r);
}

class GroupOperationsTest : public GroupManagerFixture {
 protected:
  void SetUp() override {
    GroupManagerFixture::SetUp();
    auto& model = server->model();
    model.putGroup(group("own", "alice", {"alice", "bob", "carol"}, 0, 10));
    model.putGroup(group("mem", "bob", {"bob", "alice", "carol"}, 1));
    model.putGroup(group("pub2", "bob", {"bob"}, 2));
    model.putGroup(group("full", "bob", {"bob", "carol"}, 3, 2));
    model.putGroup(group("open", "bob", {"bob"}, 3));
    model.putGroup(group("priv", "bob", {"bob"}, 0));
    auto banned = group("banned", "bob", {"bob"}, 3);
    banned.bans = {"alice"};
    model.putGroup(banned);
    model.putGroup(group("eight", "alice", {"alice", "b1", "b2", "b3", "b4", "b5", "b6", "b7"}, 0,
                         10));
    loginAlice();
    QXError error;
    ASSERT_EQ(groups().fetchAllMyGroups(error).size(), 3u);
  }
  QXGroupManager& groups() { return alice->groups(); }
  size_t mucCount() const { return mucUploads(kUser).size(); }
};

// A failing check ends the operation before anything goes to either server
// (except the reads the table names before the check).
TEST_F(GroupOperationsTest, ChecksRunInOrderAndSendNothingWhenOneFails) {
  struct Row {
    std::string operation;
    std::string id;
    int32_t code;
    bool result;
    size_t restReads;
  };
  const std::vector<Row> rows = {
      {"leaveGroup", "priv", 602, false, 0},
      {"destroyGroup", "priv", 602, false, 0},
      {"addOccupants", "priv", 603, false, 0},
      {"removeOccupants", "priv", 603, false, 0},
      {"blockOccupants", "priv", 603, false, 0},
      {"unblockOccupants", "priv", 603, false, 0},
      {"changeGroupSubject", "priv", 603, false, 0},
      {"changeDescription", "priv", 603, false, 0},
      {"fetchGroupBansList", "priv", 603, false, 0},
      {"blockGroup", "priv", 603, false, 0},
      {"unblockGroup", "priv", 603, false, 0},
      {"acceptJoinApplication", "priv", 603, false, 0},
      {"declineJoinApplication", "priv", 603, false, 0},
      {"leaveGroup", "own", 603, true, 0},      // the owner may not leave
      {"blockGroup", "own", 603, true, 0},      // nor block
      {"unblockGroup", "own", 603, true, 0},
      {"destroyGroup", "mem", 603, true, 0},    // only the owner destroys
      {"removeOccupants", "mem", 603, true, 0},
      {"changeGroupSubject", "mem", 603, true, 0},
      {"fetchGroupBansList", "mem", 603, false, 0},
      {"declineJoinApplication", "mem", 603, false, 0},
      {"acceptJoinApplication", "mem", 603, false, 1},  // after the details read
      {"joinPublicGroup", "mem", 601, true, 0},
      {"applyJoinPublicGroup", "own", 601, true, 0},
      {"joinPublicGroup", "pub2", 603, false, 2},
      {"joinPublicGroup", "banned", 603, false, 1},
      {"applyJoinPublicGroup", "banned", 603, false, 1},
      {"joinPublicGroup", "full", 604, false, 2},
      {"applyJoinPublicGroup", "full", 604, false, 2},
      {"applyJoinPublicGroup", "priv", 603, false, 2},
      {"searchPublicGroupWithId", "priv", 605, false, 1},
      {"declineInvitationFromGroup", "own", 603, false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.operation + " " + row.id);
    const size_t muc = mucCount();
    server->log().clear();
    const Outcome o = op(row.operation)(groups(), row.id);
    EXPECT_EQ(o.code, row.code);
    EXPECT_EQ(o.result, row.result);
    EXPECT_EQ(server->log().size(), row.restReads);
    EXPECT_EQ(mucCount(), muc);
  }
  // An empty applicant, before the group is looked at.
  for (const char* name : {"accept", "decline"}) {
    QXError e;
    if (name[0] == 'a')
      groups().acceptJoinApplication("own", "", e);
    else
      groups().declineJoinApplication("own", "", "r", e);
    EXPECT_EQ(e.code, 101) << name;
  }
  // An empty id: 600 for every operation.
  for (const auto& [name, call] : operations()) EXPECT_EQ(call(groups(), "").code, 600) << name;
  EXPECT_EQ(mucCount(), 0u);

  // Without a connection: 300 for all but the search (answered from memory);
  // the banned list comes from memory with it.
  groups().myGroupWithId("own")->getPrivate().setBans(std::make_unique<Names>(Names{"zed"}));
  alice->session().onNetworkChanged(0);
  ASSERT_TRUE(ovtest::eventually(
      [&] { return alice->session().connectState() == QXSessionManager::DISCONNECTED; }));
  server->log().clear();
  for (const auto& [name, call] : operations()) {
    if (name == "searchPublicGroupWithId") continue;
    const std::string id = name == "acceptInvitationFromGroup" ? "open" : "own";
    EXPECT_EQ(call(groups(), id).code, 300) << name;
  }
  EXPECT_EQ(create(groups()).code, 300);
  QXError e;
  EXPECT_EQ(groups().fetchGroupBansList("own", e), (Names{"zed"}));
  EXPECT_EQ(e.code, 300);
  EXPECT_EQ(server->log().size(), 0u);

  // Logged out: 201 for everything.
  alice->client->logout();
  for (const auto& [name, call] : operations()) EXPECT_EQ(call(groups(), "own").code, 201) << name;
  EXPECT_EQ(create(groups()).code, 201);
  EXPECT_EQ(mucCount(), 0u);
}

TEST_F(GroupOperationsTest, JoiningAndApplying) {
  // A group that needs approval: the application goes out, the group stays out.
  QXError error;
  auto applied = groups().applyJoinPublicGroup("pub2", "nick", "let me in", error);
  EXPECT_EQ(error.code, 0);
  ASSERT_NE(applied, nullptr);
  auto sent = mucUploads(kUser);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].operation(), pb::MUCBody_Operation_APPLY);
  EXPECT_EQ(sent[0].reason(), "let me in");
  EXPECT_EQ(groups().myGroupWithId("pub2"), nullptr);

  // An open group: joined, stored, reported.
  auto joined = groups().joinPublicGroup("open", error);
  EXPECT_EQ(error.code, 0);
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(mucUploads(kUser).back().operation(), pb::MUCBody_Operation_JOIN);
  EXPECT_EQ(groups().myGroupWithId("open"), joined);
  EXPECT_TRUE(server->model().group("open")->hasMember(kUser));
  EXPECT_EQ(alice->rowIds(), (Ids{"eight", "mem", "own", "open"}));  // table order
  alice->drainCallbacks();
  EXPECT_EQ(alice->updates.lists().back(), (Ids{"eight", "mem", "open", "own"}));
}

TEST_F(GroupOperationsTest, InvitingFiltersNamesAndChecksRoom) {
  QXError error;
  groups().addOccupants("own", {"dave", "dave", "alice"}, "welcome", error);
  EXPECT_EQ(error.code, 0);
  auto sent = mucUploads(kUser);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].operation(), pb::MUCBody_Operation_INVITE);
  EXPECT_EQ(tos(sent[0]), (Ids{"dave"}));

  // Only the user's own name: nothing to send, no error.
  QXError own;
  EXPECT_NE(groups().addOccupants("own", {"alice"}, "w", own), nullptr);
  EXPECT_EQ(own.code, 0);
  // 8 members of 10 and 3 more: full.
  QXError full;
  EXPECT_NE(groups().addOccupants("eight", {"x1", "x2", "x3"}, "w", full), nullptr);
  EXPECT_EQ(full.code, 604);
  EXPECT_EQ(mucUploads(kUser).size(), 1u);
  // A private group where members may invite: a member invites.
  QXError member;
  groups().addOccupants("mem", {"dave"}, "w", member);
  EXPECT_EQ(member.code, 0);
  EXPECT_EQ(mucUploads(kUser).size(), 2u);
}

TEST_F(GroupOperationsTest, SubjectsInvitationsAndTheOwnerTest) {
  auto own = groups().myGroupWithId("own");
  QXError same;
  groups().changeGroupSubject("own", own->groupSubject(), same);
  EXPECT_EQ(same.code, 0);
  QXError accept;
  EXPECT_EQ(groups().acceptInvitationFromGroup("own", "bob", accept), own);
  EXPECT_EQ(accept.code, 0);
  EXPECT_EQ(mucCount(), 0u);

  // An owner stored with capitals is still the user.
  own->getPrivate().setOwner("ALICE");
  QXError changed;
  groups().changeGroupSubject("own", "Class 3B", changed);
  EXPECT_EQ(changed.code, 0);
  EXPECT_EQ(mucUploads(kUser).back().operation(), pb::MUCBody_Operation_UPDATE);
  EXPECT_EQ(server->model().group("own")->name, "Class 3B");
  EXPECT_EQ(own->groupSubject(), "Class 3B");
  QXDatabase::GroupMap fresh;
  for (const auto& g : alice->db().loadAllGroups(fresh))
    if (g->groupId() == "own") {
      EXPECT_EQ(g->groupSubject(), "Class 3B");
    }

  // A refused answer changes nothing here.
  box->imSync().scriptMucStatus(1);
  QXError refused;
  groups().changeDescription("own", "other", refused);
  EXPECT_NE(refused.code, 0);
  EXPECT_EQ(own->groupDescription(), "about own");
}

// Each operation's successful answer: what went to the server, and what it
// leaves in the user's groups, the database and the sandbox's model.
TEST_F(GroupOperationsTest, SuccessfulOperationsAndWhatTheyLeave) {
  auto storedGroup = [&](const std::string& id) -> std::shared_ptr<QXGroup> {
    QXDatabase::GroupMap fresh;
    for (const auto& g : alice->db().loadAllGroups(fresh))
      if (g->groupId() == id) return g;
    return nullptr;
  };
  auto lastUpload = [&] { return mucUploads(kUser).back(); };
  auto own = groups().myGroupWithId("own");
  auto mem = groups().myGroupWithId("mem");
  ASSERT_TRUE(own && mem);
  const Ids mine = alice->myIds();
  QXError e;
  // The details with the member count (the joined list carries none).
  ASSERT_EQ(groups().fetchGroupInfo("own", e, true), own);
  const int32_t members = own->groupMembersCount();
  ASSERT_EQ(members, 3);

  // The owner bans carol: she goes from the members to the ban list.
  EXPECT_EQ(groups().blockOccupants("own", {"carol", "alice"}, e, "noise"), own);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(lastUpload().operation(), pb::MUCBody_Operation_BAN);
  EXPECT_EQ(tos(lastUpload()), (Ids{"carol"}));
  EXPECT_EQ(lastUpload().reason(), "");
  EXPECT_EQ(server->model().group("own")->bans, (Ids{"carol"}));
  EXPECT_FALSE(server->model().group("own")->hasMember("carol"));
  EXPECT_EQ(own->groupMembersCount(), members - 1);
  EXPECT_EQ(storedGroup("own")->groupMembersCount(), members - 1);

  // The ban list as the server holds it, kept in the record and its row.
  auto bans = groups().fetchGroupBansList("own", e);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(bans, (Names{"carol"}));
  EXPECT_EQ(storedGroup("own")->groupBans(), (Names{"carol"}));

  // And lets her back.
  EXPECT_EQ(groups().unblockOccupants("own", {"carol"}, e), own);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(lastUpload().operation(), pb::MUCBody_Operation_ALLOW);
  EXPECT_TRUE(server->model().group("own")->bans.empty());
  EXPECT_EQ(own->groupBans(), (Names{}));
  EXPECT_EQ(storedGroup("own")->groupBans(), (Names{}));

  // A member blocks the messages of a group and unblocks them again.
  EXPECT_EQ(groups().blockGroup("mem", e), mem);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(lastUpload().operation(), pb::MUCBody_Operation_BLOCK);
  EXPECT_TRUE(mem->isMessageBlocked());
  EXPECT_TRUE(storedGroup("mem")->isMessageBlocked());
  EXPECT_EQ(server->model().group("mem")->blocked.count(kUser), 1u);
  EXPECT_EQ(groups().unblockGroup("mem", e), mem);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(lastUpload().operation(), pb::MUCBody_Operation_UNBLOCK);
  EXPECT_FALSE(mem->isMessageBlocked());
  EXPECT_FALSE(storedGroup("mem")->isMessageBlocked());

  // The owner answers applications: dave is let in, eve is not.
  groups().acceptJoinApplication("own", "dave", e);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(lastUpload().operation(), pb::MUCBody_Operation_APPLY_ACCEPT);
  EXPECT_EQ(tos(lastUpload()), (Ids{"dave"}));
  EXPECT_TRUE(server->model().group("own")->hasMember("dave"));
  groups().declineJoinApplication("own", "eve", "full up", e);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(lastUpload().operation(), pb::MUCBody_Operation_APPLY_DECLINE);
  EXPECT_EQ(tos(lastUpload()), (Ids{"eve"}));
  EXPECT_EQ(lastUpload().reason(), "full up");
  EXPECT_FALSE(server->model().group("own")->hasMember("eve"));

  // An invitation to a group not joined is declined; nothing joins.
  groups().declineInvitationFromGroup("pub2", "bob", "no thanks", e);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(lastUpload().operation(), pb::MUCBody_Operation_INVITE_DECLINE);
  EXPECT_EQ(lastUpload().reason(), "no thanks");
  EXPECT_EQ(groups().myGroupWithId("pub2"), nullptr);

  // A public group is found by its id (its details read once) and stays
  // out of the user's groups.
  const size_t reads = server->log().size();
  auto found = groups().searchPublicGroupWithId("open", e);
  EXPECT_EQ(e.code, 0);
  ASSERT_NE(found, nullptr);
  ASSERT_TRUE(found->groupSetting());
  EXPECT_EQ(found->groupSetting()->style, 3);
  EXPECT_EQ(found->groupOwner(), "bob");
  EXPECT_EQ(groups().searchPublicGroupWithId("open", e), found);  // from memory
  EXPECT_EQ(server->log().size(), reads + 1);
  EXPECT_EQ(groups().myGroupWithId("open"), nullptr);

  // None of these changed which groups are the user's, here or stored.
  EXPECT_EQ(alice->myIds(), mine);
  EXPECT_EQ(alice->rowIds().size(), mine.size());
  alice->drainCallbacks();
  EXPECT_EQ(alice->updates.lists().size(), 1u);  // only the fetch's own report
}

TEST_F(GroupOperationsTest, AFailedMucStepChangesNothing) {
  const auto rowsBefore = alice->rowIds();
  box->imSync().scriptMucStatus(1);
  QXError joined;
  EXPECT_EQ(groups().joinPublicGroup("open", joined), nullptr);
  EXPECT_NE(joined.code, 0);
  box->imSync().scriptMucStatus(1);
  QXError left;
  EXPECT_NE(groups().leaveGroup("mem", left), nullptr);
  EXPECT_NE(left.code, 0);
  EXPECT_NE(groups().myGroupWithId("mem"), nullptr);
  EXPECT_EQ(groups().myGroupWithId("open"), nullptr);
  EXPECT_EQ(alice->rowIds(), rowsBefore);
  alice->drainCallbacks();
  EXPECT_EQ(alice->updates.lists().size(), 1u);  // the fetch's own report
}

// A lost connection ends a leave waiting for its answer, also where a second
// operation on the group was refused as busy meanwhile: that refusal must not
// hide the first from the disconnect and leave it to its time limit.
TEST_F(GroupOperationsTest, ADisconnectEndsAPendingLeave) {
  using namespace std::chrono_literals;
  for (const bool secondRefused : {false, true}) {
    SCOPED_TRACE(secondRefused ? "a second leave refused as busy" : "one leave");
    box->imSync().setSilent(true);
    auto mem = groups().myGroupWithId("mem");
    ASSERT_NE(mem, nullptr);
    auto leave = std::async(std::launch::async, [&] {
      QXError e;
      groups().leaveGroup("mem", e);
      return e.code;
    });
    EndsOnScopeExit<int32_t> ends(leave, kOperationLimit);
    ASSERT_TRUE(ovtest::eventually([&] {
      return groups().isOperating("mem") && mem->getPrivate().tracker()->waiterCount() == 1;
    }));
    if (secondRefused) {
      QXError second;
      groups().leaveGroup("mem", second);
      EXPECT_EQ(second.code, QXError::SERVER_BUSY);
      EXPECT_TRUE(groups().isOperating("mem"));
    }
    box->imSync().closeUser(kUser);
    ASSERT_EQ(leave.wait_for(ovtest::kFarLimit), std::future_status::ready)
        << "the disconnect did not end the leave";
    const int32_t code = leave.get();
    EXPECT_NE(code, 0);
    EXPECT_NE(code, QXError::SERVER_TIMEOUT);  // not the answer's time limit
    EXPECT_FALSE(groups().isOperating("mem"));
    EXPECT_NE(groups().myGroupWithId("mem"), nullptr);
    box->imSync().setSilent(false);
    ASSERT_TRUE(ovtest::eventually([&] {
      dispatch::Clock::advance(1s);
      return alice->client->isConnected();
    }));
  }
}

// A group the app still holds when its client goes keeps no channel into the
// protocol client that went with it (its end would reach into freed memory).
TEST_F(GroupOperationsTest, AGroupHeldPastItsClientKeepsNoChannelIntoIt) {
  auto mem = groups().myGroupWithId("mem");
  ASSERT_NE(mem, nullptr);
  box->imSync().scriptMucStatus(1);  // a refused leave: the group stays, with its channel
  QXError refused;
  groups().leaveGroup("mem", refused);
  ASSERT_NE(refused.code, 0);
  ASSERT_TRUE(mem->getPrivate().hasChannel());
  alice.reset();
  EXPECT_FALSE(mem->getPrivate().hasChannel());
}

// Two core clients drive one group through its life; after each step the
// acting side agrees with the sandbox's model.
TEST_F(GroupOperationsTest, TwoClientsShareAGroupsLife) {
  loginBob();
  bob->configs->isAutoAcceptGroupInvitation = false;
  // What each side's listeners hear of the other's actions.
  struct Hearing {
    Hearing(CoreUser& user) : user(user) { user.groups().addListener(&events); }
    ~Hearing() {
      user.groups().removeListener(&events);
      user.drainCallbacks();
    }
    bool eventually(const std::string& call) {
      return ovtest::eventually([&] { return events.heard(call); });
    }
    CoreUser& user;
    GroupEvents events;
  };
  Hearing aliceHears(*alice), bobHears(*bob);
  auto members = [&](const std::string& id) { return box->imSync().members(id); };
  using Set = std::set<std::string>;

  QXError error;
  auto created = groups().createGroup("Class 4", "parents", "hello", QXGroupSetting(1, 30), {},
                                      error);
  ASSERT_EQ(error.code, 0);
  ASSERT_NE(created, nullptr);
  const std::string id = created->groupId();
  EXPECT_EQ(server->model().group(id)->owner, kUser);
  EXPECT_EQ(server->model().group(id)->name, "Class 4");
  EXPECT_EQ(groups().myGroupWithId(id), created);
  EXPECT_TRUE(holds(alice->rowIds(), id));

  groups().addOccupants(id, {"bob"}, "join us", error);
  ASSERT_EQ(error.code, 0);
  EXPECT_TRUE(bobHears.eventually("invite:" + id + ":alice:join us"));
  auto accepted = bob->groups().acceptInvitationFromGroup(id, kUser, error);
  ASSERT_EQ(error.code, 0);
  ASSERT_NE(accepted, nullptr);
  EXPECT_TRUE(aliceHears.eventually("accepted:" + id + ":bob"));
  EXPECT_EQ(members(id), (Set{"alice", "bob"}));
  EXPECT_EQ(bob->myIds(), (Ids{id}));
  EXPECT_EQ(bob->rowIds(), (Ids{id}));
  EXPECT_EQ(accepted->groupOwner(), kUser);  // details read after accepting

  bob->groups().leaveGroup(id, error);
  ASSERT_EQ(error.code, 0);
  EXPECT_EQ(members(id), (Set{"alice"}));
  EXPECT_TRUE(bob->myIds().empty());
  EXPECT_TRUE(bob->rowIds().empty());

  groups().addOccupants(id, {"bob"}, "again", error);
  ASSERT_EQ(error.code, 0);
  ASSERT_NE(bob->groups().acceptInvitationFromGroup(id, kUser, error), nullptr);
  EXPECT_EQ(members(id), (Set{"alice", "bob"}));

  groups().removeOccupants(id, {"bob", "alice"}, error);
  ASSERT_EQ(error.code, 0);
  EXPECT_EQ(tos(mucUploads(kUser).back()), (Ids{"bob"}));
  EXPECT_EQ(members(id), (Set{"alice"}));
  EXPECT_TRUE(bobHears.eventually("leave:" + id + ":0"));
  EXPECT_TRUE(bob->myIds().empty());

  groups().addOccupants(id, {"bob"}, "last time", error);
  ASSERT_EQ(error.code, 0);
  ASSERT_NE(bob->groups().acceptInvitationFromGroup(id, kUser, error), nullptr);
  groups().destroyGroup(id, error);
  ASSERT_EQ(error.code, 0);
  EXPECT_FALSE(server->model().group(id).has_value());
  EXPECT_EQ(groups().myGroupWithId(id), nullptr);
  EXPECT_FALSE(holds(alice->rowIds(), id));
  EXPECT_TRUE(bobHears.eventually("leave:" + id + ":1"));
  EXPECT_TRUE(bob->myIds().empty());
  alice->drainCallbacks();
  const auto lists = alice->updates.lists();
  ASSERT_GE(lists.size(), 3u);
  EXPECT_EQ(lists.back(), (Ids{"eight", "mem", "own"}));
}

}  // namespace
}  // namespace quillon::testing
