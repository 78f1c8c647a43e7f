#pragma once
// A core client over the sandbox's IM servers with users alice (logged in by
// loggedIn()), bob, carol and dave in the model.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/chatclient/QXChatClient.h"
#include "im/chatclient/QXChatClientImpl.h"
#include "im/storage/QXDatabase.h"
#include "tests/im/session/SessionFixture.h"
#include "tests/support/Eventually.h"

namespace quillon::testing {

// Listener calls written as text, from any thread.
class CallLog {
 public:
  void add(const std::string& call) {
    std::lock_guard<std::mutex> lk(mu_);
    calls_.push_back(call);
  }
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> lk(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> calls_;
};

class CoreClientFixture : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    for (const char* u : {"bob", "carol", "dave"}) server->model().addUser(u, "b0bpass");
    configs = std::make_shared<QXChatConfigs>(resources.path(), work.path(), kAppKey, 0);
    configs->privateConfigs->serverListUrl = server->serverListUrl();
    client = QXChatClient::create(configs);
  }
  void TearDown() override {
    client.reset();
    SessionFixture::TearDown();
  }

  QXDatabase& db() { return *client->getDatabase(); }
  sandbox::ImSyncServer& sync() { return box->imSync(); }

  // Logged in and connected, with the login's own upload (statistics) read
  // by the server, so answers scripted afterwards meet the test's uploads.
  void loggedIn(const std::string& user = kUser, const std::string& password = kPassword) {
    ASSERT_EQ(client->login(user, password)->code, 0);
    ASSERT_TRUE(ovtest::eventually([&] { return client->isConnected(); }));
    ASSERT_TRUE(ovtest::eventually([&] {
      for (const auto& s : sync().statistics())
        if (s.user == user) return true;
      return false;
    }));
  }

  std::unique_ptr<QXChatClient> client;
};

}  // namespace quillon::testing
