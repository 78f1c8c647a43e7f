// The client's group manager against the sandbox's IM servers, with a
// second user as a bare core client: the order of the checks, what is
// returned beside an error, the values sent to the server, the app's calls
// on a global queue, the group events as delegate calls, and the ignored
// pushes. The event adaptor's conversions are also driven directly.

#include "im/client/QXGroupManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/client/QXCursorResult.h"
#include "im/client/QXGroup.h"
#include "im/client/QXGroupManagerListener.h"
#include "im/client/QXGroupOptions.h"
#include "im/groups/data/QXGroup.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/im/client/ClientSandboxFixture.h"
#include "tests/im/client/CoreClient.h"
#include "tests/support/SandboxGroups.h"

namespace qxtest {
namespace {

using Names = std::vector<std::string>;
using Calls = std::vector<std::string>;
namespace pb = quillon::pb;

// Group delegate calls as text, in arrival order, and whether every call
// ran on the main queue.
class GroupEvents : public QXGroupManagerDelegate {
 public:
  // An invitation arrives with a plain group id instead of a Group, as does a declined join
  // request, so the text uses the id directly and cannot show "nil" or "none".
  void didReceiveGroupInvitation(const std::string& id,
                                 const std::string& inviter,
                                 const std::string& message) override {
    add("invite " + id + " " + inviter + " " + message);
  }
  void didReceiveAcceptedGroupInvitation(const Group& g, const std::string& invitee) override {
    add("accepted " + idOf(g) + " " + invitee);
  }
  void didReceiveDeclinedGroupInvitation(const Group& g,
                                         const std::string& invitee,
                                         const std::string& reason) override {
    add("declined " + idOf(g) + " " + invitee + " " + reason);
  }
  void didJoinedGroup(const Group& g,
                      const std::string& inviter,
                      const std::string& message) override {
    add("joined " + idOf(g) + " " + inviter + " " + message);
  }
  void didReceiveLeavedGroup(const Group& g, int32_t reason) override {
    add("leave " + idOf(g) + " " + std::to_string(reason));
  }
  void didReceiveJoinGroupApplication(const Group& g,
                                      const std::string& applicant,
                                      const std::string& reason) override {
    add("apply " + idOf(g) + " " + applicant + " " + reason);
  }
  void didReceiveDeclinedJoinGroup(const std::string& id, const std::string& reason) override {
    add("rejected " + id + " " + reason);
  }
  void didReceiveAcceptedJoinGroup(const Group& g) override { add("acception " + idOf(g)); }
  // The ids are joined in the order received, with a comma before each one after the first. Groups
  // g1 and g3 become "list [g1,g3]", while an empty vector becomes "list []", so an empty update
  // still leaves a trace.
  void didUpdateGroupList(const std::vector<Group>& groups) override {
    std::string ids;
    for (const auto& g : groups)
      ids += (ids.empty() ? "" : ",") + idOf(g);
    add("list [" + ids + "]");
  }

  // Returns a copy made under the lock, so a test can search or compare the calls while later
  // events are still being appended.
  Calls calls() {
    std::lock_guard lk(mu_);
    return calls_;
  }
  // Goes through calls() and must not take mu_ itself, because std::mutex is not recursive and a
  // second lock on the same thread would be undefined. The text has to match a whole entry, not
  // part of one.
  bool heard(const std::string& call) {
    const auto all = calls();
    return std::find(all.begin(), all.end(), call) != all.end();
  }
  // Also true when nothing has arrived, so it means something only beside a check that calls were
  // received.
  bool allOnMain() {
    std::lock_guard lk(mu_);
    return allOnMain_;
  }

 private:
  // Keeps two cases apart in the text: "nil" for a null group pointer and "none" for a group
  // object that has no id.
  static std::string idOf(const Group& g) { return g ? g->groupId().value_or("none") : "nil"; }
  // The queue is examined here, inside the delegate call, because this is the thread the event was
  // delivered on. The flag is sticky: once one call runs elsewhere it stays false, however many
  // later calls run on the main queue.
  void add(std::string call) {
    std::lock_guard lk(mu_);
    allOnMain_ = allOnMain_ && dispatch::Queue::main().isCurrent();
    calls_.push_back(std::move(call));
  }
  std::mutex mu_;
  Calls calls_;
  bool allOnMain_ = true;
};

using GroupAdaptorTest = ClientFixture;

// Drives the adaptor's core callbacks directly, with no client or server behind them, and compares
// the complete list of delegate calls. An extra, missing or reordered event therefore fails the
// test, and so does the early list update if it were kept for a later delegate.
TEST_F(GroupAdaptorTest, CoreEventsReachTheDelegatesConverted) {
  qxsdk::QXGroupManagerListener adaptor;
  // The multicast exists from the start; events before a registration
  // reach nobody.
  ASSERT_TRUE(adaptor.delegates());
  EXPECT_EQ(adaptor.delegates()->count(), 0u);
  adaptor.onUpdateMyGroupList({});
  auto events = std::make_shared<GroupEvents>();
  // No queue is given here, and the final check expects such a delegate to be called on the main
  // queue.
  adaptor.addDelegate(events, nullptr);
  auto g = std::make_shared<quillon::QXGroup>("g1");
  adaptor.onInviteToJoinGroup("g1", "bob", "hi");
  adaptor.onInviteAcception(nullptr, "carol");  // not sent
  adaptor.onInviteAcception(g, "carol");
  adaptor.onInviteDecline(nullptr, "dave", "no");  // not sent
  adaptor.onInviteDecline(g, "dave", "no");
  // Unlike an accepted or declined invitation, a join without a group is still passed on, and the
  // delegate receives a null Group. The expected text is "joined nil bob welcome".
  adaptor.onJoinedGroup(nullptr, "bob", "welcome");
  // The delegate gets a plain number for the reason: BE_KICKED is expected as 0 and DESTROYED as
  // 2. The cast value 7 is expected as 2 as well, so it ends up reported like a destroyed group.
  adaptor.onLeaveGroup(g, quillon::QXGroup::BE_KICKED);
  adaptor.onLeaveGroup(g, quillon::QXGroup::DESTROYED);
  adaptor.onLeaveGroup(g, static_cast<quillon::QXGroup::QXGroupLeaveReason>(7));
  adaptor.onApplyToJoinGroup(g, "erin", "please");
  adaptor.onAcceptionFromGroup(g);
  // A lone 0xff byte is not valid UTF-8. The event still arrives, but with an empty reason, which
  // is why the expected text "rejected g2 " ends in a space.
  adaptor.onRejectionFromGroup("g2", "\xff");
  // The null entry in the middle is dropped and its neighbours keep their order, so three entries
  // give "list [g1,g3]".
  adaptor.onUpdateMyGroupList({g, nullptr, std::make_shared<quillon::QXGroup>("g3")});
  adaptor.onUpdateMyGroupList({});
  // The main queue has to be run before the calls are read, since the delegate is called there and
  // not inside the adaptor callbacks above.
  pumpMain();
  EXPECT_EQ(events->calls(), (Calls{"invite g1 bob hi", "accepted g1 carol", "declined g1 dave no",
                                    "joined nil bob welcome", "leave g1 0", "leave g1 2",
                                    "leave g1 2", "apply g1 erin please", "acception g1",
                                    "rejected g2 ", "list [g1,g3]", "list []"}));
  EXPECT_TRUE(events->allOnMain());
}

// Adds to the sandbox fixture what the group tests share: access to the manager and the server
// model, logins for the tested user and for bob, and helpers that reduce uploads and groups to
// comparable values. Server groups are put into the model before the login helpers run, so that
// the fetch finds them.
class GroupManagerTest : public ClientSandboxTest {
 protected:
  void SetUp() override {
    ClientSandboxTest::SetUp();
    // The core opens its database only inside an existing work folder.
    ASSERT_TRUE(ns::FileManager::createDirectory(home + "/work", true));
  }
  void TearDown() override {
    // Bob's core client uses the sandbox's servers, so it is destroyed before the base class takes
    // its own setup down.
    bob.reset();
    ClientSandboxTest::TearDown();
  }

  std::shared_ptr<IQXGroupManager> groups() { return client->groupManager(); }
  sandbox::ImModel& model() { return box->imRest().model(); }

  static sandbox::ImGroup group(const std::string& id,
                                const std::string& owner,
                                Names members,
                                int style = 0) {
    return ovtest::sandboxGroup(id, owner, std::move(members), style);
  }
  // Logged in with the groups of the model fetched.
  void loggedInWithGroups(const std::string& user = kUser) {
    // A failed ASSERT inside a helper only returns from that helper. Callers therefore wrap this
    // in ASSERT_NO_FATAL_FAILURE, without which the test would run on after a failed login or
    // fetch.
    loggedIn(user);
    std::optional<QXError> error;
    ASSERT_TRUE(groups()->getMyGroupsFromServerWithError(&error));
    ASSERT_FALSE(error) << error->errorDescription;
  }
  void bobLoggedIn() {
    // Bob shares the app key and the server list with the tested client but gets a folder of his
    // own under home, which keeps the two clients' local data apart.
    bob = std::make_unique<CoreClient>(kAppKey, home + "/bob", box->imRest().serverListUrl());
    ASSERT_TRUE(bob->login("bob", "b0bpass"));
  }
  static std::vector<pb::MUCBody> mucUploads(const std::string& user) {
    return ovtest::mucUploads(box->imSync(), user);
  }
  // Keeps the order of the list, so a comparison with a literal checks the order of the groups as
  // well as their ids. Entries are dereferenced without a check and must not be null.
  static Names ids(const IQXGroupManager::GroupList& list) {
    Names out;
    for (const auto& g : list)
      out.push_back(g->groupId().value_or("none"));
    return out;
  }

  std::unique_ptr<CoreClient> bob;
};

// ---- checks ----

struct GroupOutcome {
  // 0 stands for "no error"; the text is then empty.
  int32_t code;
  std::string text;
  bool result;
};
// Used as outcomeOf(m.call(&e), e). The order in which arguments are evaluated does not matter,
// because error is taken by reference and read in the body, after the call has filled it. The
// result counts as true when it converts to true, as a non-null pointer or a filled optional does.
template <class R>
GroupOutcome outcomeOf(const R& result, const std::optional<QXError>& error) {
  return {error ? error->code : 0, error ? error->errorDescription : "", static_cast<bool>(result)};
}
// For methods that return just an error. They have no result to inspect, so false is passed on and
// the later check that no result came back holds trivially.
GroupOutcome outcomeOf(const std::optional<QXError>& error) {
  return outcomeOf(false, error);
}

// Gives the message expected beside each code in the table. A code added to a row without a case
// here yields "?", and the text comparison then fails.
std::string textOf(int32_t code) {
  switch (code) {
    case 101:
      return "User name is illegal";
    case 201:
      return "User not login";
    case 600:
      return "Group id is invalid";
  }
  return "?";
}

TEST_F(GroupManagerTest, ChecksRunInOrderAndAFailedCheckSendsNothing) {
  using Call = std::function<GroupOutcome(IQXGroupManager&, const std::string&, const std::string&)>;
  auto options = std::make_shared<QXGroupOptions>();
  const Names someone{"bob"};
  struct Row {
    const char* method;
    Call call;
    // Expected codes: logged out with an id and a name, logged out without
    // an id, logged out without either, logged in without either (0: not run).
    int32_t out, outNoId, outNoIdNoName, inNoIdNoName;
  };
  // Shared by the calls in the table, which capture it by reference. It has to be cleared before
  // each row, or the error of one method could pass for the answer of the next.
  std::optional<QXError> e;
  // The four codes together reveal the order of the checks. Most methods test the login first: 201
  // in the logged-out columns, 600 once logged in. The answers to applications and invitations
  // test the name, then the id, then the login, hence 201, 600, 101, 101. ignoreGroupPush takes no
  // name and tests the id before the login, hence 201, 600, 600, 600.
  const std::vector<Row> rows{
      {"getMyGroupsFromServer",
       [&](auto& m, auto&, auto&) { return outcomeOf(m.getMyGroupsFromServerWithError(&e), e); },
       201, 201, 201, 0},
      {"getPublicGroupsFromServer",
       [&](auto& m, auto&, auto&) {
         return outcomeOf(m.getPublicGroupsFromServerWithCursor("", 10, &e), e);
       },
       201, 201, 201, 0},
      {"createGroup",
       [&](auto& m, auto&, auto&) {
         return outcomeOf(m.createGroupWithSubject("s", "d", someone, "m", options, &e), e);
       },
       201, 201, 201, 0},
      {"searchPublicGroup",
       [&](auto& m, auto& id, auto&) { return outcomeOf(m.searchPublicGroupWithId(id, &e), e); },
       201, 201, 201, 600},
      {"fetchGroupInfo",
       [&](auto& m, auto& id, auto&) { return outcomeOf(m.fetchGroupInfo(id, true, &e), e); }, 201,
       201, 201, 600},
      {"fetchGroupBansList",
       [&](auto& m, auto& id, auto&) { return outcomeOf(m.fetchGroupBansList(id, &e), e); }, 201,
       201, 201, 600},
      {"addOccupants",
       [&](auto& m, auto& id, auto&) {
         return outcomeOf(m.addOccupants(someone, id, "hi", &e), e);
       },
       201, 201, 201, 600},
      {"removeOccupants",
       [&](auto& m, auto& id, auto&) { return outcomeOf(m.removeOccupants(someone, id, &e), e); },
       201, 201, 201, 600},
      {"blockOccupants",
       [&](auto& m, auto& id, auto&) { return outcomeOf(m.blockOccupants(someone, id, &e), e); },
       201, 201, 201, 600},
      {"unblockOccupants",
       [&](auto& m, auto& id, auto&) { return outcomeOf(m.unblockOccupants(someone, id, &e), e); },
       201, 201, 201, 600},
      {"changeGroupSubject",
       [&](auto& m, auto& id, auto&) { return outcomeOf(m.changeGroupSubject("s", id, &e), e); },
       201, 201, 201, 600},
      {"changeDescription",
       [&](auto& m, auto& id, auto&) { return outcomeOf(m.changeDescription("d", id, &e), e); },
       201, 201, 201, 600},
      {"leaveGroup", [&](auto& m, auto& id, auto&) { return outcomeOf(m.leaveGroup(id, &e), e); },
       201, 201, 201, 600},
      {"destroyGroup",
       [&](auto& m, auto& id, auto&) { return outcomeOf(m.destroyGroup(id, &e), e); }, 201, 201,
       201, 600},
      {"blockGroup", [&](auto& m, auto& id, auto&) { return outcomeOf(m.blockGroup(id, &e), e); },
       201, 201, 201, 600},
      {"unblockGroup",
       [&](auto& m, auto& id, auto&) { return outcomeOf(m.unblockGroup(id, &e), e); }, 201, 201,
       201, 600},
      {"joinPublicGroup",
       [&](auto& m, auto& id, auto&) { return outcomeOf(m.joinPublicGroup(id, &e), e); }, 201, 201,
       201, 600},
      {"applyJoinPublicGroup",
       [&](auto& m, auto& id, auto&) {
         return outcomeOf(m.applyJoinPublicGroup(id, "please", &e), e);
       },
       201, 201, 201, 600},
      {"acceptJoinApplication",
       [&](auto& m, auto& id, auto& name) { return outcomeOf(m.acceptJoinApplication(id, name)); },
       201, 600, 101, 101},
      {"declineJoinApplication",
       [&](auto& m, auto& id, auto& name) {
         return outcomeOf(m.declineJoinApplication(id, name, "no"));
       },
       201, 600, 101, 101},
      {"acceptInvitationFromGroup",
       [&](auto& m, auto& id, auto& name) {
         return outcomeOf(m.acceptInvitationFromGroup(id, name, &e), e);
       },
       201, 600, 101, 101},
      {"declineInvitationFromGroup",
       [&](auto& m, auto& id, auto& name) {
         return outcomeOf(m.declineInvitationFromGroup(id, name, "no"));
       },
       201, 600, 101, 101},
      {"ignoreGroupPush",
       [&](auto& m, auto& id, auto&) { return outcomeOf(m.ignoreGroupPush(id, true)); }, 201, 600,
       600, 600},
  };
  // Runs the table for one state, with the column chosen by a pointer to member. For example,
  // &Row::outNoId with acceptJoinApplication expects code 600, the text "Group id is invalid" and
  // no result.
  auto check = [&](const char* state, const std::string& id, const std::string& name,
                   int32_t Row::*column) {
    for (const auto& row : rows) {
      const int32_t expected = row.*column;
      // The three methods marked 0 take no group id or name to refuse. Once logged in they would
      // pass their checks and reach the server, which would spoil the test's claim that nothing
      // was sent.
      if (expected == 0)
        continue;
      e.reset();
      const GroupOutcome got = row.call(*groups(), id, name);
      EXPECT_EQ(got.code, expected) << row.method << ", " << state;
      EXPECT_EQ(got.text, textOf(expected)) << row.method << ", " << state;
      EXPECT_FALSE(got.result) << row.method << ", " << state;
    }
  };

  setUp();
  auto manager = groups();
  ASSERT_TRUE(manager);
  check("logged out", "g1", "bob", &Row::out);
  check("logged out, no id", "", "bob", &Row::outNoId);
  check("logged out, no id, no name", "", "", &Row::outNoIdNoName);
  // The plain reads give nothing and no error.
  EXPECT_FALSE(manager->getAllGroups());
  EXPECT_FALSE(manager->loadAllMyGroupsFromDB());
  EXPECT_FALSE(manager->getAllIgnoredGroupIds());
  EXPECT_EQ(std::dynamic_pointer_cast<QXGroupManager>(manager)->_getGroupWithId("g1"), nullptr);

  // loginWithUsername returns an optional error, so false means success. The manager obtained
  // before the login stays in use afterwards.
  ASSERT_FALSE(client->loginWithUsername(kUser, kPassword));
  check("logged in, no id, no name", "", "", &Row::inNoIdNoName);
  // An empty id gives null even when logged in, whereas an unknown but non-empty id gives a group
  // object.
  EXPECT_EQ(std::dynamic_pointer_cast<QXGroupManager>(manager)->_getGroupWithId(""), nullptr);
  // Looks at each route a group call could have taken: group uploads over the IM connection, the
  // PUT on the user's path used for ignored pushes, and REST requests with "chatgroups" in their
  // path. The login itself makes other requests, so the REST log as a whole is not expected to be
  // empty.
  EXPECT_TRUE(mucUploads(kUser).empty());
  EXPECT_EQ(requests(kUserPath, "PUT"), 0u);
  for (const auto& r : box->imRest().log().all())
    EXPECT_EQ(r.path.find("chatgroups"), std::string::npos) << r.path;
}

// ---- results ----

TEST_F(GroupManagerTest, AlsoOnErrorKeepsTheGroupAndTheTwinCallsOnlyTheFailureBlock) {
  model().putGroup(group("mine", kUser, {kUser, "carol"}));
  ASSERT_NO_FATAL_FAILURE(loggedInWithGroups());
  auto manager = groups();
  // The owner cannot leave: the group comes back beside the core's error.
  std::optional<QXError> error;
  auto left = manager->leaveGroup("mine", &error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 603);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->groupId(), "mine");

  // The promise can be set once; a second set_value would throw, so it also guards against both
  // blocks being called. The blocks capture it by reference, which is valid because the get()
  // below waits for the outcome before the test goes on.
  std::promise<std::string> outcome;
  manager->asyncLeaveGroup(
      "mine", [&](const IQXGroupManager::GroupPtr&) { outcome.set_value("success"); },
      [&](const QXError& e) {
        const bool global = dispatch::Queue::current() == &dispatch::Queue::global();
        outcome.set_value("failure " + std::to_string(e.code) + (global ? " global" : " other"));
      });
  EXPECT_EQ(outcome.get_future().get(), "failure 603 global");

  // A "nil on error" method: joining a group already joined gives 601 and
  // no group (the app counts 601 as joined).
  error.reset();
  EXPECT_EQ(manager->joinPublicGroup("mine", &error), nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 601);
  EXPECT_EQ(error->errorDescription, "User has already joined the group.");
  // Covers the three calls above: both refused leaves and the refused join were decided on the
  // client, without an upload.
  EXPECT_TRUE(mucUploads(kUser).empty());
}

TEST_F(GroupManagerTest, CreateSendsDefaultsForMissingValuesAndOnlyNamedInvitees) {
  ASSERT_NO_FATAL_FAILURE(loggedIn());
  std::optional<QXError> error;
  // The empty name between bob and carol must be left out of the invitation, and the null options
  // stand for style 0 with at most 200 members.
  auto created =
      groups()->createGroupWithSubject("", "", {"bob", "", "carol"}, "", nullptr, &error);
  ASSERT_FALSE(error) << error->errorDescription;
  ASSERT_TRUE(created);
  const auto uploads = mucUploads(kUser);
  ASSERT_EQ(uploads.size(), 1u);
  const auto& create = uploads[0];
  EXPECT_EQ(create.operation(), pb::MUCBody_Operation_CREATE);
  EXPECT_EQ(create.setting().type(), 0);
  EXPECT_EQ(create.setting().max_users(), 200);
  EXPECT_EQ(create.setting().name(), "");
  EXPECT_EQ(create.setting().desc(), "");
  EXPECT_EQ(create.reason(), "");
  EXPECT_EQ(ovtest::mucTos(create), (Names{"bob", "carol"}));
  // members() lists the invitees without the owner, who created the group.
  EXPECT_EQ(created->members(), (Names{"bob", "carol"}));
  ASSERT_TRUE(created->setting());
  EXPECT_EQ(created->setting()->maxUsersCount(), 200);

  // With options: their style and maximum (the floor applied first).
  auto options = std::make_shared<QXGroupOptions>();
  options->setStyle(3);
  // 1 is below the floor, so the options raise it to 3. The upload therefore shows 3 twice for
  // unrelated reasons: once as the style and once as the raised maximum.
  options->setMaxUsersCount(1);
  auto open = groups()->createGroupWithSubject("Open", "all", {}, "hi", options, &error);
  ASSERT_FALSE(error);
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->isPublic());
  const auto second = mucUploads(kUser).back();
  EXPECT_EQ(second.setting().type(), 3);
  EXPECT_EQ(second.setting().max_users(), 3);
  EXPECT_EQ(second.setting().name(), "Open");
}

TEST_F(GroupManagerTest, TheAppsCallsOnAGlobalQueue) {
  model().putGroup(group("open", "bob", {"bob"}, 3));
  model().putGroup(group("mine", kUser, {kUser, "carol", "dave"}));
  model().putGroup(group("theirs", "bob", {"bob", kUser}));
  ASSERT_NO_FATAL_FAILURE(loggedInWithGroups());
  auto manager = groups();
  // Runs an asynchronous twin and waits for its block: "ok" plus what the
  // check makes of the group, or the error's code; "!" when the block ran
  // elsewhere than on the global queue.
  auto await =
      [](const std::function<void(IQXGroupManager::GroupSuccess, IQXGroupManager::Failure)>& start,
         const std::function<std::string(const IQXGroupManager::GroupPtr&)>& check) {
        // The promise and the two functions live on this stack frame and are captured by
        // reference. That works because get() keeps the frame alive until one of the blocks has
        // delivered its text.
        std::promise<std::string> done;
        // Has to be called inside the block, as it reports the queue the caller is running on. A
        // block on the wrong queue turns "open" into "!open", which fails the comparison without a
        // separate check.
        auto where = [] {
          return dispatch::Queue::current() == &dispatch::Queue::global() ? "" : "!";
        };
        start([&](const IQXGroupManager::GroupPtr& g) { done.set_value(where() + check(g)); },
              [&](const QXError& e) { done.set_value(where() + std::to_string(e.code)); });
        return done.get_future().get();
      };
  auto id = [](const IQXGroupManager::GroupPtr& g) {
    return g ? g->groupId().value_or("none") : "nil";
  };

  EXPECT_EQ(await([&](auto s, auto f) { manager->asyncJoinPublicGroup("open", s, f); }, id),
            "open");
  // The same call again: the first join made the user a member, so this one takes the failure
  // block with 601.
  EXPECT_EQ(await([&](auto s, auto f) { manager->asyncJoinPublicGroup("open", s, f); }, id), "601");
  // occupants() includes the owner, unlike members(), which explains alice in the expected text.
  // The trailing space comes from the loop, which appends one after each name.
  EXPECT_EQ(await([&](auto s, auto f) { manager->asyncFetchGroupInfo("mine", true, s, f); },
                  [](const IQXGroupManager::GroupPtr& g) {
                    std::string out;
                    for (const auto& name : g->occupants().value_or(Names{"none"}))
                      out += name + " ";
                    return out;
                  }),
            "alice carol dave ");
  // Removing carol leaves dave alone in members(), because the owner is not part of that list. The
  // server model below does count the owner among its members and so still has two names.
  EXPECT_EQ(await([&](auto s, auto f) { manager->asyncRemoveOccupants({"carol"}, "mine", s, f); },
                  [](const IQXGroupManager::GroupPtr& g) {
                    return g->members() == Names{"dave"} ? "dave left" : "members wrong";
                  }),
            "dave left");
  EXPECT_EQ(model().group("mine")->members, (Names{kUser, "dave"}));
  // The user is an ordinary member here, so leaving succeeds, where the owner of a group gets 603.
  EXPECT_EQ(await([&](auto s, auto f) { manager->asyncLeaveGroup("theirs", s, f); }, id), "theirs");
  EXPECT_FALSE(model().group("theirs")->hasMember(kUser));
  EXPECT_EQ(ids(*manager->getAllGroups()), (Names{"mine", "open"}));
}

// ---- events ----

TEST_F(GroupManagerTest, LeaveEventsReachADelegateWithoutQueueOnTheMainQueue) {
  model().putGroup(group("kick", "bob", {"bob", kUser}));
  model().putGroup(group("gone", "bob", {"bob", kUser}));
  ASSERT_NO_FATAL_FAILURE(loggedInWithGroups());
  ASSERT_NO_FATAL_FAILURE(bobLoggedIn());
  auto events = std::make_shared<GroupEvents>();
  groups()->addDelegate(events, nullptr);

  // run() gives the core's error code, so 0 means that bob's request went through. The tested
  // client learns of it separately, as an event.
  EXPECT_EQ(bob->run([](auto& g, auto& e) { g.removeOccupants("kick", {kUser}, e); }), 0);
  // Delegate calls arrive on the main queue, so the wait has to keep that queue running. Waiting
  // for this event before the next request also fixes the order of the two leaves that is compared
  // below.
  ASSERT_TRUE(mainUntil([&] { return events->heard("leave kick 0"); })) << events->calls().size();
  EXPECT_EQ(bob->run([](auto& g, auto& e) { g.destroyGroup("gone", e); }), 0);
  ASSERT_TRUE(mainUntil([&] { return events->heard("leave gone 2"); }));
  // Each leave follows the list without the group; the last one is empty.
  // The login's own list may still have been on its way when the delegate
  // was added: it comes first if at all.
  Calls calls = events->calls();
  if (!calls.empty() && calls.front() == "list [gone,kick]") calls.erase(calls.begin());
  EXPECT_EQ(calls, (Calls{"list [gone]", "leave kick 0", "list []", "leave gone 2"}));
  EXPECT_TRUE(events->allOnMain());
  EXPECT_EQ(groups()->getAllGroups()->size(), 0u);
}

TEST_F(GroupManagerTest, DelegatesStartEmptyAndHoldOnlyLiveOnes) {
  setUp();
  auto manager = groups();
  ASSERT_TRUE(manager->delegates());
  EXPECT_EQ(manager->delegates()->count(), 0u);
  auto events = std::make_shared<GroupEvents>();
  // A delegate that has already expired is not registered at all, so the count stays at 0 instead
  // of holding a dead entry.
  manager->addDelegate(std::weak_ptr<GroupEvents>(), nullptr);
  EXPECT_EQ(manager->delegates()->count(), 0u);
  manager->addDelegate(events, nullptr);
  EXPECT_EQ(manager->delegates()->countOfClass<GroupEvents>(), 1u);
  // The same manager every time, with its delegates.
  EXPECT_EQ(client->groupManager(), manager);
  manager->removeDelegate(events.get());
  EXPECT_EQ(manager->delegates()->count(), 0u);
}

// ---- groups as views ----

TEST_F(GroupManagerTest, EachAnswerMakesNewGroupsOverTheSameCoreGroup) {
  model().putGroup(group("mine", kUser, {kUser, "carol"}));
  ASSERT_NO_FATAL_FAILURE(loggedInWithGroups());
  auto manager = groups();
  auto first = manager->getAllGroups();
  auto second = manager->getAllGroups();
  auto stored = manager->loadAllMyGroupsFromDB();
  auto byId = std::dynamic_pointer_cast<QXGroupManager>(manager)->_getGroupWithId("mine");
  // The results are dereferenced from here on, so a missing one has to end the test.
  ASSERT_TRUE(first && second && stored && byId);
  ASSERT_EQ(first->size(), 1u);
  ASSERT_EQ(second->size(), 1u);
  // The wrapper objects differ while impl() is the same core group. Identity must therefore be
  // judged by impl() or the id, not by comparing the pointers an answer returns.
  EXPECT_NE(first->front(), second->front());
  EXPECT_EQ(first->front()->impl(), second->front()->impl());
  EXPECT_EQ(byId->impl(), first->front()->impl());
  EXPECT_EQ(ids(*stored), (Names{"mine"}));
  // A change the core makes shows in every object made before.
  std::optional<QXError> error;
  ASSERT_TRUE(manager->changeGroupSubject("Renamed", "mine", &error));
  ASSERT_FALSE(error);
  // Both objects were made before the rename and were not fetched again; they show the new subject
  // because they read it from the shared core group.
  EXPECT_EQ(first->front()->subject(), "Renamed");
  EXPECT_EQ(second->front()->subject(), "Renamed");
  // A group unknown to the core is one holding only its id.
  auto unknown = std::dynamic_pointer_cast<QXGroupManager>(manager)->_getGroupWithId("zz");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->groupId(), "zz");
  EXPECT_EQ(unknown->subject(), "");
}

TEST_F(GroupManagerTest, PublicGroupPagesEndWithAnEmptyCursor) {
  // Styles 3 and 2 are listed as public groups, style 0 is not.
  model().putGroup(group("p1", "bob", {"bob"}, 3));
  model().putGroup(group("p2", "bob", {"bob"}, 2));
  model().putGroup(group("private", "bob", {"bob"}, 0));
  ASSERT_NO_FATAL_FAILURE(loggedIn());
  // Page by page, one group each, until the cursor comes back empty.
  Names seen;
  std::string cursor;
  // The bound turns a cursor that never becomes empty into a failed check after the loop instead
  // of an endless test.
  for (int page = 0; page < 20; ++page) {
    std::optional<QXError> error;
    auto result = groups()->getPublicGroupsFromServerWithCursor(cursor, 1, &error);
    ASSERT_FALSE(error) << error->errorDescription;
    ASSERT_TRUE(result);
    // Holds for the last page too: the empty cursor comes together with the final group, not with
    // an extra empty page.
    ASSERT_EQ(result->list.size(), 1u);
    seen.push_back(result->list.front()->groupId().value_or("none"));
    cursor = result->cursor;
    if (cursor.empty())
      break;
  }
  EXPECT_EQ(cursor, "");
  // Counting finds a group repeated on two pages as well as a missing one, and does not depend on
  // the order of the pages.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "p1"), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "p2"), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "private"), 0);
}

// ---- ignored pushes ----

TEST_F(GroupManagerTest, IgnoredGroupsLiveUnderTheCoreLoginNameWhateverItsCase) {
  model().putGroup(group("quiet", "bob", {"bob", kUser}));
  model().putGroup(group("loud", "bob", {"bob", kUser}));
  // The group objects ask the shared client.
  auto& shared = QXClient::sharedClient();
  ASSERT_FALSE(shared.initializeSDKWithOptions(makeOptions()));
  auto manager = shared.groupManager();
  ASSERT_TRUE(manager);
  // The login name is written with a capital on purpose, while the stored key and the server's
  // user are checked in lower case below.
  ASSERT_FALSE(shared.loginWithUsername("Alice", kPassword));
  std::optional<QXError> error;
  auto joined = manager->getMyGroupsFromServerWithError(&error);
  ASSERT_FALSE(error);
  // Fixes the order, which the two at() calls below rely on to tell loud from quiet.
  ASSERT_EQ(ids(*joined), (Names{"loud", "quiet"}));
  const auto& loud = joined->at(0);
  const auto& quiet = joined->at(1);
  EXPECT_TRUE(quiet->isPushNotificationEnabled());
  EXPECT_FALSE(manager->getAllIgnoredGroupIds());

  ASSERT_FALSE(manager->ignoreGroupPush("quiet", true));
  EXPECT_EQ(manager->getAllIgnoredGroupIds(), (Names{"quiet"}));
  // The list is kept in the user defaults under a key that starts with the lower-case name.
  // Nothing may appear under "Alice_", or the list would depend on how the user typed the name.
  EXPECT_EQ(defaultsText("alice_IgnoredGroupIds"), "quiet");
  EXPECT_EQ(defaultsText("Alice_IgnoredGroupIds"), "");
  EXPECT_FALSE(quiet->isPushNotificationEnabled());
  EXPECT_TRUE(loud->isPushNotificationEnabled());
  EXPECT_NE(model().entityJson(kUser).find("\"notification_ignore_quiet\":true"),
            std::string::npos);

  // Not ignoring sends an empty text; the answer no longer lists the group.
  ASSERT_FALSE(manager->ignoreGroupPush("quiet", false));
  EXPECT_NE(model().entityJson(kUser).find("\"notification_ignore_quiet\":\"\""),
            std::string::npos);
  // With its last id gone the list is absent, not present and empty, just as before the first
  // ignore.
  EXPECT_FALSE(manager->getAllIgnoredGroupIds());
  EXPECT_TRUE(quiet->isPushNotificationEnabled());
}

TEST_F(GroupManagerTest, IgnoreAnswersWithoutEntitiesSucceedAndKeepTheStoredList) {
  ASSERT_NO_FATAL_FAILURE(loggedIn());
  auto manager = groups();
  ASSERT_FALSE(manager->ignoreGroupPush("kept", true));
  ASSERT_EQ(manager->getAllIgnoredGroupIds(), (Names{"kept"}));
  // These replies are an empty body, text that is not JSON, and JSON whose entities are missing,
  // empty or not in the expected form. In each case the call reports no error, yet "other" must
  // not enter the stored list.
  for (const char* answer : {"", "not json", "{}", "[1,2]", "{\"entities\":[]}",
                             "{\"entities\":{}}", "{\"action\":\"put\"}"}) {
    // The reply has to be scripted before the call that is to receive it, hence once per round.
    box->imRest().script(kUserPath, sandbox::ScriptedReply::json(answer));
    EXPECT_FALSE(manager->ignoreGroupPush("other", true)) << answer;
    EXPECT_EQ(manager->getAllIgnoredGroupIds(), (Names{"kept"})) << answer;
  }
  // A failed request is the core's error, and the list stays too.
  box->imRest().script(kUserPath, sandbox::ScriptedReply::json("{}", 500));
  auto failed = manager->ignoreGroupPush("other", true);
  ASSERT_TRUE(failed);
  // Just the presence of an error is fixed here; the exact code for a 500 answer is left open.
  EXPECT_NE(failed->code, 0);
  EXPECT_EQ(manager->getAllIgnoredGroupIds(), (Names{"kept"}));
}

}  // namespace
}  // namespace qxtest
