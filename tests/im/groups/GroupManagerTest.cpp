// The group manager's registry, joined groups, database and server lists,
// against the sandbox IM servers with a logged-in core client.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tests/im/groups/GroupManagerFixture.h"

namespace quillon::testing {
namespace {

using sandbox::ScriptedReply;
using Ids = std::vector<std::string>;

// Used to script replies, set faults and count requests. The path contains the name of the
// logged-in user.
constexpr const char* kJoinedPath = "/org/app/users/alice/joined_chatgroups";
constexpr const char* kPublicPath = "/org/app/publicchatgroups";

// Logs alice in before each test body. A fatal failure during SetUp makes gtest skip the body, so
// the tests can take the login for granted.
class GroupManagerTest : public GroupManagerFixture {
 protected:
  void SetUp() override {
    GroupManagerFixture::SetUp();
    loginAlice();
  }
  QXGroupManager& groups() { return alice->groups(); }
};

TEST_F(GroupManagerTest, AllMyGroupsReadsTheDatabaseOnceAfterLogin) {
  // g2 is saved before g1 so that table order and id order differ and the checks below can tell
  // them apart.
  alice->db().saveGroup(QXDatabase::createGroup("g2", "two", "", 0, 200, "bob", nullptr, nullptr, false));
  alice->db().saveGroup(QXDatabase::createGroup("g1", "one", "", 3, 200, "alice", nullptr, nullptr, false));
  QXError error;
  auto first = groups().allMyGroups(error);
  EXPECT_EQ(error.code, 0);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]->groupSubject() + first[1]->groupSubject(), "twoone");  // table order
  // The rows are gone, the held list stays: no second read.
  alice->db().clearGroups();
  // The held list comes back in id order, although the first read gave the rows in table order.
  EXPECT_EQ(alice->myIds(), (Ids{"g1", "g2"}));
  // The loaded groups are the registry's: one object per id.
  EXPECT_EQ(groups().groupWithId("g1"), groups().myGroupWithId("g1"));
  // Loading rows into memory is not reported to listeners, unlike a fetch from the server.
  EXPECT_TRUE(alice->updates.lists().empty());
}

// A listener removed and destroyed on another thread while group events
// stream in is never called once removeListener has returned (a call that
// had begun is waited for). Run under the address sanitizer, a late call
// would also show as a use after free.
TEST_F(GroupManagerTest, AListenerRemovedOnAnotherThreadIsNotCalledAfterwards) {
  // Counts the calls that are still running, or that begin, after removal has finished. Both
  // references point to variables of the round, which outlive the listener; `calls` belongs to the
  // listener and goes with it.
  struct Slow : QXGroupManagerListener {
    Slow(std::atomic<bool>& removed, std::atomic<int>& late) : removed(removed), late(late) {}
    void onUpdateMyGroupList(const GroupList&) override {
      ++calls;
      // The pause makes it likely that removal lands in the middle of a call, which is the case
      // removeListener has to wait out.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      if (removed.load()) ++late;
    }
    std::atomic<bool>& removed;
    std::atomic<int>& late;
    std::atomic<int> calls{0};
  };
  // Several rounds give the threads more chances to meet. Ids are round * 100 + i, so round 3 adds
  // b300 to b339, no id repeats, and each add changes the list.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    std::atomic<bool> removed{false};
    std::atomic<int> late{0};
    auto* listener = new Slow(removed, late);
    groups().addListener(listener);
    std::thread burst([&] {
      for (int i = 0; i < 40; ++i)
        groups().addMyGroup(std::make_shared<QXGroup>("b" + std::to_string(round * 100 + i)));
    });
    // Removal must fall while reports are streaming, so wait for the first call. This is also the
    // last use of the listener here, since the remover thread deletes it.
    ASSERT_TRUE(ovtest::eventually([&] { return listener->calls.load() > 0; }));
    std::thread remover([&] {
      groups().removeListener(listener);
      // Raised only after removeListener has returned, so a call that sees it set has outlived the
      // removal. Raising it earlier would count calls that are allowed to finish.
      removed = true;
      delete listener;
    });
    remover.join();
    burst.join();
    // Reports posted by the burst may still be queued after the join. They must all have run
    // before `late` is read, or a late call could be missed.
    alice->drainCallbacks();
    EXPECT_EQ(late.load(), 0);
  }
}

// A listener may remove itself, or another, from inside its own call.
TEST_F(GroupManagerTest, AListenerMayRemoveListenersInsideItsCall) {
  // removeListener waits for a call in progress, so removing the listener whose call is running
  // must not wait for that same call, or the callback thread would hang.
  struct Remover : QXGroupManagerListener {
    explicit Remover(QXGroupManager& m) : manager(m) {}
    void onUpdateMyGroupList(const GroupList&) override {
      ++calls;
      manager.removeListener(other);
      manager.removeListener(this);
    }
    QXGroupManager& manager;
    QXGroupManagerListener* other = nullptr;
    std::atomic<int> calls{0};
  };
  ListUpdates second;
  Remover first(groups());
  // Set before the listener is added, because the callback reads it on another thread without a
  // lock.
  first.other = &second;
  // The set is ordered by address: whichever is walked first, the second is
  // never heard once the remover has run.
  groups().addListener(&first);
  groups().addListener(&second);
  groups().addMyGroup(std::make_shared<QXGroup>("x1"));
  groups().addMyGroup(std::make_shared<QXGroup>("x2"));
  alice->drainCallbacks();
  // Two adds make two reports, but the first call removes this listener, so the report for x2 does
  // not reach it.
  EXPECT_EQ(first.calls.load(), 1);
  // One if `second` is walked before the remover and hears the report for x1; zero if the remover
  // comes first. The report for x2 never reaches it.
  EXPECT_LE(second.lists().size(), 1u);
}

// Goes through three fetches in a row: a filled list, an empty one, and one with unusable
// elements. Each starts from the state the one before left.
TEST_F(GroupManagerTest, FetchedGroupsReplaceMemoryRowsAndConversations) {
  server->model().putGroup(group("g1", "bob", {"bob", "alice"}, 1, 50));
  server->model().putGroup(group("g2", "alice", {"alice"}, 3));
  QXError error;
  auto fetched = groups().fetchAllMyGroups(error);
  EXPECT_EQ(error.code, 0);
  ASSERT_EQ(fetched.size(), 2u);
  EXPECT_EQ(fetched[0]->groupOwner(), "bob");
  EXPECT_EQ(fetched[0]->groupSubject(), "Group g1");
  EXPECT_EQ(fetched[0]->groupSetting()->style, 1);
  EXPECT_EQ(fetched[0]->groupSetting()->maxUsers, 50);
  EXPECT_TRUE(fetched[0]->getPrivate().hasChannel());
  EXPECT_EQ(alice->rowIds(), (Ids{"g1", "g2"}));
  EXPECT_EQ(server->log().last(kJoinedPath)->query, "detail=true");

  // The server now lists none: both groups leave memory, rows and
  // conversations; an empty list is reported.
  alice->db().insertConversation(QXDatabase::createConversation("g1", 1, ""));
  alice->db().insertConversation(QXDatabase::createConversation("g2", 1, ""));
  alice->db().insertConversation(QXDatabase::createConversation("bob", 0, ""));
  // The scripted reply stands in for the model, which still has alice in both groups.
  server->script(kJoinedPath, ScriptedReply::json(R"({"data":[]})"));
  EXPECT_TRUE(groups().fetchAllMyGroups(error).empty());
  EXPECT_EQ(error.code, 0);
  EXPECT_TRUE(alice->myIds().empty());
  EXPECT_TRUE(alice->rowIds().empty());
  // The conversation with bob belongs to neither group, so it stays.
  EXPECT_EQ(alice->conversationIds(), (Ids{"bob"}));
  alice->drainCallbacks();
  // One report per fetch. The conversation inserts in between add none.
  EXPECT_EQ(alice->updates.lists(), (std::vector<Ids>{{"g1", "g2"}, {}}));

  // Elements without a usable id are skipped; an id twice is held once.
  server->script(kJoinedPath,
                 ScriptedReply::json(R"({"data":[{"groupid":""},{"x":1},{"groupid":7},)"
                                     R"({"groupid":"g3","owner":"bob"},{"groupid":"g3"}]})"));
  // Of five elements, the empty id, the missing id and the numeric id are dropped. Both g3
  // elements are returned, giving 2, while memory and the table hold g3 once.
  EXPECT_EQ(groups().fetchAllMyGroups(error).size(), 2u);
  EXPECT_EQ(alice->myIds(), (Ids{"g3"}));
  EXPECT_EQ(alice->rowIds(), (Ids{"g3"}));
}

// A failed fetch returns an empty list but leaves memory and rows alone, so callers must look at
// the error before taking an empty result to mean no groups.
TEST_F(GroupManagerTest, FetchFailuresKeepTheHeldGroups) {
  server->model().putGroup(group("g1", "bob", {"bob", "alice"}));
  QXError ok;
  ASSERT_EQ(groups().fetchAllMyGroups(ok).size(), 1u);
  struct Case {
    std::string name;
    std::vector<ScriptedReply> replies;
    bool drop;
    int32_t code;
    size_t requests;
  };
  // A 401 is followed by one more request, whose answer decides the code: 204 after a 404, 202
  // after another 401, with no third try. The other failures end after a single request.
  const std::vector<Case> cases = {
      {"401 then 404", {ScriptedReply::json("{}", 401), ScriptedReply::json("{}", 404)}, false,
       204, 2},
      {"401 twice", {ScriptedReply::json("{}", 401), ScriptedReply::json("{}", 401)}, false, 202,
       2},
      {"404", {ScriptedReply::json("{}", 404)}, false, 204, 1},
      {"500", {ScriptedReply::json("{}", 500)}, false, 303, 1},
      {"no data", {ScriptedReply::json(R"({"x":[]})")}, false, 303, 1},
      {"data not a list", {ScriptedReply::json(R"({"data":{}})")}, false, 303, 1},
      {"not json", {ScriptedReply::json("<html>")}, false, 303, 1},
      {"no answer", {}, true, 303, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case so that the request count below covers this case alone.
    server->log().clear();
    for (const auto& r : c.replies) server->script(kJoinedPath, r);
    if (c.drop) {
      sandbox::Fault fault;
      fault.dropConnection = true;
      server->setFault(kJoinedPath, fault);
    }
    QXError error;
    EXPECT_TRUE(groups().fetchAllMyGroups(error).empty());
    EXPECT_EQ(error.code, c.code);
    if (c.drop) {
      EXPECT_FALSE(error.description.empty());
    }
    EXPECT_EQ(requests(kJoinedPath), c.requests);
    EXPECT_EQ(alice->myIds(), (Ids{"g1"}));
    EXPECT_EQ(alice->rowIds(), (Ids{"g1"}));
    // Without this, the dropped connection would stay in force after its case.
    server->clearFaults();
  }

  // Without network: 300 and the held list, nothing asked.
  server->log().clear();
  alice->session().onNetworkChanged(0);
  QXError error;
  // Unlike the failures above, a fetch without network returns the held groups along with its
  // error.
  auto held = groups().fetchAllMyGroups(error);
  EXPECT_EQ(error.code, 300);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]->groupId(), "g1");
  QXError publicError;
  // The page object exists even on failure; only its result is empty.
  EXPECT_TRUE(groups().getPublicGroupsFromServer("", 5, publicError)->result().empty());
  EXPECT_EQ(publicError.code, 300);
  EXPECT_EQ(server->log().size(), 0u);
}

TEST_F(GroupManagerTest, PublicPages) {
  // Styles 3 and 2 are listed as public and style 0 is not, so x must not show up in the full list
  // below.
  server->model().putGroup(group("p1", "bob", {"bob"}, 3));
  server->model().putGroup(group("p2", "bob", {"bob"}, 2));
  server->model().putGroup(group("x", "bob", {"bob"}, 0));
  struct Case {
    std::string cursor;
    int pageSize;
    std::string query;
  };
  // The query has a limit only for a page size above zero, and a cursor is sent only along with a
  // limit, so {"1", 0} sends nothing. Cursor text is percent-encoded: "a b&c=1" becomes
  // "a%20b%26c%3D1".
  const std::vector<Case> cases = {
      {"", 0, ""}, {"1", 0, ""}, {"", -3, ""}, {"", 1, "limit=1"}, {"1", 1, "limit=1&cursor=1"},
      {"a b&c=1", 2, "limit=2&cursor=a%20b%26c%3D1"},
  };
  for (const auto& c : cases) {
    QXError error;
    groups().getPublicGroupsFromServer(c.cursor, c.pageSize, error);
    EXPECT_EQ(server->log().last(kPublicPath)->query, c.query) << c.cursor << c.pageSize;
  }

  QXError error;
  auto page = groups().getPublicGroupsFromServer("", 1, error);
  EXPECT_EQ(error.code, 0);
  ASSERT_EQ(page->result().size(), 1u);
  EXPECT_EQ(page->cursor(), "1");
  // The whole list: public groups only, with their names.
  std::map<std::string, std::string> subjects;
  auto all = groups().getPublicGroupsFromServer("", 0, error);
  for (const auto& o : all->result()) {
    auto g = std::dynamic_pointer_cast<QXGroup>(o);
    subjects[g->groupId()] = g->groupSubject();
  }
  EXPECT_EQ(subjects["p1"], "Group p1");
  EXPECT_EQ(subjects["p2"], "Group p2");
  // Uses count() because operator[] would insert the missing key.
  EXPECT_EQ(subjects.count("x"), 0u);
  // Listing public groups neither joins them nor stores them.
  EXPECT_EQ(groups().myGroupWithId("p1"), nullptr);
  EXPECT_TRUE(alice->rowIds().empty());

  struct Reply {
    std::string name;
    ScriptedReply reply;
    int32_t code;
    std::string cursor;
  };
  // A missing or non-text cursor reads as empty without an error. Where the data is missing, the
  // call fails with 303 and the reply's own cursor is not passed on. A 404 gives 303 here, while
  // the joined list gives 204.
  const std::vector<Reply> replies = {
      {"no cursor", ScriptedReply::json(R"({"data":[{"groupid":"p2"}]})"), 0, ""},
      {"cursor not text", ScriptedReply::json(R"({"data":[],"cursor":7})"), 0, ""},
      {"cursor", ScriptedReply::json(R"({"data":[],"cursor":"c2"})"), 0, "c2"},
      {"404", ScriptedReply::json("{}", 404), 303, ""},
      {"no data", ScriptedReply::json(R"({"cursor":"c"})"), 303, ""},
  };
  for (const auto& r : replies) {
    server->script(kPublicPath, r.reply);
    QXError e;
    auto result = groups().getPublicGroupsFromServer("", 0, e);
    EXPECT_EQ(e.code, r.code) << r.name;
    EXPECT_EQ(result->cursor(), r.cursor) << r.name;
  }
}

TEST_F(GroupManagerTest, RegistryHoldsOneLiveGroupPerId) {
  auto a = groups().groupWithId("g1");
  EXPECT_EQ(groups().groupWithId("g1"), a);
  auto* seen = a.get();
  a.reset();
  // Drops the entries of groups nobody holds any more. `a` was the last holder of g1, so the
  // registry ends up empty.
  groups().clearReleasedGroups();
  EXPECT_EQ(groups().registrySize(), 0u);
  auto b = groups().groupWithId("g1");
  EXPECT_EQ(groups().registrySize(), 1u);
  // A lookup of an unknown id makes a bare group that has nothing but its id.
  EXPECT_EQ(b->groupSubject(), "");
  (void)seen;

  // Logout forgets the registry and the joined groups; a held group stays
  // usable without its channel, and the next lookup makes a new object.
  groups().addMyGroup(b);
  // Gives the group a channel first, so that the check after logout shows it being taken away.
  groups().setGroupMuc(b);
  EXPECT_TRUE(b->getPrivate().hasChannel());
  alice->client->logout();
  EXPECT_FALSE(b->getPrivate().hasChannel());
  // `b` is still alive here, so a registry that had kept its entry would return the same object
  // and fail this check.
  EXPECT_NE(groups().groupWithId("g1"), b);
  EXPECT_EQ(groups().myGroupWithId("g1"), nullptr);
}

// Nothing is in the user's list at first, so the first two removals touch conversations at most
// and report no list.
TEST_F(GroupManagerTest, RemoveMyGroupOfAGroupNotHeldStillRemovesTheConversation) {
  alice->db().insertConversation(QXDatabase::createConversation("g9", 1, ""));
  alice->db().insertConversation(QXDatabase::createConversation("g8", 1, ""));
  groups().removeMyGroup("g9");
  EXPECT_EQ(alice->conversationIds(), (Ids{"g8"}));
  // With the exit flag off the conversation stays.
  alice->configs->isDeleteMessagesWhenExitGroup = false;
  groups().removeMyGroup("g8");
  EXPECT_EQ(alice->conversationIds(), (Ids{"g8"}));
  alice->drainCallbacks();
  EXPECT_TRUE(alice->updates.lists().empty());

  // A held group: its row goes (its conversation only with the flag on).
  groups().addMyGroup(groups().groupWithId("g8"));
  groups().removeMyGroup("g8");
  EXPECT_TRUE(alice->rowIds().empty());
  EXPECT_EQ(alice->conversationIds(), (Ids{"g8"}));
  alice->drainCallbacks();
  // The add reports a list with g8 and the removal reports an empty one. The earlier removals left
  // no entries.
  EXPECT_EQ(alice->updates.lists(), (std::vector<Ids>{{"g8"}, {}}));
}

TEST_F(GroupManagerTest, FilterOccupantsKeepsFirstOccurrencesWithoutTheUser) {
  // alice is dropped as the logged-in user, and the second "b" and "c" as repeats. The empty name
  // is not filtered out and keeps its place at the end.
  EXPECT_EQ(groups().filterOccupants({"b", "alice", "c", "b", "", "c"}), (Ids{"b", "c", ""}));
  EXPECT_TRUE(groups().filterOccupants({"alice", "alice"}).empty());
}

}  // namespace
}  // namespace quillon::testing
