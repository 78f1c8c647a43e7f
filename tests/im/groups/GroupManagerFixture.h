/*
 * Runs real core clients against in-process sandbox servers and records what their group managers
 * report. The base fixture supplies the servers; alice's client is built in SetUp, and bob's only
 * when a test asks for him. Reports arrive on a client's callback thread and are copied under a
 * mutex into a recorder, so a test drains that thread, or polls, before reading them. Clients hold
 * pointers to their recorders and talk to the servers, so they must be torn down before both.
 */
#pragma once
// Logged-in core clients over the sandbox IM servers, each in its own work
// folder, with the group manager, its database and the MUC uploads the sync
// server read from each user at hand.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/chatclient/QXChatClient.h"
#include "im/chatclient/QXChatClientImpl.h"
#include "im/groups/QXGroupManager.h"
#include "im/protocol/generated/msync.pb.h"
#include "im/protocol/generated/mucbody.pb.h"
#include "im/session/QXSessionManager.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXDatabase.h"
#include "tests/im/session/SessionFixture.h"
#include "tests/support/Eventually.h"
#include "tests/support/SandboxGroups.h"

namespace quillon::testing {

// The list updates heard, in order.
class ListUpdates : public QXGroupManagerListener {
 public:
  // Runs on the callback thread while the test thread may be in lists(), hence the lock. Ids are
  // kept instead of group objects, so later changes to a group cannot alter the record. An empty
  // list is recorded too, as an empty entry.
  void onUpdateMyGroupList(const GroupList& groups) override {
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<std::string> ids;
    for (const auto& g : groups) ids.push_back(g->groupId());
    lists_.push_back(ids);
  }
  // Returns a copy, so the caller can compare it without the lock while more reports arrive.
  std::vector<std::vector<std::string>> lists() {
    std::lock_guard<std::mutex> lk(mu_);
    return lists_;
  }

 private:
  std::mutex mu_;
  std::vector<std::vector<std::string>> lists_;
};

// Every group event heard, in order: "invite:<group>:<inviter>:<message>",
// "joined:<group>:<inviter>:<message>", "leave:<group>:<reason>",
// "accepted:<group>:<invitee>", "declined:<group>:<invitee>:<reason>",
// "apply:<group>:<applicant>:<reason>", "acception:<group>",
// "rejection:<group>:<reason>", "list:<id>,<id>...".
class GroupEvents : public QXGroupManagerListener {
 public:
  void onInviteToJoinGroup(const std::string& g, const std::string& inviter,
                           const std::string& message) override {
    add("invite:" + g + ":" + inviter + ":" + message);
  }
  void onJoinedGroup(const std::shared_ptr<QXGroup>& g, const std::string& inviter,
                     const std::string& message) override {
    add("joined:" + g->groupId() + ":" + inviter + ":" + message);
  }
  void onLeaveGroup(const std::shared_ptr<QXGroup>& g, QXGroup::QXGroupLeaveReason r) override {
    // Called before add() takes the mutex, which is not recursive, so the hook may itself use
    // all() or heard() without a deadlock.
    if (onLeave) onLeave(g);
    // The reason is written as its number: a member who is removed hears "leave:<id>:0", and one
    // whose group is destroyed hears "leave:<id>:1".
    add("leave:" + g->groupId() + ":" + std::to_string(r));
  }
  void onInviteAcception(const std::shared_ptr<QXGroup>& g, const std::string& invitee) override {
    add("accepted:" + g->groupId() + ":" + invitee);
  }
  void onInviteDecline(const std::shared_ptr<QXGroup>& g, const std::string& invitee,
                       const std::string& reason) override {
    add("declined:" + g->groupId() + ":" + invitee + ":" + reason);
  }
  void onApplyToJoinGroup(const std::shared_ptr<QXGroup>& g, const std::string& applicant,
                          const std::string& reason) override {
    add("apply:" + g->groupId() + ":" + applicant + ":" + reason);
  }
  void onAcceptionFromGroup(const std::shared_ptr<QXGroup>& g) override {
    add("acception:" + g->groupId());
  }
  void onRejectionFromGroup(const std::string& g, const std::string& reason) override {
    add("rejection:" + g + ":" + reason);
  }
  void onUpdateMyGroupList(const GroupList& groups) override {
    std::string entry = "list:";
    // Groups g1 and g2 give "list:g1,g2"; no groups give a bare "list:".
    for (size_t i = 0; i < groups.size(); ++i) entry += (i ? "," : "") + groups[i]->groupId();
    add(entry);
  }
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> lk(mu_);
    return calls_;
  }
  // Matches the whole string, message and reason included, anywhere in the record so far. It says
  // nothing about order or about how often the event came.
  bool heard(const std::string& call) {
    const auto calls = all();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  // Runs on the callback thread as a leave is heard, before it is recorded.
  std::function<void(const std::shared_ptr<QXGroup>&)> onLeave;

 private:
  void add(const std::string& call) {
    std::lock_guard<std::mutex> lk(mu_);
    calls_.push_back(call);
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

// One core client with its own work folder.
struct CoreUser {
  CoreUser(const std::string& resources, const std::string& work, const std::string& appKey,
           const std::string& listUrl) {
    configs = std::make_shared<QXChatConfigs>(resources, work, appKey, 0);
    // Set before create() is given the configs, so the client starts out with the sandbox's
    // address.
    configs->privateConfigs->serverListUrl = listUrl;
    client = QXChatClient::create(configs);
    groups().addListener(&updates);
  }
  // Members are destroyed in reverse order, which would end `updates` while `client` still lived.
  // Removing the listener and dropping the client here keeps the recorder alive for as long as
  // anything can report to it.
  ~CoreUser() {
    groups().removeListener(&updates);
    client.reset();
  }
  QXGroupManager& groups() { return *client->impl().groupManager(); }
  QXDatabase& db() { return *client->getDatabase(); }
  QXSessionManager& session() { return *client->impl().sessionManager(); }
  // Waits until every callback task posted so far has run.
  void drainCallbacks() { ASSERT_TRUE(drainTaskThread(*session().callbackThread())); }
  std::vector<std::string> rowIds() {
    // A new empty map is passed on each call, so groups the manager already holds are not handed
    // in.
    QXDatabase::GroupMap fresh;
    std::vector<std::string> ids;
    for (const auto& g : db().loadAllGroups(fresh)) ids.push_back(g->groupId());
    return ids;
  }
  // May itself load the rows, since the first allMyGroups after a login reads the database. The
  // error is dropped, so a test that cares about the code calls allMyGroups directly.
  std::vector<std::string> myIds() {
    QXError error;
    std::vector<std::string> ids;
    for (const auto& g : groups().allMyGroups(error)) ids.push_back(g->groupId());
    return ids;
  }
  std::vector<std::string> conversationIds() {
    QXDatabase::ConversationMap fresh;
    std::vector<std::string> ids;
    for (const auto& c : db().loadAllConversations(fresh)) ids.push_back(c->conversationId());
    return ids;
  }

  // The client is created from this same object, and tests flip flags on it while the client runs.
  std::shared_ptr<QXChatConfigs> configs;
  std::unique_ptr<QXChatClient> client;
  ListUpdates updates;
};

class GroupManagerFixture : public SessionFixture {
 protected:
  void SetUp() override {
    // The base goes first because the next lines already use its server.
    SessionFixture::SetUp();
    for (const char* name : {"bob", "carol", "dave"}) server->model().addUser(name, "pw");
    alice = std::make_unique<CoreUser>(resources.path(), work.path(), kAppKey, server->serverListUrl());
  }
  // Clients end before the base takes its servers down. In tests that never log bob in, his
  // pointer is null and the reset does nothing.
  void TearDown() override {
    bob.reset();
    alice.reset();
    SessionFixture::TearDown();
  }

  // After the login succeeds, waits until the sync server lists exactly one entry for the name, so
  // a test starts from a settled session. A failed assertion returns from this helper only, not
  // from its caller.
  void login(CoreUser& user, const std::string& name, const std::string& password) {
    ASSERT_EQ(user.client->login(name, password)->code, 0);
    ASSERT_TRUE(ovtest::eventually([&] {
      size_t n = 0;
      // The comparison adds 1 or 0: with entries for alice and bob, looking for "bob" gives 1.
      for (const auto& s : box->imSync().statistics()) n += s.user == name;
      return n == 1;
    }));
  }
  void loginAlice() { login(*alice, kUser, kPassword); }
  void loginBob() {
    // A separate work folder keeps bob's files apart from alice's.
    bob = std::make_unique<CoreUser>(resources.path(), bobWork.path(), kAppKey, server->serverListUrl());
    login(*bob, "bob", "pw");
  }

  // A group of the sandbox model.
  static sandbox::ImGroup group(const std::string& id, const std::string& owner,
                                std::vector<std::string> members, int style = 0,
                                int maxUsers = 200) {
    return ovtest::sandboxGroup(id, owner, std::move(members), style, maxUsers);
  }

  // MUC operations the sync server read from `user`, in order.
  std::vector<pb::MUCBody> mucUploads(const std::string& user) const {
    return ovtest::mucUploads(box->imSync(), user);
  }
  static bool holds(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
  static std::vector<std::string> tos(const pb::MUCBody& body) { return ovtest::mucTos(body); }

  TempDir bobWork;
  std::unique_ptr<CoreUser> alice;
  std::unique_ptr<CoreUser> bob;
};

}  // namespace quillon::testing
