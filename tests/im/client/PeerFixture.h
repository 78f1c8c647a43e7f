#pragma once
// The client's tests with a second party: bob on a core client of his own
// (his own work folder) over the same sandbox, and a thread-safe record of
// delegate calls as text, each marked with the queue it arrived on.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/chatclient/QXChatClient.h"
#include "im/protocol/generated/jid.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "im/session/QXChatConfigs.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/FileManager.h"
#include "tests/im/client/ClientSandboxFixture.h"

namespace qxtest {

// Calls as text, in arrival order; `where()` names the queue of the caller.
class CallRecord {
 public:
  void add(const std::string& call) {
    std::lock_guard lk(mu_);
    calls_.push_back(call);
  }
  std::vector<std::string> all() {
    std::lock_guard lk(mu_);
    return calls_;
  }
  size_t size() { return all().size(); }
  bool heard(const std::string& call) {
    const auto calls = all();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  static std::string where() {
    dispatch::Queue* queue = dispatch::Queue::current();
    if (queue == &dispatch::Queue::main())
      return "main";
    return queue == &dispatch::Queue::global() ? "global" : "other";
  }

 private:
  std::mutex mu_;
  std::vector<std::string> calls_;
};

class PeerClientTest : public ClientSandboxTest {
 protected:
  // The work folders exist, so each user's database opens.
  void SetUp() override {
    ClientSandboxTest::SetUp();
    ASSERT_TRUE(ns::FileManager::createDirectory(home + "/work", true));
    ASSERT_TRUE(ns::FileManager::createDirectory(home + "/bob", true));
  }
  void TearDown() override {
    bob.reset();
    ClientSandboxTest::TearDown();
  }

  // Bob logged in and connected on his own core client.
  void bobLoggedIn() {
    auto configs = std::make_shared<quillon::QXChatConfigs>("", home + "/bob", kAppKey, 0);
    configs->privateConfigs->serverListUrl = box->imRest().serverListUrl();
    bob = quillon::QXChatClient::create(configs);
    ASSERT_EQ(bob->login("bob", "b0bpass")->code, 0);
    ASSERT_TRUE(eventually([&] { return bob->isConnected(); }));
  }

  // A meta of namespace `ns` from `from` with `payload`, pushed into the
  // user's queue as the server would.
  void push(int ns,
            const std::string& from,
            const std::string& payload,
            const std::string& user = kUser) {
    quillon::pb::Meta meta;
    meta.set_ns(static_cast<quillon::pb::Meta_NameSpace>(ns));
    meta.mutable_from()->set_app_key(kAppKey);
    meta.mutable_from()->set_name(from);
    meta.set_payload(payload);
    box->imSync().deliver(user, meta);
  }

  std::unique_ptr<quillon::QXChatClient> bob;
};

}  // namespace qxtest
