// The contact manager inside a logged-in core client, against the sandbox's
// IM servers (REST reads, roster uploads and pushed roster events), with the
// user's real database and the virtual clock for the operations' time limit.

#include "im/groups/QXContactManager.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "im/protocol/generated/jid.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "im/protocol/generated/rosterbody.pb.h"
#include "im/runtime/QXError.h"
#include "im/runtime/QXSemaphoreTracker.h"
#include "im/session/QXChatManager.h"
#include "tests/im/chatclient/CoreClientFixture.h"
#include "tests/support/Eventually.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using ovtest::eventually;
using Names = std::vector<std::string>;
using sandbox::ImSyncServer;

constexpr const char* kRosterPath = "/org/app/users/alice/rosters/";
constexpr const char* kBlocksPath = "/org/app/users/alice/blocks/users";

// Every listener call, in order, as "call:user[:reason]".
class Calls : public QXContactListener {
 public:
  void onContactAdded(const std::string& u) override { add("added:" + u); }
  void onContactDeleted(const std::string& u) override { add("deleted:" + u); }
  void onContactInvited(const std::string& u, const std::string& r) override {
    add("invited:" + u + ":" + r);
  }
  void onContactAgreed(const std::string& u) override { add("agreed:" + u); }
  void onContactRefused(const std::string& u) override { add("refused:" + u); }
  Names all() { return log_.all(); }

 private:
  void add(const std::string& c) { log_.add(c); }
  CallLog log_;
};

class ContactManagerTest : public CoreClientFixture {
 protected:
  void SetUp() override {
    CoreClientFixture::SetUp();
    contacts().addContactListener(&calls);
  }

  QXContactManager& contacts() { return *client->impl().contactManager(); }

  // Roster uploads the server has read.
  std::vector<pb::RosterBody> rosterBodies() const {
    std::vector<pb::RosterBody> out;
    for (const auto& f : box->imSync().received(ImSyncServer::kCommandSync)) {
      pb::CommSyncUL ul;
      pb::RosterBody body;
      if (ul.ParseFromString(f.payload) && ul.has_meta() &&
          ul.meta().ns() == pb::Meta_NameSpace_ROSTER && body.ParseFromString(ul.meta().payload()))
        out.push_back(body);
    }
    return out;
  }
  // Their operation numbers.
  std::vector<int> rosterUploads() const {
    std::vector<int> ops;
    for (const auto& body : rosterBodies()) ops.push_back(body.operation());
    return ops;
  }

  // A roster event from `from` pushed into alice's queue.
  void pushEvent(int operation, const std::string& from, const std::string& version = "",
                 const std::string& reason = "") {
    pb::RosterBody body;
    body.set_operation(static_cast<pb::RosterBody_Operation>(operation));
    pb::JID jid;
    jid.set_app_key(kAppKey);
    jid.set_name(from);
    *body.mutable_from() = jid;
    if (!version.empty()) body.set_roster_ver(version);
    if (!reason.empty()) body.set_reason(reason);
    pb::Meta meta;
    meta.set_ns(pb::Meta_NameSpace_ROSTER);
    *meta.mutable_from() = jid;
    meta.set_payload(body.SerializeAsString());
    sync().deliver(kUser, meta);
  }

  // Runs a roster operation on a worker; answers its error code.
  std::future<int32_t> start(std::function<void(QXError&)> op) {
    return std::async(std::launch::async, [op] {
      QXError e;
      op(e);
      return e.code;
    });
  }
  bool waiting() {
    return eventually([&] { return contacts().tracker().waiterCount() == 1; });
  }

  Names memory() {
    QXError e;
    return contacts().allContacts(e);
  }
  Names blocked() {
    QXError e;
    return contacts().blacklist(e);
  }

  Calls calls;
};

// The stored version decides whether the server's roster is read at all.
TEST_F(ContactManagerTest, RosterVersionRules) {
  server->model().addContacts(kUser, "bob");
  server->model().addContacts(kUser, "carol");
  loggedIn();
  QXError e;
  EXPECT_EQ(contacts().getContactsFromServer(e), (Names{"bob", "carol"}));
  EXPECT_EQ(e.code, 0);
  const std::string version = server->model().roster(kUser).version;
  EXPECT_EQ(db().loadRosterVersion(), version);
  EXPECT_EQ(db().loadContacts(), (Names{"bob", "carol"}));

  struct Case {
    std::string body;
    Names result;
    Names stored;
    std::string storedVersion;
  };
  const std::vector<Case> cases = {
      // The stored version back: the database's list, whatever "roster" holds.
      {R"({"data":{"roster":["zed"],"version":")" + version + R"("}})", {"bob", "carol"},
       {"bob", "carol"}, version},
      {R"({"data":{"roster":{},"version":")" + version + R"("}})", {"bob", "carol"},
       {"bob", "carol"}, version},
      // A new version with an empty roster empties table and list.
      {R"({"data":{"roster":[],"version":"v900"}})", {}, {}, "v900"},
      // Non-strings and empty names are skipped.
      {R"({"data":{"roster":["dave",3,"",null,"erin"],"version":"v901"}})", {"dave", "erin"},
       {"dave", "erin"}, "v901"},
  };
  for (const auto& c : cases) {
    server->script(kRosterPath, sandbox::ScriptedReply::json(c.body));
    QXError err;
    EXPECT_EQ(contacts().getContactsFromServer(err), c.result) << c.body;
    EXPECT_EQ(err.code, 0) << c.body;
    EXPECT_EQ(memory(), c.result) << c.body;
    EXPECT_EQ(db().loadContacts(), c.stored) << c.body;
    EXPECT_EQ(db().loadRosterVersion(), c.storedVersion) << c.body;
  }
  // The version goes out as the query value.
  server->script(kRosterPath, sandbox::ScriptedReply::json(R"({"data":{"version":"v902"}})"));
  QXError err;
  EXPECT_TRUE(contacts().getContactsFromServer(err).empty());
  EXPECT_EQ(err.code, 303);
  EXPECT_EQ(db().loadContacts(), (Names{"dave", "erin"}));
  EXPECT_EQ(db().loadRosterVersion(), "v901");
}

TEST_F(ContactManagerTest, FailedReadsKeepTheStoredLists) {
  server->model().block(kUser, "bob");
  loggedIn();
  QXError e;
  EXPECT_EQ(contacts().getBlackListFromServer(e), (Names{"bob"}));
  EXPECT_EQ(e.code, 0);

  struct Case {
    sandbox::ScriptedReply first;
    sandbox::ScriptedReply second;
    int32_t code;
    size_t requests;
  };
  const std::vector<Case> cases = {
      {sandbox::ScriptedReply::json(R"({"data":{}})"), {}, 303, 1},
      {sandbox::ScriptedReply::json("not json"), {}, 303, 1},
      {sandbox::ScriptedReply::json("{}", 401), sandbox::ScriptedReply::json("{}", 401), 202, 2},
      {sandbox::ScriptedReply::json("{}", 404), {}, 204, 1},
      {sandbox::ScriptedReply::json("{}", 500), {}, 303, 1},
  };
  for (const auto& c : cases) {
    server->clearScripts();
    server->script(kBlocksPath, c.first);
    if (c.requests == 2) server->script(kBlocksPath, c.second);
    const size_t before = requests(kBlocksPath);
    const size_t tokensBefore = requests(kTokenPath);
    QXError err;
    EXPECT_TRUE(contacts().getBlackListFromServer(err).empty());
    EXPECT_EQ(err.code, c.code);
    EXPECT_EQ(requests(kBlocksPath) - before, c.requests);
    // Only a refused token is fetched again, once.
    EXPECT_EQ(requests(kTokenPath) - tokensBefore, c.requests - 1);
    EXPECT_EQ(db().loadBlackList(), (Names{"bob"}));
    EXPECT_EQ(blocked(), (Names{"bob"}));
  }
}

// Each operation against the sandbox ends on its signal: the answer for
// invite and decline, the pushed event for the others.
TEST_F(ContactManagerTest, OperationsEndOnTheirSignalAndChangeTheLists) {
  server->model().addContacts(kUser, "carol");
  server->model().invite("dave", kUser);
  loggedIn();
  QXError e;
  contacts().getContactsFromServer(e);
  ASSERT_EQ(memory(), Names{"carol"});

  struct Case {
    std::function<void(QXError&)> op;
    Names contacts;
    Names blacklist;
  };
  auto& m = contacts();
  const std::vector<Case> cases = {
      {[&](QXError& err) { m.inviteContact("bob", "hello", err); }, {"carol"}, {}},
      {[&](QXError& err) { m.acceptInvitation("dave", err); }, {"carol", "dave"}, {}},
      {[&](QXError& err) { m.deleteContact("carol", err); }, {"dave"}, {}},
      {[&](QXError& err) { m.declineInvitation("erin", err); }, {"dave"}, {}},
      {[&](QXError& err) { m.addToBlackList("bob", true, err); }, {"dave"}, {"bob"}},
      {[&](QXError& err) { m.removeFromBlackList("bob", err); }, {"dave"}, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    auto result = start(cases[i].op);
    ASSERT_EQ(result.wait_for(ovtest::kFarLimit), std::future_status::ready) << i;
    EXPECT_EQ(result.get(), 0) << i;
    EXPECT_EQ(memory(), cases[i].contacts) << i;
    EXPECT_EQ(db().loadContacts(), cases[i].contacts) << i;
    EXPECT_EQ(blocked(), cases[i].blacklist) << i;
    EXPECT_EQ(db().loadBlackList(), cases[i].blacklist) << i;
  }
  EXPECT_EQ(server->model().invitations("bob"), std::set<std::string>{kUser});
  EXPECT_EQ(server->model().roster(kUser).contacts, Names{"dave"});
  EXPECT_EQ(rosterUploads(), (std::vector<int>{2, 4, 3, 5, 6, 7}));
  EXPECT_TRUE(eventually([&] {
    return calls.all() == Names{"added:dave", "deleted:carol"};
  }));
}

TEST_F(ContactManagerTest, AFailingAnswerTimesOutAndEmptyOrOwnNamesAreChecked) {
  loggedIn();
  // A refused ADD ends no wait: 301 once 40 s of virtual time have passed.
  sync().scriptUploadStatus(1, "refused");
  auto invite = start([&](QXError& e) { contacts().inviteContact("bob", "", e); });
  ASSERT_TRUE(waiting());
  ASSERT_TRUE(eventually([&] { return rosterUploads().size() == 1; }));
  dispatch::Clock::advance(39999ms);
  EXPECT_EQ(invite.wait_for(50ms), std::future_status::timeout);
  dispatch::Clock::advance(1ms);
  EXPECT_EQ(invite.get(), 301);

  // Own name: 101, nothing sent; an empty name: nothing sent, error untouched.
  QXError own;
  contacts().inviteContact(kUser, "", own);
  EXPECT_EQ(own.code, 101);
  for (auto op : std::vector<std::function<void(QXError&)>>{
           [&](QXError& e) { contacts().inviteContact("", "r", e); },
           [&](QXError& e) { contacts().deleteContact("", e); },
           [&](QXError& e) { contacts().acceptInvitation("", e); },
           [&](QXError& e) { contacts().declineInvitation("", e); }}) {
    QXError e(QXError::USER_ILLEGAL_ARGUMENT);
    op(e);
    EXPECT_EQ(e.code, QXError::USER_ILLEGAL_ARGUMENT);
  }
  EXPECT_EQ(rosterUploads().size(), 1u);

  // An empty name to block still sends BAN for that name (the sandbox answers
  // with its event); an empty list sends BAN without targets and waits.
  QXError empty;
  contacts().addToBlackList("", true, empty);
  ASSERT_EQ(rosterBodies().size(), 2u);
  EXPECT_EQ(rosterBodies()[1].operation(), 6);
  ASSERT_EQ(rosterBodies()[1].tos_size(), 1);
  EXPECT_EQ(rosterBodies()[1].tos(0).name(), "");
  EXPECT_TRUE(rosterBodies()[1].bi_direction());
  auto save = start([&](QXError& e) { contacts().saveBlackList({}, e); });
  ASSERT_TRUE(waiting());
  ASSERT_TRUE(eventually([&] { return rosterUploads().size() == 3; }));
  EXPECT_EQ(rosterBodies()[2].operation(), 6);
  EXPECT_EQ(rosterBodies()[2].tos_size(), 0);
  dispatch::Clock::advance(40000ms);
  EXPECT_EQ(save.get(), 301);

  // Not logged in or not connected.
  client->logout();
  QXError out;
  contacts().deleteContact("bob", out);
  EXPECT_EQ(out.code, 201);
}

TEST_F(ContactManagerTest, PushedEventsChangeListsAndReachListeners) {
  loggedIn();
  // ADD: auto-accept on sends ACCEPT and tells no one; off tells the listeners.
  configs->isAutoAcceptFriendInvitation = true;
  pushEvent(2, "bob", "", "hi");
  ASSERT_TRUE(eventually([&] { return rosterUploads() == std::vector<int>{4}; }));
  ASSERT_TRUE(eventually([&] { return memory() == Names{"bob"}; }));
  configs->isAutoAcceptFriendInvitation = false;
  pushEvent(2, "carol", "", "let me in");
  ASSERT_TRUE(eventually([&] { return calls.all().size() == 2; }));
  EXPECT_EQ(calls.all(), (Names{"added:bob", "invited:carol:let me in"}));

  // REMOTE_ACCEPT: agreed before added; the version is stored.
  pushEvent(8, "carol", "v77");
  ASSERT_TRUE(eventually([&] { return calls.all().size() == 4; }));
  EXPECT_EQ(calls.all()[2], "agreed:carol");
  EXPECT_EQ(calls.all()[3], "added:carol");
  EXPECT_EQ(db().loadRosterVersion(), "v77");
  pushEvent(9, "dave");
  ASSERT_TRUE(eventually([&] { return calls.all().size() == 5; }));
  EXPECT_EQ(calls.all()[4], "refused:dave");

  // REMOVE: the conversation and its messages, the row and every copy go.
  pushEvent(8, "bob", "v78");
  ASSERT_TRUE(eventually([&] { return memory() == Names{"bob", "carol", "bob"}; }));
  ASSERT_TRUE(client->impl().chatManager()->importMessages({textMessage("m1", QXMessage::SUCCESS)}));
  pushEvent(3, "bob");
  ASSERT_TRUE(eventually([&] { return memory() == Names{"carol"}; }));
  EXPECT_EQ(db().loadContacts(), Names{"carol"});
  EXPECT_EQ(db().loadMessage("m1"), nullptr);
  EXPECT_TRUE(eventually([&] { return calls.all().back() == "deleted:bob"; }));
}

// The lists belong to the user: a logout empties them, and the next user
// reads nothing of them before reloading.
TEST_F(ContactManagerTest, LogoutEmptiesTheListsForTheNextUser) {
  server->model().addContacts(kUser, "carol");
  server->model().block(kUser, "dave");
  loggedIn();
  QXError e;
  EXPECT_EQ(contacts().getContactsFromServer(e), Names{"carol"});
  EXPECT_EQ(contacts().getBlackListFromServer(e), Names{"dave"});
  client->logout();
  loggedIn("bob", "b0bpass");
  EXPECT_TRUE(memory().empty());
  EXPECT_TRUE(blocked().empty());
  EXPECT_TRUE(contacts().getContactsFromDB(e).empty());
}

}  // namespace
}  // namespace quillon::testing
